#pragma once
// The rules every backend of the platform contract keeps, checked the same
// way on each: the loop, and where windows go (centring, flyouts next to
// their anchor inside the work area, content sizes, minimum and maximum
// sizes). A test program includes this header once and instantiates the
// suite with a maker of its backend, given how long a Step of it waits:
//
//   INSTANTIATE_TEST_SUITE_P(Fake, BackendContract, ::testing::Values(BackendMaker{
//       "fake", [](std::chrono::milliseconds wait) { return FakeBackend::New({.step_wait = wait}); }}));
//
// Only the contract's own operations are used; a backend's own knobs are
// tested beside it. Window expectations are worked out here from the work
// area the backend reports, never with the helpers a backend places with.
// The test's thread is the UI thread.

#include "testing/fakebackend/fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace testing::fakebackend {

struct BackendMaker {
  std::string name;
  // Called on the UI thread with how long a Step waits for a message.
  std::function<std::shared_ptr<zemi::platform::Backend>(std::chrono::milliseconds step_wait)> make;
};
inline void PrintTo(const BackendMaker& m, std::ostream* os) { *os << m.name; }

class BackendContract : public ::testing::TestWithParam<BackendMaker> {
 protected:
  // The wait of an ordinary Step, and one long enough that a Step ended
  // early can only have been ended by what the test did.
  static constexpr std::chrono::milliseconds kStepWait{500};
  static constexpr std::chrono::milliseconds kLongStepWait{60'000};

  void SetUp() override { backend = GetParam().make(kStepWait); }
  void init() { ASSERT_TRUE(backend->Init(handler, {"Contract", "", ""}).ok()); }

  // A hidden, resizable window with a native surface, so no page is needed.
  static std::shared_ptr<zemi::platform::WindowOptions> windowAt(const zemi::platform::Rect& r) {
    auto o = std::make_shared<zemi::platform::WindowOptions>();
    o->Title = "Contract";
    o->X = r.X, o->Y = r.Y, o->Width = r.Width, o->Height = r.Height;
    o->Resizable = o->Movable = o->Minimizable = o->Maximizable = o->Closable = o->Focusable = true;
    o->Surface = true;
    return o;
  }
  std::shared_ptr<zemi::platform::Window> open(std::shared_ptr<zemi::platform::WindowOptions> o) {
    auto made = backend->NewWindow(std::move(o), std::make_shared<RecordingWindowHandler>());
    EXPECT_TRUE(made.ok()) << made.error().Text();
    if (!made.ok()) return nullptr;
    windows.push_back(*made);
    return *made;
  }
  zemi::platform::Rect primaryWorkArea() {
    const std::vector<zemi::platform::Display> displays = backend->Screen()->Displays();
    EXPECT_FALSE(displays.empty());
    for (const auto& d : displays) {
      if (d.Primary) return d.WorkArea;
    }
    return displays.empty() ? zemi::platform::Rect{} : displays.front().WorkArea;
  }
  void TearDown() override {
    for (auto& w : windows) w->Close();
  }

  std::shared_ptr<zemi::platform::Backend> backend;
  std::shared_ptr<RecordingAppHandler> handler = std::make_shared<RecordingAppHandler>();
  std::vector<std::shared_ptr<zemi::platform::Window>> windows;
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
  // One backend at a time; the ordinary wait again afterwards, for a
  // backend whose wait is the process's.
  const auto remake = [this](std::chrono::milliseconds wait) {
    backend.reset();
    backend = GetParam().make(wait);
  };
  struct ordinaryAfterwards {
    std::function<void()> restore;
    ~ordinaryAfterwards() { restore(); }
  } afterwards{[&] { remake(kStepWait); }};
  remake(kLongStepWait);
  init();
  backend->Wake();
  backend->Step();  // whatever Init queued, and that wake: returns at once
  std::thread waker([this] { backend->Wake(); });
  const auto start = std::chrono::steady_clock::now();
  backend->Step();
  waker.join();
  // A lost wake shows as the whole long wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLongStepWait / 2);
  EXPECT_TRUE(handler->calls.empty());
}

TEST_P(BackendContract, IsMainThreadOnlyOnTheUiThread) {
  EXPECT_TRUE(backend->IsMainThread());
  bool other = true;
  std::thread([&] { other = backend->IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

// ---- Where windows go ---------------------------------------------------------

TEST_P(BackendContract, ACentredWindowOpensInTheMiddleOfThePrimaryWorkArea) {
  init();
  const zemi::platform::Rect area = primaryWorkArea();
  auto o = windowAt({0, 0, 301, 201});
  o->Center = true;
  const auto w = open(o);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Bounds(), (zemi::platform::Rect{area.X + (area.Width - 301) / 2, area.Y + (area.Height - 201) / 2,
                                               301, 201}));
}

TEST_P(BackendContract, CenterMovesAWindowToTheMiddleOfItsWorkAreaAndKeepsItsSize) {
  init();
  const zemi::platform::Rect area = primaryWorkArea();
  const auto w = open(windowAt({area.X + 3, area.Y + 4, 300, 200}));
  ASSERT_TRUE(w);
  w->SetBounds({area.X + 5, area.Y + 7, 351, 251});
  w->Center();
  EXPECT_EQ(w->Bounds(), (zemi::platform::Rect{area.X + (area.Width - 351) / 2, area.Y + (area.Height - 251) / 2,
                                               351, 251}));
}

TEST_P(BackendContract, TheContentTakesTheBoundsItIsGiven) {
  init();
  const zemi::platform::Rect area = primaryWorkArea();
  const auto w = open(windowAt({area.X + 40, area.Y + 30, 500, 400}));
  ASSERT_TRUE(w);
  const zemi::platform::Rect content{area.X + 60, area.Y + 70, 320, 240};
  w->SetContentBounds(content);
  EXPECT_EQ(w->ContentBounds(), content);
  const zemi::platform::Rect outer = w->Bounds();
  EXPECT_LE(outer.X, content.X);
  EXPECT_LE(outer.Y, content.Y);
  EXPECT_GE(outer.X + outer.Width, content.X + content.Width);
  EXPECT_GE(outer.Y + outer.Height, content.Y + content.Height);
}

TEST_P(BackendContract, BoundsKeepWithinTheMinimumAndMaximumSizes) {
  init();
  const zemi::platform::Rect area = primaryWorkArea();
  auto o = windowAt({area.X + 10, area.Y + 10, 200, 180});
  o->MinSize = {300, 250};
  const auto w = open(o);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Bounds(), (zemi::platform::Rect{area.X + 10, area.Y + 10, 300, 250})) << "opened below its minimum";
  w->SetMaximumSize({600, 500});
  struct {
    zemi::platform::Size asked, want;
  } rows[] = {
      {{200, 200}, {300, 250}},  // raised to the minimum
      {{900, 800}, {600, 500}},  // lowered to the maximum
      {{450, 350}, {450, 350}},  // within both: as asked
      {{100, 700}, {300, 500}},  // each side on its own
  };
  for (const auto& row : rows) {
    w->SetBounds({area.X + 20, area.Y + 30, row.asked.Width, row.asked.Height});
    EXPECT_EQ(w->Bounds(), (zemi::platform::Rect{area.X + 20, area.Y + 30, row.want.Width, row.want.Height}))
        << row.asked.Width << "x" << row.asked.Height;
  }
  w->SetMinimumSize({});  // no limits: any size
  w->SetMaximumSize({});
  w->SetBounds({area.X + 20, area.Y + 30, 250, 200});
  EXPECT_EQ(w->Bounds(), (zemi::platform::Rect{area.X + 20, area.Y + 30, 250, 200}));
}

TEST_P(BackendContract, AFlyoutSitsNextToItsAnchorInsideTheWorkArea) {
  init();
  const zemi::platform::Rect area = primaryWorkArea();
  const auto owner = open(windowAt({area.X + 100, area.Y + 100, 400, 300}));
  ASSERT_TRUE(owner);
  auto o = windowAt({0, 0, 100, 50});
  o->Parent = owner;
  zemi::platform::Flyout& f = o->Flyout.emplace();
  f.Anchor = {10, 20, 30, 40};
  f.Gap = 4;
  const zemi::platform::Flyout flyout = f;
  const auto w = open(o);
  ASSERT_TRUE(w);
  const zemi::platform::Size size{100, 50};
  // The anchor on the screen: in the owner's client coordinates.
  const auto anchor = [&] {
    const zemi::platform::Rect c = owner->ContentBounds();
    return zemi::platform::Rect{c.X + 10, c.Y + 20, 30, 40};
  };
  w->PlaceFlyout(flyout, size);
  zemi::platform::Rect a = anchor();
  EXPECT_EQ(w->Bounds(), (zemi::platform::Rect{a.X, a.Y + a.Height + 4, 100, 50})) << "below its anchor";

  // Near the right edge it is slid left into the area, still below.
  owner->SetBounds({area.X + area.Width - 60, area.Y + 100, 400, 300});
  w->PlaceFlyout(flyout, size);
  a = anchor();
  zemi::platform::Rect b = w->Bounds();
  EXPECT_EQ(b.Y, a.Y + a.Height + 4);
  EXPECT_GE(b.X, area.X);
  EXPECT_LE(b.X + b.Width, area.X + area.Width);
  EXPECT_EQ(b.Width, 100);

  // With no room below, it goes above: the anchor's bottom 20 above the
  // area's, whatever the owner's frame takes above its client area.
  owner->SetBounds({area.X + 100, area.Y + 100, 400, 300});
  const std::int64_t frameTop = owner->ContentBounds().Y - owner->Bounds().Y;
  owner->SetBounds({area.X + 100, area.Y + area.Height - 20 - 60 - frameTop, 400, 300});
  w->PlaceFlyout(flyout, size);
  a = anchor();
  b = w->Bounds();
  EXPECT_EQ(b, (zemi::platform::Rect{a.X, a.Y - 4 - 50, 100, 50}));

  // Taller than the whole area: cut to it.
  owner->SetBounds({area.X + 100, area.Y + 100, 400, 300});
  w->PlaceFlyout(flyout, {100, area.Height + 100});
  b = w->Bounds();
  EXPECT_GE(b.Y, area.Y);
  EXPECT_LE(b.Y + b.Height, area.Y + area.Height);
  EXPECT_GE(b.Height, 1);
}

}  // namespace testing::fakebackend
