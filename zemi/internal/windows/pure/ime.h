#pragma once
// Input-method arithmetic of native surfaces that needs no system call:
// where the composition and candidate windows go for a caret, caret and
// range counts between UTF-16 units and code points, and the
// reconversion record the input method reads and confirms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

struct imePoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const imePoint&) const = default;
};
struct imeRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const imeRect&) const = default;
};
// Client pixels of the surface: the composition window at the caret's
// top left, the candidate list below the caret, never covering it.
struct imePlacement {
  imePoint composition, candidate;
  imeRect excluded;
};
// A caret in device-independent units at `dpi`: its x and y truncated and
// its height rounded, then scaled with halves up and floor division.
imePlacement imePlacementOf(double caretX, double caretY, double caretHeight, int dpi);

// Code points in the first `units` UTF-16 units of text (0 for a negative
// count, all of them past the end); a lone surrogate counts as one.
std::int64_t codePointsIn(std::u16string_view text, std::int64_t units);
// The caret of a composition from the input method's cursor in UTF-16
// units; a cursor the input method failed to report (negative) is at the end.
std::int64_t compositionCaret(std::u16string_view composition, std::int64_t cursor);
// UTF-16 units of the first `codePoints` code points of a UTF-8 text (0 for
// a negative count, all of them past the end).
std::int64_t unitsOfCodePoints(std::string_view text, std::int64_t codePoints);

// Requests of WM_IME_REQUEST this backend answers.
inline constexpr std::uint64_t kImrReconvertString = 4, kImrConfirmReconvertString = 5, kImrDocumentFeed = 7;
// The fixed part of a reconversion record: eight 32-bit fields.
inline constexpr std::uint64_t kReconvertHeader = 32;

// The answer to a reconversion or document-feed request for `text` with
// the selection in its UTF-16 units (ordered and kept inside the text):
// with no record the record's size; 0 when the record says it is smaller
// (nothing written) or the size does not fit 32 bits; else the size, with
// the record filled and the text after it.
std::uint64_t reconvertAnswer(std::uint8_t* record, std::u16string_view text, std::int64_t selStart,
                              std::int64_t selEnd);

// The range, in UTF-16 units of a text of `textUnits` units, that the input
// method confirms in its record; none when it lies past the text.
struct unitRange {
  std::int64_t start = 0, end = 0;
  bool operator==(const unitRange&) const = default;
};
std::optional<unitRange> confirmedRange(const std::uint8_t* record, std::int64_t textUnits);

}  // namespace zemi::windows::pure
