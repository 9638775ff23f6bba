// Input-method editing of native surfaces in real surface windows. The
// null display driver gives a window no input context, so only the x11
// lane (ZEMI_TEST_X11) composes for real; what Wine does not keep (the
// candidate form, disassociation, notifications) is journaled through
// hooked procedures, and composition strings Wine cannot make (a cursor
// inside the text, characters outside the basic plane) come from a hooked
// query.
#include "zemi/internal/windows/surface_ime.h"

#include "base/utf/utf.h"
#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/ime.h"
#include "zemi/internal/windows/pure/ime_record_test.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <map>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using platform::SurfaceEvent;
using platform::SurfaceEventKind;
using platform::TextRange;
using ::testing::ElementsAre;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;

bool imeOnX11() { return std::getenv("ZEMI_TEST_X11") != nullptr; }

const std::string kKana = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";  // three kana
const std::string kAstral = "\xF0\x9F\x98\x80";                    // outside the basic plane

// A text field of the test: a UTF-16 document with a selection and a
// marked range; every call the input-method code makes is logged.
class imeTestClient : public platform::TextInputClient {
 public:
  std::u16string doc;
  TextRange selection;
  std::optional<TextRange> marked;
  std::vector<std::string> log;

  RangeBounds BoundsForRange(const TextRange&) override { return {}; }
  std::optional<std::int64_t> IndexForPoint(double, double) override { return std::nullopt; }
  std::optional<TextRange> MarkedRange() override { return marked; }
  void ReplaceText(std::optional<TextRange> range, const std::string& text) override {
    log.push_back("replace " + rangeText(range) + " " + text);
    put(range ? *range : selection, text);
    marked.reset();
  }
  platform::TextSelection Selection() override { return {selection, false}; }
  void SetMarkedText(std::optional<TextRange> range, const std::string& text, const TextRange& sel) override {
    log.push_back(fmt::format("mark {} {} {}-{}", rangeText(range), text, sel.Start, sel.End));
    const TextRange at = put(range ? *range : marked ? *marked : selection, text);
    marked = at;
    selection = {at.Start + sel.Start, at.Start + sel.End};
  }
  RangeText TextForRange(const TextRange& r) override {
    const auto n = static_cast<std::int64_t>(doc.size());
    const TextRange actual{std::clamp<std::int64_t>(r.Start, 0, n), std::clamp<std::int64_t>(r.End, 0, n)};
    return {base::utf::Utf16To8(doc.substr(actual.Start, actual.End - actual.Start)), actual};
  }
  void UnmarkText() override {
    log.push_back("unmark");
    marked.reset();
  }

 private:
  static std::string rangeText(const std::optional<TextRange>& r) {
    return r ? fmt::format("{}-{}", r->Start, r->End) : "none";
  }
  TextRange put(TextRange r, const std::string& text) {
    const std::u16string units = base::utf::Utf8To16(text);
    doc.replace(static_cast<std::size_t>(r.Start), static_cast<std::size_t>(r.End - r.Start), units);
    const TextRange at{r.Start, r.Start + static_cast<std::int64_t>(units.size())};
    selection = {at.End, at.End};
    return at;
  }
};

// ---- hooks: a journal of what Wine does not keep, and scripted strings

std::vector<std::string> imeJournal;

BOOL WINAPI journalCandidate(HIMC context, CANDIDATEFORM* form) {
  imeJournal.push_back(fmt::format("candidate {} {} at {},{} off {},{}-{},{}", form->dwIndex, form->dwStyle,
                                   form->ptCurrentPos.x, form->ptCurrentPos.y, form->rcArea.left,
                                   form->rcArea.top, form->rcArea.right, form->rcArea.bottom));
  return ::ImmSetCandidateWindow(context, form);
}
BOOL WINAPI journalAssociate(HWND hwnd, HIMC context, DWORD flags) {
  imeJournal.push_back(fmt::format("associate {}", flags));
  return ::ImmAssociateContextEx(hwnd, context, flags);
}
BOOL WINAPI journalNotify(HIMC context, DWORD action, DWORD index, DWORD value) {
  imeJournal.push_back(fmt::format("notify {:#x} {}", action, index));
  return ::ImmNotifyIME(context, action, index, value);
}

