#include "base/filepath/filepath.h"

#include "base/ascii/ascii.h"

#include <array>
#include <vector>

namespace base::filepath {
namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether `s` begins with `prefix`, ignoring case and treating both slashes
// as the same; a longer `s` must continue with a separator.
bool HasPrefixFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (IsSlash(prefix[i])) {
      if (!IsSlash(s[i])) return false;
    } else if (Upper(prefix[i]) != Upper(s[i])) {
      return false;
    }
  }
  return s.size() == prefix.size() || IsSlash(s[prefix.size()]);
}

// The length of the volume of a UNC path: the host and the share after the
// first `prefix_len` characters.
size_t UncLen(std::string_view path, size_t prefix_len) {
  int count = 0;
  for (size_t i = prefix_len; i < path.size(); ++i) {
    if (IsSlash(path[i]) && ++count == 2) return i;
  }
  return path.size();
}

size_t WindowsVolumeLen(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;  // a drive letter
  if (path.empty() || !IsSlash(path[0])) return 0;
  if (HasPrefixFold(path, "\\\\.\\UNC")) return UncLen(path, 8);
  if (HasPrefixFold(path, "\\\\.") || HasPrefixFold(path, "\\\\?") || HasPrefixFold(path, "\\??")) {
    // A device path: the element after the prefix belongs to the volume, so
    // that the root of "\\?\C:\" stays.
    if (path.size() == 3) return 3;
    const std::string_view rest = path.substr(4);
    for (size_t i = 0; i < rest.size(); ++i) {
      if (IsSlash(rest[i])) return 4 + i;
    }
    return path.size();
  }
  if (path.size() >= 2 && IsSlash(path[1])) return UncLen(path, 2);
  return 0;
}

size_t VolumeLen(std::string_view path, Style style) {
  return style == Style::Windows ? WindowsVolumeLen(path) : 0;
}

// FromSlash in place.
void SlashesToSeparators(std::string& path, Style style) {
  if (style != Style::Windows) return;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
}

// The output of Clean, written over the input as long as it repeats it, so
// that Clean can tell whether it changed the text.
class Buffer {
 public:
  explicit Buffer(std::string_view path) : path_(path) {}

  void Append(char c) {
    if (!changed_) {
      if (w_ < path_.size() && path_[w_] == c) {
        ++w_;
        return;
      }
      buf_.assign(path_.substr(0, w_));
      changed_ = true;
    }
    buf_.resize(w_);
    buf_.push_back(c);
    ++w_;
  }
  void Prepend(std::string_view s) {
    if (!changed_) {
      buf_.assign(path_.substr(0, w_));
      changed_ = true;
    }
    buf_.resize(w_);
    buf_.insert(0, s);
    w_ += s.size();
  }
  char At(size_t i) const { return changed_ ? buf_[i] : path_[i]; }
  size_t& w() { return w_; }
  bool changed() const { return changed_; }
  std::string_view View() const {
    return changed_ ? std::string_view(buf_).substr(0, w_) : path_.substr(0, w_);
  }

 private:
  std::string_view path_;
  std::string buf_;
  size_t w_ = 0;
  bool changed_ = false;
};

// Windows only: keeps Clean from making a relative path look like a drive or
// a device path ("a/../c:" must not become "c:", "\a\..\??\c:\x" must not
// become "\??\c:\x").
void PostCleanWindows(Buffer& out, size_t vol_len) {
  if (vol_len != 0 || !out.changed()) return;
  const std::string_view s = out.View();
  for (char c : s) {
    if (IsSlash(c)) break;
    if (c == ':') {
      out.Prepend(".\\");
      return;
    }
  }
  if (s.size() >= 3 && IsSlash(s[0]) && s[1] == '?' && s[2] == '?') out.Prepend("\\.");
}

}  // namespace

char Separator(Style style) { return style == Style::Windows ? '\\' : '/'; }

bool IsSeparator(char c, Style style) { return style == Style::Windows ? IsSlash(c) : c == '/'; }

