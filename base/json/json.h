#pragma once
// JSON on top of nlohmann's ordered value: members keep the order in which
// they were added, so encoded records show their keys in declaration order.
// Nothing here throws: parse and type errors come back as Error values.

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

using Value = nlohmann::ordered_json;

// Parses one JSON text (surrounding white space allowed, nothing else after
// it). The error text says where it failed.
Result<Value> Parse(std::string_view text);

// Compact encoding. Text is written as UTF-8; invalid UTF-8 becomes U+FFFD;
// U+2028 and U+2029 are written as escapes. A double is written as the
// shortest text that reads back the same, a whole one without fraction
// ("1"), below 1e-6 or from 1e21 on with an exponent ("1e-7", "1e+21");
// NaN and infinities, which JSON cannot hold, as null.
std::string Encode(const Value& value);
// Encoding indented by `indent` spaces per level, "key": value with one space
// after the colon, no line feed after the last brace; empty objects and
// arrays as {} and [].
std::string EncodeIndent(const Value& value, int indent = 2);

// Decodes the members of a JSON object into bound fields, the way a record
// decoder does: member names match the bound keys without regard to letter
// case; unknown members are ignored; null leaves the field as it is; when a
// member appears twice, the last wins. A member of the wrong type leaves its
// field unchanged and the decoding goes on with the others; Decode then
// reports the first such error, naming the key.
class ObjectDecoder {
 public:
  ObjectDecoder& Field(std::string key, std::string* out);
  ObjectDecoder& Field(std::string key, bool* out);
  ObjectDecoder& Field(std::string key, int64_t* out);
  ObjectDecoder& Field(std::string key, uint64_t* out);
  ObjectDecoder& Field(std::string key, std::vector<std::string>* out);
  // A raw member: the callback receives the member's value (not null) and
  // returns false when its type is wrong.
  ObjectDecoder& Field(std::string key, std::function<bool(const Value&)> decode);

  // `value` must be an object; anything else is an error and changes nothing.
  Status Decode(const Value& value) const;

 private:
  struct Binding {
    std::string key;
    std::string want;  // type name for the error text
    std::function<bool(const Value&)> decode;
  };
  std::vector<Binding> bindings_;
};

}  // namespace base::json
