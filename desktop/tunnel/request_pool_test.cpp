#include "desktop/tunnel/request_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace desktop::tunnel {
namespace {

using namespace std::chrono_literals;

constexpr auto kPoolWait = 10s;

// Work that holds its worker until released, and counts what ran.
class Gate {
 public:
  std::function<void()> Job() {
    return [this] {
      std::unique_lock<std::mutex> lock(mu_);
      ++started_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return open_; });
      ++finished_;
      cv_.notify_all();
    };
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool WaitStarted(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kPoolWait, [&] { return started_ >= n; });
  }
  bool WaitFinished(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, kPoolWait, [&] { return finished_ >= n; });
  }
  int Started() {
    std::lock_guard<std::mutex> lock(mu_);
    return started_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  int finished_ = 0;
  bool open_ = false;
};

TEST(RequestPool, WorkersAndQueueAreBoundedAndBeyondThemWorkIsRefused) {
  Gate gate;
  RequestPool pool(2, 1, 1 << 20);
  EXPECT_TRUE(pool.Submit(gate.Job()));
  EXPECT_TRUE(pool.Submit(gate.Job()));
  ASSERT_TRUE(gate.WaitStarted(2));
  EXPECT_TRUE(pool.Submit(gate.Job()));  // waits in the queue
  EXPECT_FALSE(pool.Submit(gate.Job()));
  EXPECT_FALSE(pool.Submit(gate.Job()));
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(3));
  const auto until = std::chrono::steady_clock::now() + kPoolWait;
  while (pool.IdleWorkers() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(pool.IdleWorkers(), 2u);
  // Room again once the workers are idle; a throwing job harms nobody.
  EXPECT_TRUE(pool.Submit([] { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(pool.Submit(gate.Job()));
  ASSERT_TRUE(gate.WaitFinished(4));
}

TEST(RequestPool, TheQueueIsBoundedByTheBytesItsWorkHolds) {
  Gate gate;
  RequestPool pool(1, 100, 1000);
  EXPECT_TRUE(pool.Submit(gate.Job(), 5000));  // a worker takes it: only waiting work counts
  ASSERT_TRUE(gate.WaitStarted(1));
  EXPECT_TRUE(pool.Submit(gate.Job(), 600));
  EXPECT_FALSE(pool.Submit(gate.Job(), 401));  // one byte over what is left
  EXPECT_TRUE(pool.Submit(gate.Job(), 400));
  EXPECT_FALSE(pool.Submit(gate.Job(), 1));
  EXPECT_TRUE(pool.Submit(gate.Job(), 0));
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(4));
  // The bytes of work taken from the queue are free again.
  Gate again;
  EXPECT_TRUE(pool.Submit(again.Job(), 1));
  ASSERT_TRUE(again.WaitStarted(1));
  EXPECT_TRUE(pool.Submit(again.Job(), 1000));
  EXPECT_FALSE(pool.Submit(again.Job(), 1));
  again.Open();
  ASSERT_TRUE(again.WaitFinished(2));
}

TEST(RequestPool, AThreadThatCannotStartRefusesInsteadOfAborting) {
  int starts = 0;
  bool fail = true;
  auto starter = [&](std::function<void()> body) {
    ++starts;
    if (fail) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    RequestPool::StartOnTaskThread(std::move(body));
  };
  Gate gate;
  RequestPool pool(3, 1, 1 << 20, starter);
  EXPECT_FALSE(pool.Submit(gate.Job()));  // no worker at all
  fail = false;
  EXPECT_TRUE(pool.Submit(gate.Job()));
  ASSERT_TRUE(gate.WaitStarted(1));
  // The one worker there is takes the work later.
  fail = true;
  EXPECT_TRUE(pool.Submit(gate.Job()));
  EXPECT_FALSE(pool.Submit(gate.Job()));  // the queue is full
  EXPECT_EQ(starts, 4);
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(2));
  EXPECT_EQ(gate.Started(), 2);
}

TEST(RequestPool, CloseDropsTheQueueAndRefusesLaterWork) {
  Gate gate;
  auto pool = std::make_unique<RequestPool>(1, 4, 1 << 20);
  ASSERT_TRUE(pool->Submit(gate.Job()));
  ASSERT_TRUE(gate.WaitStarted(1));
  auto dropped = std::make_shared<int>(0);
  ASSERT_TRUE(pool->Submit([dropped] { ++*dropped; }));
  pool->Close();
  EXPECT_FALSE(pool->Submit(gate.Job()));
  EXPECT_EQ(dropped.use_count(), 1);  // the queued work is gone, unrun
  pool.reset();  // the running work is not waited for
  gate.Open();
  ASSERT_TRUE(gate.WaitFinished(1));
  EXPECT_EQ(*dropped, 0);
}

}  // namespace
}  // namespace desktop::tunnel