std::string Clean(std::string_view original, Style style) {
  const size_t vol_len = VolumeLen(original, style);
  const std::string_view path = original.substr(vol_len);
  const std::string_view vol = original.substr(0, vol_len);
  const char sep = Separator(style);
  const auto is_sep = [style](char c) { return IsSeparator(c, style); };

  if (path.empty()) {
    if (vol_len > 1 && is_sep(original[0]) && is_sep(original[1])) {
      return FromSlash(original, style);  // a UNC volume alone
    }
    return std::string(original) + ".";
  }
  const bool rooted = is_sep(path[0]);
  const size_t n = path.size();
  Buffer out(path);
  size_t r = 0;
  size_t dotdot = 0;  // where ".." can no longer back up
  if (rooted) {
    out.Append(sep);
    r = dotdot = 1;
  }
  while (r < n) {
    if (is_sep(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || is_sep(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || is_sep(path[r + 2]))) {
      r += 2;
      if (out.w() > dotdot) {
        --out.w();
        while (out.w() > dotdot && !is_sep(out.At(out.w()))) --out.w();
      } else if (!rooted) {
        if (out.w() > 0) out.Append(sep);
        out.Append('.');
        out.Append('.');
        dotdot = out.w();
      }
    } else {
      if ((rooted && out.w() != 1) || (!rooted && out.w() != 0)) out.Append(sep);
      for (; r < n && !is_sep(path[r]); ++r) out.Append(path[r]);
    }
  }
  if (out.w() == 0) out.Append('.');
  if (style == Style::Windows) PostCleanWindows(out, vol_len);

  std::string result;
  result.reserve(vol.size() + out.View().size());
  result.append(vol).append(out.View());
  SlashesToSeparators(result, style);
  return result;
}

std::string Base(std::string_view path, Style style) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back(), style)) path.remove_suffix(1);
  path.remove_prefix(VolumeLen(path, style));
  size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1], style)) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, Separator(style));
  return std::string(path);
}

std::string Dir(std::string_view path, Style style) {
  const size_t vol_len = VolumeLen(path, style);
  const std::string vol = FromSlash(path.substr(0, vol_len), style);
  size_t i = path.size();
  while (i > vol_len && !IsSeparator(path[i - 1], style)) --i;
  const std::string dir = Clean(path.substr(vol_len, i - vol_len), style);
  if (dir == "." && vol_len > 2) return vol;  // a UNC volume
  return vol + dir;
}

std::string Ext(std::string_view path, Style style) {
  for (size_t i = path.size(); i > 0 && !IsSeparator(path[i - 1], style); --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

std::string Join(std::initializer_list<std::string_view> elements, Style style) {
  std::string joined;
  if (style == Style::Posix) {
    bool started = false;
    for (std::string_view e : elements) {
      if (!started && e.empty()) continue;
      if (started) joined += '/';
      joined += e;
      started = true;
    }
    if (!started) return "";
    return Clean(joined, style);
  }

  char last = 0;
  for (std::string_view e : elements) {
    if (joined.empty()) {
      // The first non-empty element goes in unchanged.
    } else if (IsSlash(last)) {
      // Leading separators of the next element would turn the result into
      // a UNC path.
      while (!e.empty() && IsSlash(e[0])) e.remove_prefix(1);
      // "\" followed by "??" would become a device path.
      if (joined.size() == 1 && e.substr(0, 2) == "??" && (e.size() == 2 || IsSlash(e[2]))) {
        joined += ".\\";
      }
    } else if (last == ':') {
      // "C:" and "f" stay relative to the drive's current folder: "C:f".
    } else {
      joined += '\\';
      last = '\\';
    }
    if (!e.empty()) {
      joined += e;
      last = e.back();
    }
  }
  if (joined.empty()) return "";
  return Clean(joined, style);
}

bool IsAbs(std::string_view path, Style style) {
  if (style == Style::Posix) return !path.empty() && path[0] == '/';
  const size_t l = WindowsVolumeLen(path);
  if (l == 0) return false;
  if (IsSlash(path[0]) && IsSlash(path[1])) return true;  // UNC and device paths
  path.remove_prefix(l);
  return !path.empty() && IsSlash(path[0]);
}

std::string VolumeName(std::string_view path, Style style) {
  return FromSlash(path.substr(0, VolumeLen(path, style)), style);
}

std::string FromSlash(std::string_view path, Style style) {
  std::string out(path);
  SlashesToSeparators(out, style);
  return out;
}

std::string ToSlash(std::string_view path, Style style) {
  std::string out(path);
  if (style == Style::Windows) {
    for (char& c : out) {
      if (c == '\\') c = '/';
    }
  }
  return out;
}

bool Contains(std::string_view root, std::string_view path, Style style, bool fold_case) {
  // An empty root names no folder; it must not contain every rooted path.
  if (root.empty() || path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    const char a = root[i];
    const char b = path[i];
    if (a == b) continue;
    if (fold_case && Upper(a) == Upper(b)) continue;
    if (IsSeparator(a, style) && IsSeparator(b, style)) continue;
    return false;
  }
  if (path.size() == root.size()) return true;
  return IsSeparator(root.back(), style) || IsSeparator(path[root.size()], style);
}

bool IsWindowsDeviceName(std::string_view name) {
  // Windows reads the name before the first dot or colon ("NUL:" and
  // "COM1:.mp3" open the devices too), trailing spaces dropped.
  std::string_view stem = name.substr(0, name.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kPlain) {
    if (ascii::EqualFold(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!ascii::EqualFold(prefix, "COM") && !ascii::EqualFold(prefix, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

}  // namespace base::filepath