// What the hooked query answers per index: the bytes it claims, and the
// UTF-16 text it copies; the buffer sizes it was given.
struct scriptedString {
  LONG bytes = 0;
  std::u16string text;
};
std::map<DWORD, scriptedString> imeScript;
std::vector<DWORD> imeBufferSizes;
LONG WINAPI scriptedQuery(HIMC, DWORD index, LPVOID buffer, DWORD size) {
  const auto it = imeScript.find(index);
  if (it == imeScript.end()) return 0;
  if (!buffer) return it->second.bytes;
  imeBufferSizes.push_back(size);
  const LONG n = std::min<LONG>(it->second.bytes, static_cast<LONG>(size));
  std::memcpy(buffer, it->second.text.data(), std::min<std::size_t>(n, it->second.text.size() * 2));
  return n;
}

// The composition messages the child got, with the change flags.
std::vector<std::string> imeMessagesSeen;
WNDPROC imeSurfaceProc = nullptr;
LRESULT CALLBACK recordImeMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_IME_STARTCOMPOSITION) imeMessagesSeen.push_back("start");
  if (msg == WM_IME_COMPOSITION) imeMessagesSeen.push_back(fmt::format("composition {:#x}", lParam));
  if (msg == WM_IME_ENDCOMPOSITION) imeMessagesSeen.push_back("end");
  if (msg == WM_IME_CHAR) imeMessagesSeen.push_back("char");
  return ::CallWindowProcW(imeSurfaceProc, hwnd, msg, wParam, lParam);
}

