#pragma once
// Small text helpers of the desktop service.

#include <string>
#include <string_view>

namespace desktop::service::internal {

// Removes Unicode white space at both ends (base::unicode::TrimSpace).
std::string TrimSpace(std::string_view text);

// The Unicode simple lower-case form (base::unicode::ToLower).
std::string ToLower(std::string_view text);

}  // namespace desktop::service::internal
