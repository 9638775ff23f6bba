/*
 * Reads the user's interface languages and regional formats from Windows and passes the program's
 * chosen languages back to it. The parsing of lists and formats is left to functions in pure. The
 * backend remembers the last list set, so an unchanged list costs no system call.
 */
#include "zemi/internal/windows/languages.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/pure/services.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

namespace zemi::windows {
namespace {

// A list of the GetUserPreferredUILanguages shape: asked for its size,
// then read.
template <typename P>
std::vector<std::string> multiString(const P& procedure) {
  ULONG count = 0, size = 0;
  // The first call, with no buffer, gives the length in UTF-16 units, terminators included; the
  // second fills a buffer of that length.
  if (!procedure(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::u16string units(size, u'\0');
  if (!procedure(MUI_LANGUAGE_NAME, &count, reinterpret_cast<PZZWSTR>(units.data()), &size)) return {};
  // The second call may report fewer units than the first; a larger count must not stretch the
  // string past what was read.
  units.resize(std::min<size_t>(size, units.size()));
  return pure::splitMultiString(units);
}

}  // namespace

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> list = multiString(sys::GetUserPreferredUILanguages);
  if (!list.empty()) return list;
  if (LANGID lang = sys::GetUserDefaultUILanguage(); lang != 0) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (sys::LCIDToLocaleName(MAKELCID(lang, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
      return {wstr(name)};
    }
  }
  return {};
}

std::string localeInfo(LCTYPE type) {
  wchar_t buf[128] = {};
  if (sys::GetLocaleInfoEx(nullptr, type, buf, 128) == 0) return "";
  return wstrN(buf, wcsnlen(buf, 128));
}

platform::Region region() {
  platform::Region r;
  r.Locale = localeInfo(LOCALE_SNAME);
  r.FirstWeekday = pure::firstWeekday(localeInfo(LOCALE_IFIRSTDAYOFWEEK));
  r.HourCycle = pure::hourCycle(localeInfo(LOCALE_STIMEFORMAT));
  return r;
}

void setLanguages(Backend& b, const std::vector<std::string>& languages) {
  // Order counts: {en, zh-CN} after {zh-CN, en} is a change and is sent again.
  if (languages == b.languages) return;
  b.languages = languages;
  const std::u16string multi = pure::joinMultiString(languages);
  ULONG count = 0;  // not read
  sys::SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, reinterpret_cast<PCZZWSTR>(multi.c_str()), &count);
}

}  // namespace zemi::windows
