/*
 * Drives content windows on the fake backend, without a real surface. Each test runs in the app
 * through inApp, opens windows around a RecordingContent, then plays one side: it sends surface
 * events as the platform would, or calls the connection as the content would. Work posted to the
 * main loop happens only when the test pumps it, so many tests wait with PumpUntil before they
 * compare. The later tests cover web views placed in such windows: their pages, scale, drops and
 * order of closing.
 */
#include "zemi/content.h"

#include "base/log/log.h"
#include "base/png/png.h"
#include "zemi/menu.h"
#include "zemi/surface/conn.h"
#include "zemi/webview.h"
#include "zemi/window_fixture.h"

#include <fmt/format.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zemi {
namespace {

using platform::SurfaceEventKind;

// Content that keeps its connection and lets each test fill in its side.
class RecordingContent final : public Content {
 public:
  // Runs last in AttachContent, while the window is still being created, so it can replace the
  // handlers set there or add others.
  std::function<void(surface::Conn&)> setup;
  std::shared_ptr<surface::Conn> conn;
  // Holds handled and declined events alike, in order of arrival, with file events made from data
  // drags following their source.
  std::vector<platform::SurfaceEvent> events;
  bool handles = false;  // the answer Event gives
  int detached = 0;

  // The handlers capture a plain `this`, so the content must outlive any event sent over the
  // connection.
  void AttachContent(std::shared_ptr<surface::Conn> c) override {
    conn = c;
    c->Event = [this](const platform::SurfaceEvent& e) {
      events.push_back(e);
      return handles;
    };
    c->Detach = [this] { ++detached; };
    if (setup) setup(*c);
  }
};

class ContentTest : public WindowFixture {
 protected:
  std::shared_ptr<Window> contentWindow(const std::shared_ptr<RecordingContent>& content) {
    WindowOptions o;
    o.Content = content;
    return NewWindow(o);
  }
  // Dereferences the fake's surface without a check, so it suits only windows that were made with
  // content.
  fake::FakeSurface& surfaceOf(const std::shared_ptr<Window>& w) { return *fakeOf(w).surface; }
};

TEST_F(ContentTest, InvalidatesFromManyThreadsGiveOneChange) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    int changes = 0;
    content->setup = [&](surface::Conn& c) { c.Changed = [&] { ++changes; }; };
    std::shared_ptr<Window> w = contentWindow(content);
    EXPECT_TRUE(madeWith().Surface);

    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) threads.emplace_back([w] { w->Invalidate(); });
    // All ten requests are in before the queue is pumped, since this thread is the one that pumps
    // it. The first request posts a change and the other nine find it pending.
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(backend->PumpUntil([&] { return changes > 0; }));
    // Another round gives a wrongly queued second change its chance to run; without it the count
    // of 1 would prove little.
    backend->Pump();
    EXPECT_EQ(changes, 1);

    // Once run, the next request is news again; without Changed the
    // surface is asked for a frame.
    content->conn->Changed = nullptr;
    // Works only if the earlier change cleared the pending flag; otherwise this request would be
    // swallowed and the wait would fail.
    w->Invalidate();
    ASSERT_TRUE(backend->PumpUntil([&] { return surfaceOf(w).frame_requests == 1; }));

    bool updated = false;
    w->Update([&] { updated = true; });
    ASSERT_TRUE(backend->PumpUntil([&] { return surfaceOf(w).frame_requests == 2; }));
    // The step runs before the frame is requested, so by the second request it must have happened.
    EXPECT_TRUE(updated);
  });
}

