/*
 * Checks catalogs from the outside, mostly over files held in memory: which file names and sources
 * are accepted, which language answers for a key, and what happens to members and files that
 * cannot be used. The cache tests go past the size limits and add languages between look-ups,
 * since a stale text would show only then. The last test does so while eight threads are
 * formatting.
 */
#include "zemi/i18n/catalog.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/quote.h"
#include "zemi/i18n/locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace zemi::i18n {
namespace {

std::shared_ptr<const FileSystem> files(std::map<std::string, std::string> content) {
  return std::make_shared<MemoryFileSystem>(std::move(content));
}

// Records a failure and returns null instead of ending the test, because gtest's ASSERT macros
// need a function that returns void.
std::shared_ptr<Catalog> mustCatalog(std::map<std::string, std::string> content, std::string_view source = "en") {
  auto c = newCatalog(files(std::move(content)), source);
  if (!c) ADD_FAILURE() << c.error().Text();
  return c ? *c : nullptr;
}

// A file system that counts its reads and can refuse its listing.
class CountingFileSystem final : public FileSystem {
 public:
  explicit CountingFileSystem(std::map<std::string, std::string> content) : inner_(std::move(content)) {}
  base::Result<std::vector<std::string>> Names() const override { return inner_.Names(); }
  base::Result<std::string> Read(std::string_view name) const override {
    // Counted before the read, so a read that fails counts too.
    reads++;
    return inner_.Read(name);
  }
  mutable std::atomic<int> reads{0};

 private:
  MemoryFileSystem inner_;
};

TEST(Catalog, FileNamesAndSources) {
  struct {
    std::map<std::string, std::string> content;
    std::string source;
    std::string err;
  } cases[] = {
      {{{"en.json", "{}"}, {"en_US.json", "{}"}}, "en",
       "i18n: en_US.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"EN.json", "{}"}}, "en",
       "i18n: EN.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"und.json", "{}"}}, "en",
       "i18n: und.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}, {"en-XA.json", "{}"}}, "en",
       "i18n: en-XA.json: the pseudo locales come from the source language and have no files"},
      // Byte order: the first bad name reported is always the same.
      {{{"en.json", "{}"}, {"zz_1.json", "{}"}, {"EN.json", "{}"}}, "en",
       "i18n: EN.json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"fr.json", "{}"}}, "en_US.UTF-8", "i18n: the catalog has no en-US.json, the messages of its source language"},
      {{{"en.json", "{}"}, {".json", "{}"}}, "en",
       "i18n: .json is not named after a BCP 47 tag, as en.json or zh-Hant.json"},
      {{{"en.json", "{}"}}, "C", "i18n: the source language \"C\" is not a language"},
      {{{"en.json", "{}"}}, "en-XA", "i18n: the source language \"en-XA\" is not a language"},
  };
  // Each case is refused for its own reason: "en_US" and "EN" are not in normal form, while
  // "en_US.UTF-8" as a source is first normalised to en-US and then lacks its file.
  for (const auto& c : cases) {
    auto catalog = newCatalog(files(c.content), c.source);
    ASSERT_FALSE(catalog.ok()) << c.err;
    EXPECT_EQ(catalog.error().Text(), c.err);
  }
  // Other files beside the messages are no languages.
  auto fine = mustCatalog({{"en.json", "{}"}, {"README.md", ""}, {"de.json", "{}"}, {"sub/fr.json", "{}"}});
  ASSERT_TRUE(fine);
  // README.md has the wrong suffix. The listing names only direct children, so "sub/fr.json"
  // appears as "sub" and adds no French.
  EXPECT_EQ(fine->Languages(), (std::vector<std::string>{"en", "de"}));
}

TEST(Catalog, Namespaces) {
  // The last one holds U+3000, a space outside ASCII, which a test of single bytes would miss.
  for (const char* bad : {"", "a.b", "@x", "a b", "a\u3000b"}) {
    auto c = newLibraryCatalog(files({{"en.json", "{}"}}), "en", bad);
    ASSERT_FALSE(c.ok()) << bad;
    EXPECT_EQ(c.error().Text(), "i18n: " + base::Quote(bad) + " is not a namespace");
  }
  auto lib = newLibraryCatalog(files({{"en.json", "{}"}}), "en", "zemi");
  ASSERT_TRUE(lib.ok());
  EXPECT_EQ((*lib)->Namespace(), "zemi");
  EXPECT_EQ((*lib)->Source(), "en");
}

TEST(Catalog, AddKeepsLanguagesOnConflict) {
  auto c = mustCatalog({{"en.json", R"({"hi": "Hi"})"}, {"fr.json", R"({"hi": "Salut"})"}});
  auto failed = c->Add(files({{"de.json", "{}"}, {"fr.json", "{}"}}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "i18n: the catalog has fr already");
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "fr"}));
  // de.json sorts before fr.json, so German was already in the new set when French failed; it must
  // not show. This also caches "Hi" for "de", which the next Add has to displace.
  EXPECT_EQ(c->Format("de", "hi"), "Hi");

