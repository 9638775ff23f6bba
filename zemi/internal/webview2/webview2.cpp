/*
 * Looks for a web view runtime on disk and answers its folder, or an error that tells the user
 * what to do. The environment variable comes first and is final: when it is set, the registry is
 * not read, whether or not its folder is usable. Otherwise the channels are tried in order, and
 * within one channel the machine's and the user's registrations compete by version. Every folder,
 * from either source, counts only if ClientDLL finds both files in it.
 */
#include "zemi/internal/webview2/webview2.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace zemi::webview2 {
namespace {

constexpr std::string_view kBrowser = "msedgewebview2.exe";
constexpr std::string_view kClientLibrary = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr std::string_view kDownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// Release channels in the order they are preferred.
constexpr std::string_view kChannels[] = {
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // stable
    "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // beta
    "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // dev
    "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // canary
};

// a > b, part by part, a missing part counting 0.
bool newer(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  // Runs to the longer length, so {121} and {121, 0} are equal while {121, 0, 1} is newer than
  // {121, 0}. Equal versions answer false.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

struct candidate {
  std::string folder;
  std::vector<std::uint64_t> version;
};

// The newest usable registration of one channel, machine first; remembers
// the first registered folder that holds no runtime.
std::optional<candidate> channelRuntime(std::string_view id, std::string& broken) {
  const std::string subkey = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\" + std::string(id);
  std::optional<candidate> best;
  for (bool machine : {true, false}) {
    // An absent key and an empty value look alike here: both mean that this hive has no
    // registration.
    std::string folder = regString(machine, subkey, "EBWebView");
    if (folder.empty()) continue;
    if (ClientDLL(folder).empty()) {
      // Shared by all channels and set once, so the error in Find names the first broken folder
      // met in channel order.
      if (broken.empty()) broken = folder;
      continue;
    }
    // The version is the folder's last part, as in "...\121.0.2277.83". A name that does not parse
    // gives an empty version, which counts as 0 throughout and loses to a real one, yet the folder
    // is still taken when it is the only one.
    candidate c{folder, parseVersion(base::filepath::Base(folder, base::filepath::Style::Windows))};
    // Strictly newer, so when both hives hold the same version the machine's, read first, stays.
    if (!best || newer(c.version, best->version)) best = std::move(c);
  }
  return best;
}

}  // namespace

base::Result<runtime> Find(std::string_view programFolder) {
  constexpr auto windows = base::filepath::Style::Windows;
  const auto given = base::osinfo::Getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  // A variable that is set but empty counts as not set.
  if (given && !given->empty()) {
    std::string fixed = *given;
    if (!base::filepath::IsAbs(fixed, windows)) {
      if (programFolder.empty()) {
        return base::Errorf("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER={} is relative, and the program's folder is unknown",
                            fixed);
      }
      // Joined to the program's folder before any file is looked up, so the process's current
      // folder has no say in which runtime is started.
      fixed = base::filepath::Join({programFolder, fixed}, windows);
    }
    if (!ClientDLL(fixed).empty()) return runtime{fixed, true};
    return base::Errorf("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER={} holds no WebView2 Runtime: no {}, or no {}", fixed,
                        kBrowser, kClientLibrary);
  }
  std::string broken;
  // The channel outweighs the version: a stable 120 is taken before a beta 130. A broken
  // registration does not stop the search, it only shapes the error at the end.
  for (std::string_view id : kChannels) {
    if (auto found = channelRuntime(id, broken)) return runtime{found->folder, false};
  }
  if (!broken.empty()) {
    return base::Errorf("the WebView2 Runtime registered at {} is missing or incomplete; reinstall it from {}", broken,
                        kDownloadPage);
  }
  return base::Errorf("the Microsoft Edge WebView2 Runtime is not installed; get it from {}", kDownloadPage);
}

std::string ClientDLL(std::string_view folder) {
  using base::filepath::Join;
  constexpr auto windows = base::filepath::Style::Windows;
  const std::string library = Join({folder, kClientLibrary}, windows);
  // Both files are required, as a folder with just one of them is an incomplete runtime.
  if (!base::fs::Exists(Join({folder, kBrowser}, windows)) || !base::fs::Exists(library)) return "";
  return library;
}

std::vector<std::uint64_t> parseVersion(std::string_view name) {
  std::vector<std::uint64_t> parts;
  while (true) {
    const size_t dot = name.find('.');
    // Without a dot, substr gets npos as its length and takes the rest of the name, which makes
    // this the last part.
    const std::string_view part = name.substr(0, dot);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // Digits only: from_chars takes no sign or space, but an empty part
    // or trailing letters must fail too.
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size()) return {};
    // For "1.2." the parts 1 and 2 are stored, then the dot leaves an empty name, the next part is
    // empty and the whole answer becomes {}.
    parts.push_back(n);
    if (dot == std::string_view::npos) return parts;
    name.remove_prefix(dot + 1);
  }
}

std::string regString(bool localMachine, std::string_view subkey, std::string_view value) {
  namespace sys = windows::sys;
  HKEY key = nullptr;
  // The 32-bit view is asked for by name, so the answer is the same whatever the bitness of this
  // process. The call goes through windows::sys, where a test can put a hook in its place.
  if (sys::RegOpenKeyExW(localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, windows::u16(subkey).c_str(), 0,
                         KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return "";
  }
  const std::wstring name = windows::u16(value);
  std::string text;
  DWORD size = 0;
  // The first query has no buffer and only asks for the size in bytes. A value of size 0 skips the
  // read and leaves the text empty.
  if (sys::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS && size != 0) {
    // One unit more than the value holds, so the text ends in a NUL even
    // when the stored value does not.
    std::wstring buffer(size / 2 + 1, L'\0');
    // The room in bytes, the extra unit included. "abc" stored without a NUL is 6 bytes: the
    // buffer has 4 units, 8 bytes, and the fourth stays NUL. A value that has outgrown this since
    // the first query makes the second fail, and the text stays empty.
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (sys::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
        ERROR_SUCCESS) {
      // Passing c_str() and not the whole buffer is what ends the text at its first NUL.
      text = windows::wstr(buffer.c_str());
    }
  }
  // Reached whether or not the reads worked, so the opened key is closed on each path.
  sys::RegCloseKey(key);
  return text;
}

}  // namespace zemi::webview2
