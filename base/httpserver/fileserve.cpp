// Range-aware file serving with the conditional request headers.

#include "base/ascii/ascii.h"
#include "base/filepath/filepath.h"
#include "base/httpserver/httpserver.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

namespace base::httpserver {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A cursor over a date text.
struct Scanner {
  std::string_view s;
  bool ok = true;

  bool Literal(std::string_view lit) {
    if (!ok || !s.starts_with(lit)) return ok = false;
    s.remove_prefix(lit.size());
    return true;
  }
  // Exactly `width` digits; a width of -2 takes a space-padded day ("_2").
  int Number(int width) {
    if (!ok) return 0;
    if (width == -2) {
      if (s.starts_with(' ')) {
        s.remove_prefix(1);
        width = 1;
      } else {
        width = 2;
      }
    }
    if (s.size() < static_cast<size_t>(width)) return ok = false, 0;
    int v = 0;
    for (int i = 0; i < width; ++i) {
      const char c = s[i];
      if (c < '0' || c > '9') return ok = false, 0;
      v = v * 10 + (c - '0');
    }
    s.remove_prefix(width);
    return v;
  }
  template <size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    if (!ok) return 0;
    for (size_t i = 0; i < N; ++i) {
      if (s.starts_with(names[i])) {
        s.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok = false;
    return 0;
  }
  // A zone abbreviation of three or more upper-case letters, taken as UTC.
  void Zone() {
    if (!ok) return;
    size_t n = 0;
    while (n < s.size() && s[n] >= 'A' && s[n] <= 'Z') ++n;
    if (n < 3) ok = false;
    s.remove_prefix(n);
  }
};

std::optional<int64_t> ToUnix(int64_t year, int month, int day, int h, int mi, int sec) {
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || h > 23 || mi > 59 || sec > 59) {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  return DaysFromCivil(year, month, day) * 86400 + h * 3600 + mi * 60 + sec;
}

std::optional<int64_t> ParseIMF(std::string_view text) {  // Mon, 02 Jan 2006 15:04:05 GMT
  Scanner sc{text};
  sc.Name(kDays);
  sc.Literal(", ");
  const int day = sc.Number(2);
  sc.Literal(" ");
  const int month = sc.Name(kMonths) + 1;
  sc.Literal(" ");
  const int year = sc.Number(4);
  sc.Literal(" ");
  const int h = sc.Number(2);
  sc.Literal(":");
  const int mi = sc.Number(2);
  sc.Literal(":");
  const int sec = sc.Number(2);
  sc.Literal(" GMT");
  if (!sc.ok || !sc.s.empty()) return std::nullopt;
  return ToUnix(year, month, day, h, mi, sec);
}

std::optional<int64_t> ParseRFC850(std::string_view text) {  // Monday, 02-Jan-06 15:04:05 MST
  Scanner sc{text};
  sc.Name(kLongDays);
  sc.Literal(", ");
  const int day = sc.Number(2);
  sc.Literal("-");
  const int month = sc.Name(kMonths) + 1;
  sc.Literal("-");
  int year = sc.Number(2);
  year += year >= 69 ? 1900 : 2000;
  sc.Literal(" ");
  const int h = sc.Number(2);
  sc.Literal(":");
  const int mi = sc.Number(2);
  sc.Literal(":");
  const int sec = sc.Number(2);
  sc.Literal(" ");
  sc.Zone();
  if (!sc.ok || !sc.s.empty()) return std::nullopt;
  return ToUnix(year, month, day, h, mi, sec);
}

std::optional<int64_t> ParseANSIC(std::string_view text) {  // Mon Jan _2 15:04:05 2006
  Scanner sc{text};
  sc.Name(kDays);
  sc.Literal(" ");
  const int month = sc.Name(kMonths) + 1;
  sc.Literal(" ");
  const int day = sc.Number(-2);
  sc.Literal(" ");
  const int h = sc.Number(2);
  sc.Literal(":");
  const int mi = sc.Number(2);
  sc.Literal(":");
  const int sec = sc.Number(2);
  sc.Literal(" ");
  const int year = sc.Number(4);
  if (!sc.ok || !sc.s.empty()) return std::nullopt;
  return ToUnix(year, month, day, h, mi, sec);
}

// An entity tag at the start of `s` (W/"x" or "x") and the text after it;
// an empty tag when there is none.
std::pair<std::string_view, std::string_view> ScanETag(std::string_view s) {
  s = ascii::TrimSpacesAndTabs(s);
  size_t start = s.starts_with("W/") ? 2 : 0;
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') return {s.substr(0, i + 1), s.substr(i + 1)};
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
  }
  return {};
}

bool StrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }

bool WeakMatch(std::string_view a, std::string_view b) {
  if (a.starts_with("W/")) a.remove_prefix(2);
  if (b.starts_with("W/")) b.remove_prefix(2);
  return a == b;
}

