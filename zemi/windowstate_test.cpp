/*
 * Checks when window states are captured, written and restored, and where a restored window is
 * placed. The fixture swaps the file for a store in memory and the state timer for one fired by
 * hand, so no test waits for real time. A test moves or closes windows inside inApp, fires the
 * timer, runs the main loop's queue to let the capture happen, then looks at the map in memory or
 * at the writes the store recorded. The placement tests skip windows and call
 * restoreWindowStateFrom directly, and the last test covers the arithmetic at the ends of the
 * 64-bit range.
 */
#include "zemi/windowstate.h"

#include "zemi/process.h"
#include "zemi/window_fixture.h"

#include <limits>
#include <tuple>

namespace zemi {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The states in memory, kept and written as a file would be; a write can be
// made to fail.
class memoryStore : public WindowStateStore {
 public:
  base::Result<std::optional<windowStateMap>> LoadWindowStates() override {
    ++loads;
    return stored;
  }
  base::Status SaveWindowStates(const windowStateMap& states) override {
    writes.push_back(states);
    // The attempt is already recorded, but `stored` keeps its old value, as a file would after a
    // failed write.
    if (saveError) return *saveError;
    stored = states;
    return base::Ok();
  }
  std::optional<windowStateMap> stored;
  std::optional<base::Error> saveError;
  std::vector<windowStateMap> writes;  // every write asked for, failed ones too
  int loads = 0;
};

// A state timer the test fires itself.
class manualTimer : public oneShotTimer {
 public:
  explicit manualTimer(std::function<void()> expired) : expired_(std::move(expired)) {}
  // Nothing is scheduled: the delay is only noted, and expiry happens when the test calls fire().
  void arm(std::chrono::milliseconds delay) override { arms.push_back(delay); }
  void stop() override { stopped = true; }
  // Works even after stop(), which lets a test play an expiry that was already under way when the
  // timer was stopped.
  void fire() { expired_(); }  // as the timer's thread would
  std::vector<std::chrono::milliseconds> arms;
  bool stopped = false;

 private:
  std::function<void()> expired_;
};

class WindowStateTest : public WindowFixture {
 protected:
  // The store and the timer factory are put in place before a test makes its first window, so the
  // real file and real timers are not used. Timers are collected in the order they are made.
  void SetUp() override {
    WindowFixture::SetUp();
    App().setStateStore(store);
    p->windowStates->newTimer = [this](std::function<void()> expired) {
      auto timer = std::make_shared<manualTimer>(std::move(expired));
      timers.push_back(timer);
      return timer;
    };
  }
  windowStateMap& map() { return p->windowStates->map; }
  // Runs what the main loop has queued (a fired timer's capture).
  void runQueued() {
    // The marker is posted behind the work already queued, so once it has run, that work has run
    // too. Waiting for it also keeps the captured local alive long enough.
    bool ran = false;
    p->loop.post([&] { ran = true; });
    ASSERT_TRUE(backend->PumpUntil([&] { return ran; }));
  }
  // The key is "main" unless the test changes it afterwards. A position of 0, 0 makes the window
  // open centred.
  static WindowOptions keyed(int64_t x, int64_t y, int64_t width, int64_t height) {
    WindowOptions o;
    o.StateKey = "main";
    o.X = x;
    o.Y = y;
    o.Width = width;
    o.Height = height;
    return o;
  }
  // The contract options a saved state gives a window made with defaults.
  static platform::WindowOptions restored(const WindowState& state) {
    auto options = std::make_shared<platform::WindowOptions>();
    // Starts as true so that a test can see the restore clear it.
    options->UseContentSize = true;
    restoreWindowStateFrom(state, options);
    return *options;
  }

