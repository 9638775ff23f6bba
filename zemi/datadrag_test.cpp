/*
 * Tests outgoing drags against a fake backend, from refusal through start to outcome. Each test
 * runs inside inApp, starts a drag through a window, its content's connection or startDataDrag,
 * and calls backend->Pump() to let the posted task reach the fake surface. The surface then shows
 * the request it was given, and EndDrag plays the destination's answer. Outcomes gather in
 * `results`, whose size shows whether Done ran once, more often or not at all.
 */
#include "zemi/datadrag.h"

#include "zemi/content.h"

#include "zemi/window.h"
#include "zemi/window_fixture.h"

#include <thread>

namespace zemi {
namespace {

// Content that takes no events: drags start from it.
class DragContent final : public Content {
 public:
  // Kept so that a test can start and cancel drags the way content does, without going through
  // Window.
  std::shared_ptr<surface::Conn> conn;
  void AttachContent(std::shared_ptr<surface::Conn> c) override {
    c->Event = [](const platform::SurfaceEvent&) { return false; };
    conn = std::move(c);
  }
};

// Windows made while `withSurface` is set show native content, others a page.
class DataDragTest : public WindowFixture {
 protected:
  // The flag is read when the window is made, so changing it later leaves earlier windows as they
  // are.
  std::shared_ptr<Window> dragWindow() {
    WindowOptions o;
    if (withSurface) o.Content = std::make_shared<DragContent>();
    return NewWindow(o);
  }
  // For windows with native content, since it dereferences their surface.
  fake::FakeSurface& surfaceOf(const std::shared_ptr<Window>& w) { return *fakeOf(w).surface; }
  // Options whose outcomes land in `results`.
  transfer::DragOptions recorded(transfer::Operation operations = 0) {
    transfer::DragOptions o;
    o.Operations = operations;
    // Results are appended, not overwritten, so a second call of Done would show up in the count.
    o.Done = [this](const transfer::Result& r) { results.push_back(r); };
    return o;
  }
  // Success gives an empty text, so an unexpected success fails the comparison with a message.
  static std::string errorOf(const base::Status& s) { return s.ok() ? "" : s.error().Text(); }

  bool withSurface = true;
  std::vector<transfer::Result> results;
};

using DataDragDeathTest = DataDragTest;

// The already-active case comes last because that check precedes the ones for formats and
// operations: with a drag running, those cases would report the active drag instead.
TEST_F(DataDragTest, AStartIsRefusedForEachOfItsFiveReasons) {
  inApp([&] {
    const std::shared_ptr<Window> content = dragWindow();
    const std::shared_ptr<Window> gone = dragWindow();
    // This window had native content as well, so its refusal comes from being destroyed and not
    // from lacking a surface.
    gone->Destroy();
    withSurface = false;
    const std::shared_ptr<Window> page = dragWindow();
    const transfer::Data text = transfer::TextData("song.flac");
    const transfer::Data reserved =
        transfer::NewData({transfer::NewItem({transfer::Bytes(kDragSessionFormat, "x")})});

    EXPECT_EQ(errorOf(gone->StartDataDrag(text, recorded())), "zemi: window has been destroyed");
    EXPECT_EQ(errorOf(page->StartDataDrag(text, recorded())), "zemi: a data drag requires native UI");
    EXPECT_EQ(errorOf(content->StartDataDrag({}, recorded())), "zemi: a data drag needs non-reserved representations");
    EXPECT_EQ(errorOf(content->StartDataDrag(reserved, recorded())),
              "zemi: a data drag needs non-reserved representations");
    // 4 is neither copy (1) nor move (2), so nothing is left of it once the supported operations
    // are picked out.
    EXPECT_EQ(errorOf(content->StartDataDrag(text, recorded(4))), "zemi: no supported drag operation");

    ASSERT_TRUE(content->StartDataDrag(text, recorded()).ok());
    EXPECT_EQ(errorOf(content->StartDataDrag(text, recorded())), "zemi: a native data drag is already active");
    // Runs the posted start. A drag that has begun is not yet an outcome, so Done must stay
    // silent.
    backend->Pump();
    EXPECT_TRUE(results.empty());
  });
}

// Once the loop has closed, a start it refused reports the loop's error
// and leaves no drag behind that would block the next one.
TEST_F(DataDragTest, AStartTheClosedLoopRefusesAnswersItsErrorAndLeavesNothingActive) {
  inApp([&] {
    auto content = std::make_shared<DragContent>();
    WindowOptions o;
    o.Content = content;
    const std::shared_ptr<Window> w = NewWindow(o);
    p->loop.shutdown();
    // The second attempt is the real check: had the first left its source in the slot, this one
    // would report an active drag instead of the stopped loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(errorOf(content->conn->StartDataDrag(transfer::TextData("a"), nullptr, recorded(), 1, 2)),
                "zemi: the event loop has stopped")
          << attempt;
    }
    base::Status fromTask;
    // The same refusal from another thread. The test waits in join meanwhile, so the start has to
    // return without help from the loop.
    std::thread([&] { fromTask = w->StartDataDrag(transfer::TextData("b"), recorded()); }).join();
    EXPECT_EQ(errorOf(fromTask), "zemi: the event loop has stopped");
    EXPECT_EQ(p->activeDrag, nullptr);
    EXPECT_FALSE(surfaceOf(w).drag.has_value());
    // The error was the return value, so Done must not report the same failure again.
    EXPECT_TRUE(results.empty());
    backend->Quit();  // the quit road goes through the loop, which takes no more
  });
}

