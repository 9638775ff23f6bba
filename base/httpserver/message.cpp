// Header fields, queries, bodies and plain error answers.

#include "base/httpserver/httpserver.h"

#include "base/ascii/ascii.h"

#include <algorithm>

namespace base::httpserver {
namespace {

// Returns 0 to 15, or -1 for anything that is not a hex digit, which callers must test before
// combining two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Maps a name to one of 64 bits by its length and first letter, lowercased so that names equal
// without regard to case share a bit. "Host" gives 4 * 7 + 104 = 132, and 132 mod 64 is bit 4.
// Different names may share a bit, so a clear bit proves a name absent while a set one proves
// nothing.
std::uint64_t Headers::NameBit(std::string_view name) {
  const unsigned first = name.empty() ? 0u : static_cast<unsigned char>(ascii::ToLower(name[0]));
  return std::uint64_t{1} << ((name.size() * 7 + first) % 64);
}

// Returns the first match as a copy. A missing field and an empty one both give "", and Has tells
// them apart.
std::string Headers::Get(std::string_view name) const {
  if (!MayHold(name)) return "";
  for (const Field& f : All()) {
    if (ascii::EqualFold(f.first, name)) return f.second;
  }
  return "";
}

bool Headers::Has(std::string_view name) const {
  if (!MayHold(name)) return false;
  const std::span<const Field> all = All();
  return std::any_of(all.begin(), all.end(), [&](const Field& f) { return ascii::EqualFold(f.first, name); });
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  if (!MayHold(name)) return out;
  for (const Field& f : All()) {
    if (ascii::EqualFold(f.first, name)) out.push_back(f.second);
  }
  return out;
}

// The new field goes to the end, not to the place of the one it replaces.
void Headers::Set(std::string_view name, std::string_view value) {
  Del(name);
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  // Del never clears bits, because another field may share them. A stale bit only costs a scan
  // that finds nothing.
  names_ |= NameBit(name);
  // Only the first count_ entries are live; those behind them are spare. A spare entry is
  // overwritten with assign, which can reuse its strings' memory.
  if (count_ == fields_.size()) {
    fields_.emplace_back(std::string(name), std::string(value));
  } else {
    fields_[count_].first.assign(name);
    fields_[count_].second.assign(value);
  }
  ++count_;
}

// The fields that stay keep their order; the storage of those that go moves
// behind them, for reuse.
void Headers::Del(std::string_view name) {
  if (!MayHold(name)) return;
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (ascii::EqualFold(fields_[i].first, name)) continue;
    // Closes the gaps left by dropped fields. With A, B, A and A dropped, B is swapped into slot 0
    // and kept ends at 1, leaving both A entries as spares.
    if (kept != i) std::swap(fields_[kept], fields_[i]);
    ++kept;
  }
  count_ = kept;
}

// Decodes percent escapes, and "+" as a space if asked, into a string whose storage the caller can
// reuse. The text must not point into out, which is cleared first. On an error out holds what was
// decoded up to the bad escape, so callers must not use it.
Status UnescapeInto(std::string& out, std::string_view text, bool plus_is_space) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The plain run up to the next escape goes in whole.
    size_t end = i;
    while (end < text.size() && text[end] != '%' && !(plus_is_space && text[end] == '+')) ++end;
    if (end != i) {
      out.append(text.substr(i, end - i));
      if (end == text.size()) break;
      // Moves on to the character that ended the run, which is then handled below in the same
      // pass.
      i = end;
    }
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it, while
      // "%41" passes.
      if (i + 2 >= text.size()) {
        return base::Error(fmt::format("invalid URL escape \"{}\"", text.substr(i, 3)), ErrorKind::Invalid);
      }
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) {
        return base::Error(fmt::format("invalid URL escape \"{}\"", text.substr(i, 3)), ErrorKind::Invalid);
      }
      // "%4A" gives 4 * 16 + 10 = 74, the letter J. Skipping two here and one in the loop header
      // steps over the whole escape.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return Ok();
}

Result<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  if (Status decoded = UnescapeInto(out, text, plus_is_space); !decoded.ok()) return decoded.error();
  return out;
}

Query Query::Parse(std::string_view raw) {
  Query q;
  q.Reset(raw);
  return q;
}

// Replaces the pairs of an earlier query but keeps their strings for reuse. Pairs that can't be
// decoded are left out without an error, and the rest still count.
void Query::Reset(std::string_view raw) {
  count_ = 0;
  while (!raw.empty()) {
    std::string_view pair = raw;
    const size_t amp = raw.find('&');
    if (amp == std::string_view::npos) {
      raw = {};
    } else {
      pair = raw.substr(0, amp);
      raw.remove_prefix(amp + 1);
    }
    // A ";" separator is ambiguous between peers, so such pairs are dropped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::string_view key = pair, value;
    // Splits at the first "=", so "a=b=c" has the value "b=c". Without one, the whole pair is the
    // key and the value is empty.
    if (const size_t eq = pair.find('='); eq != std::string_view::npos) {
      key = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    if (count_ == pairs_.size()) pairs_.emplace_back();
    Pair& slot = pairs_[count_];
    // The slot counts only once both halves are decoded. In "path=%zz&path=ok" the first pair
    // fails, count_ stays 0, and the second pair overwrites the same slot.
    if (!UnescapeInto(slot.first, key, true).ok() || !UnescapeInto(slot.second, value, true).ok()) continue;
    ++count_;
  }
}

std::string Query::Get(std::string_view key) const {
  for (const auto& [k, v] : All()) {
    if (k == key) return v;
  }
  return "";
}

bool Query::Has(std::string_view key) const {
  const std::span<const Pair> all = All();
  return std::any_of(all.begin(), all.end(), [&](const Pair& p) { return p.first == key; });
}

// Empty text and ranges without length add no segment, so neither can hide the text behind it from
// Prefix.
void Body::Append(std::string text) {
  if (!text.empty()) segments_.emplace_back(std::move(text));
}

void Body::Append(std::shared_ptr<fs::File> file, int64_t offset, int64_t length) {
  if (length > 0) segments_.emplace_back(FileRange{std::move(file), offset, length});
}

// Sums text sizes and the lengths of file ranges as given, without touching the files.
int64_t Body::Size() const {
  int64_t n = 0;
  for (const Segment& s : segments_) {
    if (const auto* text = std::get_if<std::string>(&s)) {
      n += static_cast<int64_t>(text->size());
    } else {
      n += std::get<FileRange>(s).length;
    }
  }
  return n;
}

// Looks at the first segment only: after "ab" and "cd", Prefix(4) is "ab", and a body that starts
// with a file gives nothing. The view points into the segment, so it holds only as long as the
// body is left unchanged.
std::string_view Body::Prefix(size_t n) const {
  if (segments_.empty()) return {};
  const auto* text = std::get_if<std::string>(&segments_.front());
  if (!text) return {};
  return std::string_view(*text).substr(0, n);
}

// Turns a response that may be partly filled in into a plain text error. A Content-Length set for
// the earlier body goes first, as it would not fit the new one; fields not named here stay.
void Error(Response& response, std::string_view text, int status) {
  response.headers.Del("Content-Length");
  response.headers.Set("Content-Type", "text/plain; charset=utf-8");
  response.headers.Set("X-Content-Type-Options", "nosniff");
  response.status = status;
  std::string body(text);
  body += '\n';
  response.SetBody(std::move(body));
}

// Gives an empty string for a status it doesn't know, which a caller has to allow for. The wording
// ends up in answers that clients and the tests compare, so changing it changes visible output.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

}  // namespace base::httpserver