  std::shared_ptr<memoryStore> store = std::make_shared<memoryStore>();
  std::vector<std::shared_ptr<manualTimer>> timers;
};

class WindowStateExtensionTest : public WindowStateTest {
 protected:
  // Makes the fake backend one that can place windows by pixels. Without this option the reference
  // cast in extension() would throw.
  fake::Options options() override {
    fake::Options o;
    o.window_state_backend = true;
    return o;
  }
  fake::FakeWindowStateBackend& extension() { return dynamic_cast<fake::FakeWindowStateBackend&>(*backend); }
};

// ---- Tracking and writing -------------------------------------------------------------

TEST_F(WindowStateTest, BurstOfMovesIsCapturedOnceItsTimerFires) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow(keyed(100, 100, 800, 600));
    // Making the window already records its state, before any move.
    EXPECT_EQ(map()["main"], (WindowState{100, 100, 800, 600, false, false, 100, 100, 800, 600}));
    for (int64_t x : {110, 120, 130}) w->SetPosition(x, 140);
    ASSERT_EQ(timers.size(), 1u);  // re-armed, never a second timer
    EXPECT_EQ(timers[0]->arms, (std::vector<std::chrono::milliseconds>{300ms, 300ms, 300ms}));
    runQueued();
    // The queue has been run and the map still holds 100, so the moves themselves capture nothing.
    EXPECT_EQ(map()["main"].X, 100) << "captured before the quiet period ended";

    // Firing only queues the capture; the map changes when the queue is run on the next line.
    timers[0]->fire();
    runQueued();
    EXPECT_EQ(map()["main"], (WindowState{130, 140, 800, 600, false, false, 130, 140, 800, 600}));
    EXPECT_TRUE(store->writes.empty()) << "written before any close";
  });
  // The three moves end in one write, holding the last position.
  ASSERT_EQ(store->writes.size(), 1u);
  EXPECT_EQ(store->writes[0].at("main").X, 130);
  EXPECT_EQ(store->loads, 1);
}

TEST_F(WindowStateTest, CloseRightAfterAMoveCapturesAtOnceAndNothingLater) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow(keyed(100, 100, 800, 600));
    w->SetPosition(300, 200);
    ASSERT_EQ(timers.size(), 1u);
    // Held separately so that the timer can still be fired after the window is closed.
    std::shared_ptr<manualTimer> timer = timers[0];
    w->Close();
    EXPECT_TRUE(timer->stopped);
    ASSERT_EQ(store->writes.size(), 1u);
    EXPECT_EQ(store->writes[0].at("main").X, 300);

    // An expiry already on its way when the timer stopped changes nothing.
    timer->fire();
    runQueued();
    EXPECT_EQ(map()["main"].X, 300);
  });
  // The write at the close succeeded and the late expiry changed nothing, so the finish step has
  // nothing new to write.
  EXPECT_EQ(store->writes.size(), 1u) << "the finish step wrote an unchanged map";
}

TEST_F(WindowStateTest, OpeningMaximizedWithoutSavedStateKeepsTheNormalBoundsOfItsOptions) {
  inApp([&] {
    // A window without a position gets the centred bounds it would have had: (1920 − 800) / 2 =
    // 560 and (1040 − 600) / 2 = 220. The placed one keeps 30, 40.
    for (const auto& [key, x, y] : {std::tuple{"centred", 0, 0}, std::tuple{"placed", 30, 40}}) {
      WindowOptions o = keyed(x, y, 800, 600);
      o.StateKey = key;
      o.Maximized = true;
      std::shared_ptr<Window> w = NewWindow(o);
      ASSERT_TRUE(fakeOf(w).maximized);
      fakeOf(w).bounds = {0, 0, 1920, 1040};  // what a maximized window reports
      w->Close();
    }
  });
  // The last write holds both windows, as the map keeps the state of the one closed earlier. The
  // pixel values are 0 because the normal bounds come from the options and not from the native
  // window.
  ASSERT_FALSE(store->writes.empty());
  // The fake's primary work area is 1920 × 1040.
  EXPECT_EQ(store->writes.back(),
            (windowStateMap{{"centred", {560, 220, 800, 600, true}}, {"placed", {30, 40, 800, 600, true}}}));
}

