/*
 * Checks the named folders, the retries, and the reading and replacing of small files against real
 * temporary folders, with the environment variables pointed into them. Waiting goes through
 * countedWaits, whose options record each wait instead of sleeping, so a test can compare the
 * exact waits and change the disk in the middle of one. Leftover siblings are found by listing the
 * folder after each write. On Windows a second copy of this program holds a file open, and two
 * events tell parent and child when to go on.
 */
#include "zemi/appdata.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/osinfo/osinfo.h"
#include "base/process/process.h"
#include "base/quote.h"
#include "testing/support/temp_dir.h"
#include "zemi/app.h"
#include "zemi/app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#ifdef _WIN32
#include "base/utf/utf.h"

#include <windows.h>
#endif

namespace zemi {
namespace {

namespace fp = base::filepath;
namespace fs = base::fs;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_support::TempDir;

#ifdef _WIN32
// The variables that stand behind the home, configuration and cache folders on this system.
// PathTest points them into its temporary folder, and the error tests expect the variable's name
// in the message.
constexpr const char *kHomeVariable = "USERPROFILE", *kConfigVariable = "APPDATA", *kCacheVariable = "LOCALAPPDATA";
#else
constexpr const char *kHomeVariable = "HOME", *kConfigVariable = "XDG_CONFIG_HOME", *kCacheVariable = "XDG_CACHE_HOME";
#endif

// Options whose waits are recorded, not slept, and which can run a step of
// the test at each wait.
struct countedWaits {
  // One entry for each wait, in order. A wait falls between two attempts, so nine entries mean ten
  // attempts.
  std::vector<std::chrono::milliseconds> waits;
  // Runs after its wait has been recorded, so during the first wait `waits.size()` is already 1.
  std::function<void()> onWait;
  // The returned options keep a pointer to this object, which must stay where it is and outlive
  // each call that uses them. Only the waits are replaced; the random names stay the real ones.
  appFileOptions options() {
    appFileOptions o;
    o.sleep = [this](std::chrono::milliseconds wait) {
      waits.push_back(wait);
      if (onWait) onWait();
    };
    return o;
  }
  std::chrono::milliseconds total() const {
    std::chrono::milliseconds sum{0};
    for (const auto wait : waits) sum += wait;
    return sum;
  }
};

// A folder that cannot be read gives an empty list, not a failure of its own. Callers compare with
// ElementsAre, which checks the order too, so they list the names in the order ReadDir gives them.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::DirEntry& entry : fs::ReadDir(folder).value_or({})) names.push_back(entry.name);
  return names;
}

// The placeholder makes a failed read show up as a plain mismatch in the comparison that follows.
std::string contentOf(const std::string& path) { return fs::ReadFile(path).value_or("<unreadable>"); }

// ---- Named folders ---------------------------------------------------------------

class PathTest : public AppFixture {
 protected:
  // The application's name becomes the last part of the userData and cache folders, so it has to
  // be set before any path is asked for.
  void SetUp() override {
    AppFixture::SetUp();
    App().SetName("Tide Test");
  }
  // Members are built in this order: the folder first, then the paths inside it, then the
  // variables that point at those paths. Joining makes nothing on disk, so home, config and cache
  // do not exist when a test starts, and a test can see which of them a call made.
  TempDir dir;
  const std::string home = dir.Join("home"), config = dir.Join("config"), cache = dir.Join("cache");
  ScopedEnv homeVar{kHomeVariable, home}, configVar{kConfigVariable, config}, cacheVar{kCacheVariable, cache};
};

TEST_F(PathTest, EveryNameHasItsFolderAndOnlyThreeAreMade) {
  const std::string exe = base::osinfo::ExecutablePath().value_or("<none>");
  // `made` tells whether asking for the path must also leave the folder on disk.
  const struct {
    std::string name, want;
    bool made;
  } cases[] = {
      {"exe", exe, false},
      {"home", home, false},
      {"temp", base::osinfo::TempDir(), false},
      {"appData", config, false},
      {"userData", fp::Join({config, "Tide Test"}), true},
      {"logs", fp::Join({config, "Tide Test", "logs"}), true},
      {"cache", fp::Join({cache, "Tide Test"}), true},
      {"desktop", fp::Join({home, "Desktop"}), false},
      {"documents", fp::Join({home, "Documents"}), false},
      {"downloads", fp::Join({home, "Downloads"}), false},
      {"music", fp::Join({home, "Music"}), false},
      {"pictures", fp::Join({home, "Pictures"}), false},
      {"videos", fp::Join({home, "Videos"}), false},
      {"resources", fp::Dir(exe), false},
  };
  // The order of the cases matters, because all of them share one disk. "appData" must come before
  // "userData": making config/Tide Test also makes config, and the check that "appData" made
  // nothing would then fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Result<std::string> got = App().Path(c.name);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
    // These three lie outside the temporary folder and exist, or are no folder at all, whatever
    // Path does, so their state on disk proves nothing.
    if (c.name != "exe" && c.name != "temp" && c.name != "resources") {
      EXPECT_EQ(fs::IsDir(*got), c.made);
    }
  }
  // Checked only when each case passed, since after a wrong path the listing would just repeat the
  // failure. Both folders are there as parents of the ones that were made.
  if (!HasFailure()) {
    // The home folder itself was never made.
    EXPECT_THAT(namesIn(dir.Path()), ElementsAre("cache", "config"));
  }
}