// Content drives its drags and Escape through its connection.
TEST_F(DataDragTest, TheContentsConnectionStartsAndCancelsItsDragAndEscapes) {
  inApp([&] {
    auto content = std::make_shared<DragContent>();
    WindowOptions o;
    o.Content = content;
    o.Panel = true;
    const std::shared_ptr<Window> w = NewWindow(o);
    ASSERT_TRUE(content->conn);
    ASSERT_TRUE(content->conn->StartDataDrag(transfer::TextData("a"), nullptr, recorded(), 5, 6).ok());
    backend->Pump();
    ASSERT_TRUE(surfaceOf(w).drag.has_value());
    EXPECT_EQ(surfaceOf(w).drag->X, 5);
    content->conn->CancelDataDrag();
    // No Pump comes before this check: cancelling calls Done before it returns.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Canceled);
    content->conn->Escape();
    backend->Pump();
    EXPECT_TRUE(w->IsDestroyed()) << "a panel closes on Escape";
  });
}

TEST_F(DataDragTest, ThePlatformDragStartsLaterWithThePreviewAndReportsOnce) {
  inApp([&] {
    const std::shared_ptr<Window> w = dragWindow();
    fake::FakeSurface& surface = surfaceOf(w);
    transfer::DragOptions o = recorded(0);  // 0 means copy
    // Two pixels in red, green, blue, alpha order, the first half transparent and the second
    // opaque. The explicit length is needed because the bytes contain a zero.
    o.Preview = base::png::Image{2, 1, std::string("\xff\x00\x64\x80\x0a\x14\x1e\xff", 8)};
    o.Hotspot = {1, 0};
    ASSERT_TRUE(w->StartDataDrag(transfer::TextData("a"), o).ok());
    EXPECT_FALSE(surface.drag.has_value()) << "started from a posted task";
    backend->Pump();
    ASSERT_TRUE(surface.drag.has_value());
    const platform::DragRequest& r = *surface.drag;
    EXPECT_EQ(r.Operations, transfer::kOperationCopy);
    // 16 random bytes written as hex.
    EXPECT_EQ(r.Session.size(), 32u);
    EXPECT_EQ(r.Data.Formats(), (std::vector<transfer::Format>{"text/plain"}));
    // −1 for both coordinates is what Window::StartDataDrag passes to mean the pointer's position.
    EXPECT_EQ(r.X, -1);
    EXPECT_EQ(r.Y, -1);
    // Blue, green, red, alpha, premultiplied.
    EXPECT_EQ(r.Preview, std::string("\x32\x00\x80\x80\x1e\x14\x0a\xff", 8));
    EXPECT_EQ((std::vector<int64_t>{r.Width, r.Height, r.HotX, r.HotY}), (std::vector<int64_t>{2, 1, 1, 0}));

    transfer::Result copied;
    copied.Operation = transfer::kOperationCopy;
    copied.Point = {7, 8};
    surface.EndDrag(copied);
    backend->Pump();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Operation, transfer::kOperationCopy);
    EXPECT_FALSE(results[0].Canceled || results[0].Escaped || results[0].Err);
    EXPECT_EQ(results[0].Point.X, 7);
    EXPECT_TRUE(w->StartDataDrag(transfer::TextData("b"), recorded()).ok()) << "the finished drag is no longer active";
  });
}

