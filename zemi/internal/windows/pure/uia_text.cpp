/*
 * Moves and reads ranges over a text, with offsets counted in code points. isBoundary says where a
 * unit may start, next and prev step between such places, and expanding, moving and splitting
 * ranges build on those steps. Format units follow the runs instead of the characters, and the
 * runs must be in ascending order for the binary search to find the right one. For attributes,
 * runAt picks a run, runValue turns it into a value, and formatOf checks that the value holds
 * across a span. Nothing is kept between calls.
 */
#include "zemi/internal/windows/pure/uia_text.h"

#include "base/unicode/unicode.h"
#include "base/utf/utf.h"

#include <algorithm>
#include <bit>

namespace zemi::windows::pure {
namespace {

using platform::AccessTextRun;

// The only character that ends a line or paragraph here; a lone carriage return ends neither.
constexpr char32_t lineFeed = U'\n';

// The first index whose run satisfies pred, for a pred that is false and
// then true over the runs; the count when there is none. A plain binary
// search: runs out of order give some index in range, nothing worse.
template <typename Pred>
std::size_t firstRun(std::span<const AccessTextRun> runs, Pred pred) {
  std::size_t lo = 0, hi = runs.size();
  // Runs below lo fail pred and runs from hi on satisfy it, so lo and hi meet at the answer.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (pred(runs[mid])) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Depends on the order of the unit constants: the page and everything numbered above it cover the
// entire text.
bool wholeText(int unit) { return unit >= unitPage; }

}  // namespace

std::u32string decodeRunes(std::string_view text) {
  std::u32string runes;
  runes.reserve(text.size());
  // DecodeRune moves pos forward itself, which is why the loop has no step.
  for (std::size_t pos = 0; pos < text.size();) runes.push_back(base::utf::DecodeRune(text, pos));
  return runes;
}

// Words break where the class changes, so "a_1+=2" splits into "a_1", "+=" and "2".
int wordClass(char32_t r) {
  if (base::unicode::IsLetter(r) || base::unicode::IsDigit(r) || r == U'_') return 1;
  if (base::unicode::IsSpace(r)) return 0;
  return 2;
}

const AccessTextRun& runAt(std::span<const AccessTextRun> runs, std::int64_t p) {
  // Static, because the caller receives a reference that must outlive the call.
  static const AccessTextRun none;
  // Runs are half-open, so the first one ending after p is the only candidate. With runs [0,3) and
  // [5,8), p = 3 finds the second, which starts too late, and the default run is returned.
  std::size_t i = firstRun(runs, [p](const AccessTextRun& r) { return r.End > p; });
  if (i < runs.size() && runs[i].Start <= p) return runs[i];
  return none;
}

bool isBoundary(const textView& t, std::int64_t p, int unit) {
  const std::int64_t length = t.length();
  // Both ends count as boundaries for every unit, which also keeps the two reads below inside the
  // text.
  if (p <= 0 || p >= length) return true;
  const char32_t a = t.runes[static_cast<std::size_t>(p - 1)], b = t.runes[static_cast<std::size_t>(p)];
  switch (unit) {
    case unitCharacter:
      return true;
    case unitFormat: {
      std::size_t i = firstRun(t.runs, [p](const AccessTextRun& r) { return r.End >= p; });
      return i < t.runs.size() && (p == t.runs[i].Start || p == t.runs[i].End);
    }
    case unitWord:
      // White space belongs to the word before it: a word starts after it.
      if (base::unicode::IsSpace(b)) return a == lineFeed;
      // In "ab  cd" the offsets 2 and 3 stand before a space and are no boundaries; 4 is one, so
      // the words are "ab  " and "cd".
      return base::unicode::IsSpace(a) || wordClass(a) != wordClass(b);
    case unitLine:
    case unitParagraph:
      return a == lineFeed;
    default:
      return unit < 0;  // units below the character are characters; pages and the document have no inside
  }
}

std::int64_t next(const textView& t, std::int64_t p, int unit) {
  const std::int64_t length = t.length();
  if (p >= length) return length;
  if (unit == unitFormat) {
    std::size_t i = firstRun(t.runs, [p](const AccessTextRun& r) { return r.End > p; });
    std::int64_t q = length;
    // A gap between runs is a format unit of its own: from inside it, the step ends at the start
    // of the next run.
    if (i < t.runs.size()) q = p < t.runs[i].Start ? t.runs[i].Start : t.runs[i].End;
    // The result is at least p + 1 even when runs are out of order, so callers that loop on next
    // always come to an end.
    return std::clamp(q, p + 1, length);
  }
  std::int64_t q = std::max<std::int64_t>(p + 1, 1);
  while (q < length && !isBoundary(t, q, unit)) ++q;
  return std::min(q, length);
}

std::int64_t prev(const textView& t, std::int64_t p, int unit) {
  if (p <= 0) return 0;
  const std::int64_t length = t.length();
  if (unit == unitFormat) {
    std::size_t i = firstRun(t.runs, [p](const AccessTextRun& r) { return r.Start >= p; });
    std::int64_t q = 0;
    // With runs [0,3) and [5,8), stepping back from 8 gives 5, from 5 gives 3 across the gap, and
    // from 3 gives 0.
    if (i > 0) q = t.runs[i - 1].End < p ? t.runs[i - 1].End : t.runs[i - 1].Start;
    return std::clamp<std::int64_t>(q, 0, p - 1);
  }
  // An offset beyond the text first lands on its end.
  std::int64_t q = std::min(p - 1, length);
  while (q > 0 && !isBoundary(t, q, unit)) --q;
  return std::max<std::int64_t>(q, 0);
}

void clamp(textSpan& r, std::int64_t length) {
  r.start = std::clamp<std::int64_t>(r.start, 0, length);
  r.end = std::clamp<std::int64_t>(r.end, 0, length);
  // A reversed range collapses onto its start.
  if (r.end < r.start) r.end = r.start;
}

void expand(textSpan& r, const textView& t, int unit) {
  const std::int64_t length = t.length();
  if (wholeText(unit)) {
    r = {0, length};
    return;
  }
  std::int64_t s = r.start;
  // A caret at the very end takes the last unit: in "ab cd", offset 5 expands by word to {3, 5}.
  if (s >= length && length > 0) s = length - 1;
  if (!isBoundary(t, s, unit)) s = prev(t, s, unit);
  r = {s, next(t, s, unit)};
}

std::int64_t moveEndpoint(textSpan& r, const textView& t, bool end, int unit, std::int64_t count) {
  if (unit == unitPage) unit = unitDocument;
  const std::int64_t length = t.length();
  std::int64_t p = end ? r.end : r.start, moved = 0;
  // Only steps really taken are counted, so the result can be smaller than the request, and it is
  // negative when moving back.
  for (; count > 0 && p < length; --count, ++moved) p = next(t, p, unit);
  for (; count < 0 && p > 0; ++count, --moved) p = prev(t, p, unit);
  // The other endpoint is pushed along when passed, so start never exceeds end.
  if (end) {
    r.end = p;
    r.start = std::min(r.start, p);
  } else {
    r.start = p;
    r.end = std::max(r.end, p);
  }
  return moved;
}

std::int64_t moveRange(textSpan& r, const textView& t, int unit, std::int64_t count) {
  if (count == 0) return 0;
  if (r.start == r.end) {
    std::int64_t moved = moveEndpoint(r, t, false, unit, count);
    // A backward move would leave the old end behind; an empty range has to stay empty.
    r.end = r.start;
    return moved;
  }
  const std::int64_t length = t.length();
  if (wholeText(unit)) {
    r = {0, length};
    return 0;
  }
  std::int64_t f = r.start, moved = 0;
  // Snapping to the start of the current unit is not counted as a move.
  if (f < length && !isBoundary(t, f, unit)) f = prev(t, f, unit);
  // Moving "a b c" by five words from 0 goes to 2 and then 4, where the next step would reach the
  // end; the result is 2 and the range {4, 5}.
  for (; count > 0; --count, ++moved) {
    std::int64_t o = next(t, f, unit);
    if (o >= length) break;  // no unit starts after this one
    f = o;
  }
  for (; count < 0 && f > 0; ++count, --moved) f = prev(t, f, unit);
  r = {f, next(t, f, unit)};
  return moved;
}

std::u16string spanText(const textView& t, textSpan r, std::int64_t maxLength) {
  clamp(r, t.length());
  std::u16string out;
  out.reserve(static_cast<std::size_t>(r.end - r.start));
  for (std::int64_t i = r.start; i < r.end; ++i) {
    char32_t c = t.runes[static_cast<std::size_t>(i)];
    // U+1F600 less 0x10000 is 0xF600, which gives the pair 0xD83D 0xDE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? u'\uFFFD' : static_cast<char16_t>(c));
    }
  }
  // The limit counts UTF-16 units, not code points, and a negative one means no limit.
  if (maxLength >= 0 && static_cast<std::uint64_t>(maxLength) < out.size()) {
    out.resize(static_cast<std::size_t>(maxLength));
    // The cut may split a pair; the stranded high half is replaced, which keeps the length.
    if (!out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF) out.back() = u'\uFFFD';
  }
  return out;
}

std::optional<textSpan> findText(const textView& t, textSpan r, std::u32string_view needle, bool backward,
                                 bool ignoreCase) {
  clamp(r, t.length());
  if (needle.empty()) return std::nullopt;
  std::u32string_view hay =
      t.runes.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.end - r.start));
  std::u32string lowHay, lowNeedle;
  // Lowering maps one code point to one, so offsets found in the copies also hold in the original
  // text.
  if (ignoreCase) {
    lowHay.assign(hay);
    lowNeedle.assign(needle);
    for (char32_t& c : lowHay) c = base::unicode::SimpleLower(c);
    for (char32_t& c : lowNeedle) c = base::unicode::SimpleLower(c);
    hay = lowHay;
    needle = lowNeedle;
  }
  std::size_t at = backward ? hay.rfind(needle) : hay.find(needle);
  if (at == std::u32string_view::npos) return std::nullopt;
  std::int64_t from = r.start + static_cast<std::int64_t>(at);
  return textSpan{from, from + static_cast<std::int64_t>(needle.size())};
}

