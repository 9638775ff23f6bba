#include "zemi/i18n/region.h"

#include "zemi/i18n/data.h"
#include "zemi/i18n/locale.h"
#include "zemi/i18n/pseudo.h"

namespace zemi::i18n {

int FirstWeekday(std::string_view locale) {
  const localeKey& key = keyOf(locale);
  if (key.firstDay >= 0) return key.firstDay;
  return weekData(key.region.empty() ? "001" : key.region).firstDay;
}

int HourCycle(std::string_view locale) {
  char hour = defaultHour(keyOf(locale));
  return hour == 'h' || hour == 'K' ? 12 : 24;
}

std::string Region::FormatLocale(std::string_view displayLocale) const {
  auto display = parse(displayLocale);
  if (!display || IsPseudo(display->String())) display = parseTag("en");
  Tag tag = *display;
  auto own = parse(Locale);
  if (own && !own->region.empty()) {
    const std::string base = baseOf(tag).code;
    // Keep the script when it is written, or when the region would infer
    // another one ("zh-Hant" shown for "CN" stays Hant).
    std::string script = tag.script;
    if (script.empty()) {
      Subtag inferred = scriptOf(tag);
      auto withRegion = composeTag(base, "", own->region);
      if (inferred.confidence != Confidence::None && withRegion && scriptOf(*withRegion).code != inferred.code) {
        script = inferred.code;
      }
    }
    if (auto composed = composeTag(base, script, own->region)) tag = *composed;
  }
  std::string out = plainTag(tag.String());
  if (HourCycle != 12 && HourCycle != 24) return out;
  static constexpr const char* kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  out += "-u";
  // A negative weekday (unknown) has no name: its remainder is negative.
  if (const int day = FirstWeekday % 7; day >= 0) out += std::string("-fw-") + kDays[day];
  out += HourCycle == 12 ? "-hc-h12" : "-hc-h23";
  return out;
}

}  // namespace zemi::i18n