TEST_F(ContentTest, ContentWindowsShowAfterTheirFirstChanceToDrawAndReadyFiresOnce) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    std::shared_ptr<Window> w = contentWindow(content);
    EXPECT_FALSE(fakeOf(w).visible);  // shown from the queue, not inside creation
    ASSERT_TRUE(backend->PumpUntil([&] { return fakeOf(w).visible; }));

    // No first showing happens inside a frame, even when the content asks
    // the window something there.
    auto drawing = std::make_shared<RecordingContent>();
    // The queue is not pumped after this, so the window is still waiting for its first showing
    // when the frame arrives.
    std::shared_ptr<Window> later = contentWindow(drawing);
    bool visibleInFrame = true;
    // Replaces the recorder's handler, so `handles` plays no part and the frame counts as handled.
    drawing->conn->Event = [&](const platform::SurfaceEvent& e) {
      if (e.Kind == SurfaceEventKind::Frame) visibleInFrame = later->IsVisible();
      return true;
    };
    platform::SurfaceEvent frame;
    frame.Kind = SurfaceEventKind::Frame;
    EXPECT_TRUE(surfaceOf(later).Send(frame));
    EXPECT_FALSE(visibleInFrame);
    // The mark must be gone once the frame event returns, or the window would go on putting off
    // its showing.
    EXPECT_FALSE(later->framing());
    EXPECT_TRUE(later->IsVisible());  // outside the frame it shows at once

    int ready = 0;
    w->OnReadyToShow([&] { ++ready; });
    content->conn->Ready();
    // The second call must do nothing, as a window reports being ready once.
    content->conn->Ready();
    EXPECT_EQ(ready, 1);
  });
}

// A data drag that the content leaves unhandled becomes a drag of files.
struct dragCase {
  const char* name;
  SurfaceEventKind kind;
  // Bit masks in which 1 is copy and 2 is move, so 3 allows both. The expected `operation` uses
  // the same values, with 0 for none.
  transfer::Operation allowed, suggested;
  bool fileListOffered;   // else the drag says it has files
  bool filesInEvent;      // else they come from the drag's data
  bool listener;
  bool handled;
  transfer::Operation operation;
  size_t drops;
};

TEST_F(ContentTest, UnhandledDataDragsOfFilesBecomeFileEventsThatCopy) {
  // The rows vary where the files are announced, where the paths come from and whether anyone
  // listens. With copy and move both allowed the result is copy even when move is suggested; with
  // move alone the drag is refused.
  const std::vector<dragCase> cases = {
      {"drop with a listener", SurfaceEventKind::DataDrop, 1, 0, false, true, true, true, 1, 1},
      {"drop of the drag's own files", SurfaceEventKind::DataDrop, 1, 0, true, false, true, true, 1, 1},
      {"drop without a listener", SurfaceEventKind::DataDrop, 1, 0, false, true, false, false, 0, 0},
      {"over, move suggested", SurfaceEventKind::DataDragOver, 3, 2, true, false, true, true, 1, 0},
      {"over, move only", SurfaceEventKind::DataDragOver, 2, 2, true, false, true, false, 0, 0},
  };
  inApp([&] {
    for (const dragCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto content = std::make_shared<RecordingContent>();
      std::shared_ptr<Window> w = contentWindow(content);
      std::vector<FileDropEvent> drops;
      if (c.listener) w->OnFileDrop([&](FileDropEvent& e) { drops.push_back(e); });

      auto drag = std::make_shared<platform::DataDragEvent>();
      drag->Offer.Operations = c.allowed;
      drag->Offer.Suggested = c.suggested;
      // The two ways a drag can announce files: a format in the offer, or the flag alone.
      if (c.fileListOffered) {
        drag->Offer.Formats = {transfer::kFileList};
      } else {
        drag->HasFiles = true;
      }
      const std::vector<std::string> paths{"C:\\music\\a.flac"};
      platform::SurfaceEvent e;
      e.Kind = c.kind;
      // The fractions show the direction of rounding: 10.7 becomes 10, and -3.5 becomes -3 rather
      // than -4.
      e.X = 10.7;
      e.Y = -3.5;
      e.Drag = drag;
      if (c.filesInEvent) {
        e.Files = paths;
      } else {
        drag->Data = *transfer::FileData(paths);
      }
      // Send gives back what the window answered, which is true when a listener exists even though
      // the content declined both events.
      EXPECT_EQ(surfaceOf(w).Send(e), c.handled);
      EXPECT_EQ(drag->Operation, c.operation);
      ASSERT_EQ(drops.size(), c.drops);
      if (c.drops) {
        EXPECT_EQ(drops[0].Paths, paths);
        EXPECT_EQ(drops[0].X, 10);
        EXPECT_EQ(drops[0].Y, -3);
      }
      // The content saw the data drag first, then the file event made of it.
      ASSERT_GE(content->events.size(), 1u);
      EXPECT_EQ(content->events[0].Kind, c.kind);
      // The row without a listener also sends a file event to the content, but its operation is
      // reset to 0 afterwards, so it is not examined here. The move-only row stops before that
      // event is made.
      if (c.operation != 0) {
        ASSERT_EQ(content->events.size(), 2u);
        EXPECT_EQ(content->events[1].Kind, c.kind == SurfaceEventKind::DataDrop ? SurfaceEventKind::FilesDrop
                                                                               : SurfaceEventKind::FilesDragOver);
        EXPECT_EQ(drag->Formats, std::vector<transfer::Format>{transfer::kFileList});
      }
    }
  });
}

