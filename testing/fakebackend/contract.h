#pragma once
// The loop rules every backend of the platform contract keeps, checked the
// same way on each: a test program includes this header once and
// instantiates the suite with a maker of its backend,
//
//   INSTANTIATE_TEST_SUITE_P(Fake, BackendContract,
//                            ::testing::Values(BackendMaker{"fake", [] { return FakeBackend::New(); }}));
//
// Only the contract's own operations are used; a backend's own knobs are
// tested beside it. The test's thread is the UI thread.

#include "testing/fakebackend/fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace testing::fakebackend {

struct BackendMaker {
  std::string name;
  std::function<std::shared_ptr<zemi::platform::Backend>()> make;  // called on the UI thread
};
inline void PrintTo(const BackendMaker& m, std::ostream* os) { *os << m.name; }

class BackendContract : public ::testing::TestWithParam<BackendMaker> {
 protected:
  void SetUp() override { backend = GetParam().make(); }
  void init() { ASSERT_TRUE(backend->Init(handler, {"Contract", "", ""}).ok()); }

  std::shared_ptr<zemi::platform::Backend> backend;
  std::shared_ptr<RecordingAppHandler> handler = std::make_shared<RecordingAppHandler>();
};

TEST_P(BackendContract, SignalsFoldWhilePendingAndOneDuringDispatchPostsAgain) {
  backend->Signal();  // before Init: lost
  init();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([this] {
      for (int j = 0; j < 100; ++j) backend->Signal();
    });
  }
  for (auto& t : threads) t.join();
  handler->on_dispatch = [this] {
    if (handler->Count("Dispatch") == 1) backend->Signal();
    if (handler->Count("Dispatch") == 2) backend->Quit();
  };
  ASSERT_TRUE(backend->Run().ok());
  EXPECT_EQ(handler->Count("Dispatch"), 2);
  EXPECT_EQ(handler->Count("Ready"), 1);
}

TEST_P(BackendContract, RunDeliversReadyFirstAndEndsAtQuit) {
  init();
  handler->on_ready = [this] { backend->Signal(); };
  handler->on_dispatch = [this] { backend->Quit(); };
  ASSERT_TRUE(backend->Run().ok());
  EXPECT_THAT(handler->calls, ElementsAre("Ready", "Dispatch"));
}

TEST_P(BackendContract, StepHandlesWhatIsPendingAndKeepsTheQuit) {
  init();
  backend->Step();  // whatever Init queued
  backend->Signal();
  backend->Step();
  EXPECT_EQ(handler->Count("Dispatch"), 1);
  backend->Quit();
  backend->Step();  // meets the quit and keeps it
  ASSERT_TRUE(backend->Run().ok());  // ends at the kept quit, Ready delivered
  EXPECT_THAT(handler->calls, ElementsAre("Dispatch", "Ready"));
}

TEST_P(BackendContract, WakeEndsAWaitingStep) {
  init();
  backend->Step();  // whatever Init queued
  std::thread waker([this] { backend->Wake(); });
  const auto start = std::chrono::steady_clock::now();
  backend->Step();
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_TRUE(handler->calls.empty());
}

TEST_P(BackendContract, IsMainThreadOnlyOnTheUiThread) {
  EXPECT_TRUE(backend->IsMainThread());
  bool other = true;
  std::thread([&] { other = backend->IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace testing::fakebackend