  ASSERT_TRUE(c->Add(files({{"de.json", R"({"hi": "Hallo"})"}, {"cs.json", "{}"}})).ok());
  EXPECT_EQ(c->Languages(), (std::vector<std::string>{"en", "cs", "de", "fr"}));
  EXPECT_EQ(c->Format("de", "hi"), "Hallo");
  EXPECT_EQ(c->Format("fr-CA", "hi"), "Salut");
}

TEST(Catalog, CachedTextRecomputedOnceAfterAdd) {
  auto fs = std::make_shared<CountingFileSystem>(std::map<std::string, std::string>{{"en.json", R"({"a": "A"})"}});
  auto c = newCatalog(fs, "en");
  ASSERT_TRUE(c.ok());
  Catalog& cat = **c;
  // The version is shared by the whole process and other tests raise it, so only its growth can be
  // checked.
  const uint64_t before = catalogVersion();
  EXPECT_EQ(cat.Format("en", "a"), "A");
  EXPECT_EQ(cat.Format("en", "a"), "A");
  EXPECT_EQ(fs->reads, 1);  // loaded once, then cached
  // Any Add, on any catalog, bumps the version; the text is computed again
  // once, from the loaded messages, with the same result.
  auto other = mustCatalog({{"en.json", "{}"}});
  ASSERT_TRUE(other->Add(files({{"it.json", "{}"}})).ok());
  EXPECT_GT(catalogVersion(), before);
  EXPECT_EQ(cat.Format("en", "a"), "A");
  EXPECT_EQ(cat.Format("en", "a"), "A");
  // The new version drops the text but not the loaded messages, so no second read is needed.
  EXPECT_EQ(fs->reads, 1);
  // A full text cache starts again; results stay the same.
  for (int i = 0; i < 4100; i++) EXPECT_EQ(cat.Format("en", "k" + std::to_string(i)), "k" + std::to_string(i));
  // The shared map held "a" and k0 to k4094, 4096 texts in all, when k4095 started it again. None
  // of the k keys has a message, so each formats as itself.
  EXPECT_EQ(cat.Format("en", "a"), "A");
  EXPECT_EQ(cat.Format("en", "k1"), "k1");
}

TEST(Catalog, Candidates) {
  auto c = mustCatalog({{"en.json", "{}"}, {"zh.json", "{}"}, {"zh-Hant.json", "{}"}});
  // The locale's own chain gives zh-TW and zh, the best match among the catalog's languages adds
  // zh-Hant, and the source comes last.
  EXPECT_EQ(*c->candidates("zh-TW"), (std::vector<std::string>{"zh-TW", "zh", "zh-Hant", "en"}));
  EXPECT_EQ(*c->candidates("en-AU"), (std::vector<std::string>{"en-AU", "en-001", "en"}));
  // A pseudo locale has no chain of its own here and gets only the source language.
  EXPECT_EQ(*c->candidates("en-XA"), (std::vector<std::string>{"en"}));
  EXPECT_EQ(*c->candidates(""), (std::vector<std::string>{"en"}));
  // The extension "-u-nu-latn" plays no part in choosing a language.
  EXPECT_EQ(*c->candidates("zh-Hant-HK-u-nu-latn"), (std::vector<std::string>{"zh-Hant-HK", "zh-Hant", "en"}));
  // More than 64 locales start the cache again without changing results.
  for (int i = 0; i < 70; i++) c->candidates("en-" + std::to_string(100 + i));
  // Five lists were cached before the loop. "en-159" made it 65, so "en-160" cleared the map and
  // this list is built again.
  EXPECT_EQ(*c->candidates("zh-TW"), (std::vector<std::string>{"zh-TW", "zh", "zh-Hant", "en"}));
}

