// Drops onto a surface and drags out of it, through OLE's own drag loop in
// this process: the test moves the cursor and the button with SetCursorPos
// and SendInput while the loop asks its drop source whether to go on, and
// a second window of the test stands for the other program. Hosted web
// views are stand-ins reached through the surface's web view lookup, and
// the shell's drag-image helpers answer as Wine's do.
#include "zemi/internal/windows/droptarget.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/dataobject.h"
#include "zemi/internal/windows/fake_com_test.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using platform::SurfaceEvent;
using platform::SurfaceEventKind;

// Both are success codes, so the tests compare with the exact value rather than ask whether the
// call succeeded.
constexpr HRESULT kDropped = 0x40100;   // DRAGDROP_S_DROP
constexpr HRESULT kCanceled = 0x40101;  // DRAGDROP_S_CANCEL

// A content that answers each surface event as the test says.
class answeringHandler : public ::testing::fakebackend::RecordingWindowHandler {
 public:
  // Left unset, it refuses every event.
  std::function<bool(const platform::SurfaceEvent&)> answer;
  bool SurfaceEvent(const platform::SurfaceEvent& event) override {
    // Recorded before the answer is asked for, so refused events show up in kinds() and last() as
    // well.
    RecordingWindowHandler::SurfaceEvent(event);
    return answer ? answer(event) : false;
  }
};

// The input goes to the whole desktop and the button stays down until it is released, so each
// press needs a matching call with false.
void pressLeft(bool down) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  ::SendInput(1, &in, sizeof(in));
}
void pressKey(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ::SendInput(1, &in, sizeof(in));
}
// The cursor to a screen point, with a move the drag loop reads.
void cursorTo(POINT p) {
  ::SetCursorPos(p.x, p.y);
  // The offset stays zero: the cursor is already in place, and this only adds a mouse input for
  // the loop to wake on.
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = MOUSEEVENTF_MOVE;
  ::SendInput(1, &in, sizeof(in));
}

// The other program's drop source: each time the loop asks whether to go
// on, the next step of the script runs (a move, the button's release).
struct scriptedSource final : IDropSource {
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  // The count is fixed because the source lives on the stack of dragOnto and must not delete
  // itself.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return kCanceled;
    if (!(keys & MK_LBUTTON)) return kDropped;
    // With no steps left the loop simply goes on until it sees the button up, so a script has to
    // end with the release or the drag never finishes.
    if (next < steps.size()) steps[next++]();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return 0x40102; }
};

// The other program's drop target: answers copy, runs `onEnter` once, and
// at the drop reads the formats of `reads` in order.
struct testTarget final : IDropTarget {
  std::function<void()> onEnter;
  std::vector<std::string> reads;
  std::vector<std::string> got;  // what each read gave, "error" when it failed
  int enters = 0, drops = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect &= DROPEFFECT_COPY;
    // Runs inside the drag loop, so a button it releases or a key it presses is seen on the loop's
    // next round. The count guards it; a test that drags again sets enters back to 0 to arm it
    // once more.
    if (enters++ == 0 && onEnter) onEnter();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect &= DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    ++drops;
    for (const std::string& name : reads) {
      base::Result<std::string> bytes = oleDataBytes(data, static_cast<CLIPFORMAT>(registerClipboardFormat(name)));
      // Going through c_str() cuts the bytes at the first zero, so a terminator at the end does
      // not disturb the comparison.
      got.push_back(bytes.ok() ? std::string(bytes->c_str()) : "error");
    }
    *effect &= DROPEFFECT_COPY;
    return S_OK;
  }
};

