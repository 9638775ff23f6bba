/*
 * Gathers the locale inputs, resolves them into one immutable record and swaps that record into
 * shown_, from which the getters answer. loadLocale reads the user's choice, the free functions do
 * the matching, and updateLocale publishes the result and compares it with the previous one.
 * startLocale runs this for start-up, while SetLocale, SetLanguages and localeChangedFromSystem
 * feed later changes into the same path. The flag passed to updateLocale decides whether pages,
 * menus and listeners hear of a change. The inputs sit in locale_ under its own mutex, which is
 * released before the backend is called.
 */
#include "zemi/locale.h"

#include "base/ascii/ascii.h"
#include "base/filepath/filepath.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "base/quote.h"
#include "base/unicode/unicode.h"
#include "zemi/app.h"
#include "zemi/appdata.h"
#include "zemi/content.h"
#include "zemi/i18n/catalog.h"
#include "zemi/i18n/locale.h"
#include "zemi/i18n/pseudo.h"
#include "zemi/internal/l10n/l10n.h"
#include "zemi/mainloop.h"
#include "zemi/menu.h"
#include "zemi/process.h"
#include "zemi/window_scripts.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zemi {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::vector<std::string>& frameworkLocales() {
  static const std::vector<std::string> locales{"ja", "zh-Hans", "zh-Hant"};
  return locales;
}

// A declared list replaces the registered languages rather than adding to them. The result is
// never empty, which resolveLocale relies on for its last fallback.
std::vector<std::string> appLanguages(const std::vector<std::string>& declared) {
  if (!declared.empty()) return declared;
  std::vector<std::string> registered = i18n::Languages();
  if (!registered.empty()) return registered;
  return {"en"};
}

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    // Normalising comes before the repeat check, so two spellings of one tag count as a single
    // entry.
    std::string normal = i18n::Normalize(tag);
    if (!normal.empty() && !contains(out, normal)) out.push_back(std::move(normal));
  }
  return out;
}

std::string resolveLocale(const std::string& chosen, const std::vector<std::string>& preferred,
                          const std::vector<std::string>& supported) {
  // Returned before any matching, since a pseudo-locale need not be among the supported languages
  // and would otherwise be swapped for one that is.
  if (!chosen.empty() && i18n::IsPseudo(chosen)) return chosen;
  std::vector<std::string> candidates;
  if (!chosen.empty()) candidates.push_back(chosen);
  candidates.insert(candidates.end(), preferred.begin(), preferred.end());
  std::string best = i18n::Match(candidates, supported);
  // An empty supported list returns the empty match here, which keeps front() from being called on
  // an empty vector.
  if (!best.empty() || supported.empty()) return best;
  return supported.front();
}

// Walks the subtags from left to right. For "zh-Hant-TW" it skips "zh" as the language, passes
// over the four-letter "Hant" and returns "TW".
std::string regionCode(std::string_view tag) {
  bool first = true;
  while (!tag.empty()) {
    const size_t dash = tag.find('-');
    const std::string_view sub = tag.substr(0, dash);
    // The last subtag must empty the tag explicitly: npos + 1 wraps to 0, so the plain substr
    // would give the same text again and the loop would not end.
    tag = dash == std::string_view::npos ? std::string_view() : tag.substr(dash + 1);
    if (std::exchange(first, false)) continue;
    // Only the length and the first character are tested, which is enough for a normalised tag but
    // relies on its letter case.
    if ((sub.size() == 2 && sub[0] >= 'A' && sub[0] <= 'Z') || (sub.size() == 3 && sub[0] >= '0' && sub[0] <= '9')) {
      return std::string(sub);
    }
  }
  return "";
}