TEST_F(ContentTest, AHandledEventStaysWithTheContentAndALeaveIsAFileLeave) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    std::shared_ptr<Window> w = contentWindow(content);
    int drops = 0;
    w->OnFileDrop([&](FileDropEvent&) { ++drops; });

    platform::SurfaceEvent leave;
    leave.Kind = SurfaceEventKind::DataDragLeave;
    // The file leave is derived from a data drag, so without this object the content would see a
    // single event.
    leave.Drag = std::make_shared<platform::DataDragEvent>();
    EXPECT_FALSE(surfaceOf(w).Send(leave));
    ASSERT_EQ(content->events.size(), 2u);
    EXPECT_EQ(content->events[1].Kind, SurfaceEventKind::FilesDragLeave);
    EXPECT_EQ(content->events[1].Drag, nullptr);

    // From here the content takes what it gets, so the drop below must end there and leave the
    // window's listener uncalled.
    content->handles = true;
    platform::SurfaceEvent drop;
    drop.Kind = SurfaceEventKind::FilesDrop;
    drop.Files = {"C:\\a.txt"};
    EXPECT_TRUE(surfaceOf(w).Send(drop));
    EXPECT_EQ(drops, 0);
  });
}

// A premultiplied snapshot, one pixel per four bytes.
surface::Snapshot snapshotOf(int64_t width, int64_t height, std::string pixels) {
  // The length of `pixels` counts, not a terminator, so zero bytes inside the string survive.
  return surface::Snapshot{width, height, platform::Bytes(pixels.begin(), pixels.end())};
}

TEST_F(ContentTest, CapturesEncodeStraightAlphaAndRefuseWhatIsNoImage) {
  struct captureCase {
    const char* name;
    surface::Snapshot snap;
    std::string error;  // empty: a PNG
  };
  // The 2 x 2 row needs 16 bytes and has 15. The negative row has 16, so its sign alone refuses
  // it. For the overflowing row 2^31 x 2^31 x 4 is 2^64, which wraps to 0 in 64 bits; the empty
  // buffer would then look long enough if the size were not checked first.
  const std::vector<captureCase> cases = {
      {"empty", snapshotOf(0, 0, ""), "zemi: the window's content has no size"},
      {"no height", snapshotOf(3, 0, ""), "zemi: the window's content has no size"},
      {"short buffer", snapshotOf(2, 2, std::string(15, '\0')),
       "zemi: the window's content gave 15 bytes of pixels for 2 x 2"},
      {"negative", snapshotOf(-1, 4, std::string(16, '\0')), "zemi: the window's content has an invalid size -1 x 4"},
      {"overflowing", snapshotOf(int64_t{1} << 31, int64_t{1} << 31, ""),
       "zemi: the window's content has an invalid size 2147483648 x 2147483648"},
      {"half-transparent red", snapshotOf(1, 1, std::string("\x80\x00\x00\x80", 4)), ""},
  };
  inApp([&] {
    for (const captureCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto content = std::make_shared<RecordingContent>();
      content->setup = [&](surface::Conn& conn) { conn.Capture = [&] { return c.snap; }; };
      std::shared_ptr<Window> w = contentWindow(content);
      base::Result<platform::Bytes> png = w->CapturePage();
      if (!c.error.empty()) {
        ASSERT_FALSE(png.ok());
        EXPECT_EQ(png.error().Text(), c.error);
        continue;
      }
      ASSERT_TRUE(png.ok()) << png.error().Text();
      // Decoded again so that pixels are compared, not PNG bytes, which depend on the encoder's
      // choices.
      base::Result<base::png::Image> image = base::png::Decode(std::string(png->begin(), png->end()));
      ASSERT_TRUE(image.ok());
      // Red 0x80 at alpha 0x80 is full red once divided by its alpha, and alpha itself stays. The
      // explicit length is needed because the text contains zero bytes.
      EXPECT_EQ(image->Pixels, std::string("\xff\x00\x00\x80", 4));
    }
    std::shared_ptr<Window> w = contentWindow(std::make_shared<RecordingContent>());  // no Capture
    // The window is open here, yet a missing Capture gives the same error as a destroyed window.
    EXPECT_EQ(w->CapturePage().error().Text(), kWindowDestroyed);
  });
}

