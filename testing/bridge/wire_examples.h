#pragma once
// The bridge's wire examples: every kind of message between native code
// and the page, as exact texts with the values they carry. Native tests
// encode the values and compare with the texts; the page program's tests
// feed the same texts to the page and expect its messages to match.
//
// Thread rule: plain values, any thread (the table is parsed once).

#include "base/json/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace testing::bridge {

struct WireExample {
  std::string name;
  std::string kind;
  // The message text ("text"), or for scripts the script ("script").
  std::string text;
  // The whole entry, with the values the text carries.
  base::json::Value fields;
};

// The parsed table.
const base::json::Value& wireTable();
// One section: "toPage", "fromPage", "scripts" or "eval".
std::vector<WireExample> wireExamples(std::string_view section);
// The example of `section` named `name`; aborts the test program when the
// table has none, as that is a fault of the test itself.
WireExample wireExample(std::string_view section, std::string_view name);
// The stand-ins of the table replaced: "TOKEN" by the page-load token.
std::string withToken(std::string text, std::string_view token);

}  // namespace testing::bridge
