/*
 * Checks how the locale, the region and the text direction are worked out and what the running
 * application then does with them. The table tests feed the pure functions directly, with no
 * window fixture. The parameterized test sets the environment, the saved locale and the system's
 * answers before start-up, then reads the outcome inside inApp. The last group also changes things
 * while the application runs and watches its listeners, the pages and the web view's language
 * list. The fixture tests share the fake backend: they write its fields as the system's answers
 * and count names in its list of calls, so the inputs of the first decision must be in place
 * before anything asks for the locale.
 */
#include "zemi/locale.h"

#include "base/log/log.h"
#include "testing/support/temp_dir.h"
#include "zemi/i18n/region.h"
#include "zemi/internal/l10n/l10n.h"
#include "zemi/window_fixture.h"
#include "zemi/window_scripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zemi {
namespace {

using Strings = std::vector<std::string>;

// ---- The pure steps ----------------------------------------------------------------------

TEST(LocaleSteps, RegionLocaleAppliesTheRegionKeyword) {
  // The region is read from the front of the rg value, so "gbzzzz" gives GB, and it replaces only
  // the region part: "sr-Latn-RS" with "mezzzz" keeps its script and becomes "sr-Latn-ME". Without
  // a usable rg value the tag stands, written with hyphens.
  const struct {
    std::string reported, want;
  } cases[] = {
      {"en-US@rg=gbzzzz", "en-GB"},
      {"en_US", "en-US"},
      {"de-DE@calendar=gregorian;RG=atzzzz", "de-AT"},  // key in any case, among others
      {"en-US@rg=gbzzzz;rg=iezzzz", "en-IE"},           // the last one wins
      {"sr-Latn-RS@rg=mezzzz", "sr-Latn-ME"},
      {"es-419@rg=mxzzzz", "es-MX"},
      {"en@rg=gbzzzz", "en-GB"},       // no region to replace
      {"en-US@rg=g", "en-US"},         // too short to name a region
      {"en-US@rg", "en-US"},           // no value at all
      {"en-US@calendar=buddhist", "en-US"},
      {"@rg=gbzzzz", ""},              // nothing to put the region on
      {"not a tag@rg=gbzzzz", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(regionLocale(c.reported), c.want) << c.reported;

  // The region is recognised by its place and form: three digits count, a four-letter script such
  // as "Latn" does not, and "US" standing alone is read as a language, so it has no region.
  const struct {
    std::string tag, want;
  } codes[] = {{"en-US", "US"}, {"es-419", "419"}, {"zh-Hant-TW", "TW"}, {"sr-Latn", ""}, {"en", ""}, {"US", ""}};
  for (const auto& c : codes) EXPECT_EQ(regionCode(c.tag), c.want) << c.tag;
}

TEST(LocaleSteps, RegionOfFillsWhatTheSystemLeavesUnknown) {
  // A weekday of -1 and an hour cycle of 0 mean that the system did not say. Weekday 0 is Sunday,
  // a real answer, which is why "de-DE" with 0 and 12 keeps both although German data would give 1
  // and 24. Values out of range count as unknown too: 7 and 13 are replaced by 1 and 24, taken
  // from "de-DE", the first preferred language, because the reported locale is empty.
  const struct {
    platform::Region reported;
    Strings preferred;
    std::string locale;
    int weekday, hours;
  } cases[] = {
      {{"en-US@rg=gbzzzz", -1, 0}, {}, "en-GB", 1, 24},
      {{"en-US", -1, 0}, {}, "en-US", 0, 12},  // the region's own data
      {{"", -1, 0}, {}, "", 1, 24},             // nothing known: Monday, 24 hours
      {{"", 7, 13}, {"de-DE", "en-US"}, "de-DE", 1, 24},
      {{"en-US", 6, 24}, {}, "en-US", 6, 24},   // the system's own values stand
      {{"de-DE", 0, 12}, {}, "de-DE", 0, 12},
  };
  for (const auto& c : cases) {
    const i18n::Region r = regionOf(c.reported, c.preferred);
    EXPECT_EQ(r.Locale, c.locale) << c.reported.Locale;
    EXPECT_EQ(r.FirstWeekday, c.weekday) << c.reported.Locale << " " << c.reported.FirstWeekday;
    EXPECT_EQ(r.HourCycle, c.hours) << c.reported.Locale << " " << c.reported.HourCycle;
  }
}

TEST(LocaleSteps, ResolveNormalizeAndMissingTranslations) {
  // Matching goes beyond comparing prefixes: "zh-TW" has to find "zh-Hant" although only the
  // language part is the same text. When nothing preferred is supported, the first supported
  // language wins, so {"fr", "en"} with no preference gives "fr", not English.
  const struct {
    std::string chosen;
    Strings preferred, supported;
    std::string want;
  } cases[] = {
      {"en-XA", {"fr"}, {"en"}, "en-XA"},  // a pseudo-locale needs no catalog
      {"", {"ja-JP"}, {"en"}, "en"},
      {"de", {"fr"}, {"fr", "de"}, "de"},  // the choice comes first
      {"", {"fr-CA"}, {"en", "fr"}, "fr"},
      {"", {"zh-TW"}, {"en", "zh-Hans", "zh-Hant"}, "zh-Hant"},
      {"", {}, {"fr", "en"}, "fr"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveLocale(c.chosen, c.preferred, c.supported), c.want) << c.chosen;

  // Tags are brought to one spelling before duplicates are dropped, so "en-us", "EN-US" and
  // "en_US" collapse into one "en-US" at the place of the first. Empty and malformed entries
  // vanish.
  EXPECT_EQ(normalizeTags({"en-us", "EN-US", "fr", "", "not a tag", "en_US", "fr"}), (Strings{"en-US", "fr"}));

  // Each pair holds the language as declared and the framework locale it needs. "zh-CN" is not
  // reported because it is covered by "zh-Hans", while "zh-TW" needs "zh-Hant", which the last
  // list lacks.
  EXPECT_EQ(missingTranslations({"ja", "en", "zh-TW", "zh-CN"}, frameworkLocales(), {"en", "zh-Hans"}),
            (std::vector<std::pair<std::string, std::string>>{{"ja", "ja"}, {"zh-TW", "zh-Hant"}}));
}

TEST(LocaleSteps, DirectionIsForcedOnlyByExactLowerCaseValues) {
  const struct {
    std::optional<std::string> forced;
    std::string locale;
    bool rtl;
  } cases[] = {
      {std::nullopt, "ar", true}, {std::nullopt, "en", false}, {"rtl", "en", true}, {"ltr", "ar", false},
      {"RTL", "en", false},       {"LTR", "ar", true},         {" rtl", "en", false},
  };
  for (const auto& c : cases) {
    // Any value other than the two exact ones leaves the locale's own direction in force: "LTR"
    // with "ar" stays right to left, and " rtl" with "en" stays left to right because the blank is
    // not trimmed.
    ScopedEnv direction("ZEMI_DIRECTION", c.forced);
    EXPECT_EQ(rightToLeft(c.locale), c.rtl) << c.forced.value_or("(unset)") << " " << c.locale;
  }
}

// ---- The decision ------------------------------------------------------------------------

// The environment, the saved locale and the system's answers, and what the
// application shows from them.
struct DecisionCase {
  std::string name;
  // An empty optional means that the variable is unset, or that the backend or the file has no
  // saved locale. That differs from a blank string, which is a value the decision has to deal
  // with.
  std::optional<std::string> zemiLocale, zemiDirection, backendSaved, file;
  // An empty `declared` means that SetLanguages is not called at all.
  Strings preferred, declared;
  // Expected results; `chosen` stays empty when no explicit choice was usable and the preferred
  // languages decided.
  std::string locale, chosen, dir;
  // The list expected at the web view: the shown locale first, then the preferred languages in one
  // spelling and without repeats.
  Strings web;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class LocaleDecisionTest : public WindowFixture, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(LocaleDecisionTest, Shows) {
  const DecisionCase& c = GetParam();
  testing_support::TempDir home;
  // The user-data folder lives in the test's folder.
  ScopedEnv config("XDG_CONFIG_HOME", home.Path()), appData("APPDATA", home.Path());
  // Both variables are controlled in every case, also when they should be unset, so that values
  // from the shell running the tests cannot change the outcome.
  ScopedEnv locale("ZEMI_LOCALE", c.zemiLocale), direction("ZEMI_DIRECTION", c.zemiDirection);
  App().SetName("Locale Test");
  // The folder is named after the application, so this path must match the name given to SetName.
  if (c.file) home.WriteFile("Locale Test/locale", *c.file);
  backend->app->saved_locale = c.backendSaved;
  backend->app->preferred_languages = c.preferred;
  if (!c.declared.empty()) App().SetLanguages(c.declared);

  inApp([&] {
    EXPECT_EQ(App().Locale(), c.locale);
    EXPECT_EQ(App().ChosenLocale(), c.chosen);
    EXPECT_EQ(pageLocale().dir, c.dir);
    EXPECT_EQ(backend->app->languages, c.web);
    // The flag passed along with the languages tells whether the direction is right to left, so it
    // has to follow a forced direction as well as the locale's own.
    EXPECT_EQ(backend->app->languages_flag, c.dir == "rtl");
    const Strings& calls = backend->app->calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetLanguages"), 1);  // start-up's, not the decision's
    // The texts of native controls are process-wide, so this shows that they were switched to the
    // decided locale too.
    EXPECT_EQ(platform::CurrentTexts().OK, l10n::FrameworkCatalog().Format(c.locale, "ok"));
  });
}

// A blank variable counts as unset and lets the saved "fr" through, but a malformed one hides the
// saved locale: "not a tag!" skips "fr", and the preferred "de-DE" gives "de" with nothing chosen.
// In the case about letter case, "fr-FR" and "FR-fr" merge and "EN" becomes "en", so with "fr"
// shown the web view gets fr, fr-FR, en-GB, en. GoogleTest requires unique names made of letters,
// digits and underscores, as they become part of the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleDecisionTest,
    ::testing::Values(
        DecisionCase{"BlankVariableUsesTheSavedLocale", "   ", {}, "fr", {}, {"de-DE"}, {"en", "fr"},
                     "fr", "fr", "ltr", {"fr", "de-DE"}},
        DecisionCase{"VariableThatIsNoTagLeavesItToThePreferred", "not a tag!", {}, "fr", {}, {"de-DE"},
                     {"en", "fr", "de"}, "de", "", "ltr", {"de", "de-DE"}},
        DecisionCase{"PseudoLocale", "en-XA", {}, {}, {}, {"en-US"}, {}, "en-XA", "en-XA", "ltr",
                     {"en-XA", "en-US"}},
        DecisionCase{"NothingDeclaredFallsBackToEnglish", {}, {}, {}, {}, {"ja-JP", "de"}, {}, "en", "", "ltr",
                     {"en", "ja-JP", "de"}},
        DecisionCase{"PreferredDifferingInCaseAreOne", {}, {}, {}, {}, {"fr-FR", "FR-fr", "en-GB", "EN"},
                     {"en", "fr"}, "fr", "", "ltr", {"fr", "fr-FR", "en-GB", "en"}},
        DecisionCase{"UpperCaseDirectionIsIgnored", "ar", "RTL", {}, {}, {"en-US"}, {"en", "ar"}, "ar", "ar",
                     "rtl", {"ar", "en-US"}},
        DecisionCase{"ExactDirectionWins", "ar", "ltr", {}, {}, {"en-US"}, {"en", "ar"}, "ar", "ar", "ltr",
                     {"ar", "en-US"}},
        DecisionCase{"LocaleFile", {}, {}, {}, "  fr\n", {"de-DE"}, {"en", "fr", "de"}, "fr", "fr", "ltr",
                     {"fr", "de-DE"}},
        DecisionCase{"TheBackendsSavedLocaleBeforeTheFile", {}, {}, "de", "fr", {"en-US"}, {"en", "fr", "de"},
                     "de", "de", "ltr", {"de", "en-US"}}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

class LocaleTest : public WindowFixture {
 protected:
  int64_t setLanguagesCalls() const {
    // Counts from the creation of the fake backend, so the tests compare running totals,
    // start-up's call included.
    const Strings& calls = backend->app->calls;
    return std::count(calls.begin(), calls.end(), "SetLanguages");
  }
  // The system reports a change and the loop handles it.
  void systemChange() {
    backend->handler()->LocaleChanged();
    backend->Pump();
  }
};

TEST_F(LocaleTest, FirstDecisionIsQuietAndSystemChangesTellOnlyWhatChanged) {
  App().SetLanguages({"en", "fr"});
  Strings locales;
  std::vector<i18n::Region> regions;
  // The listeners are added before the first decision; otherwise the empty lists checked below
  // would prove nothing.
  App().OnLocaleChanged([&](const std::string& locale) { locales.push_back(locale); });
  App().onRegionChanged.add([&](const i18n::Region& region) { regions.push_back(region); });
  EXPECT_EQ(App().Locale(), "en");  // decided before Run, on the UI thread

  inApp([&] {
    EXPECT_EQ(setLanguagesCalls(), 1);  // start-up's own
    EXPECT_TRUE(locales.empty());
    EXPECT_TRUE(regions.empty());
    const std::shared_ptr<Window> w = NewWindow({});
    w->domReady();
    fake::FakeWindow& page = fakeOf(w);
    // Taken once the page is ready, so the later checks see only what a system change adds.
    const size_t installs = page.page.user_script_sets.size(), sends = page.page.evals.size();

    // Only the region: its listeners hear it, pages and menus do not.
    backend->app->region = {"en-US@rg=gbzzzz", -1, 0};
    systemChange();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].Locale, "en-GB");
    EXPECT_EQ(regions[0].FirstWeekday, 1);
    EXPECT_EQ(regions[0].HourCycle, 24);
    EXPECT_TRUE(locales.empty());
    EXPECT_EQ(page.page.user_script_sets.size(), installs);
    EXPECT_EQ(page.page.evals.size(), sends);
    EXPECT_EQ(setLanguagesCalls(), 1);

    // New preferred languages that keep the locale: the web view's list.
    backend->app->preferred_languages = {"en-US", "de-DE"};
    systemChange();
    EXPECT_EQ(setLanguagesCalls(), 2);
    // "en-US" still resolves to the declared "en", which therefore stays first and is not
    // announced again.
    EXPECT_EQ(backend->app->languages, (Strings{"en", "en-US", "de-DE"}));
    EXPECT_TRUE(locales.empty());
    EXPECT_EQ(regions.size(), 1u);
    EXPECT_EQ(page.page.evals.size(), sends);

    // A new locale: pages start from it and hear it, listeners too.
    backend->app->preferred_languages = {"fr-FR"};
    systemChange();
    EXPECT_EQ(locales, Strings{"fr"});
    EXPECT_EQ(backend->app->languages, (Strings{"fr", "fr-FR"}));
    ASSERT_EQ(page.page.user_script_sets.size(), installs + 1);
    // The newest script set serves documents loaded from now on; the evaluated message below tells
    // the document that is already open.
    const std::string& bridge = page.page.user_script_sets.back()[0].Source;
    EXPECT_NE(bridge.find("\"locale\":\"fr\",\"dir\":\"ltr\""), std::string::npos);
    ASSERT_EQ(page.page.evals.size(), sends + 1);
    EXPECT_NE(page.page.evals.back().find("\"n\":\"zemi:locale\",\"p\":{\"locale\":\"fr\",\"dir\":\"ltr\"}"),
              std::string::npos)
        << page.page.evals.back();

    // Nothing new: nothing told.
    systemChange();
    EXPECT_EQ(locales.size(), 1u);
    EXPECT_EQ(regions.size(), 1u);
    // One call at start-up, one for the new preferred languages and one for the new locale; the
    // repeated report adds none.
    EXPECT_EQ(setLanguagesCalls(), 3);
  });
}

TEST_F(LocaleTest, WarnsOfFrameworkTextsMissingForADeclaredLanguage) {
  App().SetLanguages({"ja", "en"});
  // Capturing must begin before the application starts, because the warning is logged on the way
  // up.
  base::log::Capture log;
  inApp([] {});
  Strings warnings;
  for (const std::string& line : log.Lines()) {
    if (line.starts_with("zemi: the app is written in ")) warnings.push_back(line);
  }
  ASSERT_EQ(warnings.size(), 1u) << log.Text();
  EXPECT_TRUE(warnings[0].starts_with("zemi: the app is written in \"ja\"")) << warnings[0];
  EXPECT_NE(warnings[0].find("\"ja\" translations"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("prefixed \"zemi.\""), std::string::npos) << warnings[0];
  EXPECT_EQ(App().Locale(), "en");  // the warning is of the declared languages, not the one shown
}

TEST_F(LocaleTest, SetLocaleBeforeStartStandsAndWhileRunningIsNews) {
  ScopedEnv variable("ZEMI_LOCALE", "de");
  App().SetLanguages({"en", "fr", "de"});
  App().SetLocale("fr_FR");  // before Run: start-up does not read the variable over it
  Strings locales;
  App().OnLocaleChanged([&](const std::string& locale) { locales.push_back(locale); });
  inApp([&] {
    // The choice keeps its region in the normalized spelling, while the shown locale is the
    // declared language that matches it.
    EXPECT_EQ(App().ChosenLocale(), "fr-FR");
    EXPECT_EQ(App().Locale(), "fr");
    EXPECT_TRUE(locales.empty());
    App().SetLocale("de");
    // SetLocale has finished its work when it returns: the locale, the listeners, the saved value
    // and the web view's list are checked with no pump between.
    EXPECT_EQ(App().Locale(), "de");
    EXPECT_EQ(locales, Strings{"de"});
    EXPECT_EQ(backend->app->saved_locale, "de");
    EXPECT_EQ(backend->app->languages, (Strings{"de", "en-US"}));
  });
}

TEST_F(LocaleTest, CurrentLocaleOffTheUIThreadBeforeRunStoresNothing) {
  ScopedEnv variable("ZEMI_LOCALE", "fr");
  App().SetLanguages({"en", "fr"});
  const size_t asked = backend->app->calls.size();  // what loading asked
  std::string provisional;
  std::thread([&] { provisional = App().currentLocale(); }).join();
  EXPECT_EQ(provisional, "fr");
  EXPECT_EQ(backend->app->calls.size(), asked);  // nothing was asked of the system
  // Had the other thread's answer been stored, this call could return it without asking the
  // system, and the count below would not grow.
  EXPECT_EQ(App().currentLocale(), "fr");        // on the UI thread: the real decision
  EXPECT_GT(backend->app->calls.size(), asked);
}

}  // namespace
}  // namespace zemi
