// Directory watching on the real system where Wine reports changes (a flat
// directory's own entries), and on a stand-in for the directory reads and
// the completion port where it does not (below a subtree, a directory that
// goes, lost batches, malformed records).
#include "zemi/internal/windows/watch.h"

#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using platform::FileWatchKind;
using platform::FileWatchNotice;
using platform::FileWatchTarget;

// What notify received, as "target:kind:name" or "0:0::error".
struct received {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> seen;

  std::function<void(const FileWatchNotice&)> fn() {
    return [this](const FileWatchNotice& n) {
      std::lock_guard lock(mu);
      seen.push_back(std::to_string(n.Target) + ":" + std::to_string(static_cast<int>(n.Kind)) + ":" + n.Name +
                     (n.Err ? ":" + n.Err->Text() : ""));
      changed.notify_all();
    };
  }
  // Waits for the notice to arrive at or after position `from`; its
  // position, or -1 when it never came.
  int waitFor(const std::string& notice, size_t from = 0) {
    std::unique_lock lock(mu);
    int at = -1;
    changed.wait_for(lock, std::chrono::seconds(30), [&] {
      for (size_t i = from; i < seen.size(); ++i) {
        if (seen[i] == notice) {
          at = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return at;
  }
  std::vector<std::string> atLeast(size_t n) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return seen.size() >= n; });
    return seen;
  }
  size_t size() {
    std::lock_guard lock(mu);
    return seen.size();
  }
};

// Closes the watch when the test leaves, on every path, before what its
// notices go to is gone.
struct closing {
  std::shared_ptr<platform::FileWatch> watch;
  ~closing() {
    if (watch) watch->Close();
  }
};

FileWatchTarget directory(std::uint64_t id, const std::string& path, bool subtree = false) {
  FileWatchTarget t;
  t.ID = id;
  t.Path = path;
  t.Directory = true;
  t.Subtree = subtree;
  auto info = base::fs::Lstat(path);
  if (info.ok()) t.Info = *info;
  return t;
}

// A watch on the real system over a folder of the test's own, closed
// before what its notices go to is gone.
class FileWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = newFileWatch(got.fn());
    ASSERT_TRUE(made.ok()) << made.error().Text();
    watch = *made;
  }
  void TearDown() override {
    if (watch) watch->Close();
  }
  testing_support::TempDir dir;
  received got;
  std::shared_ptr<platform::FileWatch> watch;
};

TEST_F(FileWatch, ReportsChangesOfAWatchedDirectory) {
  ASSERT_TRUE(watch->Add(directory(7, dir.Path())).ok());

  // Names of an even length: Wine packs several records into one read
  // without the 4-byte alignment Windows keeps, and we drop a batch whose
  // records are not aligned.
  const std::string a = dir.Join("ab.txt"), b = dir.Join("cd.txt");
  ASSERT_TRUE(base::fs::WriteFile(a, "").ok());
  ASSERT_GE(got.waitFor("7:2:ab.txt"), 0) << ::testing::PrintToString(got.atLeast(0));

  size_t mark = got.size();
  ASSERT_TRUE(base::fs::WriteFile(a, "more").ok());
  EXPECT_GE(got.waitFor("7:1:ab.txt", mark), 0);

  mark = got.size();
  ASSERT_TRUE(base::fs::Rename(a, b).ok());
  const int from = got.waitFor("7:4:ab.txt", mark);
  ASSERT_GE(from, 0);
  EXPECT_EQ(got.waitFor("7:5:cd.txt", mark), from + 1);  // the old name, then the new one

  mark = got.size();
  ASSERT_TRUE(base::fs::Remove(b).ok());
  EXPECT_GE(got.waitFor("7:3:cd.txt", mark), 0);
  EXPECT_THAT(got.atLeast(0), ::testing::Not(::testing::Contains(::testing::HasSubstr("overflow"))));
}

TEST_F(FileWatch, AddRefusesWhatIsNotTheChosenDirectory) {
  const std::string file = dir.WriteFile("f.txt");
  const std::string replaced = dir.MakeDir("d");
  FileWatchTarget chosen = directory(3, replaced);  // the information of the first "d"
  ASSERT_TRUE(base::fs::Rename(replaced, dir.Join("d-old")).ok());
  dir.MakeDir("d");

  FileWatchTarget fileTarget = directory(1, file);
  fileTarget.Directory = false;
  base::Status unsupported = watch->Add(fileTarget);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_TRUE(unsupported.error().Is(base::ErrorKind::Unsupported));

  struct row {
    FileWatchTarget target;
    std::string err;
  } rows[] = {
      {directory(2, file), "watch " + file + ": not a directory"},
      {chosen, "watch " + replaced + ": watch target identity changed"},
  };
  for (const row& r : rows) {
    base::Status got = watch->Add(r.target);
    ASSERT_FALSE(got.ok()) << r.err;
    EXPECT_EQ(got.error().Text(), r.err);
  }
  base::Status missing = watch->Add(directory(4, dir.Join("missing")));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(base::ErrorKind::NotExist)) << missing.error().Text();
  EXPECT_THAT(missing.error().Text(), ::testing::StartsWith("watch " + dir.Join("missing") + ": "));
}

