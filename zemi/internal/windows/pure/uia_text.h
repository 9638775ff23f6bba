#pragma once
// The arithmetic of a text field's text ranges: where characters, format
// runs, words, lines and the document begin and end, how a range expands
// and moves by those units, what it reads as text, and the formatting
// attributes of the runs under it.
//
// Positions count code points of the field's value, as do the selection
// and the runs of its node. Runs are taken to be sorted and disjoint; runs
// that are not give odd answers, never a wrong memory access or a walk
// that fails to end: every step moves at least one position.

#include "zemi/internal/platform/surface.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// The units a range moves by; 5 and above all mean the whole text.
enum textUnit : int {
  unitCharacter = 0,
  unitFormat = 1,
  unitWord = 2,
  unitLine = 3,
  unitParagraph = 4,
  unitPage = 5,
  unitDocument = 6,
};

// A text as ranges walk it.
struct textView {
  std::u32string_view runes;
  std::span<const platform::AccessTextRun> runs;
  std::int64_t length() const { return static_cast<std::int64_t>(runes.size()); }
};

struct textSpan {
  std::int64_t start = 0, end = 0;
  bool operator==(const textSpan&) const = default;
};

// The code points of UTF-8 text; ill-formed bytes become U+FFFD.
std::u32string decodeRunes(std::string_view text);

// 1 for letters, decimal digits and "_", 0 for white space, 2 for the rest.
int wordClass(char32_t r);

// The run holding position p, or a run with every field zero.
const platform::AccessTextRun& runAt(std::span<const platform::AccessTextRun> runs, std::int64_t p);

bool isBoundary(const textView& t, std::int64_t p, int unit);
// The next boundary after p (at most the length), and the one before it (at least 0).
std::int64_t next(const textView& t, std::int64_t p, int unit);
std::int64_t prev(const textView& t, std::int64_t p, int unit);

// Both ends into 0 … length, the end not before the start.
void clamp(textSpan& r, std::int64_t length);
// The unit that holds the range's start; a range at the end takes the last unit.
void expand(textSpan& r, const textView& t, int unit);
// Moves one end by up to count units, pushing the other end along when they
// cross; answers the units moved, negative backward.
std::int64_t moveEndpoint(textSpan& r, const textView& t, bool end, int unit, std::int64_t count);
// Moves the range by up to count units; a non-empty range becomes exactly
// the unit it lands on. Answers the units moved.
std::int64_t moveRange(textSpan& r, const textView& t, int unit, std::int64_t count);

// The range's text as UTF-16, at most maxLength units when it is 0 or more;
// a surrogate pair cut in half leaves U+FFFD.
std::u16string spanText(const textView& t, textSpan r, std::int64_t maxLength);
// The first (or last) place of needle in the range's text, lower-cased
// first with ignoreCase; none for an empty needle.
std::optional<textSpan> findText(const textView& t, textSpan r, std::u32string_view needle, bool backward,
                                 bool ignoreCase);
// The range cut at the format runs' boundaries, in order.
std::vector<textSpan> formatPieces(const textView& t, textSpan r);

// ---- formatting attributes ------------------------------------------------

// The attributes a range reports, by UI Automation attribute id.
enum textAttribute : int {
  attrBackgroundColor = 40001,
  attrFontName = 40005,
  attrFontSize = 40006,
  attrFontWeight = 40007,
  attrForegroundColor = 40008,
  attrIsItalic = 40014,
  attrIsReadOnly = 40015,
  attrStrikethroughStyle = 40026,
  attrUnderlineStyle = 40030,
  attrStyleId = 40034,
};

// The type of a value, numbered as the VARIANT types it becomes.
enum attrType : int { attrNone = 0, attrInt = 3, attrDouble = 5, attrText = 8, attrBool = 11 };

// One attribute's value: none, or one of the types with its field.
struct attrValue {
  int type = attrNone;
  std::int64_t i = 0;  // attrInt, and attrBool as 0 or 1
  double d = 0;        // attrDouble
  std::string s;       // attrText
};
// Equal types and values: texts by content, truth for booleans, the low 32
// bits for integers, the bits of a double.
bool sameValue(const attrValue& a, const attrValue& b);

// The attribute of one run of a node with those states.
attrValue runValue(int attributeId, const platform::AccessTextRun& run, platform::AccessStates states);

// A range's attribute: one value for all of it, or mixed.
struct attrFormat {
  bool mixed = false;
  attrValue value;
};
attrFormat formatOf(const textView& t, textSpan r, int attributeId, platform::AccessStates states);

}  // namespace zemi::windows::pure
