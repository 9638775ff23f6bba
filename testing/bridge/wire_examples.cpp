/*
 * Turns the table of example messages into plain structs for tests. The table is parsed at first
 * use and kept; wireExamples copies one section out of it, and wireExample searches that copy by
 * name. A table that does not parse, or an unknown section or name, ends the process through fail,
 * so callers have no error to handle.
 */
#include "testing/bridge/wire_examples.h"

#include <cstdio>
#include <cstdlib>

namespace testing::bridge {
namespace data {
std::string_view WireExamples();
}  // namespace data

namespace {

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "wire examples: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// A missing key and a value that is not a string both give an empty string.
std::string member(const base::json::Value& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

const base::json::Value& wireTable() {
  static const base::json::Value table = [] {
    base::Result<base::json::Value> parsed = base::json::Parse(data::WireExamples());
    if (!parsed.ok()) fail(parsed.error().Text());
    return std::move(*parsed);
  }();
  return table;
}

std::vector<WireExample> wireExamples(std::string_view section) {
  const base::json::Value& table = wireTable();
  auto it = table.find(std::string(section));
  if (it == table.end() || !it->is_array()) fail("no section " + std::string(section));
  std::vector<WireExample> out;
  for (const base::json::Value& entry : *it) {
    std::string text = member(entry, "text");
    if (text.empty()) text = member(entry, "script");
    out.push_back({member(entry, "name"), member(entry, "kind"), std::move(text), entry});
  }
  return out;
}

WireExample wireExample(std::string_view section, std::string_view name) {
  for (WireExample& e : wireExamples(section)) {
    if (e.name == name) return std::move(e);
  }
  fail("no example " + std::string(name) + " in " + std::string(section));
}

std::string withToken(std::string text, std::string_view token) {
  static constexpr std::string_view kStandIn = "TOKEN";
  for (size_t at = text.find(kStandIn); at != std::string::npos; at = text.find(kStandIn, at + token.size())) {
    text.replace(at, kStandIn.size(), token);
  }
  return text;
}

}  // namespace testing::bridge
