// The worker against a driver of the test's own, which records every call
// and answers Wait from a script.
#include "zemi/internal/watchdriver/watchdriver.h"

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zemi::watchdriver {
namespace {

using ::testing::ElementsAre;
using platform::FileWatchKind;
using platform::FileWatchNotice;
using platform::FileWatchTarget;

// Shared between the test and the driver the watch owns.
struct script {
  // Guards the fields below, which the test's thread and the worker both touch.
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> calls;         // "add 1", "remove 2", "wait", "close"
  std::deque<waited> answers;             // what the next waits return
  int wakes = 0;                          // posted, not yet taken
  bool failNextWake = false;              // the next wake ends the watch

  void record(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(call));
    // One condition serves both sides: the test waits on it for calls, and the driver's Wait waits
    // on it for answers and wakes.
    changed.notify_all();
  }
  void answer(waited w) {
    std::lock_guard lock(mu);
    answers.push_back(std::move(w));
    changed.notify_all();
  }
  // Waits (a while at most) until the driver has been called `n` times.
  std::vector<std::string> callsOnce(size_t n) {
    std::unique_lock lock(mu);
    // A timeout is not reported here. The calls so far are returned, and the test's own
    // expectation on them fails. With n = 0 this returns at once with what is recorded.
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls.size() >= n; });
    return calls;
  }
};

class fakeDriver : public Driver {
 public:
  explicit fakeDriver(script& s) : s_(s) {}
  base::Status Add(const FileWatchTarget& t) override {
    s_.record("add " + std::to_string(t.ID));
    // The path "refused" is the switch that makes an add fail; the ID goes into the text, so the
    // test can tell whose reply came back.
    if (t.Path == "refused") return base::Error("refused " + std::to_string(t.ID));
    return {};
  }
  void Close() override { s_.record("close"); }
  void Remove(std::uint64_t id) override { s_.record("remove " + std::to_string(id)); }
  waited Wait() override {
    // Wakes stay pending until a wait takes one, as a completion port
    // keeps its posted packets.
    std::unique_lock lock(s_.mu);
    // Recorded under the same lock that the wait below releases, so once a test sees "wait" the
    // worker has found nothing pending and is blocked, or has already been released by a wake or
    // an answer.
    s_.calls.push_back("wait");
    s_.changed.notify_all();
    s_.changed.wait(lock, [&] { return s_.wakes > 0 || !s_.answers.empty(); });
    // Answers go before wakes. A wake passed over stays counted and frees the next wait, so the
    // command it was posted for is delayed, not lost.
    if (!s_.answers.empty()) {
      waited w = std::move(s_.answers.front());
      s_.answers.pop_front();
      return w;
    }
    --s_.wakes;
    // The error comes back without notices, so notify receives just the closing one.
    if (s_.failNextWake) return {{}, base::Error("port gone")};
    return {};
  }
  void Wake() override {
    std::lock_guard lock(s_.mu);
    ++s_.wakes;
    s_.changed.notify_all();
  }

 private:
  // The script belongs to the test and must outlive the worker's calls into it, which is what
  // closing the watch waits for.
  script& s_;
};

FileWatchTarget target(std::uint64_t id, std::string path = "dir") {
  FileWatchTarget t;
  t.ID = id;
  t.Path = std::move(path);
  t.Directory = true;
  return t;
}

FileWatchNotice notice(std::uint64_t target, FileWatchKind kind, std::string name) {
  FileWatchNotice n;
  n.Target = target;
  n.Kind = kind;
  n.Name = std::move(name);
  return n;
}

// What notify received, in order.
struct received {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<FileWatchNotice> notices;
  notifyFunc fn() {
    // Runs on the worker's thread, hence the lock. The returned function keeps a pointer to this
    // object, which must outlive the watch's last notice.
    return [this](const FileWatchNotice& n) {
      std::lock_guard lock(mu);
      notices.push_back(n);
      changed.notify_all();
    };
  }
  std::vector<FileWatchNotice> once(size_t n) {
    std::unique_lock lock(mu);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return notices.size() >= n; });
    return notices;
  }
};

// Gives "target:kind:name", with ":error" added when one is set: a Created notice for target 3 and
// name "a" reads "3:2:a".
std::string describe(const FileWatchNotice& n) {
  return std::to_string(n.Target) + ":" + std::to_string(static_cast<int>(n.Kind)) + ":" + n.Name +
         (n.Err ? ":" + n.Err->Text() : "");
}

