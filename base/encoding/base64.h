#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
// Decoding is strict: the length must be a multiple of four, padding may only
// close the text, the bits it leaves over must be zero, and any character
// outside the alphabet (line breaks and spaces included) is an error.

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace base::encoding {

// The encoded length of `size` bytes.
constexpr size_t Base64EncodedLen(size_t size) { return (size + 2) / 3 * 4; }

std::string Base64Encode(std::string_view data);
// Appends the encoding of `data` to `out` (no reallocation beyond one).
void Base64Append(std::string& out, std::string_view data);
// Writes the encoding of `data` to `out`, which has room for
// Base64EncodedLen(data.size()) characters.
void Base64EncodeTo(char* out, std::string_view data);

// The decoded bytes, or an error of kind Invalid naming the offset of the
// first bad character.
Result<std::string> Base64Decode(std::string_view text);

}  // namespace base::encoding
