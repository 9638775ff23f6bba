/*
 * Drives the window operations through the public Window interface and checks what arrives at the
 * fake native window behind it. Each test body runs inside the started application, so its calls
 * are already on the UI thread, apart from one test that starts a second thread on purpose. The
 * tests compare two views: the fields the fake recorded and the answers Window gives back. Between
 * them they pin down which arguments are corrected, which are refused before any native call, and
 * what survives once the native window is destroyed.
 */
#include "zemi/window.h"

#include "base/filepath/filepath.h"
#include "zemi/menu.h"
#include "zemi/window_fixture.h"

#include <atomic>
#include <limits>
#include <thread>

namespace zemi {
namespace {

class WindowOpsTest : public WindowFixture {};

TEST_F(WindowOpsTest, TitleCarriesTheEditedMarkOnlyToTheNativeWindow) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    // The mark is set before the title, so SetTitle has to add it by itself.
    w->SetDocumentEdited(true);
    w->SetTitle("Playlist");
    EXPECT_EQ(n.title, "*Playlist");
    EXPECT_EQ(w->Title(), "Playlist");
    w->SetDocumentEdited(false);
    EXPECT_EQ(n.title, "Playlist");
    EXPECT_FALSE(n.document_edited);
    // Planted directly in the fake, so a later native title call would show by overwriting it.
    n.title = "untouched";
    w->SetDocumentEdited(false);  // the same mark again: no native call
    EXPECT_EQ(n.title, "untouched");
    EXPECT_FALSE(w->IsDocumentEdited());
  });
}

TEST_F(WindowOpsTest, ArgumentsAreCorrectedBeforeTheNativeCall) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    // The order matters at the end: the last row leaves 0.25, the value the NaN check after the
    // loop expects to find unchanged.
    struct {
      double in, want;
    } opacities[] = {{-0.5, 0}, {2, 1}, {0, 0}, {0.25, 0.25}};
    for (const auto& row : opacities) {
      w->SetOpacity(row.in);
      EXPECT_EQ(n.opacity, row.want) << row.in;
      EXPECT_EQ(w->Opacity(), row.want);
    }
    w->SetOpacity(nan);  // ignored
    EXPECT_EQ(n.opacity, 0.25);

    // The rows cover a state derived from the value, a value above and one below the range,
    // explicit states that must be kept, and a NaN that must not turn into "normal".
    struct {
      ProgressBar in;
      std::pair<std::string, double> want;
    } progress[] = {
        {{"", 0.3}, {"normal", 0.3}}, {{"", 0}, {"", 0}},          {{"", 7}, {"normal", 1}},
        {{"paused", -1}, {"paused", 0}}, {{"error", 0.5}, {"error", 0.5}}, {{"", nan}, {"", 0}},
    };
    for (const auto& row : progress) {
      w->SetProgressBar(row.in);
      EXPECT_EQ(n.progress, row.want) << row.in.State << " " << row.in.Value;
    }

    w->SetWindowButtonsTheme("");
    EXPECT_EQ(n.buttons_theme, "system");
    w->SetWindowButtonsTheme("dark");
    EXPECT_EQ(n.buttons_theme, "dark");
  });
}

TEST_F(WindowOpsTest, InputRegionKeepsOnlyRealRectangles) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    // The only rectangle has no width, so it is dropped, yet the region itself must still arrive.
    w->SetInputRegion(std::vector<Rectangle>{{0, 0, 0, 10}});
    ASSERT_TRUE(n.input_region.has_value());
    EXPECT_TRUE(n.input_region->empty());  // given, but empty: nothing takes clicks
    // The middle rectangle has a height of -1 and is dropped. The other two keep their order.
    w->SetInputRegion(std::vector<Rectangle>{{1, 2, 30, 40}, {5, 5, 10, -1}, {0, 0, 8, 8}});
    EXPECT_EQ(*n.input_region, (std::vector<platform::Rect>{{1, 2, 30, 40}, {0, 0, 8, 8}}));
    w->SetInputRegion(std::nullopt);
    EXPECT_FALSE(n.input_region.has_value());
  });
}