std::vector<textSpan> formatPieces(const textView& t, textSpan r) {
  clamp(r, t.length());
  std::vector<textSpan> pieces;
  for (std::int64_t p = r.start; p < r.end;) {
    // The last piece is cut at the end of the span; gaps between runs become pieces too.
    std::int64_t q = std::min(r.end, next(t, p, unitFormat));
    pieces.push_back({p, q});
    p = q;
  }
  return pieces;
}

// ---- formatting attributes ------------------------------------------------

bool sameValue(const attrValue& a, const attrValue& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case attrNone:
      return true;
    case attrText:
      return a.s == b.s;
    case attrBool:
      return (a.i != 0) == (b.i != 0);
    case attrInt:
      return static_cast<std::uint32_t>(a.i) == static_cast<std::uint32_t>(b.i);
    default:
      // Comparing bits makes a NaN equal to itself, while 0.0 and -0.0 differ.
      return std::bit_cast<std::uint64_t>(a.d) == std::bit_cast<std::uint64_t>(b.d);
  }
}

namespace {

attrValue intValue(std::int64_t v) { return {attrInt, v, 0, {}}; }
attrValue boolValue(bool v) { return {attrBool, v ? 1 : 0, 0, {}}; }

// A color given with alpha as a COLORREF: red in the low byte.
attrValue colorValue(const platform::Color& c) {
  if (c.A == 0) return {};
  // Red 255 with green 128 and no blue gives 255 + 32768 = 33023.
  return intValue(c.R + c.G * 256 + c.B * 65536);
}

constexpr std::int64_t styleNormal = 70012, styleHeading0 = 70000;

}  // namespace

