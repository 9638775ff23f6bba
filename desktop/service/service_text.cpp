#include "desktop/service/service_text.h"

#include "base/utf/utf.h"

#include <fmt/format.h>

#include <ctime>

namespace desktop::service::internal {
namespace {

bool IsSpace(char32_t r) {
  switch (r) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

char32_t LowerRune(char32_t r) {
  if (r >= U'A' && r <= U'Z') return r + 32;
  if (r < 0x80) return r;
  if ((r >= 0xC0 && r <= 0xDE && r != 0xD7)) return r + 32;
  if (r >= 0x100 && r <= 0x137 && r % 2 == 0) return r + 1;
  if (r >= 0x139 && r <= 0x148 && r % 2 == 1) return r + 1;
  if (r >= 0x14A && r <= 0x177 && r % 2 == 0) return r + 1;
  if (r == 0x178) return 0xFF;
  if (r >= 0x179 && r <= 0x17E && r % 2 == 1) return r + 1;
  if (r >= 0x391 && r <= 0x3AB && r != 0x3A2) return r + 32;
  if (r >= 0x400 && r <= 0x40F) return r + 80;
  if (r >= 0x410 && r <= 0x42F) return r + 32;
  return r;
}

}  // namespace

std::string TrimSpace(std::string_view text) {
  // Find the first and last characters that are not spaces, decoding as we
  // go so a multi-byte space is recognised whole.
  size_t begin = 0;
  size_t end = 0;
  bool found = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t r = base::utf::DecodeRune(text, pos);
    if (!IsSpace(r)) {
      if (!found) begin = start;
      found = true;
      end = pos;
    }
  }
  if (!found) return "";
  return std::string(text.substr(begin, end - begin));
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t r = base::utf::DecodeRune(text, pos);
    const char32_t lower = LowerRune(r);
    if (lower == r) {
      // Unchanged (invalid bytes included) keep their exact bytes.
      out.append(text.substr(start, pos - start));
    } else {
      base::utf::AppendRune(out, lower);
    }
  }
  return out;
}

std::string ClockTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace desktop::service::internal
