/*
 * Builds whole-string helpers on the header's per-character ToLower and IsBlank and on EqualFold.
 * The trims return views into the caller's text, so that text must outlive them.
 */
#include "base/ascii/ascii.h"

namespace base::ascii {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

bool HasPrefixFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualFold(text.substr(0, prefix.size()), prefix);
}

bool HasSuffixFold(std::string_view text, std::string_view suffix) {
  // The size test guards the subtraction: with a shorter text it would wrap to a huge position and
  // substr would throw.
  return text.size() >= suffix.size() && EqualFold(text.substr(text.size() - suffix.size()), suffix);
}

namespace {

template <typename Pred>
std::string_view Trim(std::string_view text, Pred trimmed) {
  while (!text.empty() && trimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && trimmed(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) { return Trim(text, [](char c) { return IsBlank(c); }); }

std::string_view TrimSpacesAndTabs(std::string_view text) {
  return Trim(text, [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace base::ascii
