/*
 * Checks how window messages become SurfaceEvent records by sending real messages to a real child
 * window. Its procedure passes each message to inputMessage; events go through the input's deliver
 * function into a recording handler, and what is left unhandled is noted before DefWindowProcW
 * gets it. The tests then compare one-line summaries of the events, in order. Key state, message
 * time, pen data and DPI are set by the tests through the thread's key table and hooked system
 * calls, so each must be in place before the message that depends on it is sent. The last test
 * works on a whole backend window instead, to reach the menu accelerators of a real menu.
 */
#include "zemi/internal/windows/surface_input.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/window.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zemi::windows {
namespace {

using platform::Key;
using platform::SurfaceEvent;
using platform::SurfaceEventKind;

// The event fields each kind carries, as one line.
std::string inputSummary(const SurfaceEvent& e) {
  // Rounds to three decimals and trims the tail: 0.25 prints as "0.250000" and becomes "0.25",
  // while 10 goes through "10." to "10". The trim stops at the decimal point, so the zeros of 100
  // survive. Rounding through an integer also keeps a tiny negative value from printing as "-0".
  const auto n = [](double v) {
    std::string s = std::to_string(std::lround(v * 1000) / 1000.0);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  // The number leads every summary, so the expected strings depend on the order of the
  // enumerators: in the tests below 3 is a press, 4 a release, 9 a key press and 14 text.
  // Inserting a kind in the middle of the enum would shift them.
  const auto kind = static_cast<int>(e.Kind);
  std::string out = std::to_string(kind);
  const std::string m = " m=" + std::to_string(e.Mods);
  switch (e.Kind) {
    case SurfaceEventKind::PointerMove:
    case SurfaceEventKind::PointerDown:
    case SurfaceEventKind::PointerUp:
      out += " " + n(e.X) + "," + n(e.Y) + " b=" + std::to_string(e.Button) + " c=" + std::to_string(e.Clicks) +
             " p=" + std::to_string(static_cast<int>(e.Pointer)) + " pr=" + n(e.Pressure) + m;
      break;
    case SurfaceEventKind::Scroll:
      out += " " + n(e.X) + "," + n(e.Y) + " d=" + n(e.DX) + "," + n(e.DY) + (e.Precise ? " precise" : "") + m;
      break;
    case SurfaceEventKind::Zoom:
      out += " " + n(e.X) + "," + n(e.Y) + " s=" + n(e.Scale) + m;
      break;
    case SurfaceEventKind::KeyDown:
    case SurfaceEventKind::KeyUp:
    case SurfaceEventKind::RawKeyDown:
    case SurfaceEventKind::RawKeyUp:
      out += " k=" + std::to_string(static_cast<int>(e.Key)) + " pk=" + std::to_string(static_cast<int>(e.PhysicalKey)) +
             " c=" + std::to_string(e.Code) + m + (e.Repeat ? " repeat" : "");
      break;
    case SurfaceEventKind::PointerCancel:
    case SurfaceEventKind::ModifiersChanged:
      out += m;
      break;
    case SurfaceEventKind::Text:
      out += " " + e.Text;
      break;
    // Kinds without fields to compare, such as the leave and focus events, are just their number:
    // "6", "16", "17".
    default:
      break;
  }
  return out;
}

// Replaces the thread's whole key table: the listed keys get the high bit that means "down" and
// the rest are up, so an empty list releases everything. Messages sent by hand do not change this
// table, so a test has to set the modifiers it expects in its events.
void holdInputKeys(std::initializer_list<int> down) {
  BYTE keys[256] = {};
  for (int k : down) keys[k] |= 0x80;
  ASSERT_TRUE(::SetKeyboardState(keys));
}

// Milliseconds, as GetMessageTime reports them. A plain global, because the hooked function has a
// fixed signature and cannot carry state of its own.
LONG inputTestTime = 1000;
LONG WINAPI inputTestMessageTime() { return inputTestTime; }

// A top-level window with a child whose procedure hands every message to
// inputMessage; what that leaves is recorded and goes to DefWindowProcW.
class SurfaceInputTest : public ::testing::Test {
 protected:
  // Creates the parent first, since the child needs it as its owner in the window tree. Both get
  // the fixture as their creation parameter, from which their procedures find their way back to
  // it.
  void SetUp() override {
    registerInputTestClasses();
    parent = ::CreateWindowExW(0, L"ZemiInputTestParent", L"input", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                               nullptr, ::GetModuleHandleW(nullptr), this);
    ASSERT_TRUE(parent);
    child = ::CreateWindowExW(0, L"ZemiInputTestChild", L"", WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, parent, nullptr,
                              ::GetModuleHandleW(nullptr), this);
    ASSERT_TRUE(child);
    ::ShowWindow(parent, SW_SHOW);
    ::SetFocus(parent);  // a press in the child takes the focus
    input.parent = parent;
    // Connected after the windows are shown and focused, so events raised by that are dropped and
    // a test starts with an empty list.
    input.deliver = [this](const SurfaceEvent& e) { return handler.SurfaceEvent(e); };
    holdInputKeys({});
  }
  // The window procedures hold a plain pointer to the fixture, so the windows must go while it is
  // still alive; destroying the parent destroys the child too. The key table belongs to the thread
  // and would otherwise leak into the next test.
  void TearDown() override {
    ::ReleaseCapture();
    ::DestroyWindow(parent);
    holdInputKeys({});
  }

  // Sends one message to the child and answers whether inputMessage took it.
  bool deliverInput(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr) {
    // The list keeps growing through a test, so the search starts at its present end. Otherwise a
    // message left unhandled earlier would make a later one of the same number look unhandled too.
    const std::size_t before = defaulted.size();
    const LRESULT r = ::SendMessageW(child, msg, wParam, lParam);
    if (result) *result = r;
    // Messages the system sends meanwhile (focus, input-method context) do not count.
    return std::find(defaulted.begin() + static_cast<std::ptrdiff_t>(before), defaulted.end(), msg) == defaulted.end();
  }
  // The events since the last call, summarised.
  std::vector<std::string> takeEvents() {
    std::vector<std::string> out;
    for (const SurfaceEvent& e : handler.surface_events) out.push_back(inputSummary(e));
    handler.surface_events.clear();
    return out;
  }
  // Wheel messages carry screen coordinates, unlike button and move messages, so the client point
  // a test has in mind is converted before it is packed.
  LPARAM screenPoint(int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(child, &p);
    return MAKELPARAM(p.x, p.y);
  }

  // Stores the fixture pointer from the creation parameters at WM_NCCREATE and reads it back for
  // later messages. A message that inputMessage takes returns its result at once; the others are
  // recorded, which is how deliverInput tells the two apart.
  static LRESULT CALLBACK childProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<SurfaceInputTest*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The member is null until CreateWindowExW returns, so messages sent during creation neither
    // reach inputMessage nor get recorded.
    if (self && self->child == hwnd) {
      LRESULT result = 0;
      if (inputMessage(self->input, hwnd, msg, wParam, lParam, result)) return result;
      self->defaulted.push_back(msg);
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  static LRESULT CALLBACK parentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<SurfaceInputTest*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_SYSCOMMAND) {
      // Kept for the Alt+letter test, which expects SC_KEYMENU in the first value and the typed
      // letter in the second.
      self->sysCommands.push_back({wParam, lParam});
      return 0;  // no menu loop in a test
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  static void registerInputTestClasses() {
    // The static runs this once per process, however many tests use the fixture; registering the
    // same class name a second time would fail and give 0.
    static const bool done = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.hInstance = ::GetModuleHandleW(nullptr);
      wc.lpfnWndProc = parentProc;
      wc.lpszClassName = L"ZemiInputTestParent";
      ::RegisterClassExW(&wc);
      wc.lpfnWndProc = childProc;
      wc.lpszClassName = L"ZemiInputTestChild";
      // Set after the parent's class is registered, so it applies to the child's class alone. It
      // asks the system for double-click messages; the tests send theirs directly.
      wc.style = CS_DBLCLKS;
      return ::RegisterClassExW(&wc) != 0;
    }();
    ASSERT_TRUE(done);
  }

  ::testing::fakebackend::RecordingWindowHandler handler;
  SurfaceInput input;
  HWND parent = nullptr, child = nullptr;
  std::vector<UINT> defaulted;
  std::vector<std::pair<WPARAM, LPARAM>> sysCommands;
};

// A key message's lParam holds the scan code in bits 16 to 23, hence the shifts. Bit 30 says the
// key was down before the message: on a press that means auto-repeat, but a release normally has
// it set as well, so it must not count as a repeat there.
constexpr LPARAM kScanA = 0x1E << 16, kScanF = 0x21 << 16, kScanShift = 0x2A << 16, kRepeat = LPARAM{1} << 30;

// The rows share one SurfaceInput, so their order matters: a release is delivered only if the key
// is still held from an earlier row. The row "released" needs the press of A before it, and a new
// row placed between them must not lift that key.
TEST_F(SurfaceInputTest, KeyMessages) {
  struct Case {
    const char* name;
    UINT msg;
    WPARAM vk;
    LPARAM lParam;
    std::initializer_list<int> held;
    bool answer;  // the content's
    // The virtual key decides k, the scan code decides pk and c: key 0xDF sent with the scan code
    // of A gives k=0 but still pk=50 c=4.
    std::vector<std::string> want;
    // Not the same as the content's answer. A declined ordinary key is still handled, and Alt+F
    // goes on to the system even when the content took it; for a raw system key the answer does
    // decide.
    bool handled;
  } cases[] = {
      {"a letter", WM_KEYDOWN, 'A', kScanA, {}, true, {"9 k=50 pk=50 c=4 m=0"}, true},
      {"held down", WM_KEYDOWN, 'A', kScanA | kRepeat, {}, true, {"9 k=50 pk=50 c=4 m=0 repeat"}, true},
      {"released", WM_KEYUP, 'A', kScanA | kRepeat | (LPARAM{1} << 31), {}, true, {"10 k=50 pk=50 c=4 m=0"}, true},
      {"declined, still handled", WM_KEYDOWN, 'A', kScanA, {}, false, {"9 k=50 pk=50 c=4 m=0"}, true},
      {"Alt+F: seen, then the system's", WM_SYSKEYDOWN, 'F', kScanF, {VK_MENU}, true, {"9 k=55 pk=55 c=9 m=4"}, false},
      {"Alt+F up", WM_SYSKEYUP, 'F', kScanF, {VK_MENU}, true, {"10 k=55 pk=55 c=9 m=4"}, false},
      {"Shift: modifiers, then a raw key", WM_KEYDOWN, VK_SHIFT, kScanShift, {VK_SHIFT}, true,
       {"11 m=1", "12 k=0 pk=0 c=225 m=1"}, true},
      {"Shift up", WM_KEYUP, VK_SHIFT, kScanShift, {}, true, {"11 m=0", "13 k=0 pk=0 c=225 m=0"}, true},
      {"Shift held down repeats", WM_KEYDOWN, VK_SHIFT, kScanShift | kRepeat, {VK_SHIFT}, true,
       {"11 m=1", "12 k=0 pk=0 c=225 m=1 repeat"}, true},
      {"its release, as the system sends it, does not", WM_KEYUP, VK_SHIFT,
       kScanShift | kRepeat | (LPARAM{1} << 31), {}, true, {"11 m=0", "13 k=0 pk=0 c=225 m=0"}, true},
      {"a layout key without a meaning of ours is raw", WM_KEYDOWN, 0xDF, kScanA, {}, true,
       {"12 k=0 pk=50 c=4 m=0"}, true},
      {"a raw system key taken stays", WM_SYSKEYDOWN, 0xDF, kScanA, {}, true, {"12 k=0 pk=50 c=4 m=0"}, true},
      {"a raw system key declined goes on", WM_SYSKEYDOWN, 0xDF, kScanA | (LPARAM{1} << 29), {}, false,
       {"12 k=0 pk=50 c=4 m=0"}, false},
      {"under Ctrl it is a key by position", WM_KEYDOWN, 0xDF, kScanA, {VK_CONTROL}, true, {"9 k=0 pk=50 c=4 m=2"}, true},
      {"an input method's key sends nothing", WM_KEYDOWN, 229, kScanA, {}, true, {}, true},
      {"a packet sends nothing", WM_KEYDOWN, 231, 0, {}, true, {}, true},
      {"a system packet goes on", WM_SYSKEYDOWN, 231, 0, {}, true, {}, false},
      {"the keypad's 1", WM_KEYDOWN, VK_NUMPAD1, 0x4F << 16, {}, true, {"9 k=41 pk=0 c=89 m=0"}, true},
      {"F5", WM_KEYDOWN, VK_F5, 0x3F << 16, {}, true, {"9 k=20 pk=0 c=62 m=0"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The modifiers are read when the message is handled, so the table must be set before the
    // send.
    holdInputKeys(c.held);
    handler.surface_answer = c.answer;
    EXPECT_EQ(deliverInput(c.msg, c.vk, c.lParam), c.handled);
    EXPECT_EQ(takeEvents(), c.want);
  }
}

TEST_F(SurfaceInputTest, HeldKeysLiftAndFocus) {
  deliverInput(WM_KEYDOWN, 'A', kScanA);
  deliverInput(WM_KEYDOWN, 'F', kScanF);
  takeEvents();
  liftKeys(input);
  // One release for each key held, without a key message from the system. The lifted keys are then
  // forgotten, which is why the real release of A below gives no event.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"10 k=50 pk=50 c=4 m=0", "10 k=55 pk=55 c=9 m=0"}));
  // Their real releases were delivered already.
  deliverInput(WM_KEYUP, 'A', kScanA);
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});

  // An input method took F while it was down: its release lifts the key seen pressed.
  deliverInput(WM_KEYDOWN, 'F', kScanF);
  takeEvents();
  // Virtual key 229 only says that an input method handled the key. The scan code is what
  // identifies it as F, so the release matches the press delivered before.
  EXPECT_TRUE(deliverInput(WM_KEYUP, 229, kScanF));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{"10 k=55 pk=55 c=9 m=0"});

  deliverInput(WM_KEYDOWN, 'A', kScanA);
  deliverInput(WM_SETFOCUS, 0, 0);
  deliverInput(WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(input.held.Held(), 0u);
  // Losing the focus empties the held keys without reporting releases: there is no "10" between
  // the press and the two focus events.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"9 k=50 pk=50 c=4 m=0", "16", "17"}));

  LRESULT code = 0;
  EXPECT_TRUE(deliverInput(WM_GETDLGCODE, 0, 0, &code));
  // Claims every key and character, so that a dialog-style message loop does not keep Tab, the
  // arrows or Enter for its own navigation.
  EXPECT_EQ(code, DLGC_WANTALLKEYS | DLGC_WANTCHARS);

  // A closed window takes nothing.
  input.deliver = nullptr;
  EXPECT_FALSE(send(input, SurfaceEvent{}));
}

TEST_F(SurfaceInputTest, Characters) {
  struct Case {
    const char* name;
    // UTF-16 units, each sent as its own WM_CHAR. The halves D83D and DE00 join into U+1F600, four
    // bytes in UTF-8; a half without its partner becomes U+FFFD, the bytes EF BF BD. The literal
    // with the letter b is split in two because b is a hex digit and would be read as part of the
    // escape.
    std::u16string units;
    std::vector<std::string> want;
  } cases[] = {
      {"an emoji in two halves", u"\xD83D\xDE00", {"14 \xF0\x9F\x98\x80"}},
      {"a lone low half", u"\xDE00", {"14 \xEF\xBF\xBD"}},
      {"a high half, then a letter", u"\xD83D" u"b", {"14 \xEF\xBF\xBD", "14 b"}},
      {"control characters", u"\x08\x09\x0D\x1B\x7F", {}},
      {"letters", u"a\x00E9", {"14 a", "14 \xC3\xA9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each message counts as handled even when it yields no text, as for control characters or a
    // first half that is still waiting.
    for (char16_t u : c.units) EXPECT_TRUE(deliverInput(WM_CHAR, u, 0));
    EXPECT_EQ(takeEvents(), c.want);
  }
}

TEST_F(SurfaceInputTest, MenuAccelerators) {
  std::vector<std::pair<std::uint32_t, bool>> asked;
  // The answers for the two rounds of a key press: plain items are asked before the content sees
  // the key, role items after it has declined.
  bool runsPlain = true, runsRole = false;
  input.shortcut = [&](std::uint32_t vk, bool roleItems) {
    asked.push_back({vk, roleItems});
    return roleItems ? runsRole : runsPlain;
  };
  // A plain item runs before the content sees the key; its character is swallowed.
  holdInputKeys({VK_CONTROL});
  EXPECT_TRUE(deliverInput(WM_KEYDOWN, 'S', 0x1F << 16));
  EXPECT_TRUE(deliverInput(WM_CHAR, 's', 0));
  EXPECT_EQ(takeEvents(), std::vector<std::string>{});
  // The plain item ran, so there is no second round, and neither the key nor its character reached
  // the content.
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, bool>>{{'S', false}}));

  // A role item runs only once the content declined the key.
  asked.clear();
  runsPlain = false;
  runsRole = true;
  handler.surface_answer = true;
  deliverInput(WM_KEYDOWN, 'C', 0x2E << 16);
  // The content took the key, so the role round is not asked although it would have run.
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, bool>>{{'C', false}}));
  asked.clear();
  handler.surface_answer = false;
  deliverInput(WM_KEYDOWN, 'C', 0x2E << 16);
  // Both rounds, in order, with the content's refusal between them.
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, bool>>{{'C', false}, {'C', true}}));
  EXPECT_TRUE(input.menuRan);
  // The next key press clears what steered the characters.
  runsRole = false;
  holdInputKeys({});
  deliverInput(WM_KEYDOWN, 'A', kScanA);
  EXPECT_FALSE(input.menuRan);
  EXPECT_TRUE(deliverInput(WM_CHAR, 'a', 0));
  // The list still holds the key events of the Ctrl+C presses, so just the last entry is compared.
  // The text arrives because this press was neither taken by the content nor by a menu.
  EXPECT_EQ(takeEvents().back(), "14 a");
}

