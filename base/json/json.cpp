/*
 * Turns JSON text into an ordered value tree, writes such a tree back as compact or indented text,
 * and copies the members of an object into bound C++ fields. Parsing first refuses a byte order
 * mark and too deep nesting, then runs the library's parser and turns its exceptions into Error
 * values with a position worked out from the input. Both encoders share one writer, which walks
 * the tree with its own stack. The decoder gathers its bindings through chained Field calls;
 * Decode then offers each member of the object to the binding that fits its name.
 */
#include "base/json/json.h"

#include "base/ascii/ascii.h"
#include "base/utf/utf.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace base::json {
namespace {

// Deeper nesting is refused, as the established decoders do, so that no
// later walk over a hostile document can exhaust a thread's stack.
constexpr int kMaxDepth = 10000;

Error Invalid(std::string text) { return Error(std::move(text), ErrorKind::Invalid); }

std::string Position(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("line {}, column {}", line, column);
}

// The offset of the first bracket past the depth limit, or npos.
size_t TooDeep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The byte after a backslash is passed over, so in "\"[" the escaped quote does not end the
      // string and the bracket behind it is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The count goes up before the test, so the 10000th open bracket passes and the 10001st is
      // reported by its own offset.
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// An exception's text without nlohmann's "[json.exception.NAME.ID] ".
std::string WithoutId(const nlohmann::json::exception& e) {
  std::string text(e.what());
  const size_t close = text.find("] ");
  // The cut runs through the first "] ". A text that does not begin with a bracket is left as it
  // is.
  if (!text.empty() && text[0] == '[' && close != std::string::npos) text.erase(0, close + 2);
  return text;
}

// nlohmann's text, less its exception id, with our own position (its own
// one points past the newline that follows a bad token), and without the
// echo of the input it had read: that echo could carry part of a secret from
// a damaged file into a log line.
std::string ParseErrorText(std::string_view input, const nlohmann::json::parse_error& e) {
  std::string text = WithoutId(e);
  if (text.rfind("parse error", 0) == 0) {
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  const size_t echo = text.find("; last read: '");
  if (echo != std::string::npos) {
    // The search runs from the end, since the echoed input may itself contain this text; echo + 13
    // is where the opening quote of the echo stands. The erase takes the closing quote too, so
    // "error; last read: 'x'; expected ':'" becomes "error; expected ':'".
    const size_t expected = text.rfind("'; expected ");
    if (expected != std::string::npos && expected >= echo + 13) {
      text.erase(echo, expected + 1 - echo);
    } else {
      text.erase(echo);
    }
  }
  // The library counts bytes from 1. For "{} x" it gives 4, which becomes offset 3 and is told as
  // column 4. A count of 0 stays 0 instead of wrapping around.
  const size_t at = e.byte > 0 ? e.byte - 1 : 0;
  return fmt::format("json: {} at {}", text, Position(input, at));
}

// Where the parser gave up, found by a second pass that builds nothing: the
// document's parser reports a number too large for a double without it.
class ErrorOffset final : public nlohmann::json::json_sax_t {
 public:
  // Answering true tells the library to read on; the values themselves are dropped.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Returning false ends the pass, so `offset` keeps the first error. A token of 10 bytes that
  // ends at position 27 starts at offset 17.
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::json::exception&) override {
    // The position follows the token; the error is told where it starts.
    offset = position >= last_token.size() ? position - last_token.size() : 0;
    return false;
  }

  size_t offset = 0;
};

// The out-of-range text without the number it repeats, with the position.
std::string RangeErrorText(std::string_view input, const nlohmann::json::out_of_range& e) {
  std::string text = WithoutId(e);
  // "number overflow parsing '1e400'" is cut to "number overflow".
  if (const size_t echo = text.find(" parsing '"); echo != std::string::npos) text.erase(echo);
  ErrorOffset where;
  (void)nlohmann::json::sax_parse(input.begin(), input.end(), &where);
  return fmt::format("json: {} at {}", text, Position(input, where.offset));
}

void WriteString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // The loop header has no step: DecodeRune moves `i` past what it read, and the branch for ASCII
  // adds one itself.
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const char32_t r = utf::DecodeRune(s, i);
      if (r == 0x2028 || r == 0x2029) {
        // Valid JSON either way, but a raw one ends a line in a script.
        out += r == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        utf::AppendRune(out, r);  // an ill-formed byte arrives as U+FFFD
      }
      continue;
    }
    ++i;
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
        } else {
          out += static_cast<char>(b);
        }
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double; whole numbers have
// no fraction ("1", not "1.0"), and very large or small ones an exponent.
void WriteFloat(std::string& out, double f) {
  if (!std::isfinite(f)) {
    out += "null";  // JSON has no text for these
    return;
  }
  const double abs = std::fabs(f);
  // Zero is kept out of the exponent form, which it would otherwise get for being below 1e-6.
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  // Neither form reaches 30 characters: fixed is used only from 1e-6 to below 1e21, and the
  // shortest digits of a double are at most 17. The buffer therefore holds the result, and its
  // error code needs no test.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, f,
                                 exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  std::string s(text);
  // "1e-07" reads better as "1e-7".
  const size_t n = s.size();
  // to_chars writes at least two exponent digits. Only a two-digit negative exponent that begins
  // with 0 loses that digit; "1e-10" and "1e-100" stay as they are.
  if (exponent && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
    s.erase(n - 2, 1);
  }
  out += s;
}