TEST_F(ContentTest, PopupsRoundHalvesAwayFromZeroAndReportTheContentsIDs) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    std::shared_ptr<Window> w = contentWindow(content);
    auto menu = std::make_shared<platform::Menu>();
    auto item = std::make_shared<platform::MenuItem>();
    item->ID = 42;
    item->Label = "Play";
    // Disabled to see the flag arrive: `Enabled` is turned into `Disabled` for the framework's
    // item and must come out right again in the shown menu.
    item->Enabled = false;
    menu->Items = {item};
    menu->RightToLeft = true;
    // The fake answers with the ID that the shown entry carries. The content's own 42 must then
    // come back through the click handler that contentMenu attached.
    backend->on_popup = [](const platform::Menu& shown) { return shown.Items.at(0)->ID; };
    std::vector<int64_t> chosen;
    content->conn->PopupMenu(menu, 10.5, -10.5, [&](int64_t id) { chosen.push_back(id); });
    // The popup is posted to the queue, so nothing has been shown when PopupMenu returns.
    ASSERT_TRUE(backend->PumpUntil([&] { return !chosen.empty(); }));
    ASSERT_EQ(backend->popup_points.size(), 1u);
    EXPECT_EQ(backend->popup_points[0], (platform::Point{11, -11}));
    EXPECT_TRUE(backend->popups[0]->RightToLeft);
    EXPECT_EQ(backend->popups[0]->Items.at(0)->Label, "Play");
    EXPECT_FALSE(backend->popups[0]->Items.at(0)->Enabled);
    EXPECT_EQ(chosen, std::vector<int64_t>{42});
  });
}

TEST_F(ContentTest, LocaleAndThemeChangesReachTheContent) {
  App().SetLanguages({"en", "de"});
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    int locales = 0, themes = 0;
    content->setup = [&](surface::Conn& c) {
      c.LocaleChanged = [&] { ++locales; };
      c.ThemeChanged = [&] { ++themes; };
    };
    std::shared_ptr<Window> w = contentWindow(content);
    App().SetLocale("de");
    // No pumping in between: the notice reaches the content before SetLocale returns.
    EXPECT_EQ(locales, 1);
    EXPECT_EQ(content->conn->Locale(), "de");  // asked afresh
    bool themed = false;
    // The theme change comes from the platform's side through the queue, so the test waits for its
    // own flag before it counts.
    backend->Inject([&](platform::AppHandler& h) {
      h.ThemeChanged();
      themed = true;
    });
    ASSERT_TRUE(backend->PumpUntil([&] { return themed; }));
    EXPECT_EQ(themes, 1);
  });
}

TEST_F(ContentTest, EditRolesGoToTheContentAsSurfaceEvents) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    int devTools = 0;
    content->setup = [&](surface::Conn& c) { c.ToggleDevTools = [&] { ++devTools; }; };
    std::shared_ptr<Window> w = contentWindow(content);
    // Three roles give two events: "copy" and "bold" travel to the content as text, even if the
    // window has no meaning for them, while "toggleDevTools" goes to the connection's own
    // callback.
    performRole("copy", w);
    performRole("bold", w);
    performRole("toggleDevTools", w);
    ASSERT_EQ(content->events.size(), 2u);
    EXPECT_EQ(content->events[0].Kind, SurfaceEventKind::EditRole);
    EXPECT_EQ(content->events[0].Text, "copy");
    EXPECT_EQ(content->events[1].Text, "bold");
    EXPECT_EQ(devTools, 1);
    EXPECT_TRUE(fakeOf(w).page.evals.empty());  // no page script
  });
}

// ---- Hosted web views ----------------------------------------------------------------------

