#include "base/fs/fs.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace base::fs {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Makes `link` point at `target`, or skips the test where the system
// cannot make links for this user (Windows without the right to, or Wine,
// which reports success and makes none).
#define SYMLINK_OR_SKIP(target, link)                                                               \
  do {                                                                                              \
    const Status made_ = Symlink(target, link);                                                     \
    const bool there_ = made_.ok() && Lstat(link).ok();                                             \
    if (!there_) {                                                                                  \
      const std::string why_ = made_.ok() ? "reported as made, but missing" : made_.error().Text(); \
      if (kWindows) {                                                                               \
        GTEST_SKIP() << "cannot create symbolic links here: " << why_;                              \
      }                                                                                             \
      FAIL() << why_;                                                                               \
    }                                                                                               \
  } while (0)

// Every test works in a fresh folder below the system's temporary folder,
// named by its real path (links resolved), and removed afterwards.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u8string tmp = std::filesystem::temp_directory_path().u8string();
    std::mt19937_64 gen(std::random_device{}());
    const std::string dir =
        fp::Join({std::string(tmp.begin(), tmp.end()), "tidebox-fs-" + std::to_string(gen())});
    ASSERT_TRUE(MkdirAll(dir).ok());
    Result<std::string> real = EvalSymlinks(dir);
    ASSERT_TRUE(real.ok()) << real.error().Text();
    root_ = *real;
  }
  void TearDown() override {
    if (root_.empty()) return;
    const Status removed = RemoveAll(root_);
    EXPECT_TRUE(removed.ok()) << removed.error().Text();
    EXPECT_FALSE(Exists(root_));
  }

  // The path of `rel` ('/' separates elements) in the test's folder.
  std::string P(std::string_view rel) const { return fp::Join({root_, fp::FromSlash(rel)}); }

  // Writes a file, making its folders first.
  void Write(std::string_view rel, std::string_view data) {
    ASSERT_TRUE(MkdirAll(fp::Dir(P(rel))).ok());
    const Status written = WriteFile(P(rel), data);
    ASSERT_TRUE(written.ok()) << written.error().Text();
  }

  std::vector<std::string> Names(std::string_view rel) const {
    std::vector<std::string> names;
    const Result<std::vector<DirEntry>> entries = ReadDir(P(rel));
    EXPECT_TRUE(entries.ok()) << entries.error().Text();
    if (entries.ok()) {
      for (const DirEntry& e : *entries) names.push_back(e.name);
    }
    return names;
  }

  std::string root_;
};

// The value of a result that should have one; a failure of the test (and
// an empty value) when it has none.
template <typename T>
T Must(Result<T> result) {
  if (!result.ok()) {
    ADD_FAILURE() << result.error().Text();
    return T{};
  }
  return std::move(result).value();
}

std::string ReadAll(File& file) {
  std::string out;
  char buf[3];  // small on purpose: many reads
  for (;;) {
    const Result<size_t> n = file.Read(buf, sizeof buf);
    if (!n.ok() || *n == 0) return out;
    out.append(buf, *n);
  }
}