TEST_F(PathTest, UnknownNamesAndMissingFoldersAreErrors) {
  // A wrong case, an empty name and a trailing space are all refused: names are neither folded nor
  // trimmed.
  for (const std::string name : {"userdata", "Home", "", "downloads "}) {
    const base::Result<std::string> got = App().Path(name);
    ASSERT_FALSE(got.ok()) << name << " gave " << *got;
    EXPECT_EQ(got.error().Text(), "zemi: unknown path " + base::Quote(name));
  }

  // Without a home folder the folders in it are errors, not relative paths.
  {
    ScopedEnv noHome(kHomeVariable, std::nullopt);
    // The home folder itself is no error when unknown: it comes back as an empty string. The
    // folders inside it must fail instead, because joining "Music" to an empty home would give a
    // path relative to the working folder.
    const base::Result<std::string> homeFolder = App().Path("home");
    ASSERT_TRUE(homeFolder.ok()) << homeFolder.error().Text();
    EXPECT_EQ(*homeFolder, "");
    for (const std::string name : {"desktop", "documents", "downloads", "music", "pictures", "videos"}) {
      const base::Result<std::string> got = App().Path(name);
      ASSERT_FALSE(got.ok()) << name << " gave " << *got;
      EXPECT_THAT(got.error().Text(), ::testing::HasSubstr(kHomeVariable));
    }
  }

  // A configuration folder that is unknown, and one that cannot be made.
  {
    // The home variable goes as well, because by the XDG convention a missing XDG_CONFIG_HOME
    // falls back to a folder inside the home folder. Only without both is the configuration folder
    // unknown.
    ScopedEnv noConfig(kConfigVariable, std::nullopt), noHome(kHomeVariable, std::nullopt);
    for (const std::string name : {"appData", "userData", "logs"}) {
      const base::Result<std::string> got = App().Path(name);
      ASSERT_FALSE(got.ok()) << name << " gave " << *got;
      EXPECT_THAT(got.error().Text(), ::testing::HasSubstr(kConfigVariable));
    }
  }
  // A plain file stands where the configuration folder should be. The path can still be worked
  // out, but the application's folder cannot be made below a file, so the error is that of the
  // mkdir.
  const std::string file = dir.WriteFile("a-file");
  ScopedEnv configIsAFile(kConfigVariable, file);
  const base::Result<std::string> userData = App().Path("userData");
  ASSERT_FALSE(userData.ok()) << *userData;
  EXPECT_THAT(userData.error().Text(), ::testing::StartsWith("mkdir "));
}