TEST_F(DataDragTest, TheDestinationsAnswerIsCheckedAndCleanedUp) {
  // Each row gives the allowed operations, the destination's answer and the outcome Done should
  // see. In the Escape row the answered copy is wiped because the drag was cancelled. In the last
  // row the error wipes the copy, and the escaped flag goes too, since it holds just together with
  // a cancel.
  struct {
    const char* name;
    transfer::Operation allowed;
    transfer::Operation answered;
    bool answeredCanceled, answeredEscaped;
    const char* answeredErr;  // none: no error
    transfer::Operation operation;
    bool canceled, escaped;
    std::string err;
  } cases[] = {
      {"move for a copy-only drag", 1, 2, false, false, nullptr, 0, false, false,
       "zemi: destination returned a disallowed drag operation"},
      {"copy and move at once", 3, 3, false, false, nullptr, 0, false, false,
       "zemi: destination returned a disallowed drag operation"},
      {"move allowed", 3, 2, false, false, nullptr, 2, false, false, ""},
      {"nothing done is cancelled", 1, 0, false, false, nullptr, 0, true, false, ""},
      {"the Escape key", 1, 1, true, true, nullptr, 0, true, true, ""},
      {"an error is no operation", 1, 1, false, true, "broken pipe", 0, false, false, "broken pipe"},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = dragWindow();
    for (const auto& c : cases) {
      results.clear();
      // Starting again in each round also shows that the round before freed the active slot,
      // whatever its outcome was.
      ASSERT_TRUE(w->StartDataDrag(transfer::TextData("a"), recorded(c.allowed)).ok()) << c.name;
      backend->Pump();
      transfer::Result answer;
      answer.Operation = c.answered;
      answer.Canceled = c.answeredCanceled;
      answer.Escaped = c.answeredEscaped;
      answer.Point = {3, 4};
      if (c.answeredErr) answer.Err = base::Error(c.answeredErr);
      surfaceOf(w).EndDrag(answer);
      backend->Pump();
      ASSERT_EQ(results.size(), 1u) << c.name;
      const transfer::Result& r = results[0];
      EXPECT_EQ(r.Operation, c.operation) << c.name;
      EXPECT_EQ(r.Canceled, c.canceled) << c.name;
      EXPECT_EQ(r.Escaped, c.escaped) << c.name;
      EXPECT_EQ(r.Err ? r.Err->Text() : "", c.err) << c.name;
      // The drop point survives even in the rows where the rest of the answer is thrown away.
      EXPECT_EQ(r.Point.X, 3) << c.name;
    }
  });
}