// For "en-US@rg=gbzzzz" the base is "en-US" and rg is "gbzzzz"; cutting "-US" leaves "en", the
// first two letters become "GB", and the result is "en-GB".
std::string regionLocale(std::string_view reported) {
  const size_t at = reported.find('@');
  if (at == std::string_view::npos) return i18n::Normalize(reported);
  std::optional<std::string_view> rg;
  std::string_view keywords = reported.substr(at + 1);
  for (;;) {
    const size_t semi = keywords.find(';');
    const std::string_view piece = keywords.substr(0, semi);
    const size_t eq = piece.find('=');
    if (base::ascii::EqualFold(piece.substr(0, eq), "rg")) {
      // The loop goes on after a match, so the last "rg" wins. A key without "=" leaves an empty
      // value, which the length check below ignores.
      rg = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    }
    if (semi == std::string_view::npos) break;
    keywords = keywords.substr(semi + 1);
  }
  const std::string base = i18n::Normalize(reported.substr(0, at));
  if (rg && rg->size() >= 2 && !base.empty()) {
    std::string stem = base;
    // The old region is cut, with its hyphen, only where it ends the tag; a region followed by
    // other subtags stays in place.
    if (const std::string code = regionCode(base); !code.empty() && stem.ends_with("-" + code)) {
      stem.resize(stem.size() - code.size() - 1);
    }
    std::string region(rg->substr(0, 2));
    for (char& c : region) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // If the combined tag does not normalise, the override is dropped and the base locale stands.
    if (std::string moved = i18n::Normalize(stem + "-" + region); !moved.empty()) return moved;
  }
  return base;
}

// The locale is settled first because both fallbacks below read it. With no locale and no
// preferred language, unknown values become 1 and 24.
i18n::Region regionOf(const platform::Region& reported, const std::vector<std::string>& preferred) {
  i18n::Region region;
  region.Locale = regionLocale(reported.Locale);
  if (region.Locale.empty() && !preferred.empty()) region.Locale = preferred.front();
  // Compared unsigned: the system's negative "unknown" is out of range.
  if (static_cast<uint64_t>(reported.FirstWeekday) <= 6) {
    region.FirstWeekday = static_cast<int>(reported.FirstWeekday);
  } else {
    region.FirstWeekday = region.Locale.empty() ? 1 : i18n::FirstWeekday(region.Locale);
  }
  // Any other value counts as unknown, so the cycle then comes from the region locale.
  if (reported.HourCycle == 12 || reported.HourCycle == 24) {
    region.HourCycle = static_cast<int>(reported.HourCycle);
  } else {
    region.HourCycle = region.Locale.empty() ? 24 : i18n::HourCycle(region.Locale);
  }
  return region;
}

std::vector<std::pair<std::string, std::string>> missingTranslations(const std::vector<std::string>& languages,
                                                                     const std::vector<std::string>& translations,
                                                                     const std::vector<std::string>& catalogLanguages) {
  std::vector<std::pair<std::string, std::string>> missing;
  for (const std::string& language : languages) {
    // Each language is matched alone, so the answer belongs to that language and not to the best
    // of the whole list. An empty match means no framework translation fits, and nothing is
    // reported.
    std::string best = i18n::Match({language}, translations);
    if (!best.empty() && !contains(catalogLanguages, best)) missing.emplace_back(language, std::move(best));
  }
  return missing;
}

bool rightToLeft(std::string_view locale) {
  // Read on every call. An unset variable equals neither text, and a value such as "RTL" is
  // ignored because the comparison is exact.
  const std::optional<std::string> forced = base::osinfo::Getenv("ZEMI_DIRECTION");
  if (forced == "ltr") return false;
  if (forced == "rtl") return true;
  return i18n::Direction(locale) == 1;
}

bool appRightToLeft() {
  const shownLocaleRef shown = App().shownLocale();
  return rightToLeft(shown ? shown->locale : "");
}

// The shown locale leads even when the system does not list it. Each language is checked against
// the growing output, so repeats within the preferred list go too.
std::vector<std::string> webLanguages(const shownLocale& shown) {
  std::vector<std::string> out{shown.locale};
  for (const std::string& language : shown.preferred) {
    const bool listed = std::any_of(out.begin(), out.end(),
                                    [&](const std::string& kept) { return base::ascii::EqualFold(kept, language); });
    if (!listed) out.push_back(language);
  }
  return out;
}

base::Result<std::string> localeFilePath() {
  base::Result<std::string> folder = App().folderOf("userData");
  if (!folder.ok()) return folder.error();
  return base::filepath::Join({*folder, "locale"});
}

// A missing folder and an unreadable file both give "", the same answer as an empty file, so
// callers treat them all as no saved choice.
std::string readLocaleFile() {
  const base::Result<std::string> path = localeFilePath();
  if (!path.ok()) return "";
  const base::Result<std::string> content = readAppFile(*path);
  if (!content.ok()) return "";
  return std::string(base::unicode::TrimSpace(*content));
}

std::string savedLocale() {
  // An empty string from the backend is still an answer and wins over the file; only an absent
  // value leads to the file.
  if (std::optional<std::string> saved = backend().App()->SavedLocale()) return *saved;
  return readLocaleFile();
}