enum class Cond { None, True, False };

// Walks an entity-tag list ("*" or tags separated by commas): true when
// "*" or a tag that `matches` accepts stands in it before the list ends or
// stops making sense.
template <typename Match>
bool ListMatches(std::string_view list, Match matches) {
  while (true) {
    list = ascii::TrimSpacesAndTabs(list);
    if (list.empty()) return false;
    if (list[0] == ',') {
      list.remove_prefix(1);
      continue;
    }
    if (list[0] == '*') return true;
    auto [tag, rest] = ScanETag(list);
    if (tag.empty()) return false;
    if (matches(tag)) return true;
    list = rest;
  }
}

// Met when a tag of If-Match is the entity's own, compared strongly.
Cond CheckIfMatch(const Request& req, const Response& resp) {
  const std::string value = req.headers.Get("If-Match");
  if (value.empty()) return Cond::None;
  const std::string etag = resp.headers.Get("ETag");
  return ListMatches(value, [&](std::string_view tag) { return StrongMatch(tag, etag); }) ? Cond::True
                                                                                            : Cond::False;
}

// Met when no tag of If-None-Match is the entity's own, compared weakly.
Cond CheckIfNoneMatch(const Request& req, const Response& resp) {
  const std::string value = req.headers.Get("If-None-Match");
  if (value.empty()) return Cond::None;
  const std::string etag = resp.headers.Get("ETag");
  return ListMatches(value, [&](std::string_view tag) { return WeakMatch(tag, etag); }) ? Cond::False
                                                                                          : Cond::True;
}

// A date condition of `field`, met when `met` holds for the file's time and
// the date; none when the field is absent or not a date, or the time is
// unknown. Modification times compare in whole seconds, as dates carry them.
template <typename Met>
Cond CheckDate(const Request& req, std::string_view field, std::optional<int64_t> mod, Met met) {
  const std::string value = req.headers.Get(field);
  if (value.empty() || !mod) return Cond::None;
  Result<int64_t> t = ParseHTTPDate(value);
  if (!t.ok()) return Cond::None;
  return met(*mod, *t) ? Cond::True : Cond::False;
}

Cond CheckIfUnmodifiedSince(const Request& req, std::optional<int64_t> mod) {
  return CheckDate(req, "If-Unmodified-Since", mod, [](int64_t file, int64_t date) { return file <= date; });
}

Cond CheckIfModifiedSince(const Request& req, std::optional<int64_t> mod) {
  if (req.method != "GET" && req.method != "HEAD") return Cond::None;
  return CheckDate(req, "If-Modified-Since", mod, [](int64_t file, int64_t date) { return file > date; });
}

Cond CheckIfRange(const Request& req, const Response& resp, std::optional<int64_t> mod) {
  if (req.method != "GET" && req.method != "HEAD") return Cond::None;
  const std::string value = req.headers.Get("If-Range");
  if (value.empty()) return Cond::None;
  auto [tag, rest] = ScanETag(value);
  if (!tag.empty()) return StrongMatch(tag, resp.headers.Get("ETag")) ? Cond::True : Cond::False;
  if (!mod) return Cond::False;
  Result<int64_t> t = ParseHTTPDate(value);
  if (!t.ok()) return Cond::False;
  return *t == *mod ? Cond::True : Cond::False;
}

void WriteNotModified(Response& resp) {
  // A 304 carries no body, so no field may describe one.
  resp.headers.Del("Content-Type");
  resp.headers.Del("Content-Length");
  resp.headers.Del("Content-Encoding");
  if (!resp.headers.Get("ETag").empty()) resp.headers.Del("Last-Modified");
  resp.body.Clear();
  resp.status = 304;
}

// Handles the preconditions; true when the answer is complete. `range` is
// the Range header still to honour.
bool CheckPreconditions(const Request& req, Response& resp, std::optional<int64_t> mod, std::string& range) {
  Cond c = CheckIfMatch(req, resp);
  if (c == Cond::None) c = CheckIfUnmodifiedSince(req, mod);
  if (c == Cond::False) {
    resp.status = 412;
    resp.body.Clear();
    return true;
  }
  switch (CheckIfNoneMatch(req, resp)) {
    case Cond::False:
      if (req.method == "GET" || req.method == "HEAD") {
        WriteNotModified(resp);
      } else {
        resp.status = 412;
        resp.body.Clear();
      }
      return true;
    case Cond::None:
      if (CheckIfModifiedSince(req, mod) == Cond::False) {
        WriteNotModified(resp);
        return true;
      }
      break;
    case Cond::True:
      break;
  }
  // Ranges are defined for GET alone; any other method gets the whole.
  if (req.method == "GET") range = req.headers.Get("Range");
  if (!range.empty() && CheckIfRange(req, resp, mod) == Cond::False) range.clear();
  return false;
}

