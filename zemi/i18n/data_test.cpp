/*
 * Checks the built-in locale tables, the resolving of locale names to them, and the region
 * functions on top. The table tests pin the loaded lists, sample values and the way values pass
 * from parent to child, so a change of the data fails here as well as a change of the code. The
 * later tests start from locale strings and compare the final answers. The tests share the loaded
 * tables and cached records and need no order among themselves.
 */
#include "zemi/i18n/data.h"

#include "zemi/i18n/locale.h"
#include "zemi/i18n/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zemi::i18n {
namespace {

// The locales with full number data, as the product ships them.
constexpr const char* kLocaleNames =
    "af af-NA ak am ar ar-AE ar-BH ar-DJ ar-DZ ar-EG ar-EH ar-ER ar-IL ar-IQ "
    "ar-JO ar-KM ar-KW ar-LB ar-LY ar-MA ar-MR ar-OM ar-PS ar-QA ar-SA ar-SD ar-SO ar-SS "
    "ar-SY ar-TD ar-TN ar-YE as az az-Latn ba be be-tarask bg bn bn-IN bs "
    "bs-Latn ca ca-AD ca-ES-valencia ca-FR ca-IT chr cs cv cy da da-GL de de-AT "
    "de-BE de-CH de-IT de-LI de-LU dsb el el-CY el-polyton en en-001 en-150 en-AE en-AG "
    "en-AI en-AS en-AT en-AU en-BB en-BE en-BI en-BM en-BS en-BW en-BZ en-CA en-CC en-CH "
    "en-CK en-CM en-CX en-CY en-CZ en-DE en-DG en-DK en-DM en-EE en-ER en-ES en-FI en-FJ "
    "en-FK en-FM en-FR en-GB en-GD en-GE en-GG en-GH en-GI en-GM en-GS en-GU en-GY en-HK "
    "en-HU en-ID en-IE en-IL en-IM en-IN en-IO en-IT en-JE en-JM en-JP en-KE en-KI en-KN "
    "en-KY en-LC en-LR en-LS en-LT en-LV en-MG en-MH en-MO en-MP en-MS en-MT en-MU en-MV "
    "en-MW en-MY en-NA en-NF en-NG en-NL en-NO en-NR en-NU en-NZ en-PG en-PH en-PK en-PL "
    "en-PN en-PR en-PT en-PW en-RO en-RW en-SB en-SC en-SD en-SE en-SG en-SH en-SI en-SK "
    "en-SL en-SS en-SX en-SZ en-TC en-TK en-TO en-TT en-TV en-TZ en-UA en-UG en-UM en-VC "
    "en-VG en-VI en-VU en-WS en-ZA en-ZM en-ZW es es-419 es-AR es-BO es-BR es-BZ es-CL "
    "es-CO es-CR es-CU es-DO es-EA es-EC es-GQ es-GT es-HN es-IC es-MX es-NI es-PA es-PE "
    "es-PH es-PR es-PY es-SV es-US es-UY es-VE et eu fa fa-AF fi fil fr "
    "fr-BE fr-BF fr-BI fr-BJ fr-BL fr-CA fr-CD fr-CF fr-CG fr-CH fr-CI fr-CM fr-DJ fr-DZ "
    "fr-GA fr-GF fr-GN fr-GP fr-GQ fr-HT fr-KM fr-LU fr-MA fr-MC fr-MF fr-MG fr-ML fr-MQ "
    "fr-MR fr-MU fr-NC fr-NE fr-PF fr-PM fr-RE fr-RW fr-SC fr-SN fr-SY fr-TD fr-TG fr-TN "
    "fr-VU fr-WF fr-YT ga ga-GB gd gl gu ha ha-GH ha-NE he hi hi-Latn "
    "hr hr-BA hsb ht hu hy id ig is it it-CH it-SM it-VA ja "
    "jv ka kk kk-Arab kk-Cyrl kk-KZ km kn ko ko-CN ko-KP kok kok-Deva ky "
    "lo lt lv mk ml mn mr ms ms-BN ms-ID ms-SG my nb nb-SJ "
    "ne ne-IN nl nl-AW nl-BE nl-BQ nl-CW nl-SR nl-SX nn no or pa pa-Guru "
    "pcm pl ps ps-PK pt pt-AO pt-CH pt-CV pt-GQ pt-GW pt-LU pt-MO pt-MZ pt-PT "
    "pt-ST pt-TL qu qu-BO qu-EC rm ro ro-MD ru ru-BY ru-KG ru-KZ ru-MD ru-UA "
    "sd sd-Arab shn shn-TH si sk sl so so-DJ so-ET so-KE sq sq-MK sq-XK "
    "sr sr-Cyrl sr-Cyrl-BA sr-Cyrl-ME sr-Cyrl-XK sr-Latn sr-Latn-BA sr-Latn-ME sr-Latn-XK sv sv-AX sv-FI sw sw-CD "
    "sw-KE sw-UG ta ta-LK ta-MY ta-SG te th ti ti-ER tk tr tr-CY uk "
    "ur ur-IN uz uz-Latn vi yo yo-BJ yue yue-Hans yue-Hant yue-Hant-CN yue-Hant-MO zh zh-Hans "
    "zh-Hans-HK zh-Hans-MO zh-Hans-MY zh-Hans-SG zh-Hant zh-Hant-HK zh-Hant-MO zh-Hant-MY zu";

// Leaves out index 0, the root's empty name, and puts one space between the others, matching the
// literal above.
std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 1; i < names.size(); i++) out += (i > 1 ? " " : "") + std::string(names[i]);
  return out;
}