TEST_F(SurfaceInputTest, AltLetterOpensTheParentsMenu) {
  holdInputKeys({VK_MENU});
  // The content declines Alt+F: the system key goes on, and its character opens the menu.
  handler.surface_answer = false;
  // Bit 29 of lParam is the context code, set while Alt is down.
  EXPECT_FALSE(deliverInput(WM_SYSKEYDOWN, 'F', kScanF | (LPARAM{1} << 29)));
  EXPECT_TRUE(deliverInput(WM_SYSCHAR, 'f', kScanF | (LPARAM{1} << 29)));
  // No message loop runs here, so the command is already recorded because it was sent to the
  // parent, not posted.
  ASSERT_EQ(sysCommands.size(), 1u);
  EXPECT_EQ(sysCommands[0].first, WPARAM{SC_KEYMENU});
  EXPECT_EQ(sysCommands[0].second, LPARAM{'f'});
  // Alt+Space is the system's.
  EXPECT_FALSE(deliverInput(WM_SYSCHAR, ' ', 0));
  // Content that took the key keeps its character from the menu.
  handler.surface_answer = true;
  deliverInput(WM_SYSKEYDOWN, 'F', kScanF | (LPARAM{1} << 29));
  EXPECT_TRUE(deliverInput(WM_SYSCHAR, 'f', 0));
  // Still the one command from before: the character was swallowed without opening the menu.
  EXPECT_EQ(sysCommands.size(), 1u);
}