TEST_F(PathTest, AnOverrideWinsAndIsMadeLikeTheDefault) {
  // Two levels are missing here, so the parent has to be made as well.
  const std::string elsewhere = dir.Join("elsewhere/data");
  App().setPath("userData", elsewhere);
  App().setPath("music", "");  // empty: the default stays
  const base::Result<std::string> userData = App().Path("userData");
  ASSERT_TRUE(userData.ok()) << userData.error().Text();
  // The override is the whole path: the application's name is not added to it.
  EXPECT_EQ(*userData, elsewhere);
  EXPECT_TRUE(fs::IsDir(elsewhere));
  EXPECT_EQ(App().Path("music").value_or(""), fp::Join({home, "Music"}));
}

TEST(ResourcesDir, ContentsMacOSDevelopmentFoldersAndTheExecutablesFolder) {
  TempDir dir;
  const std::string wd = dir.Join("work");
  // Apart from the link at the end of the test, these executables do not exist on disk, so the
  // answer rests on the names in the path. The development cases mark the limit: for
  // devbuild42/a/b/tide the folders looked at are b, a and devbuild42, which matches; one level
  // deeper they are c, b and a, and the executable's own folder is the answer.
  const struct {
    const char* name;
    std::string exe, prefix, want;
  } cases[] = {
      {"bundle", dir.Join("Tide.app/Contents/MacOS/tide"), "", dir.Join("Tide.app/Contents/Resources")},
      {"MacOS elsewhere", dir.Join("x/MacOS/tide"), "", dir.Join("x/MacOS")},
      {"Contents without MacOS", dir.Join("Contents/bin/tide"), "", dir.Join("Contents/bin")},
      {"development folder", dir.Join("devbuild42/exe/tide"), "devbuild", fp::Join({wd, "resources"})},
      {"development grandparent", dir.Join("devbuild42/a/b/tide"), "devbuild", fp::Join({wd, "resources"})},
      {"development beyond three levels", dir.Join("devbuild42/a/b/c/tide"), "devbuild",
       dir.Join("devbuild42/a/b/c")},
      {"no prefix given", dir.Join("devbuild42/exe/tide"), "", dir.Join("devbuild42/exe")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Result<std::string> got = resourcesDir(c.exe, wd, c.prefix);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }

  // No prefix is given and the path is no bundle, so the working folder would not be needed for
  // the answer. Its error still comes back, with its text unchanged.
  const base::Result<std::string> noWorkingDir =
      resourcesDir(dir.Join("tide"), base::Error("getwd: gone"), "");
  ASSERT_FALSE(noWorkingDir.ok());
  EXPECT_EQ(noWorkingDir.error().Text(), "getwd: gone");

  // A link to the executable is followed to the real one.
  const std::string real = dir.WriteFile("Tide.app/Contents/MacOS/tide");
  const std::string link = dir.Join("tide-link");
  // Windows may refuse links to this user; Wine reports one made and makes none.
  if (!fs::Symlink(real, link).ok() || !fs::Lstat(link).ok()) GTEST_SKIP() << "links cannot be made here";
  EXPECT_EQ(resourcesDir(link, wd, "").value_or(""), dir.Join("Tide.app/Contents/Resources"));
}

// ---- Retries ---------------------------------------------------------------------

TEST(RetryInUse, RetriesOnlyAFileInUseAndAtMostTenTimes) {
  // The codes are Windows system errors, and 100 failures stand for an operation that never
  // succeeds within ten attempts. Elsewhere no error counts as a file in use, so the last column
  // is 1 throughout.
  const struct {
    const char* name;
    long code;     // the system error of each failure
    int failures;  // how many attempts fail before one succeeds
    int windowsAttempts, otherAttempts;
  } cases[] = {
      {"success", 0, 0, 1, 1},
      {"sharing violation twice", 32, 2, 3, 1},
      {"access denied throughout", 5, 100, 10, 1},
      {"missing file", 2, 100, 1, 1},
      {"another error", 87, 100, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    countedWaits counted;
    int attempts = 0;
    const base::Status got = retryInUse(
        [&]() -> base::Status {
          // Text and kind are the same for each failure, so only the code can decide whether
          // another attempt is made.
          if (++attempts <= c.failures) return base::Error("held", base::ErrorKind::None, c.code);
          return base::Ok();
        },
        counted.options());
#ifdef _WIN32
    const int want = c.windowsAttempts;
#else
    const int want = c.otherAttempts;
#endif
    EXPECT_EQ(attempts, want);
    // The result must be that of the last attempt. With two failures, Windows gets to attempt 3
    // and succeeds, as 3 > 2; other systems stop at attempt 1 and return its error.
    EXPECT_EQ(got.ok(), attempts > c.failures);
    std::vector<std::chrono::milliseconds> waits;
    // No wait follows the last attempt: three attempts wait 100 and 200 ms, a single one not at
    // all.
    for (int i = 1; i < want; ++i) waits.push_back(std::chrono::milliseconds(100 * i));
    EXPECT_EQ(counted.waits, waits);
  }
}

// ---- Reading ---------------------------------------------------------------------

TEST(ReadAppFile, WaitsOnlyWhileAReplacementIsUnderWay) {
  TempDir dir;
  const std::string target = dir.Join("locale");
  // Has the form of a sibling name for "locale", so its presence tells a reader that a replacement
  // is under way.
  const std::string inFlight = dir.Join(".locale.ABCDEFGH.tmp");

  // Present: read at once.
  {
    dir.WriteFile("locale", "fr-FR");
    countedWaits counted;
    EXPECT_EQ(readAppFile(target, counted.options()).value_or(""), "fr-FR");
    EXPECT_THAT(counted.waits, IsEmpty());
    ASSERT_TRUE(fs::Remove(target).ok());
  }

  // Missing without a sibling: "does not exist" after the second read, no
  // wait. A hidden file of another name shows nothing.
  {
    // The first belongs to a file called "locale-old", the second lacks the ".tmp" ending. Both
    // come close to a sibling of "locale", and taking either for one would add waits.
    dir.WriteFile(".locale-old.ABCDEFGH.tmp", "x");
    dir.WriteFile(".locale.ABCDEFGH.old", "x");
    countedWaits counted;
    const base::Result<std::string> got = readAppFile(target, counted.options());
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().Is(base::ErrorKind::NotExist)) << got.error().Text();
    EXPECT_THAT(got.error().Text(), ::testing::StartsWith("open " + target + ": "));
    EXPECT_THAT(counted.waits, IsEmpty());
  }

  // A replacement that lands during the first wait.
  {
    dir.WriteFile(".locale.ABCDEFGH.tmp", "de-DE");
    countedWaits counted;
    // Plays the writer: the rename happens inside the reader's wait, after a read that found the
    // target missing. The size check keeps it to the first wait, since a second rename would find
    // its source gone.
    counted.onWait = [&] {
      if (counted.waits.size() == 1) {
        ASSERT_TRUE(fs::Rename(inFlight, target).ok());
      }
    };
    EXPECT_EQ(readAppFile(target, counted.options()).value_or(""), "de-DE");
    // A single wait shows that the read right after the rename found the file.
    EXPECT_EQ(counted.waits, (std::vector<std::chrono::milliseconds>{10ms}));
    ASSERT_TRUE(fs::Remove(target).ok());
  }

  // One that never lands: five reads, 100 ms of waiting in all.
  {
    dir.WriteFile(".locale.ABCDEFGH.tmp", "de-DE");
    countedWaits counted;
    const base::Result<std::string> got = readAppFile(target, counted.options());
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().Is(base::ErrorKind::NotExist)) << got.error().Text();
    // Four waits lie between five reads, and none follows the fifth. The sibling is still there at
    // the end, so it is the count that stops the reading.
    EXPECT_EQ(counted.waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 30ms, 40ms}));
  }
}