TEST_F(FsTest, FileReadsWritesSeeksAndReadsAtOffsets) {
  {
    Result<File> f = File::Create(P("f"));
    ASSERT_TRUE(f.ok()) << f.error().Text();
    EXPECT_TRUE(f->IsOpen());
    EXPECT_EQ(f->Path(), P("f"));
    ASSERT_TRUE(f->Write("0123").ok());
    ASSERT_TRUE(f->Write("456789").ok());
    ASSERT_TRUE(f->Sync().ok());
    Result<FileInfo> info = f->Stat();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->size, 10);
    EXPECT_EQ(info->name, "f");
    EXPECT_TRUE(info->is_regular);
    ASSERT_TRUE(f->Close().ok());
    EXPECT_FALSE(f->IsOpen());
    EXPECT_TRUE(f->Close().ok());  // closing twice is fine
  }

  Result<File> f = File::Open(P("f"));
  ASSERT_TRUE(f.ok()) << f.error().Text();
  char buf[16];
  ASSERT_EQ(*f->Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
  // ReadAt leaves the position where Read left it.
  ASSERT_EQ(Must(f->ReadAt(buf, 4, 5)), 4u);
  EXPECT_EQ(std::string(buf, 4), "5678");
  ASSERT_EQ(*f->Read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "345");
  // At the end ReadAt gives what there is, then nothing.
  ASSERT_EQ(Must(f->ReadAt(buf, sizeof buf, 8)), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(Must(f->ReadAt(buf, sizeof buf, 10)), 0u);
  EXPECT_EQ(Must(f->ReadAt(buf, sizeof buf, 1000)), 0u);
  EXPECT_FALSE(f->ReadAt(buf, 1, -1).ok());
  ASSERT_TRUE(f->Seek(1).ok());
  EXPECT_EQ(ReadAll(*f), "123456789");
  EXPECT_EQ(Must(f->Read(buf, sizeof buf)), 0u);
  EXPECT_FALSE(f->Write("x").ok());  // opened for reading only

  ASSERT_TRUE(f->Close().ok());
  const Result<size_t> closed = f->Read(buf, 1);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().Kind(), ErrorKind::Closed);
  EXPECT_EQ(closed.error().Text(), "read " + P("f") + ": file already closed");
  EXPECT_FALSE(f->Write("x").ok());
  EXPECT_FALSE(f->Seek(0).ok());
  EXPECT_FALSE(f->Stat().ok());
  EXPECT_FALSE(f->Sync().ok());
}

TEST_F(FsTest, FileMovesOwnership) {
  Write("a", "from a");
  Write("b", "from b");
  Result<File> opened = File::Open(P("a"));
  ASSERT_TRUE(opened.ok());
  File a = std::move(*opened);
  File moved(std::move(a));
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): a moved-from File is closed
  EXPECT_TRUE(a.Close().ok());
  ASSERT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.Path(), P("a"));

  Result<File> other = File::Open(P("b"));
  ASSERT_TRUE(other.ok());
  File b = std::move(*other);
  b = std::move(moved);          // closes b's own file, takes a's
  EXPECT_FALSE(moved.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.Path(), P("a"));
  EXPECT_EQ(ReadAll(b), "from a");

  File empty;
  EXPECT_FALSE(empty.IsOpen());
  EXPECT_TRUE(empty.Close().ok());
}

TEST_F(FsTest, ReadFileUpToRefusesOneByteOverTheLimit) {
  const struct {
    size_t size, limit;
    bool read;
  } cases[] = {{0, 0, true}, {1, 0, false}, {100, 100, true}, {101, 100, false}, {200000, 199999, false},
               {200000, 1 << 20, true}};
  for (const auto& c : cases) {
    const std::string data(c.size, 'l');
    Write("lyric.lrc", data);
    Result<std::string> got = ReadFileUpTo(P("lyric.lrc"), c.limit);
    EXPECT_EQ(got.ok(), c.read) << c.size << " bytes, limit " << c.limit;
    if (got.ok()) {
      EXPECT_TRUE(*got == data);
    } else {
      EXPECT_EQ(got.error().Kind(), ErrorKind::Invalid);
    }
  }
}