// One id stands for one directory: a second would stay armed where Remove
// cannot reach it.
TEST_F(FileWatch, AnIdInUseIsRefusedUntilItsDirectoryIsRemoved) {
  const std::string one = dir.MakeDir("one"), two = dir.MakeDir("two");
  ASSERT_TRUE(watch->Add(directory(5, one)).ok());
  base::Status again = watch->Add(directory(5, two));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(), "file watch target 5 is already watched");

  ASSERT_TRUE(base::fs::WriteFile(dir.Join("one/ab.txt"), "").ok());
  ASSERT_GE(got.waitFor("5:2:ab.txt"), 0) << "the first stays watched";
  watch->Remove(5);
  ASSERT_TRUE(watch->Add(directory(5, two)).ok()) << "removed, the id is free";
  const size_t mark = got.size();
  ASSERT_TRUE(base::fs::WriteFile(dir.Join("two/cd.txt"), "").ok());
  EXPECT_GE(got.waitFor("5:2:cd.txt", mark), 0);
}

TEST_F(FileWatch, CloseEndsPendingReadsAndLaterAddsFail) {
  ASSERT_TRUE(watch->Add(directory(1, dir.MakeDir("one"))).ok());
  ASSERT_TRUE(watch->Add(directory(2, dir.MakeDir("two"))).ok());
  watch->Remove(2);
  watch->Remove(99);  // not watched: nothing
  const size_t undrainedBefore = undrainedSessions();

  watch->Close();  // returns once the aborted reads have come back
  EXPECT_EQ(undrainedSessions(), undrainedBefore);
  base::Status late = watch->Add(directory(3, dir.Path()));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().Text(), "file watch closed");
}

// ---- a stand-in for the reads and the port ------------------------------------

// A completion the test makes the port deliver for a session's read.
struct completion {
  ULONG_PTR key;
  BOOL ok;
  DWORD err;       // when not ok
  std::string data;  // written into the read's buffer
  DWORD bytes;
};

struct armedRead {
  void* buffer;
  DWORD size;
  BOOL subtree;
  DWORD filter;
  OVERLAPPED* overlap;
};

std::mutex fakeMu;
std::condition_variable fakeChanged;
std::deque<completion> script;
std::vector<armedRead> reads;  // every arming, in order
bool failArm = false;
HANDLE watchedPort = nullptr;
constexpr ULONG_PTR pokeKey = 0xC0FFEE;

BOOL WINAPI fakeRead(HANDLE, LPVOID buffer, DWORD size, BOOL subtree, DWORD filter, LPDWORD, LPOVERLAPPED overlap,
                     LPOVERLAPPED_COMPLETION_ROUTINE routine) {
  EXPECT_EQ(routine, nullptr);
  std::lock_guard lock(fakeMu);
  if (failArm) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  reads.push_back({buffer, size, subtree, filter, overlap});
  return TRUE;
}

// Delivers the script's completions first; otherwise the real port, whose
// pokes only make it look at the script again.
BOOL WINAPI fakeQueued(HANDLE port, LPDWORD bytes, PULONG_PTR key, LPOVERLAPPED* overlap, DWORD ms) {
  for (;;) {
    {
      std::lock_guard lock(fakeMu);
      watchedPort = port;
      fakeChanged.notify_all();
      if (!script.empty()) {
        completion c = std::move(script.front());
        script.pop_front();
        const armedRead& r = reads.back();  // the session's latest read
        std::memcpy(r.buffer, c.data.data(), std::min<size_t>(c.data.size(), r.size));
        *bytes = c.bytes;
        *key = c.key;
        *overlap = r.overlap;
        if (!c.ok) SetLastError(c.err);
        return c.ok;
      }
    }
    const BOOL got = ::GetQueuedCompletionStatus(port, bytes, key, overlap, ms);
    if (got && !*overlap && *key == pokeKey) continue;
    return got;
  }
}

