#pragma once
// Unicode character properties that text matching and text navigation
// need: simple lower-case mapping, simple case folding, white space,
// letters and decimal digits, from tables generated out of the Unicode
// Character Database (gen_tables.py beside this file).

#include <string>
#include <string_view>

namespace base::unicode {

// The simple (one to one) lower-case mapping of a code point; the code
// point itself when it has none.
char32_t SimpleLower(char32_t r);

// The simple case folding of a code point (statuses C and S of
// CaseFolding.txt); the code point itself when it has none.
char32_t SimpleFold(char32_t r);

// Whether two UTF-8 texts are equal under simple case folding, character by
// character. Ill-formed bytes match only the same bytes.
bool EqualFold(std::string_view a, std::string_view b);

// The UTF-8 text with every character mapped by SimpleLower. Characters
// that do not change, and ill-formed bytes, keep their exact bytes.
std::string ToLower(std::string_view text);

// True for the characters of the White_Space property: the ASCII blanks,
// U+0085, the no-break spaces, the U+2000 block, the line and paragraph
// separators, the ideographic space and the others.
bool IsSpace(char32_t r);

// True for the letters: general categories Lu, Ll, Lt, Lm and Lo.
bool IsLetter(char32_t r);

// True for the decimal digits, general category Nd (0 to 9 of every script).
bool IsDigit(char32_t r);

// The UTF-8 text without white space at either end.
std::string_view TrimSpace(std::string_view text);

}  // namespace base::unicode