TEST_F(DataDragTest, OnlyTheDragsOwnWindowCancelsIt) {
  inApp([&] {
    const std::shared_ptr<Window> w = dragWindow();
    const std::shared_ptr<Window> other = dragWindow();
    // A cancel has no drop point from the platform, so its result takes the cursor's position,
    // checked below.
    backend->screen->cursor = {640, 480};
    ASSERT_TRUE(w->StartDataDrag(transfer::TextData("a"), recorded()).ok());
    backend->Pump();
    // The drag belongs to `w`, so this must return before it touches a surface or the active slot.
    other->CancelDataDrag();
    backend->Pump();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(surfaceOf(w).drag_cancels, 0);

    // The surface is told to cancel and the source is finished directly as well; the first of
    // these to report wins.
    w->CancelDataDrag();
    backend->Pump();
    EXPECT_EQ(surfaceOf(w).drag_cancels, 1);
    ASSERT_EQ(results.size(), 1u) << "the surface's own report is not a second outcome";
    EXPECT_TRUE(results[0].Canceled && results[0].Escaped);
    EXPECT_EQ(results[0].Point.X, 640);
    EXPECT_EQ(results[0].Point.Y, 480);

    // Closing the window cancels its drag too.
    ASSERT_TRUE(w->StartDataDrag(transfer::TextData("a"), recorded()).ok());
    backend->Pump();
    // Taken while the window is still open. The counter keeps the earlier cancel, so 2 below means
    // one more.
    fake::FakeSurface& surface = surfaceOf(w);
    w->Close();
    backend->Pump();
    EXPECT_EQ(surface.drag_cancels, 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].Canceled && results[1].Escaped);

    // A window closed before the platform drag started ends it as well.
    ASSERT_TRUE(other->StartDataDrag(transfer::TextData("a"), recorded()).ok());
    // No Pump since the start, so the posted task has not run and the surface has not seen this
    // drag.
    other->Destroy();
    backend->Pump();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[2].Canceled && results[2].Escaped);
  });
}

TEST_F(DataDragTest, ADropTargetOfThisProcessRecognisesTheDrag) {
  inApp([&] {
    const std::shared_ptr<Window> w = dragWindow();
    auto local = std::make_shared<int>(42);
    const transfer::Data data = transfer::NewData(
        {transfer::NewItem({transfer::Bytes("text/plain", "a"), transfer::Bytes("text/html", "<b>a</b>")})});
    // Called directly because Window::StartDataDrag has no way to pass a local value.
    ASSERT_TRUE(startDataDrag(*w, data, local, recorded(), 5, 6).ok());
    backend->Pump();
    const platform::DragRequest& r = *surfaceOf(w).drag;
    EXPECT_EQ(r.X, 5);
    // Without a preview in the options the request's preview fields are left untouched.
    EXPECT_TRUE(r.Preview.empty());

    platform::DataDragEvent ours;
    ours.Session = r.Session;
    // Deliberately fewer formats than the source has, to show that resolving replaces the list
    // with the full one.
    ours.Offer.Formats = {"text/plain"};
    resolveDataDrag(ours);
    EXPECT_TRUE(ours.Resolved);
    EXPECT_EQ(ours.Local, local);
    EXPECT_EQ(ours.Offer.Formats, (std::vector<transfer::Format>{"text/plain", "text/html"}));
    EXPECT_EQ(*ours.Data.Read("text/html"), "<b>a</b>");

    // Local, Data and Resolved still hold the match from above, so this shows that they are
    // cleared before the tokens are compared.
    ours.Session = "another program's";  // the same record seen again for a foreign drag
    resolveDataDrag(ours);
    EXPECT_FALSE(ours.Resolved);
    EXPECT_EQ(ours.Local, nullptr);
    EXPECT_TRUE(ours.Data.Empty());
    // Ends the drag that is still running, so the process is not left with an active one.
    w->CancelDataDrag();
  });
}

TEST_F(DataDragDeathTest, APreviewOfABadSizeStops) {
  // In this style the child process runs the test again from its start instead of continuing from
  // a fork, which suits a program that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  inApp([&] {
    const std::shared_ptr<Window> w = dragWindow();
    // One fault each: a zero side; a side of 5000 over the limit of 4096, with all its pixels
    // present; and 15 bytes where 2 x 2 pixels need 16.
    for (const base::png::Image& image :
         {base::png::Image{0, 10, ""}, base::png::Image{5000, 10, std::string(5000 * 10 * 4, '\0')},
          base::png::Image{2, 2, std::string(15, '\0')}}) {
      transfer::DragOptions o = recorded();
      o.Preview = image;
      // The preview is converted before anything else, so the program stops before a drag is
      // marked active. The parent process does not run the statement, so the next image starts
      // from the same state.
      EXPECT_DEATH((void)w->StartDataDrag(transfer::TextData("a"), o), "zemi: drag preview size must be 1..4096 pixels")
          << image.Width << " x " << image.Height;
    }
  });
}

}  // namespace
}  // namespace zemi