// Integers are written from their 64-bit types and not through a double, so 18446744073709551615
// keeps all its digits. Containers write nothing here, because Write opens them itself.
void WriteScalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      break;
    case Value::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      break;
    case Value::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      break;
    case Value::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      break;
    case Value::value_t::number_float:
      WriteFloat(out, v.get<double>());
      break;
    case Value::value_t::string:
      WriteString(out, v.get_ref<const std::string&>());
      break;
    case Value::value_t::binary:
      out += v.dump();
      break;  // never made by Parse
    case Value::value_t::object:
    case Value::value_t::array:
      break;
  }
}

// Writes without recursion, so that nesting depth costs heap, not stack.
std::string Write(const Value& root, bool pretty, int indent) {
  // With `pretty` set, an indent of zero or less still breaks the lines but puts no spaces in
  // front.
  const size_t step = indent > 0 ? static_cast<size_t>(indent) : 0;
  std::string out;
  // An open container and the index of its next child. The pointer aims into the caller's tree,
  // which must not change until Write returns.
  struct Frame {
    const Value* v;
    size_t next;
  };
  std::vector<Frame> stack;
  const auto newline = [&](size_t depth) {
    if (!pretty) return;
    out += '\n';
    out.append(depth * step, ' ');
  };
  // Writes a scalar or an empty container whole, else opens the container.
  const auto begin = [&](const Value& v) {
    if (v.is_object() || v.is_array()) {
      const bool object = v.is_object();
      if (v.empty()) {
        out += object ? "{}" : "[]";
      } else {
        out += object ? '{' : '[';
        stack.push_back({&v, 0});
      }
    } else {
      WriteScalar(out, v);
    }
  };

  begin(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& v = *f.v;
    // All children are out. The frame is popped before the line break, so the closing bracket is
    // indented like the line that opened it.
    if (f.next == v.size()) {
      stack.pop_back();
      newline(stack.size());
      out += v.is_object() ? '}' : ']';
      continue;
    }
    if (f.next > 0) out += ',';
    newline(stack.size());
    const size_t i = f.next++;  // `f` may move once a child container opens
    if (v.is_object()) {
      // The ordered object keeps its members in a vector of pairs, so the i-th one is reached by
      // plain iterator arithmetic.
      const auto& member = *(v.get_ptr<const Value::object_t*>()->begin() + static_cast<std::ptrdiff_t>(i));
      WriteString(out, member.first);
      out += pretty ? ": " : ":";
      begin(member.second);
    } else {
      begin(v[i]);
    }
  }
  return out;
}

// Used in error texts. A number shows its own digits, as "number -1", while strings and containers
// are named by kind only, which keeps their content out of the message.
std::string TypeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string:
      return "string";
    case Value::value_t::boolean:
      return "boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number " + Encode(v);
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    case Value::value_t::null:
      return "null";
    default:
      return "value";
  }
}

}  // namespace

Result<Value> Parse(std::string_view text) {
  // This test is needed because the library's parser would skip the three bytes and accept the
  // text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Invalid("json: invalid character U+FEFF (byte order mark) at line 1, column 1");
  }
  if (const size_t at = TooDeep(text); at != std::string_view::npos) {
    return Invalid(fmt::format("json: exceeded max depth at {}", Position(text, at)));
  }
  // The handlers run from narrow to wide: both specific types derive from nlohmann's exception,
  // and that one from std::exception. In another order the texts with a position would not be
  // reached.
  try {
    return Value::parse(text.data(), text.data() + text.size());
  } catch (const nlohmann::json::parse_error& e) {
    return Invalid(ParseErrorText(text, e));
  } catch (const nlohmann::json::out_of_range& e) {
    return Invalid(RangeErrorText(text, e));
  } catch (const nlohmann::json::exception& e) {
    return Invalid("json: " + WithoutId(e));
  } catch (const std::exception& e) {
    return Invalid(fmt::format("json: {}", e.what()));
  }
}