TEST_F(ContentTest, WebViewsGoOnlyInContentWindows) {
  inApp([&] {
    std::shared_ptr<Window> page = NewWindow(WindowOptions{});
    // A window showing a page is its own page's window; for a hosted view this answer is the host
    // instead.
    EXPECT_EQ(page->Page()->Window(), page.get());
    base::Result<std::shared_ptr<WebView>> refused = page->NewWebView(WebViewOptions{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().Text(), "zemi: web views go in windows showing native UI (WindowOptions.Content)");

    std::shared_ptr<Window> host = contentWindow(std::make_shared<RecordingContent>());
    WebViewOptions badColour;
    // A bad option has to be refused before the surface opens anything, which the empty list below
    // confirms.
    badColour.BackgroundColor = "no colour";
    EXPECT_FALSE(host->NewWebView(badColour).ok());
    EXPECT_TRUE(surfaceOf(host).webviews.empty());

    host->Destroy();
    // A destroyed host is reported as such, not as a window without native content.
    EXPECT_EQ(host->NewWebView(WebViewOptions{}).error().Text(), kWindowDestroyed);
  });
}

TEST_F(ContentTest, AWebViewLoadsItsPageAndBelongsToItsHost) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    std::shared_ptr<Window> host = contentWindow(content);
    WebViewOptions o;
    o.URL = "https://example.com/";
    o.ScrollToContainer = true;
    base::Result<std::shared_ptr<WebView>> view = host->NewWebView(o);
    ASSERT_TRUE(view.ok()) << view.error().Text();
    ASSERT_EQ(surfaceOf(host).webviews.size(), 1u);
    // A reference into the surface's list, so no further web view may be opened in `host` while it
    // is used.
    const auto& web = surfaceOf(host).webviews[0];
    EXPECT_TRUE(web->options->ScrollToContainer);
    ASSERT_FALSE(web->page.loads.empty());
    EXPECT_EQ(web->page.loads.back().target, "https://example.com/");

    EXPECT_EQ((*view)->Window(), host);
    // The view has a window object of its own with a later ID, though users see it as part of the
    // host.
    EXPECT_GT((*view)->window()->ID(), host->ID());
    // Its page shows in the host, and is still evaluated in its own view.
    zemi::Page* page = (*view)->Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Window(), host.get());
    EXPECT_EQ(page->window(), (*view)->window().get());
    // The reply has the result under "v" and a success flag beside it. EvalAs must unwrap it, so
    // the test expects the bare "lyrics".
    backend->evaluator = [](fake::FakeWindow*, const std::string&) -> base::Result<std::string> {
      return std::string("{\"ok\":true,\"v\":\"lyrics\"}");
    };
    const base::Result<base::json::Value> read = EvalAs<base::json::Value>(page, "document.title");
    ASSERT_TRUE(read.ok()) << read.error().Text();
    EXPECT_EQ(*read, base::json::Value("lyrics"));
    ASSERT_FALSE(web->page.async_bodies.empty());
    // The expression turned up in this view's page, which shows that it was not sent to the host.
    EXPECT_NE(web->page.async_bodies.back().find("document.title"), std::string::npos);
    const std::vector<std::shared_ptr<Window>> pages = pageWindows();
    EXPECT_NE(std::find(pages.begin(), pages.end(), (*view)->window()), pages.end());
    EXPECT_EQ(Windows().size(), 1u);  // not a top-level window

    EXPECT_EQ((*view)->SurfaceWebView(*content->conn), web);
    std::shared_ptr<Window> other = contentWindow(std::make_shared<RecordingContent>());
    // Started after both windows exist, so it holds just what the two calls below write.
    base::log::Capture log;
    // The view belongs to `host`, so a connection of another window gets null and a warning.
    // Asking twice shows that the warning isn't repeated.
    EXPECT_EQ((*view)->SurfaceWebView(*other->conn()), nullptr);
    EXPECT_EQ((*view)->SurfaceWebView(*other->conn()), nullptr);
    const std::string warning = fmt::format("zemi: the content of window {} shows a web view of window {}",
                                            other->ID(), host->ID());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{warning});  // once per web view

    (*view)->Focus();
    EXPECT_TRUE(web->focused);
    // The host stays the focused window while its view has the keyboard.
    EXPECT_EQ(FocusedWindow(), host);
  });
}

