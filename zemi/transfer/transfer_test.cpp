#include "zemi/transfer/transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace zemi::transfer {
namespace {

using ::testing::ElementsAre;

Data TwoItems(const Format& f, const std::string& a, const std::string& b) {
  return NewData({NewItem({Bytes(f, a)}), NewItem({Bytes(f, b)})});
}

TEST(TransferRead, JoinsPerFormat) {
  struct Case {
    Format format;
    std::string want;
  } cases[] = {
      {kTextPlain, "a\nb"},
      {kURIList, "a\r\nb"},
      {kFileList, "a\r\nb"},
      {kHTML, "a"},  // any other format: the first item only
      {kPNG, "a"},
  };
  for (const auto& c : cases) {
    base::Result<std::string> got = TwoItems(c.format, "a", "b").Read(c.format);
    ASSERT_TRUE(got.ok()) << c.format;
    EXPECT_EQ(*got, c.want) << c.format;
  }
  base::Result<std::string> missing = TextData("x").Read(kHTML);
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(IsUnavailable(missing.error()));
  EXPECT_EQ(missing.error().Text(), "transfer: representation unavailable");
}

TEST(TransferRead, ReadsAreCopiesAndFormatsComeOnceInOrder) {
  Data d = NewData({NewItem({Bytes("b/x", "1"), Bytes(kTextPlain, "t")}), NewItem({Bytes(kTextPlain, "u"), Bytes("a/y", "2")})});
  EXPECT_THAT(d.Formats(), ElementsAre("b/x", kTextPlain, "a/y"));
  EXPECT_EQ(d.Preferred({"a/y", "b/x"}).value_or(""), "a/y");  // the caller's order, not the data's
  EXPECT_FALSE(d.Preferred({"c/z"}).has_value());
  std::string first = *d.Items()[0].Read("b/x");
  first[0] = 'X';
  EXPECT_EQ(*d.Items()[0].Read("b/x"), "1");
}

TEST(TransferFiles, FileDataRoundTrips) {
  struct Case {
    std::string path, url;
  } cases[] = {
      {"C:\\Users\\a b.txt", "file:///C:/Users/a%20b.txt"},
      {"C:\\100%\\#1.txt", "file:///C:/100%25/%231.txt"},
      {"D:\\Musik\\Grüße.mp3", "file:///D:/Musik/Gr%C3%BC%C3%9Fe.mp3"},
      {"\\\\server\\share\\song?.mp3", "file:////server/share/song%3F.mp3"},
      {"c:/mixed\\slashes.txt", "file:///c:/mixed/slashes.txt"},
  };
  for (const auto& c : cases) {
    base::Result<Data> d = FileData({c.path});
    ASSERT_TRUE(d.ok()) << c.path;
    EXPECT_THAT(d->Items()[0].Formats(), ElementsAre(kFileList, kURIList));
    EXPECT_EQ(*d->Read(kURIList), c.url);
    base::Result<std::vector<std::string>> files = d->Files();
    ASSERT_TRUE(files.ok());
    std::string back = c.path;
    for (char& ch : back) ch = ch == '/' ? '\\' : ch;
    EXPECT_THAT(*files, ElementsAre(back)) << c.url;
  }
}

TEST(TransferFiles, FileDataRefusesARelativePathAmongAbsoluteOnes) {
  for (const std::string& bad : std::vector<std::string>{"rel\\a.txt", "\\rooted.txt", "C:drive-relative", std::string("C:\\a\0b", 6)}) {
    base::Result<Data> d = FileData({"C:\\ok.txt", bad});
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_EQ(d.error().Text().rfind("transfer: file path must be absolute: \"", 0), 0u) << d.error().Text();
  }
}

TEST(TransferFiles, FilesFromAURIList) {
  Data d = NewData({NewItem({Bytes(kURIList,
                                    "# a comment\r\n"
                                    "https://example.com/a.txt\r\n"
                                    "  file:///C:/Music/a%20b.mp3  \r\n"
                                    "file://localhost/D:/x.txt\n"
                                    "file://other-host/share/y.txt\r\n"
                                    "file:///C:/nul%00.txt\r\n"
                                    "file:///relative\r\n"
                                    "\r\n")})});
  base::Result<std::vector<std::string>> files = d.Files();
  ASSERT_TRUE(files.ok());
  EXPECT_THAT(*files, ElementsAre("C:\\Music\\a b.mp3", "D:\\x.txt"));
  EXPECT_THAT(*d.URLs(), ElementsAre("https://example.com/a.txt", "file:///C:/Music/a%20b.mp3", "file://localhost/D:/x.txt",
                                     "file://other-host/share/y.txt", "file:///C:/nul%00.txt", "file:///relative"));

  base::Result<std::vector<std::string>> none = TextData("C:\\a.txt").Files();
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(IsUnavailable(none.error()));
}

TEST(TransferFiles, OnlyLocalFileURLsNamePaths) {
  const struct {
    std::string url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///C:/a%20b.txt?q#f", "C:\\a b.txt"},
      {"FILE://localhost/C:/x", "C:\\x"},
      {"file:////server/share/x", "\\\\server\\share\\x"},
      {"file://user@localhost/C:/x", std::nullopt},  // user information is no local host
      {"file://@/C:/x", std::nullopt},
      {"file://user:pw@/C:/x", std::nullopt},
      {"file://other/C:/x", std::nullopt},
      {"file:C:/x", std::nullopt},  // opaque
      {"file:///C:/a%2", std::nullopt},
      {"file:///C:/a%00", std::nullopt},
      {"file:///C:/a\tb", std::nullopt},
      {"https:///C:/x", std::nullopt},
      {"file:///relative", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PathFromFileURL(c.url), c.path) << c.url;
  EXPECT_EQ(FileURLPath("file://localhost/tmp/a%20b"), "/tmp/a b");
}

TEST(TransferProviders, RunOnceForEightThreadsAtOnce) {
  std::atomic<int> calls{0};
  Representation rep(kTextPlain, Provider([&]() -> base::Result<std::string> {
                       ++calls;
                       std::this_thread::yield();
                       return std::string("made");
                     }));
  Data d = NewData({NewItem({rep})});
  Data copy = d;  // copies share the value
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      base::Result<std::string> got = (i % 2 ? copy : d).Read(kTextPlain);
      if (got.ok() && *got == "made") ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(good.load(), 8);
}

TEST(TransferProviders, FailuresAndThrowsAreKept) {
  int failing = 0, throwing = 0;
  Data d = NewData({NewItem({Representation("a/fail", Provider([&]() -> base::Result<std::string> {
                                              ++failing;
                                              return base::Error("disk gone");
                                            })),
                             Representation("a/throw", Provider([&]() -> base::Result<std::string> {
                                              ++throwing;
                                              throw std::runtime_error("boom");
                                            }))})});
  for (int i = 0; i < 3; ++i) {
    base::Result<std::string> f = d.Read("a/fail");
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().Text(), "disk gone");
    base::Result<std::string> t = d.Read("a/throw");
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().Text(), "transfer: provider panicked: boom");
  }
  EXPECT_EQ(failing, 1);
  EXPECT_EQ(throwing, 1);
  // A read error stops the walk of a list format at once.
  Data list = NewData({NewItem({Bytes(kURIList, "file:///C:/a")}),
                       NewItem({Representation(kURIList, Provider([]() -> base::Result<std::string> {
                                  return base::Error("late failure");
                                }))})});
  EXPECT_EQ(list.Read(kURIList).error().Text(), "late failure");
  EXPECT_EQ(list.Files().error().Text(), "late failure");
}

