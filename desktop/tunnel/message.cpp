#include "desktop/tunnel/message.h"

#include "base/ascii/ascii.h"
#include "base/encoding/base64.h"
#include "base/json/json.h"
#include "base/utf/utf.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

namespace desktop::tunnel {
namespace {

void AppendText(std::string& out, std::string_view key, const std::string& value) {
  if (value.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  out += base::json::Encode(base::json::Value(value));
}

void AppendInt(std::string& out, std::string_view key, int64_t value) {
  if (value == 0) return;
  out += ",\"";
  out += key;
  out += "\":";
  out += std::to_string(value);
}

// Every key before "data", from the opening brace on.
void AppendFields(std::string& out, const TunnelMessage& m) {
  out += "{\"type\":";
  out += base::json::Encode(base::json::Value(m.Type));
  AppendText(out, "request_id", m.RequestID);
  AppendText(out, "device_id", m.DeviceID);
  AppendText(out, "resource_id", m.ResourceID);
  AppendText(out, "path", m.Path);
  AppendInt(out, "range_start", m.RangeStart);
  AppendInt(out, "range_end", m.RangeEnd);
  AppendInt(out, "total_size", m.TotalSize);
  if (!m.Payload.empty()) {
    out += ",\"payload\":";
    out += m.Payload;
  }
}

}  // namespace

std::string EncodeMessage(const TunnelMessage& m) {
  std::string out;
  SetMessage(out, m, m.Data);
  return out;
}

void SetMessage(std::string& out, const TunnelMessage& m, std::string_view data) {
  if (data.empty()) {
    out.clear();
    out.reserve(160 + m.Path.size() + m.Payload.size());
    AppendFields(out, m);
    out += "}\n";
    return;
  }
  std::string head;
  AppendFields(head, m);
  head += ",\"data\":\"";
  static constexpr std::string_view kTail = "\"}\n";
  const size_t text = base::encoding::Base64EncodedLen(data.size());
  // A string fills only the bytes it grows by; every byte is written below.
  out.resize(head.size() + text + kTail.size());
  char* at = out.data();
  std::memcpy(at, head.data(), head.size());
  base::encoding::Base64EncodeTo(at + head.size(), data);
  std::memcpy(at + head.size() + text, kTail.data(), kTail.size());
}

namespace {

// Frames come from the relay, which may be hostile: a frame is read in one
// pass that checks its syntax and notes where each known member's value lies,
// without building a tree, so that a frame of a million empty arrays costs no
// more than its own bytes.
constexpr size_t kMaxDepth = 10000;

base::Error SyntaxError(size_t at) {
  return base::Error(fmt::format("json: invalid message syntax at byte {}", at + 1), base::ErrorKind::Invalid);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  size_t Pos() const { return pos_; }
  bool AtEnd() {
    SkipSpace();
    return pos_ == text_.size();
  }
  // Takes `c` after any white space.
  bool Take(char c) {
    SkipSpace();
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // A string after any white space; `out` is its text with the quotes.
  bool String(std::string_view& out) {
    SkipSpace();
    const size_t start = pos_;
    if (!SkipString()) return false;
    out = text_.substr(start, pos_ - start);
    return true;
  }
  // One whole value after any white space; `out` is its text.
  bool Value(std::string_view& out) {
    SkipSpace();
    const size_t start = pos_;
    if (!SkipValue()) return false;
    out = text_.substr(start, pos_ - start);
    return true;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  bool SkipString() {
    if (pos_ == text_.size() || text_[pos_] != '"') return false;
    const size_t content = ++pos_;
    bool ascii = true;
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        if (!ascii && !base::utf::ValidUtf8(text_.substr(content, pos_ - content))) return false;
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) ascii = false;
      if (c == '\\') {
        if (++pos_ == text_.size()) return false;
        const char e = text_[pos_];
        if (e == 'u') {
          if (!SkipUnicodeEscape()) return false;
          continue;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++pos_;
    }
    return false;
  }

  // At the "u" of "\\uXXXX": four hex digits; a surrogate must be the
  // first of a pair.
  bool SkipUnicodeEscape() {
    auto code = [&](size_t at) -> int {
      if (text_.size() - at < 5 || text_[at] != 'u') return -1;
      int v = 0;
      for (size_t i = 1; i <= 4; ++i) {
        const char c = text_[at + i];
        if (!IsHex(c)) return -1;
        v = v * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      return v;
    };
    const int first = code(pos_);
    if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
    pos_ += 5;
    if (first < 0xD800 || first > 0xDBFF) return true;
    if (pos_ == text_.size() || text_[pos_] != '\\') return false;
    const int second = code(pos_ + 1);
    if (second < 0xDC00 || second > 0xDFFF) return false;
    pos_ += 6;
    return true;
  }

  bool SkipDigits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool SkipNumber() {
    if (text_[pos_] == '-') ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (!SkipDigits()) {
      return false;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!SkipDigits()) return false;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!SkipDigits()) return false;
    }
    return true;
  }

  bool SkipWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool SkipScalar() {
    if (pos_ == text_.size()) return false;
    switch (text_[pos_]) {
      case '"':
        return SkipString();
      case 't':
        return SkipWord("true");
      case 'f':
        return SkipWord("false");
      case 'n':
        return SkipWord("null");
      default:
        return SkipNumber();
    }
  }

  // Without recursion: the closers of the open arrays and objects are kept
  // on a stack of their own, up to the depth limit.
  bool SkipValue() {
    std::string closers;
    for (;;) {
      // At the start of a value.
      SkipSpace();
      if (pos_ < text_.size() && (text_[pos_] == '[' || text_[pos_] == '{')) {
        if (closers.size() == kMaxDepth) return false;
        const bool object = text_[pos_++] == '{';
        closers.push_back(object ? '}' : ']');
        if (Take(closers.back())) {
          closers.pop_back();
        } else {
          if (object && !Member()) return false;
          continue;
        }
      } else if (!SkipScalar()) {
        return false;
      }
      // After a value: close what ends here, then on to the next element.
      for (;;) {
        if (closers.empty()) return true;
        if (Take(closers.back())) {
          closers.pop_back();
          continue;
        }
        if (!Take(',')) return false;
        if (closers.back() == '}' && !Member()) return false;
        break;
      }
    }
  }

  // A member's name and colon.
  bool Member() {
    SkipSpace();
    return SkipString() && Take(':');
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The text of a string value (with its quotes), which Scanner has checked.
std::string StringText(std::string_view quoted) {
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  base::Result<base::json::Value> value = base::json::Parse(quoted);
  if (!value || !value->is_string()) return "";  // Scanner refused anything else already
  return value->get<std::string>();
}

// Calls `member` with each member's name and value text of the object that
// is the whole of `text`; false when `text` is not one (syntax error at
// `error_at`).
template <typename Member>
bool ScanObject(std::string_view text, size_t& error_at, Member member) {
  Scanner s(text);
  auto fail = [&] {
    error_at = s.Pos();
    return false;
  };
  if (!s.Take('{')) return fail();
  if (!s.Take('}')) {
    do {
      std::string_view name, value;
      if (!s.String(name) || !s.Take(':') || !s.Value(value)) return fail();
      member(StringText(name), value);
    } while (s.Take(','));
    if (!s.Take('}')) return fail();
  }
  if (!s.AtEnd()) return fail();
  return true;
}

enum Kind { kText, kInt, kRaw, kBytes };
enum Field { kType, kRequestID, kDeviceID, kResourceID, kPath, kRangeStart, kRangeEnd, kTotalSize, kPayload, kData };
constexpr int kFields = kData + 1;

struct FieldInfo {
  std::string_view key;
  Kind kind;
};
constexpr FieldInfo kFieldInfo[kFields] = {
    {"type", kText},        {"request_id", kText}, {"device_id", kText},   {"resource_id", kText},
    {"path", kText},        {"range_start", kInt}, {"range_end", kInt},    {"total_size", kInt},
    {"payload", kRaw},      {"data", kBytes},
};

// The fields each message from the relay uses besides its type.
std::vector<Field> FieldsOf(std::string_view type) {
  if (type == "stream_request") return {kRequestID, kResourceID, kPath, kRangeStart, kRangeEnd};
  if (type == "stream_abort" || type == "upload_end") return {kRequestID};
  if (type == "upload_start") return {kRequestID, kTotalSize, kPayload};
  if (type == "upload_chunk") return {kRequestID, kData};
  if (type == "lyric_request") return {kRequestID, kPath};
  return {};
}

// An integer value's number, when it is one that fits.
std::optional<int64_t> IntegerOf(std::string_view text) {
  if (text.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string_view TypeName(std::string_view value) {
  switch (value[0]) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "boolean";
    default:
      return "number";
  }
}

// Whether a value's text suits the field; null suits every field.
bool Suits(Kind kind, std::string_view value) {
  if (value == "null") return true;
  switch (kind) {
    case kText:
    case kBytes:
      return value[0] == '"';
    case kInt:
      return TypeName(value) == "number" && IntegerOf(value).has_value();
    case kRaw:
      return true;
  }
  return false;
}

}  // namespace

base::Result<TunnelMessage> DecodeMessage(std::string_view frame) {
  std::string_view values[kFields];
  std::optional<base::Error> wrong_type;
  size_t error_at = 0;
  const bool object = ScanObject(frame, error_at, [&](const std::string& name, std::string_view value) {
    for (int f = 0; f < kFields; ++f) {
      if (!base::ascii::EqualFold(kFieldInfo[f].key, name)) continue;
      if (!Suits(kFieldInfo[f].kind, value) && !wrong_type) {
        wrong_type = base::Error(fmt::format("json: cannot decode {} into {}", TypeName(value), kFieldInfo[f].key),
                                 base::ErrorKind::Invalid);
      }
      values[f] = value;
      return;
    }
  });
  if (!object) return SyntaxError(error_at);
  if (wrong_type) return *wrong_type;

  auto present = [&](Field f) { return !values[f].empty() && values[f] != "null"; };
  TunnelMessage m;
  if (present(kType)) m.Type = StringText(values[kType]);
  for (Field f : FieldsOf(m.Type)) {
    if (!present(f)) continue;
    const std::string_view value = values[f];
    switch (f) {
      case kRequestID:
        m.RequestID = StringText(value);
        break;
      case kResourceID:
        m.ResourceID = StringText(value);
        break;
      case kPath:
        m.Path = StringText(value);
        break;
      case kRangeStart:
        m.RangeStart = *IntegerOf(value);
        break;
      case kRangeEnd:
        m.RangeEnd = *IntegerOf(value);
        break;
      case kTotalSize:
        m.TotalSize = *IntegerOf(value);
        break;
      case kPayload:
        m.Payload = std::string(value);
        break;
      case kData: {
        // Base64 needs no escapes, so its text is mostly the frame's own
        // bytes, decoded without a copy.
        std::string_view text = value.substr(1, value.size() - 2);
        std::string unescaped;
        if (text.find('\\') != std::string_view::npos) text = unescaped = StringText(value);
        base::Result<std::string> bytes = base::encoding::Base64Decode(text);
        if (!bytes) return base::Wrapf(bytes.error(), "json: data: {}", bytes.error().Text());
        m.Data = std::move(*bytes);
        break;
      }
      default:
        break;
    }
  }
  return m;
}

UploadInfo DecodeUploadInfo(std::string_view payload) {
  UploadInfo info;
  size_t error_at = 0;
  const bool object = ScanObject(payload, error_at, [&](const std::string& name, std::string_view value) {
    if (value[0] != '"') return;
    if (base::ascii::EqualFold(name, "category")) info.category = StringText(value);
    if (base::ascii::EqualFold(name, "filename")) info.filename = StringText(value);
  });
  return object ? info : UploadInfo{};
}

std::string TextPayload(std::string_view key, std::string_view text) {
  base::json::Value payload = base::json::Value::object();
  payload[std::string(key)] = std::string(text);
  return base::json::Encode(payload);
}

}  // namespace desktop::tunnel