TEST_F(WindowStateTest, MaximizingKeepsTheNormalBoundsAndEmptyBoundsNeverOverwrite) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow(keyed(100, 100, 800, 600));
    fake::FakeWindow& n = fakeOf(w);
    n.bounds = {0, 0, 1920, 1040};
    w->Maximize();
    timers.at(0)->fire();
    runQueued();
    // Only the flag changed; the 1920 × 1040 the native window reports is not taken as its normal
    // size.
    EXPECT_EQ(map()["main"], (WindowState{100, 100, 800, 600, true, false, 100, 100, 800, 600}));

    w->Unmaximize();
    n.bounds = {0, 0, 0, 0};  // a native window that lost its bounds
    timers.at(0)->fire();
    runQueued();
    // The flag is taken from the window again, but its empty bounds are refused, so the earlier
    // ones stay.
    EXPECT_EQ(map()["main"], (WindowState{100, 100, 800, 600, false, false, 100, 100, 800, 600}));
  });
}

TEST_F(WindowStateTest, FailedWriteIsTriedAgainAtTheNextClose) {
  inApp([&] {
    store->saveError = base::Error("disk full");
    std::shared_ptr<Window> first = NewWindow(keyed(100, 100, 800, 600));
    // Its close adds nothing to the map, so a write at that moment can only come from the earlier
    // failure.
    std::shared_ptr<Window> other = NewWindow(WindowOptions{});  // keeps no state of its own
    first->Close();
    ASSERT_EQ(store->writes.size(), 1u);
    EXPECT_FALSE(store->stored);

    store->saveError.reset();
    other->Close();
    ASSERT_EQ(store->writes.size(), 2u);
    ASSERT_TRUE(store->stored);
    EXPECT_EQ(store->stored->at("main").X, 100);
  });
  // The retry succeeded, so the finish step does not write a third time.
  EXPECT_EQ(store->writes.size(), 2u);
}

TEST_F(WindowStateTest, SavedStateReopensWhereItWasAndUnusableOnesAreIgnored) {
  // "flat" has a height of 0, which makes it unusable although its other values are fine.
  store->stored = windowStateMap{{"main", {200, 150, 640, 480, false, true}}, {"flat", {200, 150, 640, 0}}};
  inApp([&] {
    NewWindow(keyed(0, 0, 800, 600));
    EXPECT_EQ(madeWith().X, 200);
    EXPECT_EQ(madeWith().Width, 640);
    EXPECT_FALSE(madeWith().Center);
    EXPECT_TRUE(madeWith().FullScreen);

    WindowOptions flat = keyed(0, 0, 800, 600);
    flat.StateKey = "flat";
    NewWindow(flat);
    // Nothing of the unusable state is taken, not even its width of 640.
    EXPECT_EQ(madeWith().Width, 800);
    EXPECT_TRUE(madeWith().Center);
  });
  // Two windows with different keys share one load.
  EXPECT_EQ(store->loads, 1);
}

// ---- Placing a saved state --------------------------------------------------------------

TEST_F(WindowStateTest, PlacedOnlyWhereEnoughOfItLiesOnADisplay) {
  // A window counts as reachable with 100 units across and 50 down on the work area, or its full
  // width when it is narrower than 100. For example, x = 1821 leaves 1920 − 1821 = 99 and fails,
  // while x = 1820 leaves 100 and passes. On the left, −201 + 300 = 99 fails. The "far to the
  // left" case ends at kMin + kMax = −1, just short of the area, without overflowing.
  struct Case {
    const char* name;
    WindowState state;
    bool placed;
  };
  // The work area is {0, 0, 1920, 1040}.
  const Case cases[] = {
      {"300 wide, 99 on the display", {1821, 100, 300, 400}, false},
      {"300 wide, 100 on the display", {1820, 100, 300, 400}, true},
      {"80 wide, all 80 on the display", {1840, 100, 80, 400}, true},
      {"99 across on the left", {-201, 100, 300, 400}, false},
      {"49 down at the bottom", {100, 991, 300, 400}, false},
      {"50 down at the bottom", {100, 990, 300, 400}, true},
      {"end past 64 bits", {kMax - 10, 100, 100, 400}, false},
      {"height past 64 bits", {100, kMax - 10, 300, kMax}, false},
      {"far to the left", {kMin, kMin, kMax, kMax}, false},
  };
  inApp([&] {
    for (const Case& c : cases) {
      const platform::WindowOptions o = restored(c.state);
      EXPECT_EQ(!o.Center, c.placed) << c.name;
      // Cleared whether the state is placed or centred.
      EXPECT_FALSE(o.UseContentSize) << c.name;
      if (c.placed) {
        EXPECT_EQ(o.X, c.state.X) << c.name;
        EXPECT_EQ(o.Y, c.state.Y) << c.name;
      }
    }
  });
}

