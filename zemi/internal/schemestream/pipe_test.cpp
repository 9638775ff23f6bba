/*
 * Tests the pipe's blocking rules with real threads and few timed waits. A hook that the pipe runs
 * before each wait feeds a counter. A test starts a reader or writer on another thread, waits
 * until the counter shows that it is about to block, then changes the pipe and checks what the
 * blocked call returns.
 */
#include "zemi/internal/schemestream/pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zemi::schemestream {

// Pipe names this type as its friend, which is what lets it set the private hook.
struct PipePeer {
  static void OnWait(Pipe& p, std::function<void()> hook) { p.waitHook_ = std::move(hook); }
};

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMiB = 1 << 20;
// Only a guard against a hang when the pipe is broken; no test waits for it.
constexpr auto kGuard = 30s;

// Counts the pipe's waits, so a test knows a reader or writer is blocked in
// the pipe without guessing at time.
class Waits {
 public:
  // The hook keeps this object's address, so the object must outlive the pipe's waits. It is set
  // without the pipe's lock, so construct it before other threads use the pipe.
  explicit Waits(Pipe& p) {
    PipePeer::OnWait(p, [this] {
      std::lock_guard lock(mu_);
      ++count_;
      cv_.notify_all();
    });
  }
  // The count runs over the whole test and is not reset, so a second block is Reach(2). False
  // means the guard time passed.
  bool Reach(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kGuard, [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

std::string readAll(Pipe& p, std::size_t size, std::chrono::nanoseconds limit, ReadResult* r) {
  std::string out(size, '\0');
  *r = p.Read(out.data(), size, limit);
  // Cut to what was copied, so that the zeros of an unfilled tail do not show up in comparisons.
  out.resize(r->Count);
  return out;
}

TEST(Pipe, OversizeWriteIsAcceptedWholeAndTheNextCallsFullOnceThenWaits) {
  std::atomic<int> fulls = 0;
  Pipe p(kMiB, [&] { ++fulls; });
  Waits waits(p);
  // An empty buffer is below the limit, so all 3 MiB go in without the callback.
  ASSERT_TRUE(p.Write(std::string(3 * kMiB, 'a')).ok());
  EXPECT_EQ(fulls, 0);

  auto writer = std::async(std::launch::async, [&] { return p.Write("b"); });
  ASSERT_TRUE(waits.Reach(1));
  // The callback runs before the writer's first wait, so its count is settled once Reach returns.
  EXPECT_EQ(fulls, 1);
  // The writer waits for room: nothing of its write is in the buffer yet.
  EXPECT_EQ(p.Take().size(), 3 * kMiB);
  ASSERT_TRUE(writer.get().ok());
  EXPECT_EQ(p.Take(), "b");

  // Full again later: the writer waits without a second call.
  ASSERT_TRUE(p.Write(std::string(kMiB, 'c')).ok());
  auto again = std::async(std::launch::async, [&] { return p.Write("d"); });
  ASSERT_TRUE(waits.Reach(2));
  EXPECT_EQ(p.Take().size(), kMiB);
  ASSERT_TRUE(again.get().ok());
  EXPECT_EQ(fulls, 1);
}

TEST(Pipe, ReadLargerThanTheLimitIsFilled) {
  std::atomic<int> fulls = 0;
  Pipe p(kMiB, [&] { ++fulls; });
  Waits waits(p);
  ASSERT_TRUE(p.Write(std::string(kMiB, 'a')).ok());
  auto writer = std::async(std::launch::async, [&] { return p.Write(std::string(kMiB, 'b')); });
  ASSERT_TRUE(waits.Reach(1));  // the second megabyte waits for room

  ReadResult r;
  // The read wants 2 MiB with 1 MiB buffered, which raises the writer's bar from 1 MiB to 2 and
  // lets the second half in.
  const std::string got = readAll(p, 2 * kMiB, kGuard, &r);
  p.Release();  // frees a writer the pipe failed to wake
  ASSERT_EQ(r.Count, 2 * kMiB);
  EXPECT_FALSE(r.Err || r.End);
  EXPECT_EQ(got, std::string(kMiB, 'a') + std::string(kMiB, 'b'));
  EXPECT_TRUE(writer.get().ok());
  EXPECT_EQ(fulls, 1);
}

// In each case a read of 10 has 4 bytes waiting and then ends in its own way: 6 more bytes fill
// it, a close or failure hands over the 4, and a release drops them.
TEST(Pipe, UntimedReadWaitsForTheWholeRequestOrTheEnd) {
  const base::Error broke("handler broke");
  struct Case {
    const char* name;
    std::function<void(Pipe&)> end;
    std::string want;
    bool wantEnd;
    std::string wantErr;
  } cases[] = {
      {"filled", [](Pipe& p) { ASSERT_TRUE(p.Write("efghij").ok()); }, "abcdefghij", false, ""},
      {"closed", [](Pipe& p) { p.Close(); }, "abcd", true, ""},
      {"failed", [&](Pipe& p) { p.Fail(broke); }, "abcd", false, "handler broke"},
      {"released", [](Pipe& p) { p.Release(); }, "", false, std::string(kGoneText)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p(kMiB);
    Waits waits(p);
    ReadResult r;
    std::string got;
    std::thread reader([&] { got = readAll(p, 10, 0ns, &r); });
    ASSERT_TRUE(waits.Reach(1));
    ASSERT_TRUE(p.Write("abcd").ok());
    ASSERT_TRUE(waits.Reach(2));  // four bytes are not enough: it waits again
    c.end(p);
    // The reader thread writes got and r, so they are looked at only after this join.
    reader.join();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(r.End, c.wantEnd);
    EXPECT_EQ(r.Err ? r.Err->Text() : "", c.wantErr);
  }
}

TEST(Pipe, ReadAfterCloseDrainsThenEnds) {
  Pipe p(kMiB);
  ASSERT_TRUE(p.Write("hello world").ok());
  p.Close();
  ReadResult r;
  // Five of the eleven bytes fill the read, so the end is not reported yet, although the pipe is
  // closed.
  EXPECT_EQ(readAll(p, 5, 0ns, &r), "hello");
  EXPECT_FALSE(r.End || r.Err);
  EXPECT_EQ(readAll(p, 100, 0ns, &r), " world");
  EXPECT_TRUE(r.End);
  EXPECT_EQ(readAll(p, 1, 0ns, &r), "");
  EXPECT_TRUE(r.End);
  EXPECT_FALSE(r.Err);
  const base::Result<void> w = p.Write("late");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().Text(), kClosedText);
}

TEST(Pipe, TimedReadGivesWhatCameOrNoData) {
  Pipe p(kMiB);
  ReadResult r;
  EXPECT_EQ(readAll(p, 4, 20ms, &r), "");
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(IsNoData(*r.Err));
  EXPECT_EQ(r.Err->Text(), kNoDataText);

  ASSERT_TRUE(p.Write("ab").ok());
  EXPECT_EQ(readAll(p, 4, 20ms, &r), "ab");
  EXPECT_FALSE(r.Err || r.End);
}

TEST(Pipe, FailureKeepsTheFirstAndLetsBufferedBytesOut) {
  Pipe p(kMiB);
  ASSERT_TRUE(p.Write("abc").ok());
  p.Fail(base::Error("first"));
  p.Fail(base::Error("second"));
  const base::Result<void> w = p.Write("x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().Text(), "first");
  ReadResult r;
  // Bytes and error come in the same result, as 3 of 10 is a short read.
  EXPECT_EQ(readAll(p, 10, 0ns, &r), "abc");
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->Text(), "first");
  EXPECT_EQ(readAll(p, 10, 0ns, &r), "");
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->Text(), "first");
}

TEST(Pipe, ReleaseFreesAWaitingWriterAndFailsLaterOnes) {
  Pipe p(4);  // no full callback: a full pipe just waits
  Waits waits(p);
  ASSERT_TRUE(p.Write("abcd").ok());
  // Four buffered bytes meet the limit of 4, so there is no room for one more.
  auto writer = std::async(std::launch::async, [&] { return p.Write("e"); });
  ASSERT_TRUE(waits.Reach(1));
  p.Release();
  const base::Result<void> w = writer.get();
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().Text(), kGoneText);
  EXPECT_FALSE(p.Write("f").ok());
  EXPECT_EQ(p.Take(), "");  // the buffered bytes were dropped
  ReadResult r;
  readAll(p, 1, 0ns, &r);
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.Err->Text(), kGoneText);
}

}  // namespace
}  // namespace zemi::schemestream