TEST_F(FsTest, WriteFileAndReadFileRoundTripAndTruncate) {
  std::string big(1 << 20 | 3, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const std::string cases[] = {"", "x", std::string("nul\0and\xff\xfe", 10), big, "short again"};
  for (const std::string& data : cases) {
    Write("data.bin", data);
    Result<std::string> read = ReadFile(P("data.bin"));
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_EQ(read->size(), data.size());
    EXPECT_TRUE(*read == data);
    EXPECT_EQ(Must(Stat(P("data.bin"))).size, static_cast<int64_t>(data.size()));
  }
  // Create truncates an existing file.
  Result<File> f = File::Create(P("data.bin"));
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(Must(ReadFile(P("data.bin"))), "");
}

// Each way of opening, over a file that is there and a name that is free:
// whether it keeps, empties or refuses the old file, whether it writes, and
// the permissions of a new file (before the process's mask on POSIX).
TEST_F(FsTest, EachOpeningTreatsOldFilesAndNewOnesItsOwnWay) {
  using Opener = Result<File> (*)(std::string_view);
  struct Case {
    const char* what;
    Opener open;
    std::optional<std::string> old_after;  // none: the open fails with Exist
    bool writes;
    int new_mode;  // 0: makes no file
  };
  const Case cases[] = {
      {"Open", &File::Open, "old", false, 0},
      {"CreateExclusive", &File::CreateExclusive, std::nullopt, true, 0644},
      {"Create", &File::Create, "", true, 0666},
      {"CreatePrivate", &File::CreatePrivate, "", true, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("old", "old");
    {
      Result<File> f = c.open(P("old"));
      ASSERT_EQ(f.ok(), c.old_after.has_value());
      if (f.ok()) {
        EXPECT_EQ(f->Write("x").ok(), c.writes);
      } else {
        EXPECT_EQ(f.error().Kind(), ErrorKind::Exist) << f.error().Text();
      }
    }
    const std::string expected = c.old_after ? *c.old_after + (c.writes ? "x" : "") : "old";
    EXPECT_EQ(Must(ReadFile(P("old"))), expected);

    const std::string fresh = P(std::string("new-") + c.what);
    Result<File> made = c.open(fresh);
    EXPECT_EQ(made.ok(), c.new_mode != 0);
    if (!made.ok()) continue;
    ASSERT_TRUE(made->Close().ok());
    EXPECT_EQ(Must(ReadFile(fresh)), "");
#ifndef _WIN32
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto perms = std::filesystem::status(fresh).permissions();
    EXPECT_EQ(static_cast<int>(perms) & 0777, c.new_mode & ~static_cast<int>(mask));
#endif
  }
}

TEST_F(FsTest, ErrorsNameOperationAndPathAndCarryKinds) {
  Write("file", "old content");
  ASSERT_TRUE(MkdirAll(P("full/sub")).ok());
  const std::string missing = P("missing");
  const std::string below_file = P("file/child");

  struct Case {
    const char* what;
    Status status;
    std::string text_prefix;
    ErrorKind kind;
  };
  const auto status_of = [](const auto& result) -> Status {
    if (result.ok()) return Ok();
    return result.error();
  };
  const Case cases[] = {
      {"open missing", status_of(File::Open(missing)), "open " + missing + ": ", ErrorKind::NotExist},
      {"stat missing", status_of(Stat(P("missing/x"))), "stat " + P("missing/x") + ": ", ErrorKind::NotExist},
      {"lstat missing", status_of(Lstat(missing)), "lstat " + missing + ": ", ErrorKind::NotExist},
      {"open below a file", status_of(File::Open(below_file)), "open " + below_file + ": ",
       ErrorKind::NotExist},
      {"read missing", status_of(ReadFile(missing)), "open " + missing + ": ", ErrorKind::NotExist},
      {"list missing", status_of(ReadDir(missing)), "open " + missing + ": ", ErrorKind::NotExist},
      {"remove missing", Remove(missing), "remove " + missing + ": ", ErrorKind::NotExist},
      {"rename missing", Rename(missing, P("to")), "rename " + missing + " " + P("to") + ": ",
       ErrorKind::NotExist},
      {"create existing", status_of(File::CreateExclusive(P("file"))), "open " + P("file") + ": ",
       ErrorKind::Exist},
      {"mkdir over a file", MkdirAll(P("file")), "mkdir " + P("file") + ": ", ErrorKind::None},
      {"mkdir below a file", MkdirAll(below_file), "mkdir ", ErrorKind::None},
      {"remove a full folder", Remove(P("full")), "remove " + P("full") + ": ", ErrorKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.status.ok());
    const Error& e = c.status.error();
    EXPECT_EQ(e.Text().substr(0, c.text_prefix.size()), c.text_prefix) << e.Text();
    EXPECT_GT(e.Text().size(), c.text_prefix.size()) << "no system text";
    EXPECT_NE(e.Code(), 0);
    ASSERT_NE(e.Cause(), nullptr);
    EXPECT_TRUE(e.Text().ends_with(e.Cause()->Text()));
    if (c.kind != ErrorKind::None) {
      EXPECT_EQ(e.Kind(), c.kind) << e.Text();
    }
  }
  // Failures changed nothing.
  EXPECT_EQ(Must(ReadFile(P("file"))), "old content");
  EXPECT_TRUE(IsDir(P("full/sub")));
}

TEST_F(FsTest, AccessDeniedIsPermission) {
  Status status;
#ifdef _WIN32
  // Windows refuses to open a folder as a file for writing.
  ASSERT_TRUE(MkdirAll(P("dir")).ok());
  Result<File> f = File::Create(P("dir"));
  if (!f.ok()) status = f.error();
#else
  Write("locked/secret", "x");
  std::filesystem::permissions(P("locked"), std::filesystem::perms::none);
  Result<File> f = File::Open(P("locked/secret"));
  std::filesystem::permissions(P("locked"), std::filesystem::perms::owner_all);
  if (f.ok()) GTEST_SKIP() << "this user reads through any permission (root)";
  status = f.error();
#endif
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Kind(), ErrorKind::Permission) << status.error().Text();
}

TEST_F(FsTest, ModTimesHaveSubsecondPrecisionSince1970) {
  Write("t", "1");
  const int64_t first = Must(Stat(P("t"))).mod_time_ns;
  // Written again until the clock the file system stamps with has moved on.
  int64_t second = first;
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       second == first && std::chrono::steady_clock::now() < until;) {
    Write("t", "2");
    second = Must(Stat(P("t"))).mod_time_ns;
  }
  EXPECT_GT(second, first);
  constexpr int64_t kSecond = 1'000'000'000;
  EXPECT_TRUE(first % kSecond != 0 || second % kSecond != 0) << "whole seconds only: " << first << ", " << second;
  EXPECT_LT(second - first, int64_t{10'000'000'000});
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_LT(std::abs(now - second), int64_t{60'000'000'000}) << "mod time not counted from 1970";
  Result<File> f = File::Open(P("t"));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(Must(f->Stat()).mod_time_ns, second);
}

// ReadDirInfo lists what ReadDir lists, each entry with what Lstat says of
// it, or Stat for a link (nothing for a link that leads nowhere).
void ExpectListingInfoMatchesStat(const std::string& dir) {
  const std::vector<DirEntry> plain = Must(ReadDir(dir));
  const std::vector<DirEntryInfo> listed = Must(ReadDirInfo(dir));
  ASSERT_EQ(listed.size(), plain.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    const DirEntryInfo& e = listed[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, plain[i].name);
    EXPECT_EQ(e.is_dir, plain[i].is_dir);
    EXPECT_EQ(e.is_symlink, plain[i].is_symlink);
    const std::string path = base::filepath::Join({dir, e.name});
    const Result<FileInfo> info = e.is_symlink ? Stat(path) : Lstat(path);
    ASSERT_EQ(e.info_ok, info.ok());
    if (!info.ok()) continue;
    EXPECT_EQ(e.is_regular, info->is_regular);
    if (info->is_regular) {
      EXPECT_EQ(e.size, info->size);
    }
    EXPECT_EQ(e.mod_time_ns, info->mod_time_ns);
  }
}

TEST_F(FsTest, ReadDirListsInByteOrderWithKinds) {
  for (const char* name : {"zeta", "Alpha", "beta.txt", "_under", "10", "9", "\xC3\xA9t\xC3\xA9.mp3"})
    Write(name, "x");
  ASSERT_TRUE(MkdirAll(P("sub/inner")).ok());
  const Result<std::vector<DirEntry>> entries = ReadDir(root_);
  ASSERT_TRUE(entries.ok()) << entries.error().Text();
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.is_dir, e.name == "sub") << e.name;
    EXPECT_FALSE(e.is_symlink);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"10", "9", "Alpha", "_under", "beta.txt", "sub", "zeta",
                                             "\xC3\xA9t\xC3\xA9.mp3"}));
  EXPECT_TRUE(Names("sub/inner").empty());
  Write("sized.bin", std::string(70000, 'z'));
  ExpectListingInfoMatchesStat(root_);
  EXPECT_EQ(Must(ReadDirInfo(P("sub/inner"))).size(), 0u);
  EXPECT_FALSE(ReadDirInfo(P("missing")).ok());
  // The non-ASCII name survives the round trip through the system.
  EXPECT_EQ(Must(ReadFile(P("\xC3\xA9t\xC3\xA9.mp3"))), "x");
}