struct ByteRange {
  int64_t start = 0, length = 0;
  // "bytes 100-199/1000": a player's every seek is answered with one.
  std::string ContentRange(int64_t size) const {
    char text[80] = "bytes ";
    char* out = std::to_chars(text + 6, text + sizeof text, start).ptr;
    *out++ = '-';
    out = std::to_chars(out, text + sizeof text, start + length - 1).ptr;
    *out++ = '/';
    out = std::to_chars(out, text + sizeof text, size).ptr;
    return std::string(text, out);
  }
};

std::optional<int64_t> ParseDigits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

enum class RangeError { None, Invalid, NoOverlap };

RangeError ParseRange(std::string_view s, int64_t size, std::vector<ByteRange>& out) {
  out.clear();
  if (s.empty()) return RangeError::None;
  // A unit other than bytes is one this server does not know: such a
  // Range is ignored, as if it were absent. Unit names ignore case.
  constexpr std::string_view kUnit = "bytes=";
  if (!ascii::HasPrefixFold(s, kUnit)) return RangeError::None;
  s.remove_prefix(kUnit.size());
  bool no_overlap = false;
  while (true) {
    const size_t comma = s.find(',');
    std::string_view spec = ascii::TrimSpacesAndTabs(s.substr(0, comma));
    if (!spec.empty()) {
      const size_t dash = spec.find('-');
      if (dash == std::string_view::npos) return RangeError::Invalid;
      const std::string_view first = ascii::TrimSpacesAndTabs(spec.substr(0, dash));
      const std::string_view last = ascii::TrimSpacesAndTabs(spec.substr(dash + 1));
      ByteRange r;
      bool keep = true;
      if (first.empty()) {
        // A suffix: the last N bytes.
        if (last.empty() || last[0] == '-') return RangeError::Invalid;
        std::optional<int64_t> n = ParseDigits(last);
        if (!n) return RangeError::Invalid;
        if (*n == 0) {
          // Zero final bytes select nothing.
          no_overlap = true;
          keep = false;
        } else {
          const int64_t len = std::min(*n, size);
          r.start = size - len;
          r.length = len;
          if (len == 0) {
            no_overlap = true;
            keep = false;
          }
        }
      } else {
        std::optional<int64_t> a = ParseDigits(first);
        if (!a) return RangeError::Invalid;
        if (*a >= size) {
          no_overlap = true;
          keep = false;
        } else {
          r.start = *a;
          if (last.empty()) {
            r.length = size - r.start;
          } else {
            std::optional<int64_t> b = ParseDigits(last);
            if (!b || *b < r.start) return RangeError::Invalid;
            r.length = std::min(*b, size - 1) - r.start + 1;
          }
        }
      }
      if (keep) out.push_back(r);
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  if (no_overlap && out.empty()) return RangeError::NoOverlap;
  return RangeError::None;
}

// A boundary of random-looking hex digits; it only has to be absent from
// the part headers, which it always is.
std::string NewBoundary() {
  static std::atomic<uint64_t> counter{0};
  uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
               (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  std::string out;
  for (int i = 0; i < 4; ++i) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    out += fmt::format("{:016x}", x);
  }
  return out.substr(0, 60);
}

void ServeError(Response& resp, std::string_view text, int status) {
  // Fields that describe the file do not describe an error.
  for (std::string_view f : {"Cache-Control", "Content-Encoding", "ETag", "Last-Modified"})
    resp.headers.Del(f);
  Error(resp, text, status);
}

void FileError(Response& resp, const base::Error& err) {
  if (err.Is(ErrorKind::NotExist)) {
    ServeError(resp, "404 page not found", 404);
  } else if (err.Is(ErrorKind::Permission)) {
    ServeError(resp, "403 Forbidden", 403);
  } else {
    ServeError(resp, "500 Internal Server Error", 500);
  }
}

}  // namespace

std::string FormatHTTPDate(int64_t unix_seconds) {
  const int64_t days = FloorDiv(unix_seconds, 86400);
  const int64_t secs = unix_seconds - days * 86400;
  int64_t y;
  int m, d;
  CivilFromDays(days, y, m, d);
  const int64_t wd = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
  if (y < 0 || y > 9999) {
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[wd], d, kMonths[m - 1], y, secs / 3600,
                       (secs / 60) % 60, secs % 60);
  }
  // Every answer of a file carries one: written by hand, it costs a tenth.
  char text[] = "Mon, 02 Jan 2006 15:04:05 GMT";
  const auto two = [&](size_t at, int64_t v) {
    text[at] = static_cast<char>('0' + v / 10);
    text[at + 1] = static_cast<char>('0' + v % 10);
  };
  std::memcpy(text, kDays[wd].data(), 3);
  two(5, d);
  std::memcpy(text + 8, kMonths[m - 1].data(), 3);
  two(12, y / 100);
  two(14, y % 100);
  two(17, secs / 3600);
  two(20, (secs / 60) % 60);
  two(23, secs % 60);
  return std::string(text, sizeof text - 1);
}