void deliver(completion c) {
  std::unique_lock lock(fakeMu);
  fakeChanged.wait(lock, [] { return watchedPort != nullptr; });
  script.push_back(std::move(c));
  PostQueuedCompletionStatus(watchedPort, 0, pokeKey, nullptr);
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
// Records of (action, name), laid out as the system writes them.
std::string records(std::vector<std::pair<std::uint32_t, std::u16string>> list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string one;
    put32(one, 0);
    put32(one, list[i].first);
    put32(one, static_cast<std::uint32_t>(list[i].second.size() * 2));
    for (char16_t u : list[i].second) {
      one.push_back(static_cast<char>(u & 0xff));
      one.push_back(static_cast<char>(u >> 8));
    }
    while (one.size() % 4) one.push_back('\0');
    if (i + 1 < list.size()) {
      for (int b = 0; b < 4; ++b) one[b] = static_cast<char>(one.size() >> (8 * b));
    }
    out += one;
  }
  return out;
}
completion ok(ULONG_PTR key, std::string data) {
  const DWORD n = static_cast<DWORD>(data.size());
  return {key, TRUE, 0, std::move(data), n};
}

class StandInWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(fakeMu);
    script.clear();
    reads.clear();
    failArm = false;
    watchedPort = nullptr;
  }
  sysHook<decltype(sys::ReadDirectoryChangesW)> read{sys::ReadDirectoryChangesW, &fakeRead};
  sysHook<decltype(sys::GetQueuedCompletionStatus)> queued{sys::GetQueuedCompletionStatus, &fakeQueued};
  testing_support::TempDir dir;
  received got;
};

TEST_F(StandInWatch, BatchesBecomeNoticesLostOnesAreReportedAndEndedReadsEndTheirTarget) {
  auto watch = newFileWatch(got.fn());
  ASSERT_TRUE(watch.ok());
  closing guard{*watch};
  ASSERT_TRUE((*watch)->Add(directory(5, dir.MakeDir("tree"), true)).ok());  // key 1

  deliver(ok(1, records({{1, u"sub\\a.txt"}, {3, u"sub\\deep\\b.mp3"}})));
  deliver({1, TRUE, 0, "", 0});                            // nothing kept: changes were lost
  deliver({1, FALSE, ERROR_NOTIFY_ENUM_DIR, "", 0});       // the system's own overflow
  deliver(ok(1, records({{9, u"x"}})));                    // a record we cannot read
  deliver({77, TRUE, 0, "", 0});                           // no such session: nothing
  deliver({1, FALSE, ERROR_ACCESS_DENIED, "", 0});         // the directory went
  std::vector<std::string> seen = got.atLeast(6);
  const std::string lost = "0:0::file watch queue overflow";
  EXPECT_THAT(seen, ElementsAre("5:2:sub/a.txt", "5:1:sub/deep/b.mp3", lost, lost, lost, "5:6:"));

  {
    std::lock_guard lock(fakeMu);
    ASSERT_EQ(reads.size(), 5u);  // armed at the add and after each batch, not after the end
    for (const armedRead& r : reads) {
      EXPECT_EQ(r.size, 65536u);
      EXPECT_TRUE(r.subtree);
      EXPECT_EQ(r.filter, 27u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.buffer) % 4, 0u);
    }
  }

  // A flat directory whose next read cannot be armed ends after its batch.
  ASSERT_TRUE((*watch)->Add(directory(6, dir.MakeDir("flat"))).ok());  // key 2
  {
    std::lock_guard lock(fakeMu);
    EXPECT_FALSE(reads.back().subtree);
    failArm = true;
  }
  deliver(ok(2, records({{2, u"gone.txt"}})));
  seen = got.atLeast(8);
  EXPECT_THAT(std::vector<std::string>(seen.begin() + 6, seen.end()), ElementsAre("6:3:gone.txt", "6:6:"));

  const size_t undrainedBefore = undrainedSessions();
  (*watch)->Close();  // both sessions ended already: nothing to drain
  EXPECT_EQ(undrainedSessions(), undrainedBefore);
}

TEST_F(StandInWatch, ReadsTheSystemNeverEndsAreKeptAfterClose) {
  auto watch = newFileWatch(got.fn(), fileWatchOptions{std::chrono::milliseconds(50)});
  ASSERT_TRUE(watch.ok());
  closing guard{*watch};
  ASSERT_TRUE((*watch)->Add(directory(1, dir.MakeDir("a"))).ok());
  const size_t undrainedBefore = undrainedSessions();
  (*watch)->Close();  // the stand-in's read never reports its end
  EXPECT_EQ(undrainedSessions(), undrainedBefore + 1);
}

}  // namespace
}  // namespace zemi::windows