TEST_F(FsTest, MkdirAllRemoveAndRemoveAll) {
  ASSERT_TRUE(MkdirAll(P("a/b/c")).ok());
  EXPECT_TRUE(IsDir(P("a/b/c")));
  EXPECT_TRUE(MkdirAll(P("a/b/c")).ok());  // existing is fine
  EXPECT_TRUE(MkdirAll(P("a/b/c/")).ok());
  Write("a/b/c/f", "x");
  Write("a/g", "x");
  EXPECT_FALSE(IsDir(P("a/g")));
  EXPECT_TRUE(Exists(P("a/g")));

  EXPECT_TRUE(Remove(P("a/g")).ok());
  EXPECT_FALSE(Exists(P("a/g")));
  ASSERT_TRUE(MkdirAll(P("empty")).ok());
  EXPECT_TRUE(Remove(P("empty")).ok());
  EXPECT_FALSE(Exists(P("empty")));

  EXPECT_TRUE(RemoveAll(P("a")).ok());
  EXPECT_FALSE(Exists(P("a")));
  EXPECT_TRUE(RemoveAll(P("a")).ok());  // missing is fine
  EXPECT_TRUE(RemoveAll(P("missing/deeper")).ok());
}

TEST_F(FsTest, RenameReplacesTarget) {
  Write("from", "new");
  Write("to", "old");
  ASSERT_TRUE(Rename(P("from"), P("to")).ok());
  EXPECT_FALSE(Exists(P("from")));
  EXPECT_EQ(Must(ReadFile(P("to"))), "new");
}