// Gives each test a real window with a surface, and a second, topmost window well to its right
// where drags begin. Drags run through OLE with real input, so nothing else may move the cursor or
// the button meanwhile.
class DropSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<::testing::fakebackend::RecordingAppHandler>(), {"Test", "", ""}).ok());
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Drops";
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Surface = o->UseContentSize = true;
    handler = std::make_shared<answeringHandler>();
    auto made = backend->NewWindow(o, handler);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    w = std::dynamic_pointer_cast<window>(*made);
    w->surface->FirstFrame();
    w->Show();
    // SS_NOTIFY: a static window is otherwise transparent to the pointer.
    other = ::CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"other", WS_POPUP | WS_VISIBLE | SS_NOTIFY, 600, 400, 150, 150,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    ::SetForegroundWindow(w->hwnd);
    pump();
  }
  void TearDown() override {
    ::DestroyWindow(other);
    // Destroying the window destroys the surface's child, which revokes its drop target; the
    // counts below are checked only after that.
    if (w) w->Close();
    pump();
    w.reset();
    backend.reset();
    EXPECT_EQ(liveDropTargetCount(), 0u) << "the child's destruction revokes its target";
    // A test that forgets to release its data object, or a target that keeps hold of one, fails
    // here.
    EXPECT_EQ(liveDataObjects().size(), 0u);
    EXPECT_EQ(liveDragSourceCount(), 0u);
  }
  static void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  // A point of the surface's child on the screen.
  POINT onSurface(int x, int y) const {
    POINT p{x, y};
    ::ClientToScreen(w->surface->hwnd, &p);
    return p;
  }
  // The middle of the other window: 600 + 75 and 400 + 75.
  static POINT onOther() { return {675, 475}; }
  std::vector<int> kinds() const {
    std::vector<int> out;
    for (const SurfaceEvent& e : handler->surface_events) {
      const int k = static_cast<int>(e.Kind);
      // Keeps the drag and drop events and leaves out the rest, so expected lists stay exact. In
      // the lists compared below, 27 is a data drag-over, 28 its leave, 20 a files drag-over and
      // 22 a files drop.
      if (k == 20 || k == 22 || (k >= 27 && k <= 29)) out.push_back(k);
    }
    return out;
  }
  const SurfaceEvent* last(SurfaceEventKind kind) const {
    // Searches from the newest event back. The result points into the recorded list, so it must
    // not be used after that list is cleared or grows.
    for (auto it = handler->surface_events.rbegin(); it != handler->surface_events.rend(); ++it) {
      if (it->Kind == kind) return &*it;
    }
    return nullptr;
  }
  // Drags `data` from the other window onto the surface point (50, 60) and
  // drops it there (or, with `away`, moves it back off first); the effect
  // OLE ended with is in `effect`.
  HRESULT dragOnto(IDataObject* data, DWORD allowed, DWORD& effect, bool away = false) {
    scriptedSource source;
    // The loop runs one step each time it asks whether to go on: the drag enters the surface at
    // (40, 50), then moves to (50, 60), which is where the drop lands.
    source.steps = {[&] { cursorTo(onSurface(40, 50)); }, [&] { cursorTo(onSurface(50, 60)); }};
    if (away) source.steps.push_back([] { cursorTo(onOther()); });
    source.steps.push_back([] { pressLeft(false); });
    // The cursor goes to the other window first, so the press lands there and not on the surface.
    // The button must be down before the loop starts, or the source would see it up and drop at
    // once.
    cursorTo(onOther());
    pressLeft(true);
    pump();  // the loop reads the button from the thread's key state
    effect = DROPEFFECT_NONE;
    return ::DoDragDrop(data, &source, allowed, &effect);
  }


 public:  // the cases' own steps reach these too
  std::shared_ptr<Backend> backend;
  std::shared_ptr<answeringHandler> handler;
  std::shared_ptr<window> w;
  HWND other = nullptr;
};

// The content takes every drag-over with copy and asks for `formats`.
std::function<bool(const SurfaceEvent&)> wants(std::vector<transfer::Format> formats) {
  // The formats are captured by value, because the handler keeps this function after wants() has
  // returned.
  return [formats](const SurfaceEvent& e) {
    if (e.Kind == SurfaceEventKind::DataDragOver) {
      // The answer is written into the shared drag, where the drop target reads it once the
      // handler returns true.
      e.Drag->Operation = transfer::kOperationCopy;
      e.Drag->Formats = formats;
    }
    // File events are refused, so a test using this sees only the data path.
    return e.Kind == SurfaceEventKind::DataDragOver || e.Kind == SurfaceEventKind::DataDrop;
  };
}

transfer::Data fileListData() {
  // One representation holds both files, as URLs parted by a line break; the drop tests expect
  // them back as two Windows paths in the same order.
  return transfer::NewData({transfer::NewItem(
      {transfer::Bytes(transfer::kFileList, "file:///C:/dir/a.txt\r\nfile:///C:/dir/b.txt")})});
}