// A surface window whose child's input-method messages are recorded.
class SurfaceIme : public ::testing::Test {
 protected:
  void SetUp() override {
    imeJournal.clear();
    imeScript.clear();
    imeBufferSizes.clear();
    imeMessagesSeen.clear();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    auto o = std::make_shared<platform::WindowOptions>();
    o->Title = "Ime";
    o->X = 40, o->Y = 30, o->Width = 320, o->Height = 240;
    o->Surface = o->UseContentSize = true;
    handler = std::make_shared<RecordingWindowHandler>();
    auto made = backend->NewWindow(o, handler);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    win = std::dynamic_pointer_cast<window>(*made);
    child = win->surface->hwnd;
    imeSurfaceProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordImeMessages)));
    win->surface->FirstFrame();
    win->Show();
    ::SetFocus(child);
    pump();
  }
  void TearDown() override {
    if (win) win->Close();
    pump();
  }
  void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  // Pumps until `done`, or fails after a generous bound (a stalled Wine).
  void pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "input-method messages never came";
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
      pump();
    }
  }
  void setField(const std::string& text, std::int64_t start, std::int64_t end,
                std::shared_ptr<platform::TextInputClient> client = nullptr, bool active = true) {
    platform::TextInputState s;
    s.Active = active;
    s.Caret = {10.7, 20.2, 1, 16.4};
    s.Text = text;
    s.Start = start, s.End = end;
    s.Client = std::move(client);
    win->surface->SetTextInput(s);
  }
  // The composition events since the last call: "14 text", "15 text caret",
  // with " from-to" after a reconversion.
  std::vector<std::string> takeImeEvents() {
    std::vector<std::string> out;
    for (const SurfaceEvent& e : handler->surface_events) {
      if (e.Kind != SurfaceEventKind::Text && e.Kind != SurfaceEventKind::Composition) continue;
      std::string line = std::to_string(static_cast<int>(e.Kind)) + " " + e.Text;
      if (e.Kind == SurfaceEventKind::Composition) line += " " + std::to_string(e.Caret);
      if (e.Replace) line += fmt::format(" {}-{}", e.From, e.To);
      out.push_back(line);
    }
    handler->surface_events.clear();
    return out;
  }
  LRESULT imeSend(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(child, msg, wParam, lParam); }
  // A composition of the input method, as WM_IME_COMPOSITION brings it.
  void scriptComposition(const std::u16string& text, LONG cursor) {
    imeScript[GCS_COMPSTR] = {static_cast<LONG>(text.size() * 2), text};
    imeScript[GCS_CURSORPOS] = {cursor, u""};
    imeSend(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
  }
  void scriptCommit(const std::u16string& text) {
    imeScript.erase(GCS_COMPSTR);
    imeScript[GCS_RESULTSTR] = {static_cast<LONG>(text.size() * 2), text};
    imeSend(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<RecordingWindowHandler> handler;
  std::shared_ptr<window> win;
  HWND child = nullptr;
};

#define SKIP_WITHOUT_CONTEXT() \
  if (!imeOnX11()) GTEST_SKIP() << "the null driver gives windows no input context"

TEST_F(SurfaceIme, WithoutAContextEveryStepDoesNothing) {
  if (imeOnX11()) GTEST_SKIP() << "the X server's driver gives windows a context";
  sysHook<decltype(sys::ImmSetCandidateWindow)> candidates{sys::ImmSetCandidateWindow, journalCandidate};
  sysHook<decltype(sys::ImmNotifyIME)> notes{sys::ImmNotifyIME, journalNotify};
  ASSERT_EQ(::ImmGetContext(child), nullptr);
  setField("abc", 1, 2, std::make_shared<imeTestClient>());
  setField("abc", 1, 2);  // another client: the cancel finds no context
  EXPECT_EQ(imeSend(WM_IME_STARTCOMPOSITION, 0, 0), 0);
  EXPECT_EQ(imeSend(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_RESULTSTR), 0);
  setField("abc", 1, 2, nullptr, false);
  EXPECT_THAT(imeJournal, ::testing::IsEmpty());
  EXPECT_THAT(takeImeEvents(), ::testing::IsEmpty());
}

std::vector<std::pair<UINT, LPARAM>> imeDefaulted;
LRESULT WINAPI recordDefaultIme(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if ((msg >= WM_IME_STARTCOMPOSITION && msg <= WM_IME_COMPOSITION) || (msg >= WM_IME_SETCONTEXT && msg <= WM_IME_KEYUP))
    imeDefaulted.emplace_back(msg, lParam);
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(SurfaceIme, SystemCompositionWindowNeverShows) {
  imeDefaulted.clear();
  sysHook<decltype(sys::DefWindowProcW)> defaults{sys::DefWindowProcW, recordDefaultIme};
  imeSend(WM_IME_SETCONTEXT, TRUE, static_cast<LPARAM>(ISC_SHOWUIALL));
  EXPECT_EQ(imeSend(WM_IME_STARTCOMPOSITION, 0, 0), 0);
  imeSend(WM_IME_CHAR, 0x3042, 0);
  // Only the context reaches the default procedure, without the composition window.
  EXPECT_THAT(imeDefaulted, ElementsAre(std::pair<UINT, LPARAM>(
                                WM_IME_SETCONTEXT, static_cast<LPARAM>(ISC_SHOWUIALL & ~ISC_SHOWUICOMPOSITIONWINDOW))));
  EXPECT_THAT(takeImeEvents(), ::testing::IsEmpty());
}

TEST_F(SurfaceIme, ComposedTextComesAsEventsAndCommits) {
  SKIP_WITHOUT_CONTEXT();
  setField("", 0, 0);
  HIMC context = ::ImmGetContext(child);
  ASSERT_TRUE(context);
  std::wstring kana = base::utf::Widen(kKana);
  ASSERT_TRUE(::ImmSetCompositionStringW(context, SCS_SETSTR, kana.data(), 6, nullptr, 0));
  pumpUntil([&] { return !handler->surface_events.empty(); });
  EXPECT_THAT(takeImeEvents(), ElementsAre("15 " + kKana + " 3"));
  EXPECT_THAT(imeMessagesSeen, ElementsAre("start", "composition 0x138"));

  // The composition window went to the caret.
  COMPOSITIONFORM form{};
  ASSERT_TRUE(::ImmGetCompositionWindow(context, &form));
  const pure::imePlacement want = pure::imePlacementOf(10.7, 20.2, 16.4, dpiOf(win->hwnd));
  EXPECT_EQ(form.dwStyle, static_cast<DWORD>(CFS_POINT));
  EXPECT_EQ(form.ptCurrentPos.x, want.composition.x);
  EXPECT_EQ(form.ptCurrentPos.y, want.composition.y);

  imeMessagesSeen.clear();
  ASSERT_TRUE(::ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  pumpUntil([&] { return handler->surface_events.size() >= 2; });
  // Wine empties the composition, commits, then ends it.
  EXPECT_THAT(takeImeEvents(), ElementsAre("15  0", "14 " + kKana, "15  0"));
  // Handled compositions make no WM_IME_CHAR.
  EXPECT_THAT(imeMessagesSeen, ElementsAre("composition 0x8", "composition 0x1800", "end"));
  ::ImmReleaseContext(child, context);
}

TEST_F(SurfaceIme, ClientMarksTheCompositionAndReplacesThePendingRange) {
  SKIP_WITHOUT_CONTEXT();
  auto client = std::make_shared<imeTestClient>();
  client->doc = u"xy";
  client->selection = {1, 1};
  setField("", 0, 0, client);
  HIMC context = ::ImmGetContext(child);
  ASSERT_TRUE(context);
  {
    // Wine puts the cursor at the end: the input method here says after the second kana.
    static LONG (*realQuery)(HIMC, DWORD, LPVOID, DWORD) = nullptr;
    realQuery = &::ImmGetCompositionStringW;
    sysHook<decltype(sys::ImmGetCompositionStringW)> cursor{
        sys::ImmGetCompositionStringW, [](HIMC c, DWORD index, LPVOID buffer, DWORD size) -> LONG {
          return index == GCS_CURSORPOS ? 2 : realQuery(c, index, buffer, size);
        }};
    std::wstring kana = base::utf::Widen(kKana);
    ASSERT_TRUE(::ImmSetCompositionStringW(context, SCS_SETSTR, kana.data(), 6, nullptr, 0));
    pumpUntil([&] { return !client->log.empty(); });
  }
  EXPECT_THAT(client->log, ElementsAre("mark none " + kKana + " 2-2"));
  EXPECT_EQ(client->marked, (TextRange{1, 4}));

  // Committed: the emptied composition unmarks, the result replaces it.
  client->log.clear();
  ASSERT_TRUE(::ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  pumpUntil([&] { return client->log.size() >= 3; });
  EXPECT_THAT(client->log, ElementsAre("mark none  0-0", "replace none " + kKana, "unmark"));
  EXPECT_EQ(base::utf::Utf16To8(client->doc), "x" + kKana + "y");

  // An input method that ends the composition before it commits: the
  // marked range waits for the committed text.
  client->log.clear();
  sysHook<decltype(sys::ImmGetCompositionStringW)> query{sys::ImmGetCompositionStringW, scriptedQuery};
  scriptComposition(u"\u304B", 1);
  imeSend(WM_IME_ENDCOMPOSITION, 0, 0);
  scriptCommit(u"\u30AB");
  EXPECT_THAT(client->log, ElementsAre("mark none \xE3\x81\x8B 1-1", "unmark", "replace 4-5 \xE3\x82\xAB"));
  EXPECT_EQ(base::utf::Utf16To8(client->doc), "x" + kKana + "\xE3\x82\xAB" "y");
  EXPECT_THAT(takeImeEvents(), ::testing::IsEmpty());
  ::ImmReleaseContext(child, context);
}

TEST_F(SurfaceIme, FieldChangesSwitchTheInputMethod) {
  SKIP_WITHOUT_CONTEXT();
  sysHook<decltype(sys::ImmSetCandidateWindow)> candidates{sys::ImmSetCandidateWindow, journalCandidate};
  sysHook<decltype(sys::ImmAssociateContextEx)> associations{sys::ImmAssociateContextEx, journalAssociate};
  sysHook<decltype(sys::ImmNotifyIME)> notes{sys::ImmNotifyIME, journalNotify};
  const pure::imePlacement p = pure::imePlacementOf(10.7, 20.2, 16.4, dpiOf(win->hwnd));
  const std::string placed = fmt::format("candidate 0 128 at {},{} off {},{}-{},{}", p.candidate.x, p.candidate.y,
                                         p.excluded.left, p.excluded.top, p.excluded.right, p.excluded.bottom);
  auto first = std::make_shared<imeTestClient>(), second = std::make_shared<imeTestClient>();

  setField("", 0, 0, first);
  EXPECT_THAT(imeJournal, ElementsAre("associate 16", placed));
  imeJournal.clear();
  setField("", 0, 0, first);  // the same field again: placed only
  setField("", 0, 0, second);  // another field: its composition is dropped
  EXPECT_THAT(imeJournal, ElementsAre(placed, "notify 0x15 4", placed));
  imeJournal.clear();
  setField("", 0, 0, second, false);  // leaving the field commits, then detaches
  EXPECT_THAT(imeJournal, ElementsAre("notify 0x15 1", "associate 0"));
  imeJournal.clear();
  platform::TextInputState noIme;
  noIme.Active = noIme.NoInputMethod = true;
  win->surface->SetTextInput(noIme);  // a field that wants no input method
  EXPECT_THAT(imeJournal, ::testing::IsEmpty());
}

TEST_F(SurfaceIme, CursorAndCodePointsFromTheInputMethodsStrings) {
  SKIP_WITHOUT_CONTEXT();
  sysHook<decltype(sys::ImmGetCompositionStringW)> query{sys::ImmGetCompositionStringW, scriptedQuery};
  setField("", 0, 0);
  struct Case {
    std::u16string text;
    LONG cursor;
    std::string want;
  } cases[] = {
      {u"\u3042\u3044\u3046", 2, "15 " + kKana + " 2"},
      {u"\U0001F600", 2, "15 " + kAstral + " 1"},            // code points
      {u"\u3042\u3044\u3046", -1, "15 " + kKana + " 3"},     // not reported: at the end
      {u"\u3042\u3044\u3046", 99, "15 " + kKana + " 3"},
  };
  for (const Case& c : cases) {
    scriptComposition(c.text, c.cursor);
    EXPECT_THAT(takeImeEvents(), ElementsAre(c.want));
  }

  // A client counts UTF-16 units.
  auto client = std::make_shared<imeTestClient>();
  setField("", 0, 0, client);
  scriptComposition(u"\U0001F600", 2);
  EXPECT_THAT(client->log, ElementsAre("mark none " + kAstral + " 2-2"));

  // An odd byte count: a buffer of whole units, only the units read decoded.
  setField("", 0, 0);
  imeBufferSizes.clear();
  imeScript[GCS_RESULTSTR] = {7, u"abcd"};
  imeSend(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  EXPECT_THAT(imeBufferSizes, ElementsAre(8u));
  EXPECT_THAT(takeImeEvents(), ElementsAre("14 abc"));

  // Neither part changed and nothing composed: dropped.
  imeScript.clear();
  imeSend(WM_IME_COMPOSITION, 0, 0);
  EXPECT_THAT(takeImeEvents(), ElementsAre("15  0"));
}

// The three requests, sent with the test's own buffers.
TEST_F(SurfaceIme, RequestsAnswerFromTheFieldAndReconvert) {
  SKIP_WITHOUT_CONTEXT();
  sysHook<decltype(sys::ImmGetCompositionStringW)> query{sys::ImmGetCompositionStringW, scriptedQuery};
  const auto request = [&](WPARAM which, std::vector<std::uint8_t>* record) {
    return imeSend(WM_IME_REQUEST, which, record ? reinterpret_cast<LPARAM>(record->data()) : 0);
  };
  auto confirm = pure::imeConfirmRecord(2, 1);
  for (WPARAM which : {IMR_RECONVERTSTRING, IMR_DOCUMENTFEED, IMR_CONFIRMRECONVERTSTRING}) {
    EXPECT_EQ(request(which, &confirm), 0) << "inactive " << which;
  }

  // Without client: code points of the field's text.
  setField("a" + kAstral + "c", 1, 2);
  EXPECT_EQ(request(IMR_RECONVERTSTRING, nullptr), 40);
  for (WPARAM which : {IMR_RECONVERTSTRING, IMR_DOCUMENTFEED}) {
    auto record = pure::imeRecord(40, 40);
    ASSERT_EQ(request(which, &record), 40);
    EXPECT_EQ(pure::imeRecordField(record, 2), 4u);  // dwStrLen
    EXPECT_EQ(pure::imeRecordField(record, 4), 2u);  // dwCompStrLen: the astral character
    EXPECT_EQ(pure::imeRecordField(record, 5), 2u);  // dwCompStrOffset
  }
  auto small = pure::imeRecord(39, 39);
  EXPECT_EQ(request(IMR_RECONVERTSTRING, &small), 0);
  EXPECT_EQ(request(9, &small), 0);  // a request not answered
  auto past = pure::imeConfirmRecord(2, 0xFFFFFFFF);
  EXPECT_EQ(request(IMR_CONFIRMRECONVERTSTRING, &past), 0);
  auto astral = pure::imeConfirmRecord(2, 2);
  EXPECT_EQ(request(IMR_CONFIRMRECONVERTSTRING, &astral), 1);
  scriptCommit(u"B");
  scriptCommit(u"C");  // the range served once
  EXPECT_THAT(takeImeEvents(), ElementsAre("14 B 1-2", "14 C"));

  // With a client: the text around its selection, 1024 units before the
  // caret, and ranges back in its own offsets.
  auto client = std::make_shared<imeTestClient>();
  client->doc = std::u16string(1100, u'z') + u"abc";
  client->selection = {1101, 1102};
  setField("", 0, 0, client);
  EXPECT_EQ(request(IMR_DOCUMENTFEED, nullptr), 32 + 2 * 1025);  // 1102 - 1024 = 78 onwards
  auto record = pure::imeRecord(32 + 2 * 1025, 32 + 2 * 1025);
  ASSERT_EQ(request(IMR_RECONVERTSTRING, &record), 32 + 2 * 1025);
  EXPECT_EQ(pure::imeRecordField(record, 2), 1025u);
  EXPECT_EQ(pure::imeRecordField(record, 4), 1u);
  EXPECT_EQ(pure::imeRecordField(record, 5), 2u * 1023);
  EXPECT_EQ(std::memcmp(record.data() + 32 + 2 * 1022, u"abc", 6), 0);
  auto b = pure::imeConfirmRecord(2 * 1023, 1);
  EXPECT_EQ(request(IMR_CONFIRMRECONVERTSTRING, &b), 1);
  scriptCommit(u"B");
  EXPECT_THAT(client->log, ElementsAre("replace 1101-1102 B"));
  EXPECT_EQ(client->doc.substr(1100), u"aBc");
}

}  // namespace
}  // namespace zemi::windows