TEST(Tables, LocalesAndTheirParents) {
  const tables& t = loadTables();
  // 429 locales and the root. ASSERT stops the test here, as the lines below index into the list.
  ASSERT_EQ(t.names.size(), 430u);
  EXPECT_EQ(t.names[0], "");
  // One string compares names, order and count together; localeIndex relies on that order for its
  // binary search.
  EXPECT_EQ(joined(t.names), kLocaleNames);
  // Each parent is the nearest ancestor by Parent that is in the list.
  for (size_t i = 1; i < t.names.size(); i++) {
    // want stays empty when no ancestor is listed. That is the root's name, so such a locale must
    // have parent 0.
    std::string want;
    for (std::string p = Parent(t.names[i]); !p.empty(); p = Parent(p)) {
      if (localeIndex(p) > 0) {
        want = p;
        break;
      }
    }
    EXPECT_EQ(t.names[t.parents[i]], want) << t.names[i];
  }
  // Parents that cutting off the last subtag would not give: ca-ES is not listed, so valencia goes
  // on to ca; MO inherits from HK; and kk-Arab goes straight to the root, not to kk.
  EXPECT_EQ(t.names[t.parents[size_t(localeIndex("ca-ES-valencia"))]], "ca");
  EXPECT_EQ(t.names[t.parents[size_t(localeIndex("zh-Hant-MO"))]], "zh-Hant-HK");
  EXPECT_EQ(t.names[t.parents[size_t(localeIndex("kk-Arab"))]], "");
  // One offset more than strings, since poolString reads offset k + 1; the range table likewise
  // needs an end for the last locale.
  EXPECT_EQ(t.poolOffsets.size(), size_t(cldr::kPoolCount) + 1);
  EXPECT_EQ(cldr::kEntryRanges[cldr::kLocaleCount], cldr::kEntryCount);
}

TEST(Tables, RootValues) {
  const localeData& root = dataAt(0);
  const std::pair<int, const char*> want[] = {
      {191, "0123456789"}, {192, ""}, {193, ""},          {194, "-"},      {195, "+"},  {196, "%"},
      {197, "E"},          {198, "∞"}, {199, "NaN"}, {200, "#,##0.###"}, {201, "#,##0%"}, {213, "1"}};
  for (const auto& [slot, value] : want) EXPECT_EQ(root.v[size_t(slot)], value) << slot;
  // Slots that no entry fills stay empty views. 202 is among them because the root's default
  // digits are Latin already.
  for (int slot : {0, 190, 202, 214, 275}) EXPECT_EQ(root.v[size_t(slot)], "");
}

TEST(Tables, WeekAndHourData) {
  const tables& t = loadTables();
  EXPECT_EQ(t.weekKeys.size(), 155u);
  EXPECT_EQ(t.timeKeys.size(), 276u);
  // weekData and preferredHour find their keys by binary search, which needs sorted lists.
  EXPECT_TRUE(std::is_sorted(t.weekKeys.begin(), t.weekKeys.end()));
  EXPECT_TRUE(std::is_sorted(t.timeKeys.begin(), t.timeKeys.end()));
  struct Week {
    const char* region;
    int first, min;
  };
  // "QQ" and the empty region must come out with the values of "001".
  for (const Week& w : {Week{"001", 1, 1}, Week{"US", 0, 1}, Week{"GB", 1, 4}, Week{"MV", 5, 1},
                        Week{"AF", 6, 1}, Week{"QQ", 1, 1}, Week{"", 1, 1}}) {
    EXPECT_EQ(weekData(w.region).firstDay, w.first) << w.region;
    EXPECT_EQ(weekData(w.region).minDays, w.min) << w.region;
  }
  for (const auto& [key, hour] : {std::pair{"001", 'H'}, {"US", 'h'}, {"GB", 'H'}, {"IN", 'h'}, {"JP", 'H'},
                                  {"TW", 'h'}, {"en-001", 'h'}, {"419", 'h'}}) {
    // Looked up in the table itself, without preferredHour's fallback, so a missing key fails here
    // instead of passing with the value of "001".
    auto it = std::lower_bound(t.timeKeys.begin(), t.timeKeys.end(), std::string_view(key));
    ASSERT_TRUE(it != t.timeKeys.end() && *it == key) << key;
    EXPECT_EQ(cldr::kTimeValues[it - t.timeKeys.begin()], hour) << key;
  }
  EXPECT_EQ(preferredHour("en", "001"), 'h');  // the language-region key first
  EXPECT_EQ(preferredHour("xx", "ZZ"), 'H');   // "001"
}