std::string Encode(const Value& value) { return Write(value, false, 0); }

std::string EncodeIndent(const Value& value, int indent) { return Write(value, true, indent); }

// The binding keeps the caller's pointer, so the target must live as long as Decode may be called.
// With two bindings for the same key only the first is used.
ObjectDecoder& ObjectDecoder::Field(std::string key, std::string* out) {
  bindings_.push_back({std::move(key), "string", [out](const Value& v) {
                         if (!v.is_string()) return false;
                         *out = v.get<std::string>();
                         return true;
                       }});
  return *this;
}

ObjectDecoder& ObjectDecoder::Field(std::string key, bool* out) {
  bindings_.push_back({std::move(key), "boolean", [out](const Value& v) {
                         if (!v.is_boolean()) return false;
                         *out = v.get<bool>();
                         return true;
                       }});
  return *this;
}

// The library stores a literal without a minus sign as unsigned, and is_number_integer is true for
// that type too. The unsigned test must therefore come first: 9223372036854775808 is refused there
// instead of turning negative in the cast. Floats such as 1.0 are refused.
ObjectDecoder& ObjectDecoder::Field(std::string key, int64_t* out) {
  bindings_.push_back({std::move(key), "integer", [out](const Value& v) {
                         if (v.is_number_unsigned()) {
                           const uint64_t u = v.get<uint64_t>();
                           if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
                           *out = static_cast<int64_t>(u);
                           return true;
                         }
                         if (!v.is_number_integer()) return false;
                         *out = v.get<int64_t>();
                         return true;
                       }});
  return *this;
}

// A tree built in code may hold 5 as a signed number, so signed values are taken from 0 up; -1 is
// refused instead of wrapping.
ObjectDecoder& ObjectDecoder::Field(std::string key, uint64_t* out) {
  bindings_.push_back({std::move(key), "unsigned integer", [out](const Value& v) {
                         if (v.is_number_unsigned()) {
                           *out = v.get<uint64_t>();
                           return true;
                         }
                         if (!v.is_number_integer() || v.get<int64_t>() < 0) return false;
                         *out = static_cast<uint64_t>(v.get<int64_t>());
                         return true;
                       }});
  return *this;
}

ObjectDecoder& ObjectDecoder::Field(std::string key, std::vector<std::string>* out) {
  bindings_.push_back({std::move(key), "array of strings", [out](const Value& v) {
                         if (!v.is_array()) return false;
                         // The list is built apart and moved in at the end, so ["a", 1] leaves the
                         // target as it was.
                         std::vector<std::string> list;
                         list.reserve(v.size());
                         for (const Value& e : v) {
                           if (e.is_null()) {
                             list.emplace_back();  // a null element stays empty
                           } else if (e.is_string()) {
                             list.push_back(e.get<std::string>());
                           } else {
                             return false;
                           }
                         }
                         *out = std::move(list);
                         return true;
                       }});
  return *this;
}

// The empty type name keeps the "(want ...)" part out of the error text.
ObjectDecoder& ObjectDecoder::Field(std::string key, std::function<bool(const Value&)> decode) {
  bindings_.push_back({std::move(key), "", std::move(decode)});
  return *this;
}

// The walk follows the members, not the bindings, so a bound key that is absent leaves its field
// alone. "token" and "TOKEN" both reach the same field, and the later one stays.
Status ObjectDecoder::Decode(const Value& value) const {
  if (!value.is_object()) {
    return Invalid(fmt::format("json: cannot decode {} into an object", TypeName(value)));
  }
  std::optional<Error> first;
  for (const auto& [name, member] : *value.get_ptr<const Value::object_t*>()) {
    const Binding* match = nullptr;
    // An exact match is sought among all bindings before letter case is ignored: with "Id" and
    // "id" bound, the member "id" reaches the second.
    for (const Binding& b : bindings_) {
      if (b.key == name) {
        match = &b;
        break;
      }
    }
    if (!match) {
      for (const Binding& b : bindings_) {
        if (ascii::EqualFold(b.key, name)) {
          match = &b;
          break;
        }
      }
    }
    if (!match || member.is_null()) continue;
    // The decode call stands left of the && so that it still runs after an earlier failure.
    if (!match->decode(member) && !first) {
      std::string text = fmt::format("json: cannot decode {} into {}", TypeName(member), match->key);
      if (!match->want.empty()) text += fmt::format(" (want {})", match->want);
      first = Invalid(std::move(text));
    }
  }
  if (first) return *first;
  return Ok();
}

}  // namespace base::json
