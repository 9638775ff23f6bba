/*
 * Converts system-clock instants to RFC 3339 text in UTC and back. Parsing moves one shared cursor
 * from left to right: each helper checks the text at the cursor and steps past what it accepts, so
 * the calls must follow the order of the format. The first failure ends the parse with an error.
 * Fields are read as plain numbers first, and the calendar and clock ranges are checked once the
 * whole text has matched.
 */
#include "zemi/jsonform.h"

#include <fmt/format.h>

namespace zemi::jsonform {

namespace {

using namespace std::chrono;

// Reads exactly `width` digits at `at`.
bool digits(std::string_view text, size_t& at, size_t width, int& out) {
  if (at + width > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  // The cursor moves only on success, but `out` may already hold a partial number after a failure.
  at += width;
  return true;
}

bool literal(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The fraction of a second after the ".", as nanoseconds.
bool fraction(std::string_view text, size_t& at, nanoseconds& out) {
  const size_t start = at;
  std::int64_t ns = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // A tenth digit is refused rather than rounded away.
    if (at - start == 9) return false;
    ns = ns * 10 + (text[at] - '0');
    ++at;
  }
  if (at == start) return false;
  // Scales by the digits not written: ".05" reads as 5 from two digits, and seven more tens make
  // 50000000 ns.
  for (size_t n = at - start; n < 9; ++n) ns *= 10;
  out = nanoseconds(ns);
  return true;
}

// "Z" or "+hh:mm" / "-hh:mm", as the offset east of UTC.
bool offset(std::string_view text, size_t& at, minutes& out) {
  if (literal(text, at, 'Z')) {
    out = minutes(0);
    return true;
  }
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  const bool west = text[at++] == '-';
  int hh = 0, mm = 0;
  if (!digits(text, at, 2, hh) || !literal(text, at, ':') || !digits(text, at, 2, mm) || hh > 23 || mm > 59) {
    return false;
  }
  // The sign covers hours and minutes alike: "-05:30" gives -330.
  out = minutes((west ? -1 : 1) * (hh * 60 + mm));
  return true;
}

}  // namespace

std::string instantText(Instant t) {
  const auto ns = time_point_cast<nanoseconds>(t);
  // Rounds down, not towards zero, so an instant before 1970 still has a time of day that is not
  // negative: -1 ns falls on 1969-12-31 at 23:59:59.999999999.
  const auto day = floor<days>(ns);
  const year_month_day date(day);
  const hh_mm_ss<nanoseconds> time(ns - day);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  if (const std::int64_t sub = time.subseconds().count(); sub != 0) {
    // Leading zeros carry the scale, so 50000000 ns becomes "050000000" and then "05". A nonzero
    // value guarantees that the trimming stops.
    std::string digits = fmt::format("{:09}", sub);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "Z";
}

base::Result<Instant> parseInstant(std::string_view text) {
  const base::Error bad("not an RFC 3339 time");
  size_t at = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!digits(text, at, 4, y) || !literal(text, at, '-') || !digits(text, at, 2, mo) || !literal(text, at, '-') ||
      !digits(text, at, 2, d) || !literal(text, at, 'T') || !digits(text, at, 2, h) || !literal(text, at, ':') ||
      !digits(text, at, 2, mi) || !literal(text, at, ':') || !digits(text, at, 2, s)) {
    return bad;
  }
  nanoseconds sub{0};
  if (literal(text, at, '.') && !fraction(text, at, sub)) return bad;
  minutes east{0};
  // Text left over after the offset is an error.
  if (!offset(text, at, east) || at != text.size()) return bad;
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Refuses dates such as 30 February, and also a leap second written as 60.
  if (!date.ok() || h > 23 || mi > 59 || s > 59) return bad;
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2261.
  using nanoInstant = time_point<system_clock, nanoseconds>;
  const sys_days first = floor<days>(nanoInstant::min()) + days(1);
  const sys_days last = floor<days>(nanoInstant::max()) - days(1);
  // Compared in whole days, before the sum below goes to nanoseconds, where a year such as 9999
  // would overflow.
  if (sys_days(date) < first || sys_days(date) > last) return base::Error("a time the clock cannot hold");
  const auto local = sys_days(date) + hours(h) + minutes(mi) + seconds(s) + sub;
  // Local time is ahead of UTC by `east`: 12:00+02:00 becomes 10:00Z.
  return time_point_cast<Instant::duration>(local - east);
}

}  // namespace zemi::jsonform