TEST_F(DropSurface, TextDroppedWithCtrlIsACopy) {
  handler->answer = wants({transfer::kTextPlain});
  dragDataObject* data = newTransferData(transfer::TextData("dropped text"), "", false, false);
  // Ctrl is held for the whole loop, since the suggested operation follows the key state given
  // with each call. It is released before the first check, so a failure cannot leave it down for
  // later tests.
  pressKey(VK_CONTROL, true);
  DWORD effect = 0;
  const HRESULT hr = dragOnto(data, DROPEFFECT_COPY | DROPEFFECT_MOVE, effect);
  pressKey(VK_CONTROL, false);
  pump();
  data->Release();
  EXPECT_EQ(hr, kDropped);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const SurfaceEvent* over = last(SurfaceEventKind::DataDragOver);
  ASSERT_TRUE(over);
  // The last drag-over is at the script's second position. Event positions count from the
  // surface's own corner, not the screen's.
  EXPECT_EQ(over->X, 50);
  EXPECT_EQ(over->Y, 60);
  const auto& offered = over->Drag->Offer.Formats;
  EXPECT_NE(std::find(offered.begin(), offered.end(), transfer::kTextPlain), offered.end());
  EXPECT_EQ(over->Drag->Offer.Suggested, transfer::kOperationCopy);
  EXPECT_EQ(over->Drag->Offer.Operations, transfer::kOperationCopy | transfer::kOperationMove);
  const SurfaceEvent* dropped = last(SurfaceEventKind::DataDrop);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->Drag->Data.Read(transfer::kTextPlain).value(), "dropped text");
  // The offer has no file list, so no paths come with the text.
  EXPECT_TRUE(dropped->Files.empty());
}

TEST_F(DropSurface, MoveAskedOfACopyOnlySourceIsRefused) {
  handler->answer = [](const SurfaceEvent& e) {
    // Events that belong to no drag carry no Drag, hence the check.
    if (e.Drag) e.Drag->Operation = transfer::kOperationMove;
    return true;
  };
  dragDataObject* data = newTransferData(transfer::TextData("x"), "", false, false);
  DWORD effect = 0;
  dragOnto(data, DROPEFFECT_COPY, effect);
  pump();
  // The target's own answer, before OLE's loop masks it again.
  const POINT p = onSurface(50, 60);
  // The allowed effects go in and the answer comes out of the same variable. The source allows
  // copy (1) and the content says move (2), which share no bit, so 0 comes back.
  DWORD answered = DROPEFFECT_COPY;
  w->surface->drops->DragEnter(data, 0, POINTL{p.x, p.y}, &answered);
  // Ends the direct drag, so the target lets go of the data object before the test releases its
  // own reference.
  w->surface->drops->DragLeave();
  data->Release();
  EXPECT_EQ(answered, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(last(SurfaceEventKind::DataDragOver));
  EXPECT_FALSE(last(SurfaceEventKind::DataDrop)) << "refused: OLE leaves instead of dropping";
}

TEST_F(DropSurface, FilesOfferedOnlyAsLinkReachContentThatWantsPaths) {
  handler->answer = [](const SurfaceEvent& e) {
    return e.Kind == SurfaceEventKind::FilesDragOver || e.Kind == SurfaceEventKind::FilesDrop;
  };
  dragDataObject* data = newTransferData(fileListData(), "", false, false);
  DWORD effect = 0;
  // With link as the only allowed effect, the content's data answer could never be used, so the
  // target asks a second time with a file event.
  EXPECT_EQ(dragOnto(data, DROPEFFECT_LINK, effect), kDropped);
  pump();
  data->Release();
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_LINK));
  const std::vector<int> seen = kinds();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.back(), 22);
  // The order shows the two questions: the data drag-over comes first and is refused, then the
  // files drag-over is taken.
  EXPECT_EQ(seen[0], 27);
  EXPECT_EQ(seen[1], 20);
  const SurfaceEvent* dropped = last(SurfaceEventKind::FilesDrop);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->Files, (std::vector<std::string>{"C:\\dir\\a.txt", "C:\\dir\\b.txt"}));
}

TEST_F(DropSurface, UriListIsReadFromTheFileList) {
  // The object offers a CF_HDROP list; the target reads its paths and turns them back into file
  // URLs for this format.
  handler->answer = wants({transfer::kURIList});
  dragDataObject* data = newTransferData(fileListData(), "", false, false);
  DWORD effect = 0;
  dragOnto(data, DROPEFFECT_COPY, effect);
  pump();
  data->Release();
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  const SurfaceEvent* dropped = last(SurfaceEventKind::DataDrop);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->Drag->Data.Read(transfer::kURIList).value(), "file:///C:/dir/a.txt\r\nfile:///C:/dir/b.txt");
  // The paths reach the content beside the format it asked for, because the same list was read to
  // build the URLs.
  EXPECT_EQ(dropped->Files, (std::vector<std::string>{"C:\\dir\\a.txt", "C:\\dir\\b.txt"}));
  EXPECT_TRUE(dropped->Drag->HasFiles);
}

