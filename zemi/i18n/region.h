#pragma once
// Regional settings: the first day of the week and the hour cycle of a
// locale, from CLDR's region data and the locale's Unicode extension
// ("-u-fw-mon", "-u-hc-h23"), and the user's settings as one record.
//
// Any thread.

#include <string>
#include <string_view>

namespace zemi::i18n {

// 0 Sunday to 6 Saturday.
int FirstWeekday(std::string_view locale);
// 12 or 24.
int HourCycle(std::string_view locale);

// The user's regional settings.
struct Region {
  std::string Locale;
  int FirstWeekday = -1;  // 0 Sunday to 6 Saturday, -1 unknown
  int HourCycle = 0;      // 12, 24, or 0 unknown

  // A tag in the display locale's language that carries this region and, as
  // a Unicode extension, the first weekday and hour cycle:
  // "en-GB-u-fw-mon-hc-h23". An unknown weekday leaves out "fw".
  std::string FormatLocale(std::string_view displayLocale) const;
};

}  // namespace zemi::i18n