attrValue runValue(int attributeId, const AccessTextRun& run, platform::AccessStates states) {
  switch (attributeId) {
    case attrBackgroundColor:
      return colorValue(run.Background);
    case attrForegroundColor:
      return colorValue(run.Color);
    case attrFontName:
      return {attrText, 0, 0, run.Family.empty() || run.Family == "system-ui" ? "Segoe UI" : run.Family};
    case attrFontSize:  // device-independent pixels in points
      // The default of 14 pixels becomes 10.5 points.
      return {attrDouble, 0, (run.Size > 0 ? static_cast<double>(run.Size) : 14.0) * 0.75, {}};
    case attrFontWeight:
      return intValue(run.Weight > 0 ? run.Weight : 400);
    case attrIsItalic:
      return boolValue(run.Italic);
    case attrIsReadOnly:
      return boolValue((states & platform::kAccessReadOnly) != 0);
    case attrStrikethroughStyle:
      return intValue(run.Strikethrough ? 1 : 0);
    case attrUnderlineStyle:
      return intValue(run.Underline ? 1 : 0);
    case attrStyleId:
      if (run.Heading <= 0) return intValue(styleNormal);
      // Level 2 gives 70002, and levels above 9 share 70009.
      return intValue(styleHeading0 + std::min<std::int64_t>(run.Heading, 9));
    default:
      return {};
  }
}

attrFormat formatOf(const textView& t, textSpan r, int attributeId, platform::AccessStates states) {
  const std::int64_t length = t.length();
  clamp(r, length);
  if (r.start == r.end) {
    // A caret at the end has the format of the character before it.
    std::int64_t p = r.start == length && length > 0 ? r.start - 1 : r.start;
    return {false, runValue(attributeId, runAt(t.runs, p), states)};
  }
  attrFormat out{false, runValue(attributeId, runAt(t.runs, r.start), states)};
  // Formatting is constant within a format unit, so one sample at the start of each is enough.
  for (std::int64_t p = next(t, r.start, unitFormat); p < r.end; p = next(t, p, unitFormat)) {
    if (!sameValue(out.value, runValue(attributeId, runAt(t.runs, p), states))) return {true, {}};
  }
  return out;
}

}  // namespace zemi::windows::pure