TEST_F(FsTest, OnLocalDiskTellsThisComputersDisksFromTheRest) {
  Write("f", "x");
  EXPECT_TRUE(OnLocalDisk(P("")));
  EXPECT_TRUE(OnLocalDisk(P("f")));
  EXPECT_FALSE(OnLocalDisk(P("missing/folder")));
  EXPECT_FALSE(OnLocalDisk(""));
#ifdef _WIN32
  for (const char* remote : {R"(\\nas\music)", R"(\\.\pipe\x)", "C:", "relative"}) {
    EXPECT_FALSE(OnLocalDisk(remote)) << remote;
  }
#endif
}

TEST_F(FsTest, LstatTellsAFolderFromAnotherPutAtItsPath) {
  ASSERT_TRUE(MkdirAll(P("d")).ok());
  const FileInfo first = Must(Lstat(P("d")));
  EXPECT_TRUE(SameFile(first, Must(Lstat(P("d")))));
  ASSERT_TRUE(Rename(P("d"), P("old")).ok());
  ASSERT_TRUE(MkdirAll(P("d")).ok());
  EXPECT_FALSE(SameFile(first, Must(Lstat(P("d")))));
  EXPECT_TRUE(SameFile(first, Must(Lstat(P("old")))));  // the identity moved with the folder
  EXPECT_FALSE(SameFile(FileInfo{}, FileInfo{}));        // no identity: never the same
}