// Drops that end without a drop event: a format the offer lacks, and HTML
// whose header gives a negative start.
TEST_F(DropSurface, UnreadableWantedFormatsDropNothing) {
  // In both cases the content accepts the drag-over, so it is the reading at the drop that fails:
  // one name has no entry among the offered formats, the other has a header whose start of -8
  // yields no fragment.
  struct Case {
    const char* why;
    transfer::Data data;
    transfer::Format wanted;
  } cases[] = {
      {"not offered", transfer::TextData("x"), "image/gif"},
      {"negative fragment start",
       transfer::NewData({transfer::NewItem({transfer::Bytes(
           "HTML Format", "Version:0.9\r\nStartHTML:0\r\nEndHTML:90\r\nStartFragment:-8\r\nEndFragment:4\r\n<b>")})}),
       transfer::kHTML},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    // last() looks through everything recorded, so the events of the case before would otherwise
    // be found.
    handler->surface_events.clear();
    handler->answer = wants({c.wanted});
    dragDataObject* data = newTransferData(c.data, "", false, false);
    DWORD effect = 0;
    dragOnto(data, DROPEFFECT_COPY, effect);
    pump();
    data->Release();
    // The content said copy while the drag was moving, but a drop that delivers nothing must tell
    // the source that nothing was taken.
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_FALSE(last(SurfaceEventKind::DataDrop));
    EXPECT_TRUE(last(SurfaceEventKind::DataDragOver));
  }
}

TEST_F(DropSurface, HtmlArrivesAsItsFragment) {
  handler->answer = wants({transfer::kHTML});
  transfer::Data html = transfer::NewData({transfer::NewItem({transfer::Bytes(transfer::kHTML, "<b>bold</b> text")})});
  dragDataObject* data = newTransferData(html, "", false, false);
  DWORD effect = 0;
  dragOnto(data, DROPEFFECT_COPY, effect);
  pump();
  data->Release();
  const SurfaceEvent* dropped = last(SurfaceEventKind::DataDrop);
  ASSERT_TRUE(dropped);
  // The markup passes through the clipboard form of HTML and back. Equality shows that the header
  // with its offsets does not reach the content.
  EXPECT_EQ(dropped->Drag->Data.Read(transfer::kHTML).value(), "<b>bold</b> text");
}

TEST_F(DropSurface, LeavingTellsTheContent) {
  handler->answer = wants({transfer::kTextPlain});
  dragDataObject* data = newTransferData(transfer::TextData("x"), "", false, false);
  DWORD effect = 0;
  // The extra step moves the cursor back to the other window before the release, so the surface
  // sees a leave and no drop.
  dragOnto(data, DROPEFFECT_COPY, effect, true);
  pump();
  data->Release();
  const std::vector<int> seen = kinds();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 28);
  EXPECT_FALSE(last(SurfaceEventKind::DataDrop));
  const SurfaceEvent* left = last(SurfaceEventKind::DataDragLeave);
  ASSERT_TRUE(left && left->Drag);
  // The leave event carries a drag of its own rather than the one that was over the surface, so
  // its offer is empty.
  EXPECT_TRUE(left->Drag->Offer.Formats.empty()) << "a new, empty drag";
}

// ---- drags out of the surface ----------------------------------------------------