TEST_F(WindowStateTest, StateOfAVanishedDisplayIsCentredOnThePrimaryWithItsSizeReduced) {
  inApp([&] {
    backend->screen->displays = {
        {1, "LEFT", {-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}, 1, 0, false, false},
        {2, "MAIN", {0, 0, 1600, 900}, {0, 0, 1600, 860}, 1, 0, false, true},
    };
    // The state spans x from 2000 to 3800, beyond both displays. Its width is cut from 1800 to the
    // primary work area's 1600, while its height of 700 already fits in 860. LEFT comes first in
    // the list, so taking the first display as the primary would give a width of 1280.
    const platform::WindowOptions o = restored({2000, 100, 1800, 700});
    EXPECT_TRUE(o.Center);
    EXPECT_EQ(o.Width, 1600);
    EXPECT_EQ(o.Height, 700);
  });
}

TEST_F(WindowStateExtensionTest, BackendPlacesByPixelsOrTheStateIsCentredWhenTheUnitsCannotTell) {
  inApp([&] {
    // The pixel bounds are the units times 1.5.
    const WindowState withPixels{100, 100, 800, 600, false, false, 150, 150, 1200, 900};
    const WindowState withoutPixels{100, 100, 800, 600};

    // Refused pixels: centred although the position lies on a display.
    platform::WindowOptions o = restored(withPixels);
    EXPECT_TRUE(o.Center);
    // The backend was asked once, with the pixel bounds and not the units.
    ASSERT_EQ(extension().restores.size(), 1u);
    EXPECT_EQ(extension().restores[0], (platform::Rect{150, 150, 1200, 900}));

    // No pixels, one scale everywhere: the units still hold.
    o = restored(withoutPixels);
    EXPECT_FALSE(o.Center);
    EXPECT_EQ(o.X, 100);

    // Mixed scales: the units do not.
    backend->screen->displays.push_back({2, "SECOND", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1040}, 1.5});
    // The state still lies wholly on the first display, but with scales of 1 and 1.5 its units no
    // longer say which pixels were meant.
    EXPECT_TRUE(restored(withoutPixels).Center);

    // Pixels that fit: the backend's placement stands.
    extension().fits = [](const platform::Rect&) { return true; };
    o = restored(withPixels);
    EXPECT_FALSE(o.Center);
    EXPECT_EQ(o.StateBounds, (platform::Rect{150, 150, 1200, 900}));
    // The saved x of 100 is not copied: the pixel bounds carry the placement instead.
    EXPECT_EQ(o.X, 0);
  });
}

// ---- Arithmetic ---------------------------------------------------------------------------

TEST(WindowStateArithmetic, NeverOverflows) {
  EXPECT_EQ(spanOverlap(10, 100, 0, 50), 40);
  // The end would be kMax + 90, so the span counts as overlapping nothing. These checks test only
  // the sign, since how negative the answer is does not matter.
  EXPECT_LE(spanOverlap(kMax - 10, 100, 0, 1920), 0);
  EXPECT_LE(spanOverlap(0, 100, kMax - 10, 100), 0);
  // Both spans are valid, but they lie so far apart that subtracting their positions directly
  // would overflow.
  EXPECT_LE(spanOverlap(kMin, 10, kMax - 20, 10), 0);

  EXPECT_EQ(centredStart(0, 1920, 800), 560);
  EXPECT_EQ(centredStart(100, 1000, 1001), 100);  // -1 / 2 rounds toward zero
  EXPECT_EQ(centredStart(10, 0, kMax), 10 - kMax / 2);
  // Here areaLength − length passes the 64 bits by itself, and the true start lies above kMax, so
  // it is held there. The next line is held at kMin in the same way.
  EXPECT_EQ(centredStart(kMax, 1920, kMin), kMax);
  EXPECT_EQ(centredStart(kMin, 0, kMax), kMin);
}

}  // namespace
}  // namespace zemi
