#include "base/unicode/unicode.h"

#include "base/utf/utf.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace base::unicode {
namespace {

// `count` code points from `first`, `step` apart, each mapped by adding `delta`.
struct LowerRun {
  char32_t first;
  uint16_t count;
  uint8_t step;
  int32_t delta;
};

// The code points from `first` to `last`, both included.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "base/unicode/tables.inc"

// The mapping of r by the last run that starts at or before it.
template <size_t N>
char32_t MapByRuns(const LowerRun (&runs)[N], char32_t r) {
  const auto after = std::upper_bound(std::begin(runs), std::end(runs), r,
                                      [](char32_t cp, const LowerRun& run) { return cp < run.first; });
  if (after == std::begin(runs)) return r;
  const LowerRun& run = *std::prev(after);
  const char32_t offset = r - run.first;
  if (offset % run.step != 0 || offset / run.step >= run.count) return r;
  return static_cast<char32_t>(static_cast<int32_t>(r) + run.delta);
}

// Whether r lies in one of the sorted, disjoint ranges.
template <size_t N>
bool InRanges(const CodeRange (&ranges)[N], char32_t r) {
  const auto after = std::upper_bound(std::begin(ranges), std::end(ranges), r,
                                      [](char32_t cp, const CodeRange& range) { return cp < range.first; });
  return after != std::begin(ranges) && r <= std::prev(after)->last;
}

// The start of the code point that ends `text`, which is not empty.
size_t LastRuneStart(std::string_view text) {
  size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return start;
}

}  // namespace

char32_t SimpleLower(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  return MapByRuns(kLowerRuns, r);
}

char32_t SimpleFold(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + 32 : r;
  return MapByRuns(kFoldRuns, r);
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t si = i, sj = j;
    const char32_t ra = utf::DecodeRune(a, i), rb = utf::DecodeRune(b, j);
    if (ra == rb && a.substr(si, i - si) == b.substr(sj, j - sj)) continue;
    // Ill-formed bytes decode alike; they match only themselves.
    if (ra == utf::kReplacement || rb == utf::kReplacement) return false;
    if (SimpleFold(ra) != SimpleFold(rb)) return false;
  }
  return i == a.size() && j == b.size();
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t r = utf::DecodeRune(text, pos);
    const char32_t lower = SimpleLower(r);
    if (lower == r) {
      out.append(text.substr(start, pos - start));
    } else {
      utf::AppendRune(out, lower);
    }
  }
  return out;
}

bool IsSpace(char32_t r) { return InRanges(kSpaceRanges, r); }

bool IsLetter(char32_t r) {
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  return InRanges(kLetterRanges, r);
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return InRanges(kDigitRanges, r);
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    size_t pos = 0;
    if (!IsSpace(utf::DecodeRune(text, pos))) break;
    text.remove_prefix(pos);
  }
  while (!text.empty()) {
    const size_t start = LastRuneStart(text);
    size_t pos = start;
    const char32_t r = utf::DecodeRune(text, pos);
    if (pos != text.size() || !IsSpace(r)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace base::unicode