class DragFromSurface : public DropSurface {
 protected:
  void SetUp() override {
    DropSurface::SetUp();
    // Needs OLE to be initialised on this thread; the base set-up has done that by making a window
    // with a surface, so it runs first.
    ASSERT_EQ(::RegisterDragDrop(other, &target), S_OK);
  }
  // The registration is taken back while the window still exists, since the base tear-down
  // destroys it.
  void TearDown() override {
    ::RevokeDragDrop(other);
    DropSurface::TearDown();
  }
  // Starts a drag of `data` on the other window and gives its outcome.
  std::optional<transfer::Result> drag(transfer::Data data) {
    // The cursor already rests on the target, so the loop enters it at once and onEnter decides
    // how the drag ends. Without an onEnter that ends it, the loop would keep running.
    cursorTo(onOther());
    pressLeft(true);
    pump();
    platform::DragRequest request;
    request.Data = std::move(data);
    request.Operations = transfer::kOperationCopy | transfer::kOperationMove;
    std::optional<transfer::Result> got;
    int calls = 0;
    // Captures locals by reference, which works because StartDataDrag returns only after the loop
    // has ended and Done has run.
    request.Done = [&](const transfer::Result& r) {
      got = r;
      ++calls;
      EXPECT_TRUE(w->surface->input.dragSource) << "the surface knows its drag runs";
    };
    w->surface->StartDataDrag(request);
    // Drags that were cancelled end with the button still down; releasing it again after a drop
    // changes nothing.
    pressLeft(false);
    pump();
    // Done has to run exactly once for a drag, however it ends.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(w->surface->input.dragSource);
    return got;
  }
  testTarget target;
};

TEST_F(DragFromSurface, DroppedOnAnotherWindow) {
  target.onEnter = [] { pressLeft(false); };
  target.reads = {transfer::kTextPlain};
  std::optional<transfer::Result> r = drag(transfer::TextData("outgoing"));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->Err) << r->Err->Text();
  // Copy and move were both allowed; the target keeps only the copy bit, so 3 & 1 gives copy.
  EXPECT_EQ(r->Operation, transfer::kOperationCopy);
  EXPECT_FALSE(r->Canceled);
  EXPECT_EQ(target.got, (std::vector<std::string>{"outgoing"}));
  // The outcome gives the cursor's position on the screen at the end, not a point within the
  // surface.
  EXPECT_EQ(r->Point.X, onOther().x);
  EXPECT_EQ(r->Point.Y, onOther().y);
}

TEST_F(DragFromSurface, EndedByEscapeOrCancelOrTheWindowGoing) {
  // The order matters: the last case closes the window, after which no further drag can start from
  // its surface. The two posted tasks run when the drag loop dispatches messages, not inside the
  // target's DragEnter.
  struct Case {
    const char* why;
    std::function<void(DragFromSurface&)> end;
  } cases[] = {
      {"Escape",
       [](DragFromSurface&) {
         pressKey(VK_ESCAPE, true);
         pressKey(VK_ESCAPE, false);
       }},
      {"CancelDataDrag from a posted task",
       [](DragFromSurface& t) { t.backend->post([&t] { t.w->surface->CancelDataDrag(); }); }},
      {"the child destroyed", [](DragFromSurface& t) { t.backend->post([&t] { t.w->Close(); }); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Setting enters back to 0 lets onEnter run again for this case.
    target.enters = target.drops = 0;
    target.onEnter = [&] { c.end(*this); };
    std::optional<transfer::Result> r = drag(transfer::TextData("x"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->Canceled);
    // All three ends are reported alike, with Escaped set even where no key was pressed.
    EXPECT_TRUE(r->Escaped);
    EXPECT_EQ(r->Operation, 0);
    EXPECT_FALSE(r->Err);
    EXPECT_EQ(target.drops, 0);
  }
  EXPECT_TRUE(w->closed);
}

// A provider that fails at the drop decides the outcome: the first failure
// stands, whatever the target reads after it.
TEST_F(DragFromSurface, ProviderErrorsReachDone) {
  const auto failing = [](std::string format, std::string why) {
    // The function runs only when the target reads the format, so making the data succeeds and the
    // failure appears in the middle of the drop.
    return transfer::Representation(std::move(format),
                                    [why] { return base::Result<std::string>(base::Error(why)); });
  };
  struct Case {
    const char* reads;
    std::vector<std::string> formats, got;
  } cases[] = {
      {"the broken one alone", {"application/x-broken"}, {"error"}},
      {"a good read after it", {"application/x-broken", transfer::kTextPlain}, {"error", "x"}},
      {"another failure after it", {"application/x-broken", "application/x-lost"}, {"error", "error"}},
  };
  target.onEnter = [] { pressLeft(false); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads);
    target.enters = 0;
    // The target lives as long as the test, so what it read in the case before has to go.
    target.got.clear();
    target.reads = c.formats;
    std::optional<transfer::Result> r = drag(transfer::NewData({transfer::NewItem(
        {transfer::Bytes(transfer::kTextPlain, "x"), failing("application/x-broken", "disk gone"),
         failing("application/x-lost", "share lost")})}));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->Err);
    // In the second case the later read gives "x", and in the third another error follows, yet the
    // first one is what Done receives.
    EXPECT_EQ(r->Err->Text(), "disk gone");
    // The target answered copy, but an error in the data replaces the whole result, so no
    // operation is left in it.
    EXPECT_EQ(r->Operation, 0);
    EXPECT_FALSE(r->Canceled);
    EXPECT_FALSE(r->Escaped);
    EXPECT_EQ(target.got, c.got);
  }
}

// ---- drag images ----------------------------------------------------------------------

std::vector<HGDIOBJ> deletedObjects;
// Filled by recordDelete and read by the test afterwards, when the bitmap's own memory is gone.
std::vector<std::string> deletedBits;  // the bitmap's bytes as it was deleted
void* madeBits = nullptr;
size_t madeBytes = 0;
HBITMAP WINAPI recordDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
  // Makes the real bitmap and only notes where its pixels are.
  HBITMAP made = ::CreateDIBSection(dc, info, usage, bits, section, offset);
  madeBits = *bits;
  // The height is negative for a bitmap stored from the top row down, so it is negated: 2 wide and
  // -1 high gives 2 * 1 * 4 = 8 bytes.
  madeBytes = static_cast<size_t>(info->bmiHeader.biWidth) * -info->bmiHeader.biHeight * 4;
  return made;
}
BOOL WINAPI recordDelete(HGDIOBJ object) {
  deletedObjects.push_back(object);
  // The pixels have to be copied before the real delete, which frees them.
  if (madeBits) deletedBits.emplace_back(static_cast<const char*>(madeBits), madeBytes);
  return ::DeleteObject(object);
}