TEST_F(SurfaceInputTest, ButtonsCaptureAndClicks) {
  // A message sent directly has no time of its own, so without this hook the click count would
  // depend on whatever message the thread last retrieved.
  sysHook time(sys::GetMessageTime, &inputTestMessageTime);
  inputTestTime = 1000;
  EXPECT_TRUE(deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)));
  EXPECT_EQ(::GetCapture(), child);
  EXPECT_EQ(::GetFocus(), child);
  inputTestTime = 1100;
  // The double-click message is treated as another press. The count of 2 comes from the click
  // counter: same button, 100 ms later, one pixel away in each direction.
  EXPECT_TRUE(deliverInput(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(11, 21)));
  // Another button starts over.
  inputTestTime = 1150;
  EXPECT_TRUE(deliverInput(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(11, 21)));
  EXPECT_TRUE(deliverInput(WM_LBUTTONUP, 0, MAKELPARAM(11, 21)));
  EXPECT_EQ(::GetCapture(), child);  // the right button is still held
  EXPECT_FALSE(deliverInput(WM_RBUTTONUP, 0, MAKELPARAM(12, 22)));  // DefWindowProcW raises the context menu
  EXPECT_EQ(::GetCapture(), nullptr);
  // Too late for a double click.
  inputTestTime = 1150 + static_cast<LONG>(::GetDoubleClickTime()) + 1;
  // Same button and nearly the same place as the press at 1150, so the time alone makes this a
  // first click again.
  deliverInput(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(12, 22));
  deliverInput(WM_RBUTTONUP, 0, MAKELPARAM(12, 22));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{
                              "16",
                              "3 10,20 b=0 c=1 p=0 pr=0 m=0",
                              "3 11,21 b=0 c=2 p=0 pr=0 m=0",
                              "3 11,21 b=1 c=1 p=0 pr=0 m=0",
                              "4 11,21 b=0 c=0 p=0 pr=0 m=0",
                              "4 12,22 b=1 c=0 p=0 pr=0 m=0",
                              "3 12,22 b=1 c=1 p=0 pr=0 m=0",
                              "4 12,22 b=1 c=0 p=0 pr=0 m=0",
                          }));

  // Another window taking the capture cancels the press.
  deliverInput(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2));
  ::SetCapture(parent);
  // SetCapture notifies the window that loses the capture before it returns, so the state can be
  // checked straight away.
  EXPECT_EQ(input.buttons, 0);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"3 1,2 b=2 c=1 p=0 pr=0 m=0", "5 m=0"}));
  // A drag of the surface keeps its press.
  deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 2));
  input.dragSource = true;
  ::SetCapture(parent);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"3 1,2 b=0 c=1 p=0 pr=0 m=0"}));
  // The drag holds back just the cancel event; the button state is cleared as it is for any lost
  // capture.
  EXPECT_EQ(input.buttons, 0);
}