TEST_F(FsTest, WriteFileAtomicReplacesWholeAndLeavesNoTemporary) {
  ASSERT_TRUE(WriteFileAtomic(P("state.json"), "first").ok());
  EXPECT_EQ(Must(ReadFile(P("state.json"))), "first");

  ASSERT_TRUE(WriteFileAtomic(P("state.json"), "second, longer").ok());
  EXPECT_EQ(Must(ReadFile(P("state.json"))), "second, longer");
  EXPECT_EQ(Names(""), std::vector<std::string>{"state.json"});

  // A missing folder fails and leaves nothing behind.
  const Status failed = WriteFileAtomic(P("missing/state.json"), "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().Is(ErrorKind::NotExist)) << failed.error().Text();
  EXPECT_EQ(Names(""), std::vector<std::string>{"state.json"});

  // A folder in the target's place: the rename fails and the temporary goes.
  ASSERT_TRUE(MkdirAll(P("taken/inside")).ok());
  EXPECT_FALSE(WriteFileAtomic(P("taken"), "x").ok());
  EXPECT_EQ(Names(""), (std::vector<std::string>{"state.json", "taken"}));
}

TEST_F(FsTest, WriteFileAtomicWaitsForAReaderToLetGo) {
  Write("served.mp3", "old");
  // Where the system refuses to replace a file that is open (Wine, older
  // Windows), the replacement goes through once the reader closes it.
  // The reader lets go when the first rename is refused.
  Result<File> reader = File::Open(P("served.mp3"));
  ASSERT_TRUE(reader.ok());
  internal::SetTargetBusyHook([&] { (void)reader->Close(); });
  const Status replaced = WriteFileAtomic(P("served.mp3"), "new");
  internal::SetTargetBusyHook(nullptr);
  (void)reader->Close();
  ASSERT_TRUE(replaced.ok()) << replaced.error().Text();
  EXPECT_EQ(Must(ReadFile(P("served.mp3"))), "new");
  EXPECT_EQ(Names(""), std::vector<std::string>{"served.mp3"});
}

TEST_F(FsTest, WriteFileAtomicFromManyThreadsKeepsOneWholeVersion) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 10;
  std::set<std::string> versions;
  for (int t = 0; t < kThreads; ++t) versions.insert(std::string(1000 + t, static_cast<char>('a' + t)));
  std::mutex mu;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string data(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kRounds; ++i) {
        if (const Status s = WriteFileAtomic(P("shared"), data); !s.ok()) {
          std::lock_guard lock(mu);
          failures.push_back(s.error().Text());
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  const Result<std::string> final_version = ReadFile(P("shared"));
  ASSERT_TRUE(final_version.ok()) << final_version.error().Text();
  EXPECT_EQ(versions.count(*final_version), 1u);
  EXPECT_EQ(Names(""), std::vector<std::string>{"shared"});
}

TEST_F(FsTest, LinksInStatReadDirAndRemoveAll) {
  Write("real/file.txt", "content");
  Write("outside/keep.txt", "keep");
  SYMLINK_OR_SKIP(P("real/file.txt"), P("file_link"));
  SYMLINK_OR_SKIP(P("real"), P("dir_link"));
  SYMLINK_OR_SKIP(P("nowhere"), P("dangling"));

  const FileInfo file_stat = Must(Stat(P("file_link")));
  EXPECT_TRUE(file_stat.is_regular);
  EXPECT_FALSE(file_stat.is_symlink);
  EXPECT_EQ(file_stat.size, 7);
  EXPECT_EQ(file_stat.name, "file_link");
  const FileInfo file_lstat = Must(Lstat(P("file_link")));
  EXPECT_TRUE(file_lstat.is_symlink);
  EXPECT_FALSE(file_lstat.is_regular);

  EXPECT_TRUE(IsDir(P("dir_link")));
  const FileInfo dir_lstat = Must(Lstat(P("dir_link")));
  EXPECT_TRUE(dir_lstat.is_symlink);
  EXPECT_FALSE(dir_lstat.is_dir);

  EXPECT_FALSE(Exists(P("dangling")));
  EXPECT_TRUE(Lstat(P("dangling")).ok());

  const Result<std::vector<DirEntry>> entries = ReadDir(root_);
  ASSERT_TRUE(entries.ok());
  for (const DirEntry& e : *entries) {
    SCOPED_TRACE(e.name);
    const bool link = e.name == "file_link" || e.name == "dir_link" || e.name == "dangling";
    EXPECT_EQ(e.is_symlink, link);
    EXPECT_EQ(e.is_dir, e.name == "real" || e.name == "outside");
  }
  ExpectListingInfoMatchesStat(root_);

  // Removing a tree removes links in it, never what they point to.
  ASSERT_TRUE(MkdirAll(P("tree/deep")).ok());
  SYMLINK_OR_SKIP(P("outside"), P("tree/deep/out"));
  SYMLINK_OR_SKIP(P("outside/keep.txt"), P("tree/keep_link"));
  ASSERT_TRUE(RemoveAll(P("tree")).ok());
  EXPECT_FALSE(Exists(P("tree")));
  EXPECT_EQ(Must(ReadFile(P("outside/keep.txt"))), "keep");
  ASSERT_TRUE(Remove(P("dir_link")).ok());
  EXPECT_TRUE(IsDir(P("real")));
}

TEST_F(FsTest, ResolveExistingAppendsWhatIsMissing) {
  Write("music/a.mp3", "x");
  EXPECT_EQ(Must(EvalSymlinks(P("music/a.mp3"))), P("music/a.mp3"));
  EXPECT_EQ(Must(EvalSymlinks(P("music") + fp::FromSlash("/./../music"))), P("music"));
  EXPECT_TRUE(EvalSymlinks(P("missing")).error().Is(ErrorKind::NotExist));

  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {P("music/a.mp3"), P("music/a.mp3")},
      {P("music"), P("music")},
      {P("music/new/b.mp3"), P("music/new/b.mp3")},      // missing below a folder
      {P("music/a.mp3/below"), P("music/a.mp3/below")},  // below a file
      {P("missing/entirely"), P("missing/entirely")},
      {P("music") + fp::FromSlash("/../other//./x"), P("other/x")},
  };
  for (const Case& c : cases) {
    const Result<std::string> got = ResolveExisting(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.in;
  }

  const Result<std::string> relative = ResolveExisting(fp::FromSlash("music/a.mp3"));
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().Kind(), ErrorKind::Invalid);

  // An open file tells where it lies in the same form.
  File opened = Must(File::Open(P("music") + fp::FromSlash("//./a.mp3")));
  EXPECT_EQ(Must(opened.FinalPath()), P("music/a.mp3"));
}

TEST_F(FsTest, EvalSymlinksAndResolveExistingFollowLinks) {
  Write("real/sub/file.txt", "x");
  ASSERT_TRUE(MkdirAll(P("other")).ok());
  SYMLINK_OR_SKIP(P("real"), P("mid"));                 // a folder link
  SYMLINK_OR_SKIP(P("real/sub/file.txt"), P("end"));    // a file link
  SYMLINK_OR_SKIP(fp::FromSlash("real"), P("chain2"));  // relative target
  SYMLINK_OR_SKIP(P("chain2"), P("chain1"));            // a link to a link
  SYMLINK_OR_SKIP(P("real/sub"), P("deep"));
  SYMLINK_OR_SKIP(P("nowhere"), P("dangling"));

  EXPECT_EQ(Must(EvalSymlinks(P("mid/sub/file.txt"))), P("real/sub/file.txt"));
  EXPECT_EQ(Must(EvalSymlinks(P("chain1"))), P("real"));
  EXPECT_TRUE(EvalSymlinks(P("mid/missing")).error().Is(ErrorKind::NotExist));
  EXPECT_TRUE(EvalSymlinks(P("dangling")).error().Is(ErrorKind::NotExist));

  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {P("mid/sub/file.txt"), P("real/sub/file.txt")},              // link in a middle element
      {P("end"), P("real/sub/file.txt")},                           // link at the end
      {P("chain1/sub"), P("real/sub")},                             // two links in a row
      {P("mid/missing/deeper.txt"), P("real/missing/deeper.txt")},  // missing below a link
      {P("end/below"), P("real/sub/file.txt/below")},               // below a file: lexical
      // ".." is lexical: it undoes "deep", not the folder deep points into
      // (which would give real/other/x).
      {P("deep") + fp::FromSlash("/../other/x"), P("other/x")},
      {P("mid") + fp::FromSlash("//sub/./file.txt"), P("real/sub/file.txt")},
  };
  for (const Case& c : cases) {
    const Result<std::string> got = ResolveExisting(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.in;
  }

  // A dangling link is not passed over as missing: a file created through
  // it would land at its target, not at the link's place.
  EXPECT_FALSE(ResolveExisting(P("dangling")).ok());
  EXPECT_FALSE(ResolveExisting(P("dangling/x")).ok());

  // The open file keeps where it was opened, whatever the link does next.
  File through_link = Must(File::Open(P("mid/sub/file.txt")));
  ASSERT_TRUE(Remove(P("mid")).ok());
  SYMLINK_OR_SKIP(P("other"), P("mid"));
  EXPECT_EQ(Must(through_link.FinalPath()), P("real/sub/file.txt"));
}

#ifdef __linux__
// The names of open files are looked up per process: a child made by fork
// names its own, not those of its parent.
TEST_F(FsTest, FinalPathInAForkedChildNamesTheChildsOwnFile) {
  Write("parent.txt", "p");
  Write("child.txt", "c");
  File parents = Must(File::Open(P("parent.txt")));
  ASSERT_EQ(Must(parents.FinalPath()), P("parent.txt"));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's file takes the number the parent's had.
    (void)parents.Close();
    Result<File> childs = File::Open(P("child.txt"));
    const Result<std::string> named = childs.ok() ? childs->FinalPath() : Result<std::string>(childs.error());
    ::_exit(named.ok() && *named == P("child.txt") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child named another file than its own";
  EXPECT_EQ(Must(parents.FinalPath()), P("parent.txt"));
}
#endif

// An open that must not wait opens a plain file as Open does, and neither
// follows a link at the end nor waits on a pipe: what it opened tells what
// it is.
TEST_F(FsTest, OpenNoFollowOpensTheEntryItself) {
  Write("music/a.mp3", "song");
  File plain = Must(File::OpenNoFollow(P("music/a.mp3")));
  const FileInfo info = Must(plain.Stat());
  EXPECT_TRUE(info.is_regular);
  EXPECT_FALSE(info.is_reparse_point);
  char bytes[8] = {};
  EXPECT_EQ(Must(plain.ReadAt(bytes, sizeof bytes, 0)), 4u);
  EXPECT_EQ(std::string(bytes, 4), "song");
  EXPECT_TRUE(File::OpenNoFollow(P("music/missing.mp3")).error().Is(ErrorKind::NotExist));
#ifndef _WIN32
  const std::string pipe = P("music/pipe.mp3");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  File opened_pipe = Must(File::OpenNoFollow(pipe));  // no writer, and no wait for one
  EXPECT_FALSE(Must(opened_pipe.Stat()).is_regular);
#endif
  SYMLINK_OR_SKIP(P("music/a.mp3"), P("music/link.mp3"));
  Result<File> link = File::OpenNoFollow(P("music/link.mp3"));
  // Refused, or the link itself: never the file it leads to.
  if (link.ok()) {
    EXPECT_TRUE(Must(link->Stat()).is_reparse_point);
  }
}

TEST(FsInternal, StripVerbatimPrefix) {
  struct Case {
    const char *in, *want;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\Users\\a", "C:\\Users\\a"},
      {"\\\\?\\UNC\\host\\share\\a", "\\\\host\\share\\a"},
      {"C:\\plain", "C:\\plain"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"/posix/path", "/posix/path"},
  };
  for (const Case& c : cases) EXPECT_EQ(internal::StripVerbatimPrefix(c.in), c.want) << c.in;
}

#ifdef _WIN32
// Wine keeps none of these attributes, so a cloud file cannot be made here:
// the attributes' own numbers are what is checked.
TEST(FsInternal, DataElsewhereOfCloudAndOfflineFilesOnly) {
  struct Case {
    std::uint32_t attributes;
    bool elsewhere;
  };
  const Case cases[] = {
      {0x00400000 | 0x00000400 | 0x00000200 | 0x00000020, true},  // cloud file, bytes not downloaded
      {0x00040000, true},                                         // brought in when opened
      {0x00001000, true},                                         // offline
      {0x00000400 | 0x00080000 | 0x00000020, false},              // cloud file kept on this computer
      {0x00000200 | 0x00000020, false},                           // sparse
      {0x00000001 | 0x00000002 | 0x00000004, false},              // read-only, hidden, system
      {0x00000080, false},                                        // normal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::DataElsewhere(c.attributes), c.elsewhere) << std::hex << c.attributes;
  }
}
#endif

}  // namespace
}  // namespace base::fs