TEST_F(DropSurface, DragImageTheShellRefusesIsDeleted) {
  sysHook<decltype(sys::CreateDIBSection)> made{sys::CreateDIBSection, recordDIBSection};
  sysHook<decltype(sys::DeleteObject)> deleted{sys::DeleteObject, recordDelete};
  deletedObjects.clear();
  deletedBits.clear();
  // Set to null so that recordDelete copies nothing until a bitmap has been made in this test.
  madeBits = nullptr;
  dragDataObject* data = newTransferData(transfer::TextData("x"), "", false, false);
  platform::DragRequest request;
  request.Width = 2, request.Height = 1;
  // Two pixels of four bytes each. The length is given explicitly, so the string is taken by count
  // and not up to a zero byte.
  request.Preview = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  dragImage(*w->surface, data, request);
  EXPECT_EQ(deletedBits.size(), 1u) << "InitializeFromBitmap answers E_NOTIMPL under Wine";
  if (!deletedBits.empty()) {
    EXPECT_EQ(deletedBits[0], request.Preview) << "at 96 DPI the pixels as given";
  }

  // Seven bytes cannot fill 2 by 1 pixels, which need eight, so dragImage returns before it makes
  // a bitmap; madeBits stays null and the count stays at one.
  request.Preview.pop_back();
  madeBits = nullptr;
  dragImage(*w->surface, data, request);
  EXPECT_EQ(deletedBits.size(), 1u) << "a short preview makes no bitmap";
  EXPECT_EQ(madeBits, nullptr);
  data->Release();
}

// ---- hosted web views -------------------------------------------------------------------

// A web view's composition controller: only its four drag slots do
// anything, and they record the page points they are given.
std::vector<std::string> pageCalls;
// Like the other slots, it writes down the point it was given in page coordinates, so the test can
// check the conversion from screen points.
HRESULT WINAPI pageDragEnter(fakecom::object*, IDataObject*, DWORD, POINT p, DWORD* effect) {
  pageCalls.push_back("DragEnter " + std::to_string(p.x) + "," + std::to_string(p.y));
  *effect = DROPEFFECT_COPY;
  return S_OK;
}
HRESULT WINAPI pageDragLeave(fakecom::object*) {
  pageCalls.push_back("DragLeave");
  return S_OK;
}
HRESULT WINAPI pageDragOver(fakecom::object*, DWORD, POINT p, DWORD* effect) {
  pageCalls.push_back("DragOver " + std::to_string(p.x) + "," + std::to_string(p.y));
  *effect = DROPEFFECT_COPY;
  return S_OK;
}
HRESULT WINAPI pageDrop(fakecom::object*, IDataObject*, DWORD, POINT p, DWORD* effect) {
  pageCalls.push_back("Drop " + std::to_string(p.x) + "," + std::to_string(p.y));
  *effect = DROPEFFECT_COPY;
  return S_OK;
}
// The numbers are positions in the interface's method table: enter, leave, over, drop. They must
// match the order the drop target calls through, or a call would land in the wrong function.
const auto pageSlots = fakecom::table<16>(fakecom::at(12, pageDragEnter), fakecom::at(13, pageDragLeave),
                                          fakecom::at(14, pageDragOver), fakecom::at(15, pageDrop));