TEST_F(SurfaceInputTest, CancelledContactSwallowsOneRelease) {
  deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(::GetCapture(), child);
  // The system still makes mouse messages of pointer messages: unhandled.
  EXPECT_FALSE(deliverInput(WM_POINTERUP, MAKEWPARAM(1, POINTER_FLAG_CANCELED), 0));
  // Cancelling gives the capture back at once, without waiting for the release that follows.
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_TRUE(deliverInput(WM_LBUTTONUP, 0, MAKELPARAM(5, 5)));
  // The swallowing covers a single release: the one at 5,5 leaves no event, while this one at 6,6
  // is reported as usual.
  deliverInput(WM_LBUTTONUP, 0, MAKELPARAM(6, 6));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"16", "3 5,5 b=0 c=1 p=0 pr=0 m=0", "5 m=0", "4 6,6 b=0 c=0 p=0 pr=0 m=0"}));
  // Without a button held a cancelled contact cancels nothing.
  deliverInput(WM_POINTERUP, MAKEWPARAM(1, POINTER_FLAG_CANCELED), 0);
  deliverInput(WM_LBUTTONUP, 0, MAKELPARAM(6, 6));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"4 6,6 b=0 c=0 p=0 pr=0 m=0"}));
}

// What the hooked pen calls report: a position in screen pixels, and a pressure on the system's
// scale from 0 to 1024. With these hooks in place every pointer is a pen.
POINT inputPenAt{};
UINT32 inputPenPressure = 0;
BOOL WINAPI inputPenType(UINT32, POINTER_INPUT_TYPE* type) {
  *type = PT_PEN;
  return TRUE;
}
BOOL WINAPI inputPenInfo(UINT32, POINTER_PEN_INFO* info) {
  *info = {};
  info->pointerInfo.ptPixelLocation = inputPenAt;
  // The mask tells which optional fields are valid; pressure is the one filled in here.
  info->penMask = PEN_MASK_PRESSURE;
  info->pressure = inputPenPressure;
  return TRUE;
}
// Mouse messages that Windows makes from pen or touch are marked with the signature 0xFF5157 in
// the upper bytes of their extra info. Bit 0x80 tells touch from pen, so the tests expect p=1 for
// 0xFF515700, p=2 for 0xFF515780 and p=0 for a plain mouse.
ULONG_PTR inputExtraInfo = 0;
LPARAM WINAPI inputMessageExtraInfo() { return static_cast<LPARAM>(inputExtraInfo); }

