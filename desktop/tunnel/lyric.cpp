#include "desktop/tunnel/lyric.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/unicode/unicode.h"
#include "desktop/sandbox/sandbox.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace desktop::tunnel {
namespace {

// The longest line, with its line end, that a conversion reads.
constexpr size_t kMaxLine = 64 * 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The blanks a time line may hold around its arrow: ASCII white space
// without the vertical tab.
bool IsTimeLineBlank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Reads `count` digits at `pos`; false, with `pos` unchanged, when they are not there.
bool Digits(std::string_view s, size_t& pos, size_t count) {
  if (s.size() - pos < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!IsDigit(s[pos + i])) return false;
  }
  pos += count;
  return true;
}

// "hh:mm:ss" followed by "," or "." and two or three digits; `fraction` gets
// the digits.
bool Timestamp(std::string_view s, size_t& pos, std::string_view& clock, std::string_view& fraction) {
  const size_t start = pos;
  if (!Digits(s, pos, 2) || pos == s.size() || s[pos++] != ':') return false;
  if (!Digits(s, pos, 2) || pos == s.size() || s[pos++] != ':') return false;
  if (!Digits(s, pos, 2) || pos == s.size() || (s[pos] != ',' && s[pos] != '.')) return false;
  clock = s.substr(start, pos - start);
  const size_t digits = ++pos;
  if (!Digits(s, pos, 2)) return false;
  if (pos < s.size() && IsDigit(s[pos])) ++pos;
  fraction = s.substr(digits, pos - digits);
  return true;
}

int TwoDigits(std::string_view s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

// The start time of a cue.
struct CueStart {
  int minutes = 0;  // hours × 60 + minutes
  std::string_view seconds, centis;
};

// An SRT time line, "01:02:03,456 --> 01:02:04,000", gives the cue's start
// time; the end time is read past, and anything may follow it. One pass
// over the line, whatever it holds.
std::optional<CueStart> MatchTimeLine(std::string_view line) {
  size_t pos = 0;
  std::string_view start, fraction, end, end_fraction;
  if (!Timestamp(line, pos, start, fraction)) return std::nullopt;
  while (pos < line.size() && IsTimeLineBlank(line[pos])) ++pos;
  if (line.substr(pos, 3) != "-->") return std::nullopt;
  pos += 3;
  while (pos < line.size() && IsTimeLineBlank(line[pos])) ++pos;
  if (!Timestamp(line, pos, end, end_fraction)) return std::nullopt;
  return CueStart{TwoDigits(start) * 60 + TwoDigits(start.substr(3)), start.substr(6, 2), fraction.substr(0, 2)};
}

bool IsDecimalInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.empty()) return false;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// The file's whole text when it passes `allow`, reads without error, is not
// empty and is no larger than a lyric file can be.
bool ReadCandidate(const std::string& path, const AllowFunc& allow, std::string& out) {
  base::Result<std::string> allowed = allow(path);
  if (!allowed.ok()) return false;
  base::Result<std::string> data = base::fs::ReadFileUpTo(*allowed, kMaxLyricFile);
  if (!data.ok() || data->empty()) return false;
  out = std::move(data).value();
  return true;
}

}  // namespace

std::string ConvertSrtToLrc(const std::string& srt) {
  std::string out;
  std::string tag;
  std::string_view rest = srt;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // A line longer than the reader's buffer ends the conversion; the last
    // line counts a line end even when the text stops without one.
    if (line.size() + 1 > kMaxLine) break;
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::unicode::TrimSpace(line);

    if (line.empty()) {
      tag.clear();
      continue;
    }
    if (tag.empty() && IsDecimalInteger(line)) continue;  // a cue number
    if (std::optional<CueStart> cue = MatchTimeLine(line)) {
      tag = fmt::format("[{:02}:{}.{}]", cue->minutes, cue->seconds, cue->centis);
      continue;
    }
    if (tag.empty()) continue;
    out += tag;
    out += line;
    out += '\n';
  }
  return out;
}

std::string FindAndConvertLyric(const std::string& path, const AllowFunc& allow) {
  // Both "/" and "\" end a folder's name, in either build.
  const std::string ext = base::filepath::Ext(path, base::filepath::Style::Windows);
  const std::string stem = path.substr(0, path.size() - ext.size());
  std::string text;
  for (const std::string& candidate : {stem + ".lrc", path + ".lrc", stem + ".LRC"}) {
    if (ReadCandidate(candidate, allow, text)) return text;
  }
  for (const std::string& candidate : {stem + ".srt", path + ".srt", stem + ".SRT"}) {
    if (ReadCandidate(candidate, allow, text)) return ConvertSrtToLrc(text);
  }
  return "";
}

std::string FindAndConvertLyric(const std::string& path) {
  std::shared_ptr<sandbox::SandboxManager> box = sandbox::Current();
  if (!box) return "";
  return FindAndConvertLyric(path, [&box](const std::string& p) { return box->IsPathAllowed(p); });
}

}  // namespace desktop::tunnel
