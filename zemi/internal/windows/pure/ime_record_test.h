#pragma once
// Tests: reconversion records as an input method hands them over, and
// their fields read back.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zemi::windows::pure {

// A record that says it holds `dwSize` bytes, in a buffer of `bytes` (at
// least the fixed part) filled with `fill`.
inline std::vector<std::uint8_t> imeRecord(std::uint32_t dwSize, std::size_t bytes, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> b(std::max<std::size_t>(bytes, 32), fill);
  std::memcpy(b.data(), &dwSize, 4);
  return b;
}
// A confirmation of the composition at a byte offset with a length in units.
inline std::vector<std::uint8_t> imeConfirmRecord(std::uint32_t offset, std::uint32_t length) {
  std::vector<std::uint8_t> b = imeRecord(32, 32);
  std::memcpy(b.data() + 16, &length, 4);
  std::memcpy(b.data() + 20, &offset, 4);
  return b;
}
// The index-th 32-bit field.
inline std::uint32_t imeRecordField(const std::vector<std::uint8_t>& b, std::size_t index) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + 4 * index, 4);
  return v;
}

}  // namespace zemi::windows::pure