// ---- Writing ---------------------------------------------------------------------

TEST(WriteAppFile, ReplacesTheFileThroughAHiddenSibling) {
  TempDir dir;
  const std::string target = dir.WriteFile("data/state.json", "old");
  std::string siblingName;
  // Runs while the sibling is open and the rename is still to come, the one moment when the old
  // content and the new file's name can both be seen.
  const base::Status written = writeAppFile(target, [&](fs::File& file) {
    siblingName = fp::Base(file.Path());
    EXPECT_EQ(contentOf(target), "old");  // untouched until the rename
    return file.Write("new");
  });
  ASSERT_TRUE(written.ok()) << written.error().Text();
  // "." + the name + "." + eight base32 characters + ".tmp"
  const std::string_view prefix = ".state.json.", suffix = ".tmp";
  // For this target the length is 12 + 8 + 4 = 24. It is an ASSERT because the substr below throws
  // when the name is shorter than the prefix.
  ASSERT_EQ(siblingName.size(), prefix.size() + 8 + suffix.size()) << siblingName;
  EXPECT_TRUE(siblingName.starts_with(prefix) && siblingName.ends_with(suffix)) << siblingName;
  EXPECT_EQ(siblingName.substr(prefix.size(), 8).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"),
            std::string::npos)
      << siblingName;
  EXPECT_EQ(contentOf(target), "new");
  EXPECT_THAT(namesIn(dir.Join("data")), ElementsAre("state.json"));
}

