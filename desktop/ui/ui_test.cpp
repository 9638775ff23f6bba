/*
 * Tests how the page is assembled from a document, a style sheet and a script. The first test runs
 * the substitution on small hand-written inputs; the second checks the page made from the embedded
 * assets, then asks for it from several threads.
 */
#include "desktop/ui/ui.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace desktop::ui {
namespace {

TEST(AssembleIndexHTML, ReplacesEachPlaceholderOnce) {
  struct Case {
    std::string name, doc, css, js, want;
  };
  const Case cases[] = {
      {"both", "<style>/*__EMBED_STYLES_CSS__*/</style><script>/*__EMBED_APP_JS__*/</script>", "a{}", "go();",
       "<style>a{}</style><script>go();</script>"},
      {"second occurrences stay", "/*__EMBED_STYLES_CSS__*/ /*__EMBED_STYLES_CSS__*/ /*__EMBED_APP_JS__*/",
       "S", "J", "S /*__EMBED_STYLES_CSS__*/ J"},
      // The script goes where its placeholder first appears once the style
      // sheet is in place, even inside the style sheet.
      {"script placeholder inside the styles", "<style>/*__EMBED_STYLES_CSS__*/</style>/*__EMBED_APP_JS__*/",
       "/*__EMBED_APP_JS__*/", "J", "<style>J</style>/*__EMBED_APP_JS__*/"},
      {"no placeholders", "<p>plain</p>", "S", "J", "<p>plain</p>"},
      {"empty assets", "<style>/*__EMBED_STYLES_CSS__*/</style>", "", "", "<style></style>"},
  };
  for (const Case& c : cases) EXPECT_EQ(AssembleIndexHTML(c.doc, c.css, c.js), c.want) << c.name;
}

TEST(IndexHTML, HoldsTheEmbeddedAssetsOnceAssembled) {
  const std::string& page = IndexHTML();
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 40);
  EXPECT_EQ(page.find("/*__EMBED_STYLES_CSS__*/"), std::string::npos);
  EXPECT_EQ(page.find("/*__EMBED_APP_JS__*/"), std::string::npos);
  EXPECT_NE(page.find("<style>" + std::string(assets::StyleSheet()) + "</style>"), std::string::npos);
  EXPECT_NE(page.find("<script>" + std::string(assets::Script()) + "</script>"), std::string::npos);
  // Shows that nothing else was added or lost. The two placeholders take 44 characters, so a
  // document of 100 bytes with 10 of styles and 20 of script must give 86.
  EXPECT_EQ(page.size(), assets::IndexDocument().size() + assets::StyleSheet().size() +
                             assets::Script().size() -
                             std::string_view("/*__EMBED_STYLES_CSS__*//*__EMBED_APP_JS__*/").size());

  // Every thread sees the same text.
  std::vector<std::thread> threads;
  // Sized before the threads start, so that each writes a slot of its own and the vector never
  // reallocates under them.
  std::vector<const std::string*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &IndexHTML(); });
  for (std::thread& t : threads) t.join();
  // Comparing addresses, not texts, shows that one string is shared.
  for (const std::string* p : seen) EXPECT_EQ(p, &page);
}

}  // namespace
}  // namespace desktop::ui