TEST_F(WindowOpsTest, GeometryKeepsWhatItDoesNotSet) {
  inApp([&] {
    WindowOptions o;
    o.X = 10;
    o.Y = 20;
    o.Width = 300;
    o.Height = 200;
    const std::shared_ptr<Window> w = NewWindow(o);
    // Only the origin is given, so the 300 by 200 from the options must survive. The SetSize that
    // follows checks the reverse, with 50,60 surviving.
    w->SetPosition(50, 60);
    EXPECT_EQ(w->Bounds(), (Rectangle{50, 60, 300, 200}));
    w->SetSize(640, 480);
    EXPECT_EQ(w->Position(), (std::pair<int64_t, int64_t>{50, 60}));
    EXPECT_EQ(w->Size(), (std::pair<int64_t, int64_t>{640, 480}));
    w->SetContentSize(400, 300);
    EXPECT_EQ(w->ContentSize(), (std::pair<int64_t, int64_t>{400, 300}));
    w->SetMinimumSize(320, 240);
    w->SetMaximumSize(1000, 900);
    EXPECT_EQ(fakeOf(w).min_size, (platform::Size{320, 240}));
    EXPECT_EQ(fakeOf(w).max_size, (platform::Size{1000, 900}));
  });
}

TEST_F(WindowOpsTest, TogglesAndStates) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    w->ToggleMaximize();
    EXPECT_TRUE(w->IsMaximized());
    w->ToggleMaximize();
    EXPECT_FALSE(w->IsMaximized());
    w->ToggleFullScreen();
    EXPECT_TRUE(w->IsFullScreen());
    w->ToggleFullScreen();
    EXPECT_FALSE(w->IsFullScreen());
    w->Minimize();
    EXPECT_TRUE(w->IsMinimized());
    w->Restore();
    EXPECT_FALSE(w->IsMinimized());
    // Going to false and then to true makes each flag change at least once, whatever it starts as,
    // so a setter that did nothing would be caught.
    for (bool on : {false, true}) {
      w->SetResizable(on);
      w->SetMovable(on);
      w->SetMinimizable(on);
      w->SetMaximizable(on);
      w->SetClosable(on);
      w->SetAlwaysOnTop(on);
      w->SetHasShadow(on);
      EXPECT_EQ(w->IsResizable(), on);
      EXPECT_EQ(w->IsMovable(), on);
      EXPECT_EQ(w->IsMinimizable(), on);
      EXPECT_EQ(w->IsMaximizable(), on);
      EXPECT_EQ(w->IsClosable(), on);
      EXPECT_EQ(w->IsAlwaysOnTop(), on);
      EXPECT_EQ(w->HasShadow(), on);
    }
    EXPECT_NE(w->NativeHandle(), 0u);
  });
}

TEST_F(WindowOpsTest, ColoursAreCheckedBeforeAnythingChanges) {
  // Set before the application starts, so the light-dark pair below resolves to its second colour,
  // #102030, seen in the fake as 0x10, 0x20, 0x30.
  backend->theme->system_dark = true;
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    base::Status empty = w->SetBackgroundColor("");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().Text(), "zemi: invalid color \"\"");
    // The refused colour must not have reached the native window, not even as a default.
    EXPECT_FALSE(n.background.has_value());
    ASSERT_TRUE(w->SetBackgroundColor("light-dark(#ffffff, #102030)").ok());
    EXPECT_EQ(n.background, (platform::Color{0x10, 0x20, 0x30, 255}));

    ASSERT_TRUE(w->SetVibrancyTint("#00ff00").ok());
    EXPECT_EQ(n.vibrancy_tint, (platform::Color{0, 255, 0, 255}));
    EXPECT_FALSE(w->SetVibrancyTint("green-ish").ok());
    // The earlier green is still there: a failed parse leaves the old tint instead of clearing it.
    EXPECT_EQ(n.vibrancy_tint, (platform::Color{0, 255, 0, 255}));
    ASSERT_TRUE(w->SetVibrancyTint("").ok());  // empty removes the tint
    EXPECT_FALSE(n.vibrancy_tint.has_value());
  });
}

TEST_F(WindowOpsTest, RepresentedFileIsMadeAbsolute) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    w->SetRepresentedFile("notes.txt");
    // The working folder differs from one run to the next, so the test checks that the path is
    // absolute and ends in the given name, then that the fake received the same text.
    const std::string path = w->RepresentedFile();
    EXPECT_TRUE(base::filepath::IsAbs(path)) << path;
    EXPECT_EQ(base::filepath::Base(path), "notes.txt");
    EXPECT_EQ(fakeOf(w).represented_file, path);
  });
}