TEST(WriteAppFile, AFailureLeavesTheOldFileAndNoSibling) {
  TempDir dir;
  const std::string target = dir.WriteFile("state.json", "old");

  // Fails after part of the content is written, so a sibling with half a file exists at that
  // moment. The callback's own error must come back as it is.
  const base::Status failed = writeAppFile(target, [](fs::File& file) -> base::Status {
    (void)file.Write("half");
    return base::Error("encoder gave up");
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().Text(), "encoder gave up");
  EXPECT_EQ(contentOf(target), "old");
  EXPECT_THAT(namesIn(dir.Path()), ElementsAre("state.json"));

  // A rename that fails (the target is a folder with something in it) also
  // takes its sibling away.
  const std::string folder = dir.MakeDir("busy");
  dir.WriteFile("busy/inside", "x");
  // On Windows a refused rename can count as a file in use and be tried ten times; with counted
  // waits the test does not sleep through the 4.5 seconds.
  countedWaits counted;
  const base::Status blocked =
      writeAppFile(folder, [](fs::File& file) { return file.Write("new"); }, counted.options());
  ASSERT_FALSE(blocked.ok());
  EXPECT_THAT(blocked.error().Text(), ::testing::StartsWith("rename "));
  // The sibling of "busy" is made beside that folder, not inside it, so this is the listing in
  // which a leftover would appear.
  EXPECT_THAT(namesIn(dir.Path()), ElementsAre("busy", "state.json"));
  EXPECT_EQ(contentOf(dir.Join("busy/inside")), "x");
}

TEST(CreateSibling, TriesTenNamesThenGivesUp) {
  TempDir dir;
  const std::string target = dir.Join("state.json");
  dir.WriteFile(".state.json.AAAAAAAA.tmp", "someone else's");
  // The first two draws hit the file that exists already and the third is free, so exactly three
  // names must be drawn.
  std::vector<std::string> names = {"AAAAAAAA", "AAAAAAAA", "BBBBBBBB"};
  size_t drawn = 0;
  appFileOptions options;
  // Once the list is used up, its last name is drawn again and again. The list and the counter are
  // captured by reference, so changing them below changes what the same options deliver.
  options.randomName = [&]() -> base::Result<std::string> { return names[std::min(drawn++, names.size() - 1)]; };

  base::Result<sibling> second = createSibling(target, options);
  ASSERT_TRUE(second.ok()) << second.error().Text();
  EXPECT_EQ(second->path, dir.Join(".state.json.BBBBBBBB.tmp"));
  EXPECT_EQ(drawn, 3u);
  // A sibling is handed over open; closing it is up to whoever asked for it.
  ASSERT_TRUE(second->file.Close().ok());

  // With this one name left each draw collides, which uses up all ten tries.
  names = {"AAAAAAAA"};
  drawn = 0;
  const base::Result<sibling> none = createSibling(target, options);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "zemi: cannot create a temporary file next to " + target);
  EXPECT_EQ(drawn, 10u);
  // The colliding file keeps its content: a sibling must be created new, never opened over
  // something that is there.
  EXPECT_EQ(contentOf(dir.Join(".state.json.AAAAAAAA.tmp")), "someone else's");

  // Any other failure is final at once.
  drawn = 0;
  const base::Result<sibling> noFolder = createSibling(dir.Join("missing/state.json"), options);
  ASSERT_FALSE(noFolder.ok());
  EXPECT_TRUE(noFolder.error().Is(base::ErrorKind::NotExist)) << noFolder.error().Text();
  // Only a name that is taken leads to another draw; a missing folder ends it after the first.
  EXPECT_EQ(drawn, 1u);
}