Result<int64_t> ParseHTTPDate(std::string_view text) {
  if (auto t = ParseIMF(text)) return *t;
  if (auto t = ParseRFC850(text)) return *t;
  if (auto t = ParseANSIC(text)) return *t;
  return base::Error(fmt::format("invalid HTTP date \"{}\"", text), ErrorKind::Invalid);
}

void ServeContent(const Request& req, Response& resp, std::string_view name, int64_t mod_time_ns,
                  std::shared_ptr<fs::File> file, int64_t size) {
  // Zero and the epoch itself both stand for an unknown time.
  std::optional<int64_t> mod;
  if (mod_time_ns != 0) mod = FloorDiv(mod_time_ns, 1'000'000'000);
  if (mod && *mod == 0) mod.reset();
  if (mod) resp.headers.Set("Last-Modified", FormatHTTPDate(*mod));

  std::string range_header;
  if (CheckPreconditions(req, resp, mod, range_header)) return;

  std::string ctype;
  if (!resp.headers.Has("Content-Type")) {
    ctype = TypeByExtension(filepath::Ext(name));
    if (ctype.empty()) {
      std::string head(512, '\0');
      size_t got = 0;
      while (got < head.size()) {
        Result<size_t> n = file->ReadAt(head.data() + got, head.size() - got, static_cast<int64_t>(got));
        if (!n.ok() || *n == 0) break;
        got += *n;
      }
      head.resize(got);
      ctype = DetectContentType(head);
    }
    resp.headers.Set("Content-Type", ctype);
  } else {
    ctype = resp.headers.Get("Content-Type");
  }

  std::vector<ByteRange> ranges;
  switch (ParseRange(range_header, size, ranges)) {
    case RangeError::None:
      break;
    case RangeError::NoOverlap:
      if (size == 0) {
        // Some clients send a Range with every request; an empty file is
        // answered whole rather than refused.
        ranges.clear();
        break;
      }
      ServeError(resp, "invalid range: failed to overlap", 416);
      resp.headers.Set("Content-Range", fmt::format("bytes */{}", size));
      return;
    case RangeError::Invalid:
      ServeError(resp, "invalid range", 416);
      return;
  }
  int64_t total = 0;
  for (const ByteRange& r : ranges) total += r.length;
  if (total > size) ranges.clear();  // overlapping ranges larger than the file: send it whole

  resp.body.Clear();
  if (ranges.empty()) {
    resp.status = 200;
    resp.body.Append(file, 0, size);
  } else if (ranges.size() == 1) {
    resp.status = 206;
    resp.headers.Set("Content-Range", ranges[0].ContentRange(size));
    resp.body.Append(file, ranges[0].start, ranges[0].length);
  } else {
    resp.status = 206;
    const std::string boundary = NewBoundary();
    resp.headers.Set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    for (size_t i = 0; i < ranges.size(); ++i) {
      resp.body.Append(fmt::format("{}--{}\r\nContent-Range: {}\r\nContent-Type: {}\r\n\r\n",
                                   i == 0 ? "" : "\r\n", boundary, ranges[i].ContentRange(size), ctype));
      resp.body.Append(file, ranges[i].start, ranges[i].length);
    }
    resp.body.Append(fmt::format("\r\n--{}--\r\n", boundary));
  }
  resp.headers.Set("Accept-Ranges", "bytes");
  if (resp.headers.Get("Content-Encoding").empty()) {
    resp.headers.Set("Content-Length", std::to_string(resp.body.Size()));
  }
}

void ServeFile(const Request& req, Response& resp, const std::string& path) {
  ServeOpenedFile(req, resp, path, fs::File::Open(path));
}

void ServeOpenedFile(const Request& req, Response& resp, const std::string& path, Result<fs::File> opened) {
  // Folders are never listed. Windows refuses to open one as if access
  // were denied, so only a refusal asks what the path is.
  if (!opened.ok()) {
    if (opened.error().Is(ErrorKind::Permission)) {
      if (Result<fs::FileInfo> st = fs::Stat(path); st.ok() && st->is_dir) {
        ServeError(resp, "404 page not found", 404);
        return;
      }
    }
    FileError(resp, opened.error());
    return;
  }
  auto file = std::make_shared<fs::File>(std::move(opened).value());
  Result<fs::FileInfo> info = file->Stat();
  if (!info.ok()) {
    FileError(resp, info.error());
    return;
  }
  if (info->is_dir) {
    ServeError(resp, "404 page not found", 404);
    return;
  }
  ServeContent(req, resp, path, info->mod_time_ns, std::move(file), info->size);
}

}  // namespace base::httpserver