TEST(Tables, DataAlongTheParents) {
  const localeData& ch = dataAt(localeIndex("de-CH"));
  const localeData& de = dataAt(localeIndex("de"));
  EXPECT_EQ(ch.v[192], ".");         // de-CH's own
  EXPECT_EQ(ch.v[193], "'");
  EXPECT_EQ(de.v[192], ",");
  EXPECT_EQ(ch.v[200], de.v[200]);   // from de
  EXPECT_EQ(ch.v[194], "-");         // from the root
  const localeData& valencia = dataAt(localeIndex("ca-ES-valencia"));
  // Compares the text of every slot and not addresses: the two locales have separate records with
  // equal values.
  EXPECT_EQ(valencia.v, dataAt(localeIndex("ca")).v);
  const localeData& eg = dataAt(localeIndex("ar-EG"));
  EXPECT_EQ(eg.v[191], "٠١٢٣٤٥٦٧٨٩");
  // The default digits of ar-EG are not Latin, so the Latin set is filled here, unlike in the
  // root.
  EXPECT_EQ(eg.v[202], "0123456789");
  EXPECT_EQ(&dataAt(5), &dataAt(5));  // one record per locale
}

TEST(Tables, CorruptBlockDoesNotInflate) {
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  // The low three bits of 0xff announce a last block of the reserved type 3, which zlib rejects at
  // once.
  EXPECT_FALSE(inflateRaw(garbage, sizeof garbage, 10).ok());
  // The stream ends properly but one byte below the asked size, so the failure must come from the
  // length check and not from zlib.
  auto short_ = inflateRaw(cldr::kLocaleBlock, cldr::kBlockBytes, cldr::kInflatedBytes + 1);
  ASSERT_FALSE(short_.ok());
  EXPECT_NE(short_.error().Text().find("short"), std::string::npos);
  // With half the input, the stream breaks off before its end mark.
  EXPECT_FALSE(inflateRaw(cldr::kLocaleBlock, cldr::kBlockBytes / 2, cldr::kInflatedBytes).ok());
  EXPECT_TRUE(inflateRaw(cldr::kLocaleBlock, cldr::kBlockBytes, cldr::kInflatedBytes).ok());
}

TEST(LocaleKey, ResolvesToData) {
  // The pairs cover exact hits, a step up to a parent ("sr-Latn-RS" to "sr-Latn"), an inferred
  // script ("zh-TW" to "zh-Hant"), and pseudo-locales and unusable names, which end at "en".
  const std::pair<const char*, const char*> cases[] = {
      {"de-CH", "de-CH"},       {"de-CH-u-nu-latn", "de-CH"}, {"ca-ES-valencia", "ca-ES-valencia"},
      {"zh-TW", "zh-Hant"},     {"zh-HK", "zh-Hant-HK"},      {"zh-Hant-MO", "zh-Hant-MO"},
      {"zh", "zh"},             {"en-XA", "en"},              {"ar-XB", "en"},
      {"en-XA-u-nu-latn", "en"}, {"fr-CA", "fr-CA"},          {"fr-BF", "fr-BF"},
      {"en-AT", "en-AT"},       {"en-ZZ", "en"},              {"qaa", "en"},
      {"not a tag", "en"},      {"", "en"},                   {"sr-Latn-RS", "sr-Latn"},
      {"pt-BR", "pt"},          {"es-MX", "es-MX"},           {"nb-NO", "nb"},
  };
  for (const auto& [locale, want] : cases) {
    EXPECT_EQ(dataAt(keyOf(locale).data).tag, want) << locale;
  }
  // When the data falls back to English, the key's language must follow.
  EXPECT_EQ(keyOf("en-XA").lang, "en");
  EXPECT_EQ(keyOf("qaa").lang, "en");
  EXPECT_EQ(keyOf("de").region, "DE");
  EXPECT_EQ(keyOf("de").tagRegion, "");
  // The same address shows that the second call was answered from the cache.
  EXPECT_EQ(&keyOf("de-AT"), &keyOf("de-AT"));
}

