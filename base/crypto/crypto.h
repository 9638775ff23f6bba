#pragma once
// Random bytes, version 4 UUIDs and MD5: OpenSSL on POSIX, BCrypt on Windows.

#include "base/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::crypto {

// `size` bytes from the system's cryptographic random source.
Result<std::string> RandomBytes(size_t size);

// A random (version 4, RFC 4122 variant) UUID in its canonical lower-case
// text, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
Result<std::string> NewUUIDv4();

using Md5Digest = std::array<uint8_t, 16>;
Md5Digest Md5(std::string_view data);

// Lower-case hexadecimal of the bytes.
std::string Hex(const uint8_t* data, size_t size);

// Whether the texts are equal, in a time that depends on their lengths
// only, not on where they differ: for comparing a secret with what a caller
// offered.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace base::crypto
