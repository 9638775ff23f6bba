#include "desktop/service/service_text.h"

#include "base/unicode/unicode.h"

#include <fmt/format.h>

#include <ctime>

namespace desktop::service::internal {

std::string TrimSpace(std::string_view text) { return std::string(base::unicode::TrimSpace(text)); }

std::string ToLower(std::string_view text) { return base::unicode::ToLower(text); }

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
