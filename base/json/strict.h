#pragma once
// Strict JSON for messages that cross the page bridge. A page is outside
// input, so its texts are read by rules that leave no room for two readings:
// member names are exact, a member named twice or text that is not UTF-8
// makes the whole text undecodable, and nesting is bounded without using the
// stack. An escaped lone surrogate, which other readers of the same text would
// each treat their own way, becomes U+FFFD.
//
// Error texts give the kind of fault and its byte offset, never input text:
// a call may carry a password.

#include "base/json/json.h"
#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

// Deeper nesting than this makes a text undecodable.
inline constexpr int kStrictMaxDepth = 10000;

// The elements of one array member of the top-level object, kept as the raw
// text of each element (slices of the decoded text, without the white space
// around them), for values whose type is known only later. The member is left
// out of the decoded value; its elements are checked for syntax, UTF-8 and
// depth but not built.
struct RawArray {
  explicit RawArray(std::string_view name) : member(name) {}

  std::string_view member;  // the member's exact name
  std::vector<std::string_view> elements;
  bool present = false;  // the member was there (null counts as absent)
};

// Decodes one JSON text by the strict rules. Integers without fraction or
// exponent become integers (unsigned when not negative) while they fit in 64
// bits; every other number is a double, and one beyond a double's range is
// an error. When `raw` is given, its member of the top-level object must be
// an array or null.
Result<Value> DecodeStrict(std::string_view text, RawArray* raw = nullptr);

// Encodes with the bridge's settings: compact, U+2028 and U+2029 as escapes;
// NaN and infinities, which JSON cannot hold, fail.
Result<std::string> EncodeStrict(const Value& value);

// Reads member `key` of `object` into `out` by record rules: an absent or
// null member leaves `out` as it is; a value of another kind, or an integer
// that does not fit, is an error that names the key and the kind wanted.
// A fraction or an exponent never makes an integer.
Status ReadMember(const Value& object, std::string_view key, std::string* out);
Status ReadMember(const Value& object, std::string_view key, int64_t* out);
Status ReadMember(const Value& object, std::string_view key, double* out);
Status ReadMember(const Value& object, std::string_view key, bool* out);

}  // namespace base::json