TEST_F(ContentTest, PlacementsSetTheScaleThatMapsDropsIntoTheHost) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    std::shared_ptr<Window> host = contentWindow(content);
    std::shared_ptr<WebView> a = *host->NewWebView(WebViewOptions{});
    std::shared_ptr<WebView> b = *host->NewWebView(WebViewOptions{});
    const auto& webs = surfaceOf(host).webviews;
    // `unsized` leaves Width and Height unset and so keeps a scale of 1. `sized` lays out 400 x
    // 200 in a frame of 200 x 100, which gives 0.5 both ways.
    platform::WebViewPlacement unsized, sized;
    unsized.WebView = webs[0];
    unsized.Frame = {10, 20, 200, 100};
    sized.WebView = webs[1];
    sized.Frame = {0, 0, 200, 100};
    sized.Width = 400;
    sized.Height = 200;
    content->conn->PlaceWebViews({unsized, sized});
    // Both placements reach the surface in one call, as the content passed them.
    ASSERT_EQ(surfaceOf(host).placements.size(), 1u);
    EXPECT_EQ(surfaceOf(host).placements[0].size(), 2u);

    const std::optional<webViewFrame> fa = hostedFrame(*a->window()), fb = hostedFrame(*b->window());
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->scaleX, 1);
    EXPECT_EQ(fa->scaleY, 1);
    EXPECT_EQ(fb->scaleX, 0.5);
    EXPECT_EQ(fb->scaleY, 0.5);

    std::vector<FileDropEvent> drops;
    host->OnFileDrop([&](FileDropEvent& e) { drops.push_back(e); });
    // The frame's corner is added before the fraction is cut: 10 + 5.9 gives 15 and 20 + 5.9 gives
    // 25.
    a->window()->filesDropped({"C:\\a.txt"}, 5.9, 5.9);
    a->window()->filesDropped({"C:\\nan.txt"}, std::nan(""), 1e300);  // no undefined conversion
    // The scale is applied before the fraction is cut: 101 x 0.5 = 50.5 gives 50 and 51 x 0.5 =
    // 25.5 gives 25. This frame starts at 0, so no corner shifts the result.
    b->window()->filesDropped({"C:\\b.txt"}, 101, 51);
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_EQ(drops[0].X, 15);
    EXPECT_EQ(drops[0].Y, 25);
    EXPECT_EQ(drops[1].X, 0) << "what is not a number lands at 0";
    EXPECT_EQ(drops[2].X, 50);
    EXPECT_EQ(drops[2].Y, 25);
  });
}

TEST_F(ContentTest, ClosingAHostDestroysItsWebViewsFirst) {
  inApp([&] {
    auto content = std::make_shared<RecordingContent>();
    std::shared_ptr<Window> host = contentWindow(content);
    std::shared_ptr<WebView> a = *host->NewWebView(WebViewOptions{});
    std::shared_ptr<WebView> b = *host->NewWebView(WebViewOptions{});
    std::vector<std::string> order;
    a->window()->OnClosed([&] { order.push_back("a"); });
    b->window()->OnClosed([&] { order.push_back("b"); });
    host->OnClosed([&] {
      order.push_back("host");
      // The content is detached before the host's closed handlers run, so they can't count on it
      // still being connected.
      EXPECT_EQ(content->detached, 1);
    });
    // A copy of the list, because it keeps the fakes alive to be examined after the host and its
    // surface have closed.
    const std::vector<std::shared_ptr<fake::FakeWebView>> webs = surfaceOf(host).webviews;
    host->Close();
    // The views go in the order they were opened, and the host reports its closing after both.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "host"}));
    EXPECT_TRUE(a->IsDestroyed());
    EXPECT_TRUE(b->IsDestroyed());
    ASSERT_EQ(webs.size(), 2u);
    for (const auto& web : webs) EXPECT_TRUE(web->closed);
    EXPECT_EQ(host->conn(), nullptr);
    EXPECT_EQ(pageWindows().size(), 0u);
  });
}

TEST_F(ContentTest, ADestroyedWebViewLeavesItsHost) {
  inApp([&] {
    std::shared_ptr<Window> host = contentWindow(std::make_shared<RecordingContent>());
    std::shared_ptr<WebView> view = *host->NewWebView(WebViewOptions{});
    int closed = 0;
    view->window()->OnClosed([&] { ++closed; });
    view->Destroy();
    // A second Destroy must be harmless and must not fire the closed handlers again.
    view->Destroy();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(view->IsDestroyed());
    // What remains is the host, which stays open when its view goes.
    EXPECT_EQ(pageWindows().size(), 1u);
    EXPECT_FALSE(host->IsDestroyed());
  });
}

}  // namespace
}  // namespace zemi