TEST(RenameOver, ReplacesInOneFolderAndAcrossFoldersAndNamesBothPathsInItsErrors) {
  TempDir dir;
  const std::string target = dir.WriteFile("a/target", "old");
  // Both paths lie in one folder, so on POSIX systems this takes the way through the folder's
  // handle. The move from "b" below has two folders and goes by the full paths.
  const std::string same = dir.WriteFile("a/new", "same folder");
  ASSERT_TRUE(renameOver(same, target).ok());
  EXPECT_EQ(contentOf(target), "same folder");
  const std::string other = dir.WriteFile("b/new", "other folder");
  ASSERT_TRUE(renameOver(other, target).ok());
  EXPECT_EQ(contentOf(target), "other folder");
  EXPECT_THAT(namesIn(dir.Join("a")), ElementsAre("target"));

  const std::string missing = dir.Join("a/missing");
  const base::Status failed = renameOver(missing, target);
  ASSERT_FALSE(failed.ok());
  // Both ways of renaming must give this form, with the two paths and the cause after them, so
  // that callers see the same text on each system.
  EXPECT_THAT(failed.error().Text(), ::testing::StartsWith("rename " + missing + " " + target + ": "));
  EXPECT_TRUE(failed.error().Is(base::ErrorKind::NotExist)) << failed.error().Text();
#ifndef _WIN32
  // The folder's handle cannot be had: its own error, as it is.
  const base::Status noFolder = renameOver(dir.Join("gone/x"), dir.Join("gone/y"));
  ASSERT_FALSE(noFolder.ok());
  // On POSIX systems the folder is opened by its last name through a handle on its parent, yet the
  // message shows the full path, because openRooted passes that along for the error text.
  EXPECT_EQ(noFolder.error().Text(), "open " + dir.Join("gone") + ": No such file or directory");
#endif
}

// ---- A file held by another process (Windows) -------------------------------------

#ifdef _WIN32
std::string childMode() { return base::osinfo::Getenv("ZEMI_TEST_CHILD").value_or(""); }

// The events a parent and its child share carry the parent's process id, so
// two copies of this program running at once never answer each other.
std::wstring heldFileEvent(std::string_view what, const std::string& parent) {
  // Names that begin with "Local\" are seen only within the same Windows session. For parent 4242,
  // "held" becomes Local\zemi-test-held-4242.
  return base::utf::Widen(fmt::format("Local\\zemi-test-{}-{}", what, parent));
}

