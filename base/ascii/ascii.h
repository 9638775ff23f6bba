#pragma once
// ASCII letter case and blanks, for the texts protocols and file systems
// compare byte by byte: header names, schemes, extensions, folder names.
// Bytes outside ASCII are never changed, so UTF-8 passes through whole.

#include <string>
#include <string_view>

namespace base::ascii {

constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToLower(std::string_view text);

// Equal when ASCII letters are compared without regard to case. Inline, as
// header lookups compare many names, most of another length.
constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}
bool HasPrefixFold(std::string_view text, std::string_view prefix);
bool HasSuffixFold(std::string_view text, std::string_view suffix);

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// The text without blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// The text without spaces and tabs at either end: the optional white space
// around HTTP field values and the items of their lists.
std::string_view TrimSpacesAndTabs(std::string_view text);

}  // namespace base::ascii
