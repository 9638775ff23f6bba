#include "base/crypto/crypto.h"

#include <cstdint>
#include <cstring>

namespace base::crypto {

Result<std::string> NewUUIDv4() {
  Result<std::string> random = RandomBytes(16);
  if (!random.ok()) return random.error();
  std::string& b = random.value();
  b[6] = static_cast<char>((static_cast<uint8_t>(b[6]) & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<char>((static_cast<uint8_t>(b[8]) & 0x3F) | 0x80);  // variant 10
  const auto* p = reinterpret_cast<const uint8_t*>(b.data());
  std::string out;
  out.reserve(36);
  out += Hex(p, 4);
  out += '-';
  out += Hex(p + 4, 2);
  out += '-';
  out += Hex(p + 6, 2);
  out += '-';
  out += Hex(p + 8, 2);
  out += '-';
  out += Hex(p + 10, 6);
  return out;
}

std::string Hex(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '\0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at, eight at a time and then the rest one by one,
  // and the compiler may not stop at the first difference.
  volatile std::uint64_t diff = 0;
  size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    diff = diff | (x ^ y);
  }
  for (; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace base::crypto