TEST(LocaleKey, UnicodeExtension) {
  // One key serves all the calls, so what a call does not mention must keep its earlier value.
  localeKey k;
  readUnicodeExtension("u-fw-tue-hc-h11-nu-latn", k);
  EXPECT_EQ(k.firstDay, 2);
  EXPECT_EQ(k.hourCycle, 'K');
  EXPECT_TRUE(k.latn);
  readUnicodeExtension("u-fw-xyz-hc-h99-nu-arab", k);  // unknown values change nothing, but nu
  EXPECT_EQ(k.firstDay, 2);
  EXPECT_EQ(k.hourCycle, 'K');
  EXPECT_FALSE(k.latn);
  readUnicodeExtension("u-hc-h24-fw", k);  // a last key without a value
  EXPECT_EQ(k.hourCycle, 'k');
  // "gregory" has seven letters and is not taken for a key, so the scan reaches the hc behind it.
  readUnicodeExtension("u-ca-gregory-hc-h12", k);
  EXPECT_EQ(k.hourCycle, 'h');
}

TEST(Region, FirstWeekdayAndHourCycle) {
  // A region without data of its own (QQ) gets the world's Monday, and an extension beats the
  // region, as in "en-US-u-fw-mon".
  const std::pair<const char*, int> weekdays[] = {
      {"en-US", 0}, {"en-GB", 1}, {"de", 1}, {"en-US-u-fw-mon", 1}, {"ar-AF", 6}, {"fa", 6},
      {"en-QQ", 1}, {"dv-MV", 5}, {"not a tag", 0}, {"en", 0}};
  for (const auto& [locale, want] : weekdays) EXPECT_EQ(FirstWeekday(locale), want) << locale;
  // The answers are 12 or 24 only: h11 counts as 12 and h24 as 24.
  const std::pair<const char*, int> cycles[] = {
      {"en-US", 12}, {"en-GB", 24}, {"en-IN", 12}, {"en-GB-u-hc-h12", 12}, {"en-US-u-hc-h23", 24},
      {"ja", 24},    {"zh-TW", 12}, {"en-US-u-hc-h11", 12}, {"en-US-u-hc-h24", 24},
      {"not a tag", 12},  // the undetermined tag's region, US
  };
  for (const auto& [locale, want] : cycles) EXPECT_EQ(HourCycle(locale), want) << locale;
}

TEST(Region, FormatLocale) {
  struct Case {
    Region region;
    const char* display;
    const char* want;
  };
  // Each row pairs a Region (locale, first weekday, hour cycle) with a display locale, which
  // supplies the language. With hour cycle 0 the result carries no extension, even though a
  // weekday is given. Weekday 9 becomes 9 % 7 = 2, "tue", while -8 is left out like -1.
  const Case cases[] = {
      {{"en-GB", 1, 24}, "en-US", "en-GB-u-fw-mon-hc-h23"},
      {{"en-GB", 1, 0}, "en-US", "en-GB"},
      {{"en-GB", 1, 24}, "fr", "fr-GB-u-fw-mon-hc-h23"},
      {{"en-US", 0, 12}, "de-u-nu-latn", "de-US-u-fw-sun-hc-h12"},  // earlier extensions go
      {{"de", 1, 24}, "en-US", "en-US-u-fw-mon-hc-h23"},             // no region named: the display's
      {{"en-GB", -1, 24}, "en", "en-GB-u-hc-h23"},                   // unknown weekday
      {{"en-GB", 9, 12}, "en", "en-GB-u-fw-tue-hc-h12"},             // modulo 7
      {{"en-GB", -8, 12}, "en", "en-GB-u-hc-h12"},
      {{"zh-CN", 1, 24}, "zh-Hant", "zh-Hant-CN-u-fw-mon-hc-h23"},
      {{"zh-TW", 0, 12}, "zh-HK", "zh-TW-u-fw-sun-hc-h12"},     // TW infers Hant as HK does
      {{"zh-CN", 0, 12}, "zh-HK", "zh-Hant-CN-u-fw-sun-hc-h12"},  // CN would infer Hans
      {{"en-GB", 1, 24}, "en-XA", "en-GB-u-fw-mon-hc-h23"},          // a pseudo-locale shows as en
      {{"en-GB", 1, 24}, "not a tag", "en-GB-u-fw-mon-hc-h23"},
      {{"not a tag", 1, 24}, "fr-CA", "fr-CA-u-fw-mon-hc-h23"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.region.FormatLocale(c.display), c.want) << c.region.Locale << " " << c.region.FirstWeekday << " "
                                                        << c.region.HourCycle << " in " << c.display;
  }
}

}  // namespace
}  // namespace zemi::i18n