TEST_F(SurfaceInputTest, PenPressure) {
  sysHook type(sys::GetPointerType, &inputPenType);
  sysHook pen(sys::GetPointerPenInfo, &inputPenInfo);
  sysHook extra(sys::GetMessageExtraInfo, &inputMessageExtraInfo);
  POINT at{30, 40};
  ::ClientToScreen(child, &at);
  // Screen pixels of client point 30,40, so the pen and the mouse messages made from it agree on
  // the position.
  inputPenAt = at;
  inputPenPressure = 256;
  inputExtraInfo = 0xFF515700;  // a pen's mouse messages
  // The pointer message comes first because it only stores the pressure, 256 ÷ 1024 = 0.25; the
  // mouse message after it becomes the event that carries the value.
  deliverInput(WM_POINTERDOWN, 1, 0);
  deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
  // Pressed harder in place: a move with the new pressure.
  inputPenPressure = 768;
  // A pen held still makes no mouse move, so the change to 768 ÷ 1024 = 0.75 has to be reported
  // from here. The message stays unhandled so that the system goes on making mouse messages.
  EXPECT_FALSE(deliverInput(WM_POINTERUPDATE, 1, 0));
  // The same pressure again, or a moved pen (its mouse message reports it): nothing.
  deliverInput(WM_POINTERUPDATE, 1, 0);
  inputPenAt.x += 1;
  inputPenPressure = 512;
  deliverInput(WM_POINTERUPDATE, 1, 0);
  // A touch contact's mouse messages.
  inputExtraInfo = 0xFF515780;
  // Carries 0.5, the 512 stored by the pen update before it, which sent no event itself because
  // the pen had moved.
  deliverInput(WM_MOUSEMOVE, 0, MAKELPARAM(31, 40));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{
                              "16",
                              "3 30,40 b=0 c=1 p=1 pr=0.25 m=0",
                              "2 30,40 b=0 c=0 p=1 pr=0.75 m=0",
                              "2 31,40 b=0 c=0 p=2 pr=0.5 m=0",
                          }));
  // Without the pen query (as under Wine) nothing is known: pressure 0.
  {
    sysHook gone(sys::GetPointerPenInfo, nullptr);
    deliverInput(WM_POINTERUPDATE, 1, 0);
    EXPECT_EQ(input.pressure, 0);
  }
  inputExtraInfo = 0;
  deliverInput(WM_MOUSEMOVE, 0, MAKELPARAM(32, 40));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"2 32,40 b=0 c=0 p=0 pr=0 m=0"}));
}

