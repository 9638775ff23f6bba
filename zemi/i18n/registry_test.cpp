// Registering a catalog declares languages for the whole process: a
// program of its own, so no other test sees them.
#include "zemi/i18n/catalog.h"
#include "zemi/i18n/locale.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zemi::i18n {
namespace {

std::shared_ptr<const FileSystem> files(std::map<std::string, std::string> content) {
  return std::make_shared<MemoryFileSystem>(std::move(content));
}

std::shared_ptr<Catalog> mustCatalog(std::map<std::string, std::string> content) {
  auto c = newCatalog(files(std::move(content)), "en");
  if (!c) ADD_FAILURE() << c.error().Text();
  return c ? *c : nullptr;
}

TEST(Registry, RegisteredCatalogOverridesLibraryKeys) {
  auto lib = newLibraryCatalog(files({{"en.json", R"({"menuCut": "Cut", "menuCopy": "Copy"})"}}), "en", "zemi");
  ASSERT_TRUE(lib.ok());
  EXPECT_EQ((*lib)->Format("de", "menuCut"), "Cut");
  auto app = mustCatalog({{"en.json", R"({"zemi.menuCut": "Snip"})"}, {"de.json", R"({"zemi.menuCut": "Schneiden"})"}});
  const size_t declared = Languages().size();
  Register(app);
  EXPECT_EQ(registered().back(), app);
  EXPECT_EQ((*lib)->Format("de", "menuCut"), "Schneiden");
  EXPECT_EQ((*lib)->Format("en", "menuCut"), "Snip");
  EXPECT_EQ((*lib)->Format("de", "menuCopy"), "Copy");
  // Its languages are declared; a registered catalog that gains languages
  // declares them too, in byte order. (Other tests declare some first.)
  std::vector<std::string> langs = Languages();
  EXPECT_NE(std::find(langs.begin(), langs.end(), "en"), langs.end());
  EXPECT_NE(std::find(langs.begin(), langs.end(), "de"), langs.end());
  ASSERT_TRUE(app->Add(files({{"sv.json", "{}"}, {"fi.json", "{}"}})).ok());
  langs = Languages();
  ASSERT_GE(langs.size(), declared + 2);
  EXPECT_EQ(std::vector<std::string>(langs.end() - 2, langs.end()), (std::vector<std::string>{"fi", "sv"}));
}

TEST(Registry, LocaleFunc) {
  EXPECT_FALSE(localeFunc());
  SetLocaleFunc([] { return std::string("fr-FR"); });
  ASSERT_TRUE(localeFunc());
  EXPECT_EQ((*localeFunc())(), "fr-FR");
}

}  // namespace
}  // namespace zemi::i18n