TEST_F(DropSurface, DragsOverAWebViewGoToItsPage) {
  pageCalls.clear();
  fakecom::object page{pageSlots.data()};
  bool pageClosed = false;
  // The web view covers the surface from x 200 on; its page starts there.
  const POINT pageOrigin = onSurface(200, 0);
  // Setting this lookup bypasses the search for real web views, so the test needs no running
  // browser.
  w->surface->dropPageAt = [&](double x, double) -> std::optional<dropPage> {
    if (x < 200) return std::nullopt;
    return dropPage{reinterpret_cast<ICoreWebView2CompositionController3*>(&page), [&] { return pageClosed; },
                    [pageOrigin](POINT p) { return POINT{p.x - pageOrigin.x, p.y - pageOrigin.y}; }};
  };
  handler->answer = wants({transfer::kTextPlain});
  dragDataObject* data = newTransferData(transfer::TextData("x"), "", false, false);
  dropTarget* t = w->surface->drops;
  ASSERT_TRUE(t);
  // The target expects screen points, as OLE gives them, while the test thinks in surface points.
  const auto at = [&](int x, int y) {
    const POINT p = onSurface(x, y);
    return POINTL{p.x, p.y};
  };
  // Set again before each call, because the variable goes in as the allowed effects and comes back
  // as the answer.
  DWORD effect = DROPEFFECT_COPY;
  t->DragEnter(data, 0, at(50, 10), &effect);
  effect = DROPEFFECT_COPY;
  // Surface x 250 is page x 250 - 200 = 50. The content gets its leave event and the page a
  // DragEnter at 50,20; the next move stays on the page and becomes a DragOver at 60,20.
  t->DragOver(0, at(250, 20), &effect);
  effect = DROPEFFECT_COPY;
  t->DragOver(0, at(260, 20), &effect);
  effect = DROPEFFECT_COPY;
  // Back on the content: the page gets DragLeave and the content a new drag-over.
  t->DragOver(0, at(60, 10), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "the content's answer";
  effect = DROPEFFECT_COPY;
  t->DragOver(0, at(270, 30), &effect);
  effect = DROPEFFECT_COPY;
  // The page already has the drag from the move before, so it gets the Drop alone at 80,40, with
  // no further enter and no leave after it.
  t->Drop(data, 0, at(280, 40), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY)) << "the page's answer";
  EXPECT_EQ(pageCalls, (std::vector<std::string>{"DragEnter 50,20", "DragOver 60,20", "DragLeave",
                                                 "DragEnter 70,30", "Drop 80,40"}));
  EXPECT_EQ(kinds(), (std::vector<int>{27, 28, 27, 28})) << "the content hears when the page has the drag";

  // A web view that closed under the drag is not called again.
  pageCalls.clear();
  handler->surface_events.clear();
  effect = DROPEFFECT_COPY;
  // The content hears a leave first, although it had no drag-over, because the drag starts on the
  // page. That is the first 28 in the list below.
  t->DragEnter(data, 0, at(250, 20), &effect);
  pageClosed = true;
  effect = DROPEFFECT_COPY;
  // The page has closed, so its DragLeave is skipped, but the content still takes over with a
  // drag-over, and the DragLeave that follows goes to the content.
  t->DragOver(0, at(50, 10), &effect);
  t->DragLeave();
  EXPECT_EQ(pageCalls, (std::vector<std::string>{"DragEnter 50,20"}));
  EXPECT_EQ(kinds(), (std::vector<int>{28, 27, 28}));
  // The drop target only borrows the page's controller: it takes no reference and gives none back.
  EXPECT_EQ(page.refs, 1);
  data->Release();
  // The lookup refers to locals of this test, so it is removed before they go, while the window
  // lives on until the tear-down.
  w->surface->dropPageAt = nullptr;
}

}  // namespace
}  // namespace zemi::windows