TEST_F(SurfaceInputTest, WheelAndPinch) {
  const int lines = wheelLines();
  ASSERT_GE(lines, 1);
  // Expected distance of one notch, 33 units per line: with 3 lines per notch it is 99. The line
  // count is a user setting, so it is read and not assumed.
  const std::string notch = std::to_string(33 * lines);
  holdInputKeys({VK_CONTROL});
  EXPECT_TRUE(deliverInput(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), screenPoint(10, 20)));
  deliverInput(WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), screenPoint(10, 20));
  // A pinch is recognised by the message's own Ctrl flag together with a partial notch, here 40 of
  // 120. The first two messages lack the flag, and the next has it with a full notch; these all
  // scroll although Ctrl is held throughout. Turning the wheel forward gives a negative vertical
  // distance, while a positive horizontal turn stays positive.
  deliverInput(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 40), screenPoint(10, 20));
  deliverInput(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), screenPoint(10, 20));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{
                              "7 10,20 d=0,-" + notch + " m=2",
                              "7 10,20 d=" + notch + ",0 m=2",
                              "8 10,20 s=1.08 m=2",
                              "7 10,20 d=0," + notch + " m=2",
                          }));
}

TEST_F(SurfaceInputTest, BackAndForward) {
  struct Case {
    const char* name;
    UINT msg;
    WPARAM wParam;
    // For WM_APPCOMMAND the high word mixes the command with bits naming the device, so both the
    // mouse and the keyboard variants must be recognised.
    LPARAM lParam;
    bool handled;
    std::vector<std::string> want;
  } cases[] = {
      {"X button pressed", WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0, true, {}},
      {"X button 1", WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0, true, {"9 k=76 pk=0 c=0 m=0", "10 k=76 pk=0 c=0 m=0"}},
      {"X button 2", WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0, true, {"9 k=77 pk=0 c=0 m=0", "10 k=77 pk=0 c=0 m=0"}},
      {"back", WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_BROWSER_BACKWARD | FAPPCOMMAND_MOUSE), true,
       {"9 k=76 pk=0 c=0 m=0", "10 k=76 pk=0 c=0 m=0"}},
      {"forward", WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_BROWSER_FORWARD | FAPPCOMMAND_KEY), true,
       {"9 k=77 pk=0 c=0 m=0", "10 k=77 pk=0 c=0 m=0"}},
      {"another command", WM_APPCOMMAND, 0, MAKELPARAM(0, APPCOMMAND_VOLUME_UP), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LRESULT result = 0;
    EXPECT_EQ(deliverInput(c.msg, c.wParam, c.lParam, &result), c.handled);
    // When the message goes on, the result is DefWindowProcW's and says nothing about
    // inputMessage. For a handled one these messages are answered with 1.
    if (c.handled) {
      EXPECT_EQ(result, 1);
    }
    EXPECT_EQ(takeEvents(), c.want);
  }
}