// Holds the file open without sharing it until the parent lets go.
TEST(HeldFileChild, HoldsTheFile) {
  // In an ordinary run this test only skips; it does its work when the parent test below starts
  // the program again with the mode set.
  if (childMode() != "hold-file") GTEST_SKIP() << "runs as a child of HeldFile.ReadsAndRenamesAreTriedTenTimes";
  const std::string path = base::osinfo::Getenv("ZEMI_TEST_HELD").value_or("");
  // A share mode of 0 makes other attempts to open the file fail with a sharing violation until
  // this handle is closed.
  HANDLE file = CreateFileW(base::utf::Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  const std::string parent = base::osinfo::Getenv("ZEMI_TEST_PARENT").value_or("");
  // OpenEventW finds events but never creates them, so the parent must have made both before it
  // starts this process. Each is opened with just the right it needs: one to signal, the other to
  // wait on.
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, heldFileEvent("held", parent).c_str());
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, heldFileEvent("release", parent).c_str());
  ASSERT_TRUE(held && release);
  // Signalled only once the file is held, so the parent cannot begin its reads too early.
  SetEvent(held);
  EXPECT_EQ(WaitForSingleObject(release, 120000), WAIT_OBJECT_0);
  CloseHandle(file);
}

TEST(HeldFile, ReadsAndRenamesAreTriedTenTimes) {
  TempDir dir;
  const std::string target = dir.WriteFile("state.json", "old");
  const std::string parent = std::to_string(GetCurrentProcessId());
  // Manual-reset events that start unsignalled. A signal stays set, so it is not lost when it
  // comes before the wait, and setting it twice does no harm: the child and the thread below may
  // both set "held".
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, heldFileEvent("held", parent).c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, heldFileEvent("release", parent).c_str());
  ASSERT_TRUE(held && release);
  // Set before the thread starts, so that the child finds its mode, the file to hold and the
  // parent's process id in its environment.
  ScopedEnv mode("ZEMI_TEST_CHILD", "hold-file"), path("ZEMI_TEST_HELD", target), from("ZEMI_TEST_PARENT", parent);
  base::Result<base::process::Exit> exit = base::Error("not run");
  // The run lasts until the child exits, and the child waits for this test to release it, so it
  // needs a thread of its own.
  std::thread child([&] {
    exit = base::process::Run(base::osinfo::ExecutablePath().value_or(""), {"--gtest_filter=HeldFileChild.*"},
                              {.timeout = std::chrono::seconds(120), .capture_output = true});
    SetEvent(held);  // a child that failed early holds nothing
  });
  ASSERT_EQ(WaitForSingleObject(held, 120000), WAIT_OBJECT_0);

  // Reading and writing get separate counters, so each must show its own nine waits.
  countedWaits reading;
  const base::Result<std::string> read = readAppFile(target, reading.options());
  countedWaits writing;
  // Writing the sibling works, since only the target is held; it is the rename that is refused.
  const base::Status written = writeAppFile(target, [](fs::File& file) { return file.Write("new"); },
                                            writing.options());
  // The release has to come before the join, or both processes would wait for each other until a
  // timeout. `exit` is written by the thread and may be read only after the join.
  SetEvent(release);
  child.join();
  ASSERT_TRUE(exit.ok()) << exit.error().Text();
  ASSERT_EQ(exit->code, 0) << exit->out << exit->err;
  CloseHandle(held);
  CloseHandle(release);

  ASSERT_FALSE(read.ok()) << *read;
  EXPECT_TRUE(inUse(read.error())) << read.error().Text();
  EXPECT_EQ(reading.waits.size(), 9u);
  // 100 × (1 + 2 + ... + 9) = 4500 ms.
  EXPECT_EQ(reading.total(), 4500ms);
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(inUse(written.error())) << written.error().Text();
  EXPECT_EQ(writing.waits.size(), 9u);
  EXPECT_EQ(writing.total(), 4500ms);
  EXPECT_EQ(contentOf(target), "old");
  EXPECT_THAT(namesIn(dir.Path()), ElementsAre("state.json"));
}
#endif

}  // namespace
}  // namespace zemi