// ---- The application's locale ------------------------------------------------------------

bool Application::running() const {
  std::lock_guard lock(mu_);
  return running_;
}

shownLocaleRef Application::shownLocale() {
  if (shownLocaleRef shown = shown_.load()) return shown;
  return onMainValue<shownLocaleRef>([this] {
    // Checked again on the main thread, because another caller may have published a decision while
    // this one was waiting its turn.
    if (shownLocaleRef shown = shown_.load()) return shown;
    return updateLocale(false);
  });
}

std::string Application::currentLocale() {
  if (const shownLocaleRef shown = shown_.load()) return shown->locale;
  // The full decision needs the main thread, so it is made only when the application runs or the
  // caller is already there.
  if (running() || isMainThread()) {
    const shownLocaleRef shown = shownLocale();
    return shown ? shown->locale : "";
  }
  return provisionalLocale();  // before Run on another thread
}

// Unlike currentLocale, this never sends a background caller to the main thread, even while the
// application runs; before a decision exists it settles for the provisional answer.
std::string Application::labelLocale() {
  if (const shownLocaleRef shown = shown_.load()) return shown->locale;
  if (isMainThread()) return currentLocale();  // decided here and now, waiting for nobody
  return provisionalLocale();
}

// Uses only the environment variable and the application's languages, since the saved locale and
// the preferred languages come from the backend, which belongs to the UI thread. Nothing is
// published, so the later decision may differ.
std::string Application::provisionalLocale() {
  std::vector<std::string> declared;
  {
    std::lock_guard lock(locale_.mu);
    declared = locale_.declared;
  }
  return resolveLocale(i18n::Normalize(base::osinfo::Getenv("ZEMI_LOCALE").value_or("")), {},
                       appLanguages(declared));
}

void Application::loadLocale() {
  uint64_t choices = 0;
  {
    std::lock_guard lock(locale_.mu);
    if (locale_.loaded) return;
    locale_.loaded = true;
    // Remembered so that the slow read can run without the lock. If this is 0 and SetLocale raises
    // the counter to 1 meanwhile, the mismatch below discards what was read.
    choices = locale_.choices;
  }
  const std::string variable = base::osinfo::Getenv("ZEMI_LOCALE").value_or("");
  const bool fromEnvironment = !base::unicode::TrimSpace(variable).empty();
  // A variable of blanks counts as unset; one that names no locale still
  // wins over the saved locale, and the preferred languages decide.
  const std::string chosen = i18n::Normalize(fromEnvironment ? variable : savedLocale());
  std::lock_guard lock(locale_.mu);
  if (locale_.choices != choices) return;  // SetLocale chose meanwhile
  locale_.chosen = chosen;
  // A variable that names no locale leaves this false, although it did keep the saved locale from
  // being read.
  locale_.chosenFromEnvironment = fromEnvironment && !chosen.empty();
}

// Runs on the main thread. The new record is published in every case; fromSystem only decides
// whether a change is announced to content, pages, menus and listeners.
shownLocaleRef Application::updateLocale(bool fromSystem) {
  // Must run before the lock below is taken, because it locks the same non-recursive mutex.
  loadLocale();
  platform::AppController& controller = *backend().App();
  std::vector<std::string> preferred = normalizeTags(controller.PreferredLanguages());
  std::string locale;
  {
    std::lock_guard lock(locale_.mu);
    locale = resolveLocale(locale_.chosen, preferred, appLanguages(locale_.declared));
  }
  i18n::Region region = regionOf(controller.Region(), preferred);
  const shownLocaleRef next =
      std::make_shared<const zemi::shownLocale>(zemi::shownLocale{std::move(locale), std::move(preferred), region});
  // The swap comes before all notifications, so anyone who asks for the locale while being told of
  // the change already gets the new one.
  const shownLocaleRef old = shown_.exchange(next);

  if (!old || old->locale != next->locale) platform::SetTexts(platformTexts(next->locale));
  if (!old) return next;  // the first decision is quiet: start-up tells the web view itself

  const bool localeChanged = old->locale != next->locale;
  // A change in the preferred languages alone counts, because the web view receives the whole
  // list. Before initialisation this is skipped, and startLocale sends the list itself.
  if ((localeChanged || old->preferred != next->preferred) && initialized()) {
    controller.SetLanguages(webLanguages(*next), appRightToLeft());
  }
  const i18n::Region& was = old->region;
  const bool regionChanged = was.Locale != next->region.Locale || was.FirstWeekday != next->region.FirstWeekday ||
                             was.HourCycle != next->region.HourCycle;
  if (!fromSystem || (!localeChanged && !regionChanged)) return next;

  contentLocaleChanged();
  if (localeChanged) {
    pagesLocaleChanged(next->locale);
    relabelMenus();
    fire1(onLocaleChanged, next->locale);
  }
  // Fires after the locale listeners and independently of them, so a change of weekday or hour
  // cycle alone reaches only the region listeners and the content update above.
  if (regionChanged) fire1(onRegionChanged, next->region);
  return next;
}

