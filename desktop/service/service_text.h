#pragma once
// Small text helpers of the desktop service.

#include <string>
#include <string_view>

namespace desktop::service::internal {

// Removes white space at both ends: ASCII blanks and the Unicode spaces
// (no-break space, the U+2000 block, ideographic space and the others).
std::string TrimSpace(std::string_view text);

// Lower-cases ASCII letters and the letters of Latin-1, Latin Extended-A,
// Greek and Cyrillic; other characters stay as they are.
std::string ToLower(std::string_view text);

// The local time of day as hours:minutes:seconds, two digits each.
std::string ClockTime();

}  // namespace desktop::service::internal
