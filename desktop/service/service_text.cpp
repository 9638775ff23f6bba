/*
 * Hands both calls on to base::unicode and returns owned strings, so no result points into the
 * caller's text.
 */
#include "desktop/service/service_text.h"

#include "base/unicode/unicode.h"

namespace desktop::service::internal {

std::string TrimSpace(std::string_view text) { return std::string(base::unicode::TrimSpace(text)); }

std::string ToLower(std::string_view text) { return base::unicode::ToLower(text); }

}  // namespace desktop::service::internal
