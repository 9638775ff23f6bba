/*
 * Reads JSON into a value tree while refusing duplicate names in the objects it builds, refuses to
 * encode NaN and infinities, and fetches single typed members from an object. The reader moves one
 * position through the text while a stack of frames holds the open containers, and each finished
 * value is handed to the innermost frame. One array member of the outermost object can be named as
 * raw: its elements are checked for syntax but handed out as pieces of the input and left out of
 * the tree. Errors are returned with a byte offset, and the member functions leave their target
 * alone when the member is missing, null or of the wrong kind.
 */
#include "base/json/strict.h"

#include "base/utf/utf.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_set>

namespace base::json {
namespace {

// Offsets count bytes from 0, unlike the line and column that Parse tells.
Error Fault(std::string_view kind, size_t offset) {
  return Error(fmt::format("json: {} at offset {}", kind, offset), ErrorKind::Invalid);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence at `s[i]` (a byte of 0x80 or
// more), or 0 when it is ill-formed: overlong forms, surrogates and code
// points past U+10FFFF included.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = at(i);
  size_t n = 0;
  // Only the second byte's range depends on the first byte, so `lo` and `hi` apply to it alone.
  // After 0xE0 it starts at 0xA0, which refuses overlong forms such as E0 80 80; after 0xED it
  // ends at 0x9F, which refuses the surrogates from ED A0 80 on.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // This must come before the later bytes are read: a sequence cut off by the end of the text is
  // ill-formed and must not be read past the end.
  if (i + n > s.size()) return 0;
  if (at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

// Reads a text by the strict rules with an explicit stack of open
// containers, so that depth costs heap and never the thread's stack.
class StrictReader {
 public:
  // `raw` may be null, which means that no member is treated as raw. Otherwise it must already
  // hold the member's name, and results of an earlier call are cleared here.
  StrictReader(std::string_view text, RawArray* raw) : s_(text), raw_(raw) {
    if (raw_) {
      raw_->elements.clear();
      raw_->present = false;
    }
  }

  // To be called once per reader, since the position, the stack and the flags are not reset.
  Result<Value> Read();

 private:
  // One open container. `value` stays null in skipped and raw frames, because nothing is built for
  // them.
  struct Frame {
    bool object = false;
    bool skip = false;  // inside the raw array: checked, not built
    bool raw = false;   // the raw array itself
    Value value;
    std::string key;       // the member whose value is being read
    size_t element = 0;    // raw array: where the current element began
    std::unique_ptr<std::unordered_set<std::string>> names;  // large objects
  };

  // Holds at whatever depth inside the raw array, since a container opened under a raw or skipped
  // frame becomes a skipped one in turn.
  bool Skipping() const { return !stack_.empty() && (stack_.back().skip || stack_.back().raw); }
  // A stack of one frame limits this to members of the outermost object; the same name deeper down
  // is an ordinary member. It is asked at the start of a member's value, when ReadKey has just
  // stored the name.
  bool AtRawMember() const {
    return raw_ && stack_.size() == 1 && stack_[0].object && stack_[0].key == raw_->member;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }

  // These readers return an error or nothing. On success the position stands right behind what was
  // read, for a key behind its colon.
  std::optional<Error> Open(bool object);
  std::optional<Error> ReadKey(Frame& f);
  std::optional<Error> ReadString(std::string& out);
  std::optional<Error> ReadEscape(std::string& out);
  std::optional<Error> ReadNumber(Value& out, bool build);
  std::optional<Error> ReadLiteral(Value& out);
  void Add(Frame& f, Value&& v);

  std::string_view s_;
  RawArray* raw_;
  size_t pos_ = 0;
  std::vector<Frame> stack_;
  bool rawSeen_ = false;  // the raw member has been read once
  bool omit_ = false;     // the value just completed is the raw member
  std::string scratch_;   // strings that are checked, not kept
};

std::optional<Error> StrictReader::Open(bool object) {
  // The size is tested before the new frame goes on, so kStrictMaxDepth containers may be open at
  // once and the next is refused at its own bracket.
  if (stack_.size() >= static_cast<size_t>(kStrictMaxDepth)) return Fault("exceeded max depth", pos_);
  Frame f;
  f.object = object;
  // Both flags must be worked out before the push, while the top of the stack is still the parent.
  f.skip = Skipping();
  f.raw = !object && AtRawMember();
  if (!f.skip && !f.raw) f.value = object ? Value::object() : Value::array();
  if (f.raw) rawSeen_ = true;
  ++pos_;
  stack_.push_back(std::move(f));
  return std::nullopt;
}

std::optional<Error> StrictReader::ReadKey(Frame& f) {
  const size_t at = pos_;
  if (pos_ >= s_.size()) return Fault("unexpected end of input", pos_);
  if (s_[pos_] != '"') return Fault("invalid character", pos_);
  // Names in skipped objects are checked as strings but not compared with each other.
  std::string& key = f.skip ? scratch_ : f.key;
  key.clear();
  if (auto e = ReadString(key)) return e;
  if (!f.skip) {
    bool duplicate = false;
    // The raw member is not put into the tree, so the lookups below would miss a second one;
    // rawSeen_ remembers the first, also when it was null.
    if (raw_ && stack_.size() == 1 && key == raw_->member) {
      duplicate = rawSeen_;
    } else if (f.names) {
      duplicate = !f.names->insert(key).second;
    } else {
      duplicate = f.value.contains(key);
      // The set takes over at the name that follows 32 stored members. It is filled with their
      // names and the new one, and from then on insert() alone finds duplicates.
      if (!duplicate && f.value.size() >= 32) {
        // Past a few members a linear search per member would make a large
        // hostile object cost quadratic time.
        f.names = std::make_unique<std::unordered_set<std::string>>();
        for (const auto& member : f.value.items()) f.names->insert(member.key());
        f.names->insert(key);
      }
    }
    // The error points at the opening quote of the repeated name, not at the place where reading
    // stopped.
    if (duplicate) return Fault("duplicate member name", at);
  }
  SkipSpace();
  if (pos_ >= s_.size()) return Fault("unexpected end of input", pos_);
  if (s_[pos_] != ':') return Fault("invalid character", pos_);
  ++pos_;
  return std::nullopt;
}

std::optional<Error> StrictReader::ReadString(std::string& out) {
  ++pos_;  // the opening quote
  for (;;) {
    const size_t run = pos_;
    // Plain ASCII is copied in runs. The loop stops at bytes that need a decision: a closing
    // quote, a backslash, a control character or the start of a multi-byte sequence.
    while (pos_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(s_.data() + run, pos_ - run);
    if (pos_ >= s_.size()) return Fault("unexpected end of input", pos_);
    const unsigned char c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      ++pos_;
      return std::nullopt;
    }
    if (c == '\\') {
      if (auto e = ReadEscape(out)) return e;
    } else if (c < 0x20) {
      return Fault("control character in string", pos_);
    } else {
      const size_t n = Utf8Length(s_, pos_);
      if (n == 0) return Fault("invalid UTF-8", pos_);
      out.append(s_.data() + pos_, n);
      pos_ += n;
    }
  }
}

std::optional<Error> StrictReader::ReadEscape(std::string& out) {
  const size_t at = pos_;
  // A backslash as the last byte is an unfinished text and not a bad escape, so the error points
  // at the end.
  if (pos_ + 1 >= s_.size()) return Fault("unexpected end of input", s_.size());
  const char c = s_[pos_ + 1];
  pos_ += 2;
  switch (c) {
    case '"': out += '"'; return std::nullopt;
    case '\\': out += '\\'; return std::nullopt;
    case '/': out += '/'; return std::nullopt;
    case 'b': out += '\b'; return std::nullopt;
    case 'f': out += '\f'; return std::nullopt;
    case 'n': out += '\n'; return std::nullopt;
    case 'r': out += '\r'; return std::nullopt;
    case 't': out += '\t'; return std::nullopt;
    case 'u': break;
    default: return Fault("invalid escape", at);
  }
  // Reads four hex digits without moving pos_, so a second escape can be looked at and left alone
  // if it does not fit. The result is 0 to 65535, or -1 for a missing or wrong digit.
  const auto hex4 = [&](size_t from) -> int {
    if (from + 4 > s_.size()) return -1;
    int v = 0;
    for (size_t k = from; k < from + 4; ++k) {
      const int h = HexValue(s_[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  };
  const int unit = hex4(pos_);
  if (unit < 0) return Fault("invalid escape", at);
  pos_ += 4;
  char32_t rune = static_cast<char32_t>(unit);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // A high surrogate counts only with the low one right after it; alone
    // it is U+FFFD and what follows is read on its own.
    const int low = pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u' ? hex4(pos_ + 2) : -1;
    if (low >= 0xDC00 && low <= 0xDFFF) {
      rune = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      pos_ += 6;
    } else {
      rune = utf::kReplacement;
    }
  } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
    rune = utf::kReplacement;
  }
  utf::AppendRune(out, rune);
  return std::nullopt;
}

// First checks the grammar by moving pos_, then converts the slice it passed over. Without `build`
// it ends after the check, so a number in the raw array is not held to the range of a double. The
// caller must have seen a minus sign or a digit at pos_.
std::optional<Error> StrictReader::ReadNumber(Value& out, bool build) {
  const size_t start = pos_;
  const auto digits = [&] {
    const size_t from = pos_;
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    return pos_ - from;
  };
  const bool negative = s_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= s_.size()) return Fault("unexpected end of input", pos_);
  // A leading zero ends the whole part: in "012" the number is 0, and the caller stops at the 1.
  if (s_[pos_] == '0') {
    ++pos_;
  } else if (digits() == 0) {
    return Fault("invalid character", pos_);
  }
  bool whole = true;
  if (pos_ < s_.size() && s_[pos_] == '.') {
    whole = false;
    ++pos_;
    if (digits() == 0) return pos_ < s_.size() ? Fault("invalid character", pos_) : Fault("unexpected end of input", pos_);
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    whole = false;
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (digits() == 0) return pos_ < s_.size() ? Fault("invalid character", pos_) : Fault("unexpected end of input", pos_);
  }
  if (!build) return std::nullopt;
  const char* first = s_.data() + start;
  const char* last = s_.data() + pos_;
  // Whole numbers keep their exact value, as signed with a minus sign and as unsigned without one.
  // Those that do not fit fall through, so 18446744073709551616 becomes a double.
  if (whole) {
    if (negative) {
      int64_t i = 0;
      if (std::from_chars(first, last, i).ec == std::errc()) {
        out = i;
        return std::nullopt;
      }
    } else {
      uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc()) {
        out = u;
        return std::nullopt;
      }
    }
  }
  double d = 0;
  const auto res = std::from_chars(first, last, d);
  // from_chars reports too large and too small with the same code, so strtod tells them apart:
  // 1e-400 gives zero and is kept, 1e400 gives infinity and is refused. The copy is needed because
  // strtod wants a terminating zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Too small reads as (nearly) zero; too large has no double at all.
    d = std::strtod(std::string(first, last).c_str(), nullptr);
    if (std::isinf(d)) return Fault("number out of range", start);
  } else if (res.ec != std::errc()) {
    return Fault("invalid character", start);
  }
  out = d;
  return std::nullopt;
}

// Only the word itself is compared; the x in "truex" is left for the caller to refuse. A byte that
// can start no value also ends here, such as the closing bracket in "[1,]".
std::optional<Error> StrictReader::ReadLiteral(Value& out) {
  static constexpr std::string_view kTrue = "true", kFalse = "false", kNull = "null";
  const std::string_view rest = s_.substr(pos_);
  if (rest.substr(0, kTrue.size()) == kTrue) {
    out = true;
    pos_ += kTrue.size();
  } else if (rest.substr(0, kFalse.size()) == kFalse) {
    out = false;
    pos_ += kFalse.size();
  } else if (rest.substr(0, kNull.size()) == kNull) {
    out = nullptr;
    pos_ += kNull.size();
  } else {
    return Fault("invalid character", pos_);
  }
  return std::nullopt;
}

void StrictReader::Add(Frame& f, Value&& v) {
  if (f.raw) {
    // pos_ still stands right behind the element, because Read skips white space only after this
    // call. From `[ 1 , {"a":2}]` the pieces are `1` and `{"a":2}`.
    raw_->elements.push_back(s_.substr(f.element, pos_ - f.element));
  } else if (f.skip) {
    // checked only
  } else if (omit_) {
    // The raw member's value is dropped, and the flag is cleared so that the next member is added
    // again.
    omit_ = false;
  } else if (f.object) {
    // Names were checked for duplicates as they were read, so the member is
    // appended without the map's own search.
    auto& members = f.value.get_ref<Value::object_t&>();
    // The name is moved out of the frame; ReadKey fills it again before it is next used.
    members.Value::object_t::Container::emplace_back(std::move(f.key), std::move(v));
  } else {
    f.value.get_ref<Value::array_t&>().push_back(std::move(v));
  }
}

// Each turn of the outer loop starts one value. A container with content is opened and the loop
// turns again for its first child; a scalar or an empty container is finished at once and goes to
// the inner loop. That loop gives the value to its parent and, when the parent ends there too,
// carries the parent upwards. For [[1]] it turns three times: the 1 goes into the inner array,
// that into the outer one, and then the stack is empty and the tree is returned.
Result<Value> StrictReader::Read() {
  for (;;) {
    SkipSpace();
    if (pos_ >= s_.size()) return Fault("unexpected end of input", pos_);
    // White space is already skipped, so the piece begins at the element's first byte.
    if (!stack_.empty() && stack_.back().raw) stack_.back().element = pos_;
    const bool build = !Skipping();
    const char c = s_[pos_];
    Value v;
    if (AtRawMember() && c != '[') {
      // The raw member holds an array; null stands for none.
      if (auto e = ReadLiteral(v); e || !v.is_null()) {
        return Fault(fmt::format("member {} is not an array", raw_->member), pos_);
      }
      // Null opens no frame, so both flags are set by hand here, and `present` stays false.
      rawSeen_ = true;
      omit_ = true;
    } else if (c == '{' || c == '[') {
      if (auto e = Open(c == '{')) return *e;
      SkipSpace();
      // Only here may a container end without a value before the bracket. After a comma a closing
      // bracket is taken for the start of a value or name and refused.
      if (pos_ < s_.size() && s_[pos_] == (c == '{' ? '}' : ']')) {
        ++pos_;
        Frame done = std::move(stack_.back());
        stack_.pop_back();
        if (done.raw) {
          raw_->present = true;
          omit_ = true;
        }
        v = std::move(done.value);
      } else if (c == '{') {
        if (auto e = ReadKey(stack_.back())) return *e;
        continue;
      } else {
        continue;
      }
    } else if (c == '"') {
      std::string text;
      // Inside the raw array the string goes into the shared buffer, which is emptied first; the
      // comma expression then yields that buffer.
      if (auto e = ReadString(build ? text : (scratch_.clear(), scratch_))) return *e;
      if (build) v = std::move(text);
    } else if (c == '-' || IsDigit(c)) {
      if (auto e = ReadNumber(v, build)) return *e;
    } else if (auto e = ReadLiteral(v)) {
      return *e;
    }

    // Hand the finished value to its container, closing every container
    // that ends right after it.
    for (;;) {
      if (stack_.empty()) {
        SkipSpace();
        if (pos_ != s_.size()) return Fault("text after the value", pos_);
        return v;
      }
      Frame& f = stack_.back();
      Add(f, std::move(v));
      SkipSpace();
      if (pos_ >= s_.size()) return Fault("unexpected end of input", pos_);
      const char d = s_[pos_];
      if (d == ',') {
        ++pos_;
        // The next name is read at once, so the outer loop begins at a value for objects as for
        // arrays.
        if (f.object) {
          SkipSpace();
          if (auto e = ReadKey(f)) return *e;
        }
        break;
      }
      if (d != (f.object ? '}' : ']')) return Fault("invalid character", pos_);
      ++pos_;
      // `f` refers into the stack, so its content is moved out before pop_back destroys the frame.
      Frame done = std::move(f);
      stack_.pop_back();
      if (done.raw) {
        raw_->present = true;
        omit_ = true;
      }
      v = std::move(done.value);
    }
  }
}

const char* KindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    default: return "null";
  }
}

// Hands the member to `take` when the record has it and it is not null;
// an error when `object` is not a record at all.
template <typename Take>
Status ReadWith(const Value& object, std::string_view key, const Take& take) {
  if (!object.is_object()) {
    return Error(fmt::format("json: cannot decode {} into a record", KindName(object)), ErrorKind::Invalid);
  }
  // Names are compared exactly, unlike in ObjectDecoder. A missing or null member counts as
  // success without a call to `take`, so a default set by the caller stays.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return Ok();
  return take(*it);
}

Error WrongKind(std::string_view key, std::string_view have, std::string_view want) {
  return Error(fmt::format("json: cannot decode {} into member {} (want {})", have, key, want), ErrorKind::Invalid);
}

}  // namespace

