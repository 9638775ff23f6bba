#pragma once
// Which locale the application shows, which way its text runs and which
// regional settings it follows, and the news of a change. The decision is
// made on the UI thread from the locale the user chose (ZEMI_LOCALE, else
// the saved one), the system's preferred languages and the languages the
// application is written in; it is published whole, so any thread reads it
// without a lock. Start-up makes the first decision quietly; a system change
// re-reads the languages and the region (never the chosen locale) and tells
// pages, menus, native content and the listeners of what changed.
//
// Thread rule: the helpers below are pure and any thread may call them,
// except savedLocale, readLocaleFile and localeFilePath (UI thread: they ask
// the backend). The Application's locale operations say their own rule in
// app.h.

#include "base/result.h"
#include "zemi/i18n/region.h"
#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemi {

// One decision; never changed once published.
struct shownLocale {
  std::string locale;                  // the normalised tag shown
  std::vector<std::string> preferred;  // the system's languages, normalised, without repeats
  i18n::Region region;
};
using shownLocaleRef = std::shared_ptr<const shownLocale>;

// What the locale lock guards.
struct localeState {
  std::mutex mu;  // the locale lock; never held while the platform or a listener is called
  std::vector<std::string> declared;  // the languages the program says it is written in
  std::string chosen;                 // normalised; the user's explicit choice
  bool chosenFromEnvironment = false;  // ZEMI_LOCALE was set and named a locale
  bool loaded = false;                 // the choice has been read
  bool chosenBeforeStart = false;      // the program fixed the choice before Run
  uint64_t choices = 0;                // the program's choices so far: a read under way yields to a new one
};

// The locales the framework translates its own texts into.
const std::vector<std::string>& frameworkLocales();

// The declared languages, else the registered catalogs' languages, else
// "en": never empty.
std::vector<std::string> appLanguages(const std::vector<std::string>& declared);
// Each tag normalised; invalid ones and repeats dropped, first places kept.
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);
// A pseudo-locale chosen stands; otherwise the best supported match for the
// choice and the preferred languages, else the first supported language.
std::string resolveLocale(const std::string& chosen, const std::vector<std::string>& preferred,
                          const std::vector<std::string>& supported);
// The system's region locale with its "rg" keyword applied
// ("en-US@rg=gbzzzz" is "en-GB"), normalised.
std::string regionLocale(std::string_view reported);
// The region subtag of a normalised tag ("US", "419"); "" for none.
std::string regionCode(std::string_view tag);
// The regional settings from what the system reports, its unknowns filled
// from the region locale's data, else Monday and 24 hours.
i18n::Region regionOf(const platform::Region& reported, const std::vector<std::string>& preferred);
// For each application language the framework translation that fits it,
// when the framework catalog lacks that translation.
std::vector<std::pair<std::string, std::string>> missingTranslations(const std::vector<std::string>& languages,
                                                                     const std::vector<std::string>& translations,
                                                                     const std::vector<std::string>& catalogLanguages);
// Right to left: ZEMI_DIRECTION when exactly "ltr" or "rtl", else the
// locale's script.
bool rightToLeft(std::string_view locale);
// rightToLeft of the locale the application shows.
bool appRightToLeft();
// The web view's accepted languages: the shown locale, then the preferred
// languages not already listed (letter case ignored).
std::vector<std::string> webLanguages(const shownLocale& shown);

// The locale file in the user-data folder, and the saved locale: the
// backend's when it keeps one, else the file's trimmed content ("" when
// it cannot be read).
base::Result<std::string> localeFilePath();
std::string readLocaleFile();
std::string savedLocale();


}  // namespace zemi
