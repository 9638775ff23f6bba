/*
 * Turns colour text into four 8-bit channels. Both public parsers start from a trimmed,
 * lower-cased copy, and the helpers rely on it by matching lower-case letters alone. parseColor
 * picks a helper by how the text starts; the helper answers nullopt for what it can't read, and
 * parseColor turns that into the error. parseBackground splits a pair and hands both halves back
 * to parseColor. Nothing is kept between calls.
 */
#include "zemi/color.h"

#include "base/quote.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zemi {
namespace {

// Plain comparisons keep the locale out of it and accept negative char values, which std::isspace
// does not.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmedLower(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

base::Error invalid(std::string_view text) {
  return base::Errorf("zemi: invalid color {}", base::Quote(text));
}

// Upper-case digits give -1, so callers must lower the text first.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Short forms double their digits: "abc" becomes "aabbcc", then gains "ff" for an opaque colour.
// Five or seven digits never reach eight and are refused.
std::optional<platform::Color> parseHex(std::string_view digits) {
  std::string full;
  if (digits.size() == 3 || digits.size() == 4) {
    for (char c : digits) full.append(2, c);
  } else {
    full = digits;
  }
  if (full.size() == 6) full += "ff";
  if (full.size() != 8) return std::nullopt;
  uint8_t bytes[4];
  for (size_t i = 0; i < 4; ++i) {
    const int hi = hexDigit(full[2 * i]), lo = hexDigit(full[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return platform::Color{bytes[0], bytes[1], bytes[2], bytes[3]};
}

// A finite number taking the whole field (one leading "+" allowed).
std::optional<double> parseNumber(std::string_view field) {
  // std::from_chars takes a minus sign but no plus.
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars reads "nan" and "inf" as numbers, so the finite check drops them; the end check
  // refuses trailing text such as "12px".
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// One field of the functional form; `alpha` reads a bare number as a
// fraction of 255.
std::optional<uint8_t> component(std::string_view field, bool alpha) {
  const bool percent = field.ends_with('%');
  if (percent) field.remove_suffix(1);
  const std::optional<double> number = parseNumber(field);
  if (!number) return std::nullopt;
  // Multiplied before divided, so 50% is exactly 127.5.
  double v = percent ? *number * 255 / 100 : alpha ? *number * 255 : *number;
  // Clamped before the cast, because converting a double outside the range of uint8_t is
  // undefined. 300 gives 255 and -4 gives 0.
  if (v < 0) v = 0;
  if (v > 255) v = 255;
  return static_cast<uint8_t>(std::round(v));  // halves away from zero
}

std::optional<platform::Color> parseFunctional(std::string_view text) {
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  std::vector<std::string_view> fields;
  std::string_view inner = text.substr(open + 1, close - open - 1);
  while (!inner.empty()) {
    // Comma, space and slash are interchangeable, and empty pieces between them are skipped, so
    // "1, 2 / 3" gives three fields.
    const size_t cut = inner.find_first_of(", /");
    if (cut != 0) fields.push_back(inner.substr(0, cut));
    if (cut == std::string_view::npos) break;
    inner.remove_prefix(cut + 1);
  }
  if (fields.size() != 3 && fields.size() != 4) return std::nullopt;
  // With three fields the alpha keeps this 255.
  uint8_t c[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::optional<uint8_t> v = component(fields[i], i == 3);
    if (!v) return std::nullopt;
    c[i] = *v;
  }
  return platform::Color{c[0], c[1], c[2], c[3]};
}

}  // namespace

base::Result<platform::Color> parseColor(std::string_view text) {
  const std::string s = trimmedLower(text);
  std::optional<platform::Color> color;
  if (s == "transparent") {
    color = platform::Color{0, 0, 0, 0};
  } else if (s.starts_with('#')) {
    color = parseHex(std::string_view(s).substr(1));
  } else if (s.starts_with("rgb")) {
    color = parseFunctional(s);
  }
  if (!color) return invalid(s);
  return *color;
}

base::Result<Background> parseBackground(std::string_view text) {
  const std::string s = trimmedLower(text);
  constexpr std::string_view kPrefix = "light-dark(";
  if (!s.starts_with(kPrefix)) {
    base::Result<platform::Color> color = parseColor(s);
    if (!color.ok()) return color.error();
    return Background{*color, *color};
  }
  if (!s.ends_with(')')) return invalid(text);
  // The prefix ends in "(" and the text in ")", so the length can't go below zero.
  const std::string_view inner = std::string_view(s).substr(kPrefix.size(), s.size() - kPrefix.size() - 1);
  int depth = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '(') ++depth;
    if (inner[i] == ')') --depth;
    // Only a comma outside parentheses can part the pair: in "rgb(1,2,3), #000" the first two are
    // at depth 1 and are passed over.
    if (inner[i] != ',' || depth != 0) continue;
    base::Result<platform::Color> light = parseColor(inner.substr(0, i));
    base::Result<platform::Color> dark = parseColor(inner.substr(i + 1));
    if (light.ok() && dark.ok()) return Background{*light, *dark};
  }
  return invalid(text);
}

}  // namespace zemi