TEST(TransferProviders, SnapshotRunsProvidersAgainAndStandsApart) {
  int calls = 0;
  Data d = NewData({NewItem({Representation(kTextPlain, Provider([&]() -> base::Result<std::string> {
                               return "v" + std::to_string(++calls);
                             })),
                             Bytes("a/held", "h")})});
  EXPECT_EQ(*d.Read(kTextPlain), "v1");
  Data snap = d.Snapshot();
  EXPECT_EQ(*snap.Read(kTextPlain), "v2");  // the kept result is not carried over
  EXPECT_EQ(*snap.Read(kTextPlain), "v2");
  EXPECT_EQ(*d.Read(kTextPlain), "v1");
  EXPECT_EQ(*snap.Read("a/held"), "h");
  EXPECT_EQ(calls, 2);
}

TEST(TransferMaterialize, HoldsReadBytesAndDropsEmptyItems) {
  int calls = 0;
  Data d = NewData({NewItem({Bytes(kTextPlain, "one")}),
                    NewItem({Representation(kHTML, Provider([&]() -> base::Result<std::string> {
                               ++calls;
                               return std::string("<b>two</b>");
                             })),
                             Bytes(kTextPlain, "two")})});
  base::Result<Data> only = d.Materialize({kHTML});
  ASSERT_TRUE(only.ok());
  ASSERT_EQ(only->Items().size(), 1u);
  EXPECT_THAT(only->Formats(), ElementsAre(kHTML));
  EXPECT_EQ(calls, 1);  // read now, not on the new data's first read
  EXPECT_EQ(*only->Read(kHTML), "<b>two</b>");
  EXPECT_EQ(calls, 1);

  base::Result<Data> none = d.Materialize({"x/none"});
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(IsUnavailable(none.error()));

  Data failing = NewData({NewItem({Representation(kPNG, Provider([]() -> base::Result<std::string> {
                                     return base::Error("no image");
                                   }))})});
  EXPECT_EQ(failing.Materialize({kPNG}).error().Text(), "no image");
}

TEST(TransferOperations, AllowedAndPreferredOfAnOffer) {
  EXPECT_EQ(Allowed(0), kOperationCopy);
  EXPECT_EQ(Allowed(kOperationCopy | kOperationMove), kOperationCopy | kOperationMove);
  EXPECT_EQ(Allowed(0xF6), kOperationMove);
  EXPECT_EQ(Allowed(0xF0), 0);  // other bits only: none left
  Offer offer{{kTextPlain, kFileList}, kOperationCopy, 0};
  EXPECT_EQ(offer.Preferred({kFileList, kTextPlain}).value_or(""), kFileList);
  EXPECT_FALSE(offer.Preferred({kHTML}).has_value());
}

TEST(TransferDeath, ProgrammingErrorsStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Bytes("", "x"), "transfer: invalid format");
  EXPECT_DEATH(Bytes("text/plain\n", "x"), "transfer: invalid format");
  EXPECT_DEATH(NewItem({Bytes(kTextPlain, "a"), Bytes(kTextPlain, "b")}), "transfer: invalid or duplicate representation");
  EXPECT_DEATH(NewItem({Representation()}), "transfer: invalid or duplicate representation");
}

}  // namespace
}  // namespace zemi::transfer