UINT inputTestDpi = 96;
UINT WINAPI inputDpiForWindow(HWND) { return inputTestDpi; }
int inputDoubleClickWidth = 0;
// Gives 0 for the other metrics, which makes systemMetric fall back to the system's own value for
// them.
int WINAPI inputMetricForDpi(int index, UINT) { return index == SM_CXDOUBLECLK ? inputDoubleClickWidth : 0; }

TEST_F(SurfaceInputTest, PositionsAndLimitsAtTheWindowsDpi) {
  sysHook dpi(sys::GetDpiForWindow, &inputDpiForWindow);
  sysHook metric(sys::GetSystemMetricsForDpi, &inputMetricForDpi);
  sysHook time(sys::GetMessageTime, &inputTestMessageTime);
  // At 192 DPI positions are halved, 96 ÷ 192: pixel 20,40 is reported as 10,20 and pixel 29 as
  // 14.5.
  inputTestDpi = 192;
  // The time stays the same for all presses, so distance alone decides the click counts.
  inputTestTime = 5000;
  // The metric at the window's DPI where the system gives one, else the system's.
  inputDoubleClickWidth = 0;
  EXPECT_EQ(systemMetric(SM_CXDOUBLECLK, parent), ::GetSystemMetrics(SM_CXDOUBLECLK));
  inputDoubleClickWidth = 20;
  EXPECT_EQ(systemMetric(SM_CXDOUBLECLK, parent), 20);
  deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 40));
  deliverInput(WM_LBUTTONUP, 0, MAKELPARAM(20, 40));
  deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(29, 40));  // within half of 20 across
  deliverInput(WM_LBUTTONUP, 0, MAKELPARAM(29, 40));
  // 11 pixels from the press at 29, over the limit of 20 ÷ 2 = 10, so the count starts at 1 again;
  // the press at 29 was 9 away from 20.
  deliverInput(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));  // too far from the last
  deliverInput(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), screenPoint(10, 20));
  // The scroll distance is not scaled with the DPI; just the position is, from 10,20 to 5,10.
  const std::string notch = std::to_string(33 * wheelLines());
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{
                              "16",
                              "3 10,20 b=0 c=1 p=0 pr=0 m=0",
                              "4 10,20 b=0 c=0 p=0 pr=0 m=0",
                              "3 14.5,20 b=0 c=2 p=0 pr=0 m=0",
                              "4 14.5,20 b=0 c=0 p=0 pr=0 m=0",
                              "3 20,20 b=0 c=1 p=0 pr=0 m=0",
                              "7 5,10 d=0,-" + notch + " m=0",
                          }));
}

TEST_F(SurfaceInputTest, MoveAndLeave) {
  EXPECT_TRUE(deliverInput(WM_MOUSEMOVE, 0, MAKELPARAM(3, 4)));
  EXPECT_TRUE(input.tracking);
  EXPECT_TRUE(deliverInput(WM_MOUSELEAVE, 0, 0));
  // The system's leave notification is good for one leave, so the flag must drop for the next move
  // to ask again.
  EXPECT_FALSE(input.tracking);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"2 3,4 b=0 c=0 p=0 pr=0 m=0", "6"}));
}

