/*
 * Does the number work between a text surface and an input method. A caret is cut to whole units,
 * scaled to pixels and turned into window positions; text positions are converted between UTF-16
 * units and code points. The reconversion record is written by reconvertAnswer and read back by
 * confirmedRange, which share the field offsets below. Arithmetic runs in wider types and is
 * checked or clamped before it is narrowed to 32 bits.
 */
#include "zemi/internal/windows/pure/ime.h"

#include "base/utf/utf.h"
#include "zemi/internal/windows/pure/arith.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zemi::windows::pure {
namespace {

// A coordinate truncated toward zero, inside the 32-bit range; NaN is 0.
wide truncated(double v) {
  // Only NaN differs from itself. It must be caught first, since it would pass through the clamp
  // and has no defined integer value.
  if (!(v == v)) return 0;
  return static_cast<wide>(std::trunc(std::clamp<double>(v, INT32_MIN, INT32_MAX)));
}

// (dpi × v + 48) ÷ 96 with floor division.
wide scaled(wide v, int dpi) { return floorDiv(v * dpi + kBaseDPI / 2, kBaseDPI); }

bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Copying bytes lets the record sit at any alignment; the value is cut to its low 32 bits, so
// callers check the range beforehand.
void put32(std::uint8_t* record, std::size_t at, std::uint64_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  std::memcpy(record + at, &u, sizeof(u));
}
std::uint32_t get32(const std::uint8_t* record, std::size_t at) {
  std::uint32_t u = 0;
  std::memcpy(&u, record + at, sizeof(u));
  return u;
}

// Field offsets of the record: size, version, text length and offset, the
// composition's length and offset, the target's length and offset.
constexpr std::size_t kSize = 0, kVersion = 4, kStrLen = 8, kStrOffset = 12, kCompLen = 16, kCompOffset = 20,
                      kTargetLen = 24, kTargetOffset = 28;

}  // namespace

imePlacement imePlacementOf(double caretX, double caretY, double caretHeight, int dpi) {
  const wide x = scaled(truncated(caretX), dpi);
  const wide y = scaled(truncated(caretY), dpi);
  // Adding 0.5 before truncating rounds a height that is not negative: 16.5 becomes 17, which is
  // 26 pixels at 144 DPI.
  const wide h = scaled(truncated(caretHeight + 0.5), dpi);
  imePlacement p;
  p.composition = {clamp32(x), clamp32(y)};
  p.candidate = {clamp32(x), clamp32(y + h)};
  // The sums are made in the wide type and clamped last, so an edge far off the screen stops at
  // the 32-bit limit instead of wrapping.
  p.excluded = {clamp32(x), clamp32(y), clamp32(x + 1), clamp32(y + h)};
  return p;
}

std::int64_t codePointsIn(std::u16string_view text, std::int64_t units) {
  const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(units, 0, static_cast<std::int64_t>(text.size())));
  std::int64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A low half right after a high half was already counted with it. A pair cut in two by the
    // limit therefore still counts once, through its high half.
    if (!(isLow(text[i]) && i > 0 && isHigh(text[i - 1]))) ++count;
  }
  return count;
}

std::int64_t compositionCaret(std::u16string_view composition, std::int64_t cursor) {
  return codePointsIn(composition, cursor < 0 ? static_cast<std::int64_t>(composition.size()) : cursor);
}

std::int64_t unitsOfCodePoints(std::string_view text, std::int64_t codePoints) {
  std::int64_t units = 0;
  for (std::size_t pos = 0; codePoints > 0 && pos < text.size(); --codePoints) {
    // Code points from 0x10000 up need a surrogate pair: "a", U+1F600 and "b" take 1 + 2 + 1 = 4
    // units.
    units += base::utf::DecodeRune(text, pos) >= 0x10000 ? 2 : 1;
  }
  return units;
}

std::uint64_t reconvertAnswer(std::uint8_t* record, std::u16string_view text, std::int64_t selStart,
                              std::int64_t selEnd) {
  const std::uint64_t units = text.size();
  const std::uint64_t size = kReconvertHeader + 2 * units;
  if (size > std::numeric_limits<std::uint32_t>::max()) return 0;
  if (!record) return size;
  // The size the caller states is read before anything is written, because the same field is
  // overwritten below.
  if (get32(record, kSize) < size) return 0;
  const auto inside = [&](std::int64_t v) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(units)));
  };
  const std::uint64_t start = std::min(inside(selStart), inside(selEnd));
  const std::uint64_t length = std::max(inside(selStart), inside(selEnd)) - start;
  put32(record, kSize, size);
  put32(record, kVersion, 0);
  put32(record, kStrLen, units);
  put32(record, kStrOffset, kReconvertHeader);
  put32(record, kCompLen, length);
  // Offsets are in bytes but lengths in units: selecting 1 to 2 in "abc" stores length 1 and
  // offset 2.
  put32(record, kCompOffset, 2 * start);
  put32(record, kTargetLen, length);
  put32(record, kTargetOffset, 2 * start);
  if (units > 0) std::memcpy(record + kReconvertHeader, text.data(), 2 * units);  // UTF-16LE, no terminator
  return size;
}

std::optional<unitRange> confirmedRange(const std::uint8_t* record, std::int64_t textUnits) {
  // In 64 bits: a huge length must not wrap back under the text's length.
  const std::int64_t start = get32(record, kCompOffset) / 2;
  const std::int64_t end = start + static_cast<std::int64_t>(get32(record, kCompLen));
  // The length cannot be negative, so checking the end covers the start too. An end equal to the
  // text's length passes, which allows an empty range after the last unit.
  if (end > textUnits) return std::nullopt;
  return unitRange{start, end};
}

}  // namespace zemi::windows::pure