TEST(Watch, CommandsRunInOrderWithTheirRepliesAndNoticesArriveInOrder) {
  script s;
  received got;
  auto w = Watch::New(std::make_unique<fakeDriver>(s), got.fn());

  // Each Add returns only after the worker has carried it out, so the driver calls cannot overtake
  // one another.
  EXPECT_TRUE(w->Add(target(1)).ok());
  base::Status refused = w->Add(target(2, "refused"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "refused 2");
  w->Remove(1);
  w->Remove(7);  // not watched: the driver decides, the worker only carries it
  EXPECT_TRUE(w->Add(target(3)).ok());  // answered after both removes

  s.answer({{notice(3, FileWatchKind::Created, "a"), notice(3, FileWatchKind::RenamedFrom, "a"),
             notice(3, FileWatchKind::RenamedTo, "b/c")},
            {}});
  std::vector<FileWatchNotice> notices = got.once(3);
  std::vector<std::string> seen;
  for (const auto& n : notices) seen.push_back(describe(n));
  // The kinds show as their numbers: Created is 2, RenamedFrom 4 and RenamedTo 5.
  EXPECT_THAT(seen, ElementsAre("3:2:a", "3:4:a", "3:5:b/c"));

  w->Close();
  std::vector<std::string> calls = s.callsOnce(0);
  std::vector<std::string> driverCalls;
  for (const auto& c : calls) {
    // How many waits lie between the commands depends on timing: two removes may be taken in one
    // turn or in two. Only the other calls have a fixed order.
    if (c != "wait") driverCalls.push_back(c);
  }
  EXPECT_THAT(driverCalls, ElementsAre("add 1", "add 2", "remove 1", "remove 7", "add 3", "close"));
  EXPECT_EQ(calls.back(), "close");
}

TEST(Watch, AfterCloseNothingReachesTheDriverOrNotify) {
  script s;
  received got;
  auto w = Watch::New(std::make_unique<fakeDriver>(s), got.fn());
  // Without this the close could come before the worker's first turn, which would then end with no
  // wait at all, and the exact list below would not hold.
  s.callsOnce(1);  // the worker waits
  w->Close();
  EXPECT_EQ(s.callsOnce(0).back(), "close");

  base::Status late = w->Add(target(1));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().Text(), "file watch closed");
  w->Remove(1);
  w->Close();  // returns at once
  s.answer({{notice(1, FileWatchKind::Modified, "x")}, {}});
  // The late add and remove were turned away in send, and the posted answer stays unread as no
  // worker is left to wait for it.
  EXPECT_THAT(s.callsOnce(0), ElementsAre("wait", "close"));
  EXPECT_TRUE(got.notices.empty());
}

TEST(Watch, AWaitErrorIsNoticedOnceAndEndsTheWatch) {
  script s;
  received got;
  auto w = Watch::New(std::make_unique<fakeDriver>(s), got.fn());
  // Notices and an error in one answer: the notices must go out first, then one more notice that
  // carries the error.
  s.answer({{notice(4, FileWatchKind::Ended, "")}, base::Error("port gone")});

  std::vector<FileWatchNotice> notices = got.once(2);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(describe(notices[0]), "4:6:");
  // Target 0, kind 0 and no name: this notice speaks for the whole watch, not for one target.
  EXPECT_EQ(describe(notices[1]), "0:0::port gone");
  // The last notice goes out before the driver is closed, so the test has to wait for the second
  // call and cannot just read the list.
  EXPECT_EQ(s.callsOnce(2).back(), "close");

  base::Status late = w->Add(target(1));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().Text(), "file watch closed");
  w->Close();
  EXPECT_THAT(s.callsOnce(0), ElementsAre("wait", "close"));
}

TEST(Watch, AnAddTheWorkerNeverReachesFailsAsClosed) {
  script s;
  received got;
  auto w = Watch::New(std::make_unique<fakeDriver>(s), got.fn());
  // The worker must be in its wait first. Otherwise it could take the add from the queue on its
  // first turn and answer it with success.
  s.callsOnce(1);
  {
    std::lock_guard lock(s.mu);
    s.failNextWake = true;  // the add's wake ends the watch before the add runs
  }
  base::Status err = w->Add(target(1));
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().Text(), "file watch closed");
  // No "add 1" in the list: the add was still queued when the wait failed. "close" is already
  // recorded, as the driver is closed before done_ releases the add.
  EXPECT_THAT(s.callsOnce(0), ElementsAre("wait", "close"));
  w->Close();
}

}  // namespace
}  // namespace zemi::watchdriver