TEST(Catalog, FirstCandidateWithTheKeyWins) {
  auto c = mustCatalog({
      {"en.json", R"({"a": "en a", "b": "en b", "c": "en c", "n": "{n, plural, one {# one} other {# other}}"})"},
      {"zh.json", R"({"a": "zh a"})"},
      {"zh-Hant.json", R"({"a": "hant a", "b": "hant b"})"},
      {"fr.json", R"({"n": "{n, plural, one {# un} other {# autres}}"})"},
  });
  // Candidate order decides: zh stands before zh-Hant, so its text wins although zh-Hant is the
  // closer match for zh-TW.
  EXPECT_EQ(c->Format("zh-TW", "a"), "zh a");
  EXPECT_EQ(c->Format("zh-TW", "b"), "hant b");
  EXPECT_EQ(c->Format("zh-TW", "c"), "en c");
  auto found = c->Message("zh-TW", "b");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->language, "zh-Hant");
  EXPECT_EQ(found->message->String(), "hant b");
  EXPECT_FALSE(c->Message("zh-TW", "nope"));
  // Plural rules follow the language found, numbers the locale asked for.
  EXPECT_EQ(c->Format("fr-CH", "n", {{"n", 1.5}}), "1,5 un");
  // The message comes from the English file, where 1.5 takes the "other" form; in French it takes
  // "one".
  EXPECT_EQ(c->Format("zh-TW", "n", {{"n", 1.5}}), "1.5 other");
  // There is no German file, so English text appears with German separators in the number.
  EXPECT_EQ(c->Format("de", "n", {{"n", 1234.5}}), "1.234,5 other");
  // An empty locale names no number format, so the language found supplies it.
  EXPECT_EQ(c->Format("", "n", {{"n", 1}}), "1 one");
}

TEST(Catalog, MembersThatAreNoMessages) {
  // Set up before the first Format() call, because files are loaded, and their problems logged,
  // only then.
  base::log::Capture log;
  auto c = mustCatalog({
      {"en.json", R"({"@metadata": "x", "count": 3, "bad": "{n, plural, one {x}}", "ok": "Fine"})"},
      {"de.json", R"({"bad": "Schlecht"})"},
  });
  EXPECT_EQ(c->Format("en", "@metadata"), "@metadata");
  EXPECT_EQ(c->Format("en", "count"), "count");
  EXPECT_EQ(c->Format("en", "bad"), "bad");
  EXPECT_EQ(c->Format("de", "bad"), "Schlecht");
  EXPECT_EQ(c->Format("en", "ok"), "Fine");
  // Just one line: metadata and values that are not strings are passed over silently, and only a
  // message that fails to parse is logged.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "i18n: en.json: \"bad\" skipped: i18n: the plural argument \"n\" has no other case at "
                             "offset 20 of \"{n, plural, one {x}}\""}));
}

TEST(Catalog, UndecodableFileFallsThrough) {
  base::log::Capture log;
  auto c = mustCatalog({{"en.json", R"({"k": "English"})"}, {"fr.json", "{\"k\": "}, {"de.json", "[1]"}});
  EXPECT_EQ(c->Format("fr", "k"), "English");
  EXPECT_EQ(c->Format("fr", "k"), "English");
  EXPECT_EQ(c->Format("de", "k"), "English");
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);  // one line per file, however often it is asked
  // Only the start and the end are compared, leaving the JSON parser's own wording out of the
  // test.
  EXPECT_EQ(lines[0].rfind("i18n: fr.json: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("; its messages are not used"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "i18n: de.json: the file holds no JSON object; its messages are not used");
}

TEST(Catalog, FolderFileSystem) {
  const std::string dir = (std::filesystem::temp_directory_path() / "zemi_i18n_catalog_test").string();
  // Clears what an earlier run may have left when it stopped before its own clean-up, since a
  // stray file would count as a language.
  ASSERT_TRUE(base::fs::RemoveAll(dir).ok());
  ASSERT_TRUE(base::fs::MkdirAll(dir).ok());
  ASSERT_TRUE(base::fs::WriteFile(base::filepath::Join({dir, "en.json"}), R"({"k": "English"})").ok());
  ASSERT_TRUE(base::fs::WriteFile(base::filepath::Join({dir, "pt-PT.json"}), R"({"k": "Português"})").ok());
  auto c = newCatalog(std::make_shared<FolderFileSystem>(dir), "en");
  ASSERT_TRUE(c.ok()) << c.error().Text();
  EXPECT_EQ((*c)->Languages(), (std::vector<std::string>{"en", "pt-PT"}));
  EXPECT_EQ((*c)->Format("pt-AO", "k"), "Português");
  FolderFileSystem folder(dir);
  // Names that climb out of the folder or are absolute are refused, while "./en.json" is cleaned
  // to a plain name and read.
  EXPECT_FALSE(folder.Read("../en.json").ok());
  EXPECT_FALSE(folder.Read("/etc/passwd").ok());
  EXPECT_TRUE(folder.Read("./en.json").ok());

  auto missing = newCatalog(std::make_shared<FolderFileSystem>(base::filepath::Join({dir, "none"})), "en");
  ASSERT_FALSE(missing.ok());
  // The listing's error reaches the caller unwrapped, so its kind can still be tested.
  EXPECT_TRUE(missing.error().Is(base::ErrorKind::NotExist)) << missing.error().Text();
  EXPECT_TRUE(base::fs::RemoveAll(dir).ok());
}

TEST(Catalog, MemoryFileSystemSub) {
  MemoryFileSystem root({{"messages/en.json", "{}"}, {"messages/de.json", "{}"}, {"other/x", ""}});
  // Names() gives direct children only, and "messages" once although two files lie in it.
  EXPECT_EQ(root.Names().value(), (std::vector<std::string>{"messages", "other"}));
  auto sub = root.Sub("messages");
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ((*sub)->Names().value(), (std::vector<std::string>{"de.json", "en.json"}));
  EXPECT_EQ((*sub)->Read("en.json").value(), "{}");
  EXPECT_TRUE((*sub)->Read("x.json").error().Is(base::ErrorKind::NotExist));
}

TEST(Catalog, FormatWhileAddPublishes) {
  auto c = mustCatalog({{"en.json", R"({"k": "English", "n": "{n, number} things"})"}});
  // Taken before any Add instead of written out, so the test does not depend on the grouping
  // character. It stays right after fr.json arrives, as that file has no "n" and the English
  // message is still used.
  const std::string french = c->Format("fr-CA", "n", {{"n", 1000}});
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, rounds{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      const std::string locale = t % 2 ? "en-GB" : "fr-CA";
      while (!stop.load()) {
        // An Add may land between the two calls, so "English" followed by "autre" is fine. Once
        // the first call has given "autre", going back to "English" counts as wrong.
        if (c->Format(locale, "k") != "English" && c->Format(locale, "k") != "autre") wrong++;
        if (c->Format(locale, "n", {{"n", 1000}}) != (t % 2 ? "1,000 things" : french)) wrong++;
        rounds++;
      }
      // Each thread's own cache sees the last Add too.
      if (t % 2 == 0 && c->Format(locale, "k") != "autre") wrong++;
    });
  }
  // Each Add lands while the formatters run: wait for fresh rounds between.
  auto waitRounds = [&](int more) {
    // Counts rounds of all threads together, so eight more do not mean one from each.
    for (int until = rounds.load() + more; rounds.load() < until;) std::this_thread::yield();
  };
  // Lets the caches fill before the first Add, so that there are old texts to displace.
  waitRounds(8);
  for (const char* lang : {"de", "it", "es", "fr", "sv", "fi", "nl", "pl"}) {
    ASSERT_TRUE(c->Add(files({{std::string(lang) + ".json", R"({"k": "autre"})"}})).ok());
    waitRounds(8);
  }
  // Set after the last Add, so a thread that sees it must also see the French text in its final
  // check.
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  // English and the eight languages added.
  EXPECT_EQ(c->Languages().size(), 9u);
  EXPECT_EQ(c->Format("fr-CA", "k"), "autre");
  EXPECT_EQ(c->Format("en-GB", "k"), "English");
}

}  // namespace
}  // namespace zemi::i18n