TEST_F(SurfaceInputTest, CursorShapes) {
  struct Case {
    int cursor;
    HCURSOR want;
  } cases[] = {
      {19, ::LoadCursorW(nullptr, IDC_ARROW)},
      {2, ::LoadCursorW(nullptr, IDC_IBEAM)},
      {22, nullptr},
      {26, cursorHandle(platform::Cursor::Cell)},
  };
  // A null handle here would equal the hidden pointer and let the Cell row pass without a shape.
  ASSERT_NE(cases[3].want, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cursor);
    // The wait cursor is set right after this, so the shape compared below must come from
    // WM_SETCURSOR and not from this call.
    setCursor(input, child, static_cast<platform::Cursor>(c.cursor));
    ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    LRESULT result = 0;
    EXPECT_TRUE(deliverInput(WM_SETCURSOR, reinterpret_cast<WPARAM>(child), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), &result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(::GetCursor(), c.want);
  }
  // A new shape shows at once while the pointer is over the child, and waits while it is not.
  POINT inside{50, 50};
  ::ClientToScreen(child, &inside);
  // Moves the real pointer. The child is 200 wide, so 50,50 lies over it and 250,50 lies beside
  // it, within the parent.
  ASSERT_TRUE(::SetCursorPos(inside.x, inside.y));
  setCursor(input, child, platform::Cursor::Hand);
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
  POINT outside{250, 50};
  ::ClientToScreen(child, &outside);
  ASSERT_TRUE(::SetCursorPos(outside.x, outside.y));
  setCursor(input, child, platform::Cursor::Text);
  // The old shape stays on screen; the new one is stored and applies at the next WM_SETCURSOR over
  // the child.
  EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(input.cursor, platform::Cursor::Text);
  // Over the frame, the system's.
  EXPECT_FALSE(deliverInput(WM_SETCURSOR, reinterpret_cast<WPARAM>(child), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)));
  // Drawn shapes are made once.
  EXPECT_EQ(cursorHandle(platform::Cursor::Cell), cursorHandle(platform::Cursor::Cell));
  EXPECT_NE(cursorHandle(platform::Cursor::ZoomIn), nullptr);
  EXPECT_NE(cursorHandle(platform::Cursor::ZoomIn), cursorHandle(platform::Cursor::ZoomOut));
  EXPECT_EQ(drawnCursor(platform::Cursor::Arrow), nullptr);
}

std::shared_ptr<platform::MenuItem> shortcutItem(std::int64_t id, const char* accel, const char* role = "",
                                                 bool enabled = true) {
  auto i = std::make_shared<platform::MenuItem>();
  i->ID = id;
  i->Label = "item";
  i->Accelerator = accel;
  i->Role = role;
  i->Enabled = enabled;
  return i;
}

// The window's own menu accelerators, typed into its surface.
TEST(SurfaceInputShortcuts, RunBoundEnabledItemsOfTheRightKind) {
  auto app = std::make_shared<::testing::fakebackend::RecordingAppHandler>();
  auto backend = std::make_shared<Backend>();
  ASSERT_TRUE(backend->Init(app, {"Test", "", ""}).ok());
  auto file = std::make_shared<platform::MenuItem>();
  file->Label = "&File";
  file->Type = platform::MenuItemType::Submenu;
  file->Submenu = std::make_shared<platform::Menu>();
  // One item for each case: a plain one, a greyed one and one with a role.
  file->Submenu->Items = {shortcutItem(1, "Ctrl+S"), shortcutItem(2, "Ctrl+D", "", false),
                          shortcutItem(3, "Ctrl+Shift+V", "pasteAndMatchStyle")};
  auto bar = std::make_shared<platform::Menu>();
  bar->Items = {file};
  backend->SetApplicationMenu(bar);
  auto o = std::make_shared<platform::WindowOptions>();
  o->Width = 200, o->Height = 100;
  auto handler = std::make_shared<::testing::fakebackend::RecordingWindowHandler>();
  auto made = backend->NewWindow(o, handler);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  // menuShortcut needs the Windows window itself, not the platform interface that NewWindow
  // returns.
  auto w = std::dynamic_pointer_cast<window>(*made);
  ASSERT_TRUE(w);
  const auto clicked = [&] {
    std::vector<std::string> found;
    // Takes the recorded calls and leaves the list empty, so each check sees what is new. Other
    // calls a live window makes are filtered out by the prefix.
    for (const auto& c : std::exchange(handler->calls, {})) {
      if (c.rfind("MenuItemClicked", 0) == 0) found.push_back(c);
    }
    return found;
  };

  holdInputKeys({VK_CONTROL});
  EXPECT_FALSE(menuShortcut(*w, 'S', true)) << "a plain item is not run after the content declined";
  EXPECT_TRUE(menuShortcut(*w, 'S', false));
  EXPECT_EQ(clicked(), std::vector<std::string>{"MenuItemClicked 1"});
  EXPECT_FALSE(menuShortcut(*w, 'D', false)) << "greyed";
  EXPECT_FALSE(menuShortcut(*w, 'Q', false)) << "unbound";
  // The chord is the virtual key plus the modifiers held now, so Shift must be down for the third
  // item to match.
  holdInputKeys({VK_CONTROL, VK_SHIFT});
  EXPECT_FALSE(menuShortcut(*w, 'V', false)) << "a role item waits for the content";
  // True means the command ran, even though no click is reported to the handler for it.
  EXPECT_TRUE(menuShortcut(*w, 'V', true));
  EXPECT_EQ(clicked(), std::vector<std::string>{}) << "an edit role runs in the window's page";
  holdInputKeys({});
  EXPECT_FALSE(menuShortcut(*w, 'S', false)) << "without Ctrl";
  w->Close();
  backend.reset();
}

}  // namespace
}  // namespace zemi::windows