// After an error `raw` may already hold elements read before it, so the result must be looked at
// first.
Result<Value> DecodeStrict(std::string_view text, RawArray* raw) { return StrictReader(text, raw).Read(); }

// Encode would write NaN and infinities as null, so the tree is searched for them first, with a
// vector in place of recursion. The last child pushed is looked at first: for an array of NaN and
// then infinity the error names +Inf.
Result<std::string> EncodeStrict(const Value& value) {
  std::vector<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->is_number_float()) {
      const double d = v->get<double>();
      if (std::isnan(d)) return Error("json: unsupported value: NaN", ErrorKind::Invalid);
      if (std::isinf(d)) return Error(d > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf", ErrorKind::Invalid);
    } else if (v->is_structured()) {
      for (const Value& child : *v) pending.push_back(&child);
    }
  }
  return Encode(value);
}

// The target is written only after the kind has been checked, here and in the other overloads, so
// an error leaves it unchanged.
Status ReadMember(const Value& object, std::string_view key, std::string* out) {
  return ReadWith(object, key, [&](const Value& v) -> Status {
    if (!v.is_string()) return WrongKind(key, KindName(v), "string");
    *out = v.get_ref<const std::string&>();
    return Ok();
  });
}

Status ReadMember(const Value& object, std::string_view key, int64_t* out) {
  return ReadWith(object, key, [&](const Value& v) -> Status {
    // is_number_integer is also true for unsigned values, so both tests are needed to pick the
    // signed ones. Unsigned values are compared with the limit below before the cast, which
    // refuses 9223372036854775808.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      *out = v.get<int64_t>();
      return Ok();
    }
    if (v.is_number_unsigned()) {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return WrongKind(key, "number out of range", "64-bit integer");
      }
      *out = static_cast<int64_t>(u);
      return Ok();
    }
    if (v.is_number_float()) return WrongKind(key, "number with a fraction or exponent", "64-bit integer");
    return WrongKind(key, KindName(v), "64-bit integer");
  });
}

// Integers are taken as well, but beyond 2^53 they may be rounded: 9007199254740993 is read as
// 9007199254740992.
Status ReadMember(const Value& object, std::string_view key, double* out) {
  return ReadWith(object, key, [&](const Value& v) -> Status {
    if (!v.is_number()) return WrongKind(key, KindName(v), "number");
    *out = v.get<double>();
    return Ok();
  });
}

Status ReadMember(const Value& object, std::string_view key, bool* out) {
  return ReadWith(object, key, [&](const Value& v) -> Status {
    if (!v.is_boolean()) return WrongKind(key, KindName(v), "boolean");
    *out = v.get<bool>();
    return Ok();
  });
}

}  // namespace base::json