void Application::startLocale() {
  {
    std::lock_guard lock(locale_.mu);
    // Lets a choice read early, for example by ChosenLocale, be read again, while one set by
    // SetLocale before Run survives.
    if (!locale_.chosenBeforeStart) locale_.loaded = false;  // read the environment and the file afresh
  }
  const shownLocaleRef shown = updateLocale(false);
  // Sent unconditionally, since updateLocale returns early on a first decision and otherwise sends
  // only once the application is initialised.
  backend().App()->SetLanguages(webLanguages(*shown), appRightToLeft());
  relabelMenus();

  std::vector<std::string> languages;
  {
    std::lock_guard lock(locale_.mu);
    // Copied under the lock so that matching and logging happen after its release.
    languages = appLanguages(locale_.declared);
  }
  for (const auto& [language, translation] :
       missingTranslations(languages, frameworkLocales(), l10n::FrameworkCatalog().Languages())) {
    base::log::Printf(
        "zemi: the app is written in {} but the framework's own texts show in English there: link the "
        "framework's {} translations into the program (as the catalog code generated by the zemi tool does), "
        "or translate the framework's keys, prefixed \"zemi.\", in the app's own catalog",
        base::Quote(language), base::Quote(translation));
  }
}

void Application::localeChangedFromSystem() { updateLocale(true); }

std::string Application::Locale() {
  const shownLocaleRef shown = shownLocale();
  return shown ? shown->locale : "";
}

std::vector<std::string> Application::PreferredLanguages() {
  const shownLocaleRef shown = shownLocale();
  return shown ? shown->preferred : std::vector<std::string>{};
}

i18n::Region Application::Region() {
  const shownLocaleRef shown = shownLocale();
  return shown ? shown->region : i18n::Region{};
}

// Loading may ask the backend for the saved locale, hence the main thread. The result is "" when
// no valid choice exists, and it may come from the environment.
std::string Application::ChosenLocale() {
  return onMainValue<std::string>([this] {
    loadLocale();
    std::lock_guard lock(locale_.mu);
    return locale_.chosen;
  });
}

void Application::SetLocale(const std::string& locale) {
  // Text that is no valid locale normalises to "", which clears the choice and lets the preferred
  // languages decide.
  std::string chosen = i18n::Normalize(locale);
  const bool started = running();
  {
    std::lock_guard lock(locale_.mu);
    locale_.chosen = chosen;
    locale_.chosenFromEnvironment = false;
    // Marks the choice as read so that a later loadLocale does not replace it with the saved one;
    // the counter below stops a read already under way.
    locale_.loaded = true;
    ++locale_.choices;
    if (!started) locale_.chosenBeforeStart = true;  // start-up keeps it
  }
  // The task captures chosen by reference, so it must finish before this function returns.
  onMain([this, &chosen] {
    (void)backend().App()->SaveLocale(chosen);
    // A change the program makes while running is news like a system one.
    if (shown_.load()) updateLocale(initialized());
  });
}

std::vector<std::string> Application::Languages() {
  std::lock_guard lock(locale_.mu);
  return appLanguages(locale_.declared);
}

void Application::SetLanguages(const std::vector<std::string>& languages) {
  {
    std::lock_guard lock(locale_.mu);
    // An empty result withdraws the declaration, and appLanguages falls back to the registered
    // catalogs or "en".
    locale_.declared = normalizeTags(languages);
  }
  // Without an earlier decision there is nothing to redo, as the first one will read the new list.
  // Listeners hear of a change only once the application is initialised.
  onMain([this] {
    if (shown_.load()) updateLocale(initialized());
  });
}

}  // namespace zemi