TEST_F(WindowOpsTest, OperationsOffTheUIThreadWaitForIt) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    std::atomic<bool> done{false};
    std::thread other([&] {
      w->SetTitle("From a task");
      EXPECT_EQ(w->Title(), "From a task");
      w->SetBounds({1, 2, 300, 400});
      EXPECT_EQ(w->Bounds(), (Rectangle{1, 2, 300, 400}));
      // Set before the post, so the flag is already true when the pump wakes and tests its
      // condition again.
      done = true;
      backend->Post([] {});  // wakes the waiting pump
    });
    // The UI thread has to pump here, because each call in the other thread waits for it. Joining
    // first would leave both threads waiting for each other.
    EXPECT_TRUE(backend->PumpUntil([&] { return done.load(); }));
    other.join();
    EXPECT_EQ(fakeOf(w).title, "From a task");
  });
}

TEST_F(WindowOpsTest, ADestroyedWindowAnswersZeroValues) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    w->SetRepresentedFile("kept.txt");
    // Saved while the native window exists, since the relative name was turned into an absolute
    // path that the test cannot know beforehand.
    const std::string kept = w->RepresentedFile();
    w->SetDocumentEdited(true);
    w->SetTitle("Before");
    w->Destroy();
    // These answers come through the native window, so they fall back to zero values. The
    // represented file and the edited mark further down are read from the window's own fields and
    // keep what was set before Destroy.
    EXPECT_FALSE(w->IsVisible());
    EXPECT_EQ(w->Bounds(), Rectangle{});
    EXPECT_EQ(w->Opacity(), 0);
    EXPECT_EQ(w->NativeHandle(), 0u);
    EXPECT_EQ(w->Title(), "");
    EXPECT_EQ(w->Page()->URL(), "");
    EXPECT_EQ(w->RepresentedFile(), kept);
    EXPECT_TRUE(w->IsDocumentEdited());
    w->SetTitle("After");  // nothing stored
    EXPECT_TRUE(w->SetBackgroundColor("#fff").ok());
    EXPECT_FALSE(w->SetBackgroundColor("nope").ok());  // still checked first
    // The data never reaches a native window that could reject it, so the initial Ok comes back.
    EXPECT_TRUE(w->SetIcon("not a png").ok());
  });
}

TEST_F(WindowOpsTest, SetMenuSendsASnapshotWithUIDs) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    int clicks = 0;
    std::shared_ptr<Window> clickedFor;
    auto open = std::make_shared<MenuItem>();
    open->Label = "Open";
    open->Click = [&](MenuItem&, const std::shared_ptr<Window>& in) {
      ++clicks;
      clickedFor = in;
    };
    auto recent = std::make_shared<MenuItem>();
    recent->Label = "Recent";
    auto first = std::make_shared<MenuItem>();
    first->Label = "song.mp3";
    // Only the submenu is filled in and no type is set, yet the native item is expected to arrive
    // with the Submenu type.
    recent->Submenu = std::vector<std::shared_ptr<MenuItem>>{first};
    const std::shared_ptr<Menu> menu = NewMenu({open, recent});
    w->SetMenu(menu);

    const std::shared_ptr<platform::Menu> sent = fakeOf(w).menu;
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->Items.size(), 2u);
    EXPECT_EQ(sent->Items[0]->Label, "Open");
    EXPECT_EQ(sent->Items[0]->ID, open->uid());
    EXPECT_GT(open->uid(), 0);
    EXPECT_EQ(sent->Items[1]->Type, platform::MenuItemType::Submenu);
    ASSERT_TRUE(sent->Items[1]->Submenu);
    ASSERT_EQ(sent->Items[1]->Submenu->Items.size(), 1u);
    EXPECT_EQ(sent->Items[1]->Submenu->Items[0]->Label, "song.mp3");
    // Items inside a submenu need IDs of their own too, because a click is reported by ID alone.
    EXPECT_NE(sent->Items[1]->Submenu->Items[0]->ID, open->uid());

    // Plays the part of the native window reporting a click. The ID must lead back to the Click
    // function of the original item, which is handed the window the menu belongs to.
    fakeOf(w).handler->MenuItemClicked(open->uid());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clickedFor, w);

    w->SetMenu(nullptr);
    EXPECT_EQ(fakeOf(w).menu, nullptr);
    w->Destroy();
    w->SetMenu(menu);  // stored without a native window, sent nowhere
  });
}

}  // namespace
}  // namespace zemi
