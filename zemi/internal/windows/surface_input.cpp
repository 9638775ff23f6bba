/*
 * Turns the window messages of a child surface into platform SurfaceEvents. inputMessage is the
 * entry point: it picks a handler by message and returns true when the message is finished with
 * result, or false to leave it to default processing. The handlers build events and pass them to
 * send, which runs them by input.held before input.deliver hands them to the content. SurfaceInput
 * carries what one message must leave for the next, such as the pressed buttons, the last pen
 * pressure and whether a shortcut used the key. Order therefore matters: a pointer message
 * prepares the mouse message after it, and a key press decides what its character message does.
 */
#include "zemi/internal/windows/surface_input.h"

#include "zemi/internal/windows/accelerator.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/surface_input.h"
#include "zemi/internal/windows/surface_ime.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <chrono>
#include <map>
#include <tuple>

namespace zemi::windows {

using platform::SurfaceEvent;
using platform::SurfaceEventKind;

namespace {

// Indexed by button number: 0 left, 1 right, 2 middle. Left and middle held together give 1 | 4 =
// 5, and zero means no press is in progress.
constexpr std::uint8_t kButtonBits[3] = {1, 2, 4};

// Bit 30 of a key message is the previous key state, so on a press it marks auto-repeat.
bool bit30(LPARAM lParam) { return ((lParam >> 30) & 1) != 0; }

// Client pixels of the child in device-independent units.
void placeEvent(SurfaceEvent& e, const SurfaceInput& input, POINT px) {
  // At 144 dpi the scale is 96 / 144, so pixel 300 becomes 200 units.
  const double scale = 96.0 / dpiOf(input.parent);
  e.X = px.x * scale;
  e.Y = px.y * scale;
}

// The signed casts keep negative coordinates, which occur when a captured pointer is left of or
// above the child: 0xFFF6 must read as -10, not 65526.
POINT packedPoint(LPARAM lParam) {
  return {static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
}

// The defaults mean no reading, so callers test ok before using the position or pressure.
struct pointerReading {
  platform::PointerKind device = platform::PointerKind::Mouse;
  POINT at{};  // screen pixels
  bool ok = false;
  double pressure = 0;
};

// The device, position and pressure of a pen or touch pointer; not ok for
// other pointers and where the system cannot say (Wine has no pen query).
pointerReading pointerPressure(UINT32 id) {
  pointerReading r;
  POINTER_INPUT_TYPE type{};
  if (!sys::GetPointerType.exists() || !sys::GetPointerType(id, &type)) return r;
  if (type == PT_TOUCH) {
    POINTER_TOUCH_INFO info{};
    if (!sys::GetPointerTouchInfo.exists() || !sys::GetPointerTouchInfo(id, &info)) return r;
    // The pressure field counts only when its mask bit is set, so the bit is passed along with the
    // value.
    r = {platform::PointerKind::Touch, info.pointerInfo.ptPixelLocation, true,
         pure::pointerPressureOf((info.touchMask & TOUCH_MASK_PRESSURE) != 0, info.pressure)};
  } else if (type == PT_PEN) {
    POINTER_PEN_INFO info{};
    if (!sys::GetPointerPenInfo.exists() || !sys::GetPointerPenInfo(id, &info)) return r;
    r = {platform::PointerKind::Pen, info.pointerInfo.ptPixelLocation, true,
         pure::pointerPressureOf((info.penMask & PEN_MASK_PRESSURE) != 0, info.pressure)};
  }
  return r;
}

// The extra info belongs to the message being handled, so call this only while handling a mouse
// message. A real mouse gets pressure 0, whatever a pen or finger left in input.pressure.
std::pair<platform::PointerKind, double> mouseDevice(const SurfaceInput& input) {
  const platform::PointerKind kind =
      pure::pointerKindOf(static_cast<std::uintptr_t>(sys::GetMessageExtraInfo()));
  return {kind, kind == platform::PointerKind::Mouse ? 0 : input.pressure};
}

// A pen pressed in place changes only its pressure, which makes no mouse
// message: report it as a move. The system still makes the mouse messages.
void pointerMessage(SurfaceInput& input, HWND child, UINT msg, WPARAM wParam) {
  // The low word of wParam is the pointer id; the high word holds the flags tested below.
  const pointerReading r = pointerPressure(static_cast<UINT32>(wParam & 0xFFFF));
  if (!r.ok) {
    input.pressure = 0;
  } else {
    // Only an unchanged position qualifies. If the pen also moved, the system's own mouse message
    // reports the move, and sending one here would double it.
    if (msg == WM_POINTERUPDATE && input.buttons != 0 && r.at.x == input.pointerAt.x &&
        r.at.y == input.pointerAt.y && r.pressure != input.pressure) {
      // ScreenToClient overwrites its argument, and r.at must stay in screen pixels for the
      // comparison with the next message.
      POINT p = r.at;
      sys::ScreenToClient(child, &p);
      SurfaceEvent e;
      e.Kind = SurfaceEventKind::PointerMove;
      placeEvent(e, input, p);
      e.Mods = mods();
      e.Pointer = r.device;
      e.Pressure = r.pressure;
      send(input, e);
    }
    // Stored after the comparison above, and read by mouseDevice when the matching mouse message
    // arrives.
    input.pressure = r.pressure;
    input.pointerAt = r.at;
  }
  const bool canceled = ((wParam >> 16) & POINTER_FLAG_CANCELED) != 0;
  if (msg == WM_POINTERUP && canceled && input.buttons != 0) {
    // cancelPress clears the buttons before ReleaseCapture raises WM_CAPTURECHANGED, so that
    // message finds no press and sends no second cancel. canceledUp makes release swallow a
    // button-up that still follows.
    cancelPress(input);
    input.canceledUp = true;
    sys::ReleaseCapture();
  }
}

bool sendKey(SurfaceInput& input, SurfaceEventKind kind, const pure::keyIdentity& id, platform::KeyCode code,
             platform::Modifiers m, bool repeat) {
  SurfaceEvent e;
  e.Kind = kind;
  e.Key = id.key;
  e.PhysicalKey = id.physical;
  e.Code = code;
  e.Mods = m;
  // Only a press repeats; a release always has the previous-state bit set.
  e.Repeat = (kind == SurfaceEventKind::KeyDown || kind == SurfaceEventKind::RawKeyDown) && repeat;
  return send(input, e);
}

// Called for presses and releases alike, ahead of the key's own event. Keys that are not modifiers
// send nothing.
void sendModifiers(SurfaceInput& input, std::uint32_t vk, platform::Modifiers m) {
  if (!pure::modifierKey(vk)) return;
  SurfaceEvent e;
  e.Kind = SurfaceEventKind::ModifiersChanged;
  e.Mods = m;
  send(input, e);
}

// A key with a physical position but no layout meaning, for content that
// wants every key.
bool rawKey(SurfaceInput& input, SurfaceEventKind kind, std::uint32_t vk, LPARAM lParam, platform::Key physical,
            platform::Modifiers m) {
  const platform::KeyCode code = pure::keyCode(vk, lParam);
  // Without a code there is nothing to identify the key by, so it counts as not taken.
  if (code == 0) return false;
  return sendKey(input, kind, {platform::Key::None, physical, false}, code, m, bit30(lParam));
}

// Setting both flags also silences the character message that the same key press produces.
bool runShortcut(SurfaceInput& input, std::uint32_t vk, bool roleItems) {
  if (!input.shortcut || !input.shortcut(vk, roleItems)) return false;
  input.keyTaken = input.menuRan = true;
  return true;
}

// A key is offered in a fixed order: menu items without a role, then the content, then items with
// a role if the content declined. An editing command on Ctrl+C thus runs only when the content did
// not handle Ctrl+C itself.
bool keyDown(SurfaceInput& input, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const auto vk = static_cast<std::uint32_t>(wParam);
  input.composition.Reset();
  // The flags describe the latest press and are read by the character handlers, so they are
  // cleared before anything can set them.
  input.keyTaken = input.menuRan = false;
  const platform::Modifiers m = mods();
  sendModifiers(input, vk, m);
  result = 0;
  if (runShortcut(input, vk, false)) return true;
  const pure::keyIdentity id = pure::keyAndPosition(vk, lParam, false, m);
  bool rawTaken = false;
  if (id.ok) {
    input.keyTaken = sendKey(input, SurfaceEventKind::KeyDown, id, pure::keyCode(vk, lParam), m, bit30(lParam));
  } else {
    input.keyTaken = rawTaken = rawKey(input, SurfaceEventKind::RawKeyDown, vk, lParam, id.physical, m);
  }
  if (!input.keyTaken && runShortcut(input, vk, true)) return true;
  // A system key the content saw still reaches DefWindowProcW: Alt+F4 and
  // the window menu keep working.
  return msg == WM_KEYDOWN || rawTaken;
}

// WM_KEYUP ends here, while WM_SYSKEYUP goes on to default processing unless the content took it
// as a raw key.
bool keyUp(SurfaceInput& input, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  const auto vk = static_cast<std::uint32_t>(wParam);
  const platform::Modifiers m = mods();
  sendModifiers(input, vk, m);
  result = 0;
  const pure::keyIdentity id = pure::keyAndPosition(vk, lParam, true, m);
  if (id.ok) {
    sendKey(input, SurfaceEventKind::KeyUp, id, pure::keyCode(vk, lParam), m, false);
    return msg == WM_KEYUP;
  }
  // Bit 24 marks an extended key. The table is keyed by the 8-bit scan code alone, where right
  // Ctrl would look like left Ctrl (both 0x1D), so extended keys skip this lookup.
  if (vk == pure::kVkProcessKey && ((lParam >> 24) & 1) == 0) {
    // An input method took the key while it was down: release what the
    // content saw pressed.
    const auto& byScan = platform::KeysByScanCode();
    if (auto it = byScan.find(static_cast<std::uint8_t>((lParam >> 16) & 0xFF)); it != byScan.end()) {
      input.held.Lift(platform::Key::None, it->second, m, [&input](const SurfaceEvent& e) { return send(input, e); });
    }
    return msg == WM_KEYUP;
  }
  return rawKey(input, SurfaceEventKind::RawKeyUp, vk, lParam, id.physical, m) || msg == WM_KEYUP;
}

// Only menuRan suppresses the text; a KeyDown that the content took is still followed by its Text
// events.
bool character(SurfaceInput& input, WPARAM wParam, LRESULT& result) {
  result = 0;
  if (input.menuRan) return true;
  // WM_CHAR carries one UTF-16 unit, so a character beyond U+FFFF takes two messages. input.high
  // persists between those calls.
  for (std::string& text : pure::typedText(input.high, static_cast<char16_t>(wParam))) {
    SurfaceEvent e;
    e.Kind = SurfaceEventKind::Text;
    e.Text = std::move(text);
    send(input, e);
  }
  return true;
}

bool systemCharacter(SurfaceInput& input, WPARAM wParam, LRESULT& result) {
  result = 0;
  if (input.menuRan || input.keyTaken) return true;
  // Values up to 32 are Space and control characters such as Enter (13), which are not menu
  // mnemonics.
  if (wParam < 33) return false;  // Alt+Space opens the window menu
  // Alt+letter opens the parent's menu by its mnemonic.
  sys::SendMessageW(input.parent, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
  return true;
}

void press(SurfaceInput& input, HWND child, LPARAM lParam, int button) {
  // Focus comes first, so a surface gaining focus reports FocusGained before PointerDown. Capture
  // is taken for the first button only and lasts until the last one is released.
  sys::SetFocus(child);
  if (input.buttons == 0) sys::SetCapture(child);
  input.buttons |= kButtonBits[button];
  // A new press must not have its release swallowed because of an earlier cancel.
  input.canceledUp = false;
  pointer(input, SurfaceEventKind::PointerDown, lParam, button);
}

// False leaves the right button's release to DefWindowProcW, which raises
// WM_CONTEXTMENU.
bool release(SurfaceInput& input, LPARAM lParam, int button) {
  // The content has already had PointerCancel for this press, so no PointerUp follows. Returning
  // true also keeps a canceled right press from raising a context menu.
  if (input.canceledUp && input.buttons == 0) {
    input.canceledUp = false;
    return true;
  }
  // The bit is cleared before ReleaseCapture, because WM_CAPTURECHANGED arrives during that call
  // and would cancel a press still marked as held. With buttons at 5, releasing left leaves 4 and
  // capture stays.
  input.buttons &= static_cast<std::uint8_t>(~kButtonBits[button]);
  if (input.buttons == 0) sys::ReleaseCapture();
  pointer(input, SurfaceEventKind::PointerUp, lParam, button);
  return button != 1;
}

// Reports a navigation command as a full press and release, so no key stays held. It has no
// keyboard position, hence code 0 and no physical key.
void tapKey(SurfaceInput& input, platform::Key key) {
  const platform::Modifiers m = mods();
  sendKey(input, SurfaceEventKind::KeyDown, {key, platform::Key::None, true}, 0, m, false);
  sendKey(input, SurfaceEventKind::KeyUp, {key, platform::Key::None, true}, 0, m, false);
}

void wheel(SurfaceInput& input, HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The high word is signed: 0xFF88 is -120, one notch the other way.
  const int delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
  // Wheel messages carry screen coordinates, unlike the other mouse messages here, so they need
  // converting to client pixels.
  POINT p = packedPoint(lParam);
  sys::ScreenToClient(child, &p);
  const bool ctrl = (wParam & MK_CONTROL) != 0;
  const pure::wheelMotion motion = pure::wheelMotionOf(delta, msg == WM_MOUSEHWHEEL, ctrl, wheelLines());
  SurfaceEvent e;
  placeEvent(e, input, p);
  e.Mods = mods();
  if (motion.zoom) {
    e.Kind = SurfaceEventKind::Zoom;
    e.Scale = motion.scale;
  } else {
    e.Kind = SurfaceEventKind::Scroll;
    e.DX = motion.dx;
    e.DY = motion.dy;
    e.Precise = motion.precise;
  }
  send(input, e);
}

void sendBare(SurfaceInput& input, SurfaceEventKind kind) {
  SurfaceEvent e;
  e.Kind = kind;
  send(input, e);
}

}  // namespace

// Returns true only when the tracker lets the event through and the content accepts it. A pointer
// press or focus loss resets the composition first, even if the event is then dropped. Track runs
// before the deliver check, so it sees events even while no receiver is set.
bool send(SurfaceInput& input, const SurfaceEvent& event) {
  if (event.Kind == SurfaceEventKind::PointerDown || event.Kind == SurfaceEventKind::FocusLost) {
    input.composition.Reset();
  }
  if (!input.held.Track(event)) return false;
  return input.deliver && input.deliver(event);
}

// The releases go back through send, so the tracker sees them like any other event.
void liftKeys(SurfaceInput& input) {
  input.held.LiftAll(mods(), [&input](const SurfaceEvent& e) { return send(input, e); });
}

platform::Modifiers mods() {
  // The same keys as the accelerators', in the surface events' own bits.
  const accelerator::Modifiers held = currentModifiers();
  platform::Modifiers m = 0;
  if (held & accelerator::Shift) m |= platform::kModShift;
  if (held & accelerator::Ctrl) m |= platform::kModCtrl;
  if (held & accelerator::Alt) m |= platform::kModAlt;
  if (held & accelerator::Win) m |= platform::kModSuper;
  return m;
}

int systemMetric(int index, HWND window) {
  if (sys::GetSystemMetricsForDpi.exists()) {
    // Zero counts as failure here and falls through to the metric that ignores the window's dpi.
    if (int v = sys::GetSystemMetricsForDpi(index, static_cast<UINT>(dpiOf(window)))) return v;
  }
  return sys::GetSystemMetrics(index);
}

void pointer(SurfaceInput& input, SurfaceEventKind kind, LPARAM position, std::int64_t button) {
  const POINT p = packedPoint(position);
  SurfaceEvent e;
  e.Kind = kind;
  e.Button = button;
  if (kind == SurfaceEventKind::PointerDown) {
    platform::DoubleClick limits;
    limits.Time = std::chrono::milliseconds(sys::GetDoubleClickTime());
    // The metric is the full width of the double-click area, so half is allowed to each side: 4
    // pixels give 2.0 either way. Positions and limits are both in pixels at this point.
    limits.DX = systemMetric(SM_CXDOUBLECLK, input.parent) / 2.0;
    limits.DY = systemMetric(SM_CYDOUBLECLK, input.parent) / 2.0;
    // GetMessageTime is when the message was posted, so slow handling does not stretch the
    // interval between clicks.
    e.Clicks = input.clicks.Press(button, p.x, p.y, static_cast<std::uint32_t>(sys::GetMessageTime()), limits);
  }
  std::tie(e.Pointer, e.Pressure) = mouseDevice(input);
  placeEvent(e, input, p);
  e.Mods = mods();
  send(input, e);
}

void cancelPress(SurfaceInput& input) {
  // Cleared before sending, so a capture change raised while the content handles the cancel does
  // not cancel again.
  input.buttons = 0;
  SurfaceEvent e;
  e.Kind = SurfaceEventKind::PointerCancel;
  e.Mods = mods();
  send(input, e);
}

int wheelLines() {
  // Read on the first call and kept for the life of the process.
  static const int lines = [] {
    UINT value = 0;
    const bool ok = sys::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &value, 0) != 0;
    return pure::wheelLinesFrom(ok, value);
  }();
  return lines;
}

void setCursor(SurfaceInput& input, HWND child, platform::Cursor cursor) {
  // Stored first because WM_SETCURSOR reads it on later mouse movement. The rest updates the
  // visible pointer at once if it is already over the client area.
  input.cursor = cursor;
  POINT p{};
  RECT client{};
  if (!sys::GetCursorPos(&p) || !sys::ScreenToClient(child, &p) || !sys::GetClientRect(child, &client)) return;
  if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom) {
    sys::SetCursor(cursorHandle(cursor));
  }
}

// Handles are shared and stay in the cache, so callers must not destroy them. No lock guards the
// map; keep calls on one thread.
HCURSOR cursorHandle(platform::Cursor cursor) {
  static std::map<platform::Cursor, HCURSOR> cache;
  if (auto it = cache.find(cursor); it != cache.end()) return it->second;
  HCURSOR handle = nullptr;
  if (pure::drawnShape(cursor)) {
    handle = drawnCursor(cursor);
  } else if (const std::uint16_t id = pure::systemCursor(cursor)) {
    handle = sys::LoadCursorW(nullptr, MAKEINTRESOURCEW(id));
  }
  cache.emplace(cursor, handle);  // a shape that failed stays without a pointer
  return handle;
}

HCURSOR drawnCursor(platform::Cursor cursor) {
  const auto pic = pure::cursorMasks(cursor, sys::GetSystemMetrics(SM_CXCURSOR));
  if (!pic) return nullptr;
  return sys::CreateCursor(sys::GetModuleHandleW(nullptr), pic->hotX, pic->hotY, pic->size, pic->size,
                           pic->andMask.data(), pic->xorMask.data());
}

// Returns true only if a menu command ran. The key and current modifiers must match an
// accelerator, whose id then leads to the menu entry.
bool menuShortcut(window& host, std::uint32_t vk, bool roleItems) {
  const auto chord = host.accels.find(accelKey{vk, currentModifiers()});
  if (chord == host.accels.end()) return false;
  const std::uint16_t id = chord->second;
  const auto entry = host.b.menus.entries.find(id);
  // Items without a role run before the content sees the key; items with
  // one (editing) only once it declined the key.
  if (entry == host.b.menus.entries.end() || entry->second.role.empty() == roleItems) return false;
  HMENU menu = entry->second.menu;
  // The menu may not have been opened since the selection changed, so the editing items are
  // refreshed before their state is read.
  if (roleItems) host.enableEditItems(menu);
  // A missing item yields all bits set, which would pass for grayed, so that value is excluded
  // before the test.
  const UINT state = sys::GetMenuState(menu, id, MF_BYCOMMAND);
  if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0) return false;
  menuCommand(host.b, id, &host);
  return true;
}

bool inputMessage(SurfaceInput& input, HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_POINTERUPDATE:
    case WM_POINTERDOWN:
    case WM_POINTERUP:
      pointerMessage(input, child, msg, wParam);
      // Default processing must still see these, as it generates the mouse messages that drive
      // press, release and pointer.
      return false;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      wheel(input, child, msg, wParam, lParam);
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      return keyDown(input, msg, wParam, lParam, result);
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return keyUp(input, msg, wParam, lParam, result);
    case WM_CHAR:
      return character(input, wParam, result);
    case WM_SYSCHAR:
      return systemCharacter(input, wParam, result);
    case WM_MOUSEMOVE:
      // Leave tracking is one-shot: WM_MOUSELEAVE ends it and clears the flag, and the next move
      // arms it again.
      if (!input.tracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, child, 0};
        sys::TrackMouseEvent(&track);
        input.tracking = true;
      }
      pointer(input, SurfaceEventKind::PointerMove, lParam, 0);
      return true;
    // Double-click messages are plain presses here, since pointer counts the clicks itself.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      press(input, child, lParam, 0);
      return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      press(input, child, lParam, 1);
      return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      press(input, child, lParam, 2);
      return true;
    case WM_LBUTTONUP:
      return release(input, lParam, 0);
    case WM_RBUTTONUP:
      return release(input, lParam, 1);
    case WM_MBUTTONUP:
      return release(input, lParam, 2);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      result = 1;
      return true;
    // Navigation happens on release. Consuming the message also stops default processing from
    // generating a WM_APPCOMMAND, which would navigate twice.
    case WM_XBUTTONUP:
      tapKey(input, ((wParam >> 16) & 0xFFFF) == XBUTTON2 ? platform::Key::BrowserForward : platform::Key::BrowserBack);
      result = 1;
      return true;
    case WM_APPCOMMAND: {
      // The mask drops the device bits from the high word: 0x8001, sent for a mouse, becomes
      // command 1.
      const auto command = static_cast<int>((lParam >> 16) & 0x0FFF);
      if (command != APPCOMMAND_BROWSER_BACKWARD && command != APPCOMMAND_BROWSER_FORWARD) return false;
      tapKey(input, command == APPCOMMAND_BROWSER_FORWARD ? platform::Key::BrowserForward : platform::Key::BrowserBack);
      result = 1;
      return true;
    }
    case WM_CAPTURECHANGED: {
      const auto gaining = reinterpret_cast<HWND>(lParam);
      // A press still marked as held means capture was lost from outside, since release and
      // cancelPress clear the buttons beforehand. A drag started from this surface is exempt from
      // the cancel, but its buttons are cleared all the same.
      if (input.buttons != 0 && gaining != child && !input.dragSource) cancelPress(input);
      input.buttons = 0;
      if (gaining != child) input.webCapture = false;
      return true;
    }
    case WM_MOUSELEAVE:
      input.tracking = false;
      sendBare(input, SurfaceEventKind::PointerLeave);
      return true;
    case WM_SETFOCUS:
      sendBare(input, SurfaceEventKind::FocusGained);
      return true;
    case WM_KILLFOCUS:
      sendBare(input, SurfaceEventKind::FocusLost);
      return true;
    case WM_GETDLGCODE:
      // Asks a dialog-style message loop to pass on keys such as Tab, Enter and the arrows instead
      // of using them for navigation.
      result = DLGC_WANTALLKEYS | DLGC_WANTCHARS;
      return true;
    case WM_SETCURSOR:
      // The low word is the hit-test result; outside the client area the default cursor handling
      // applies.
      if ((lParam & 0xFFFF) != HTCLIENT) return false;
      sys::SetCursor(cursorHandle(input.cursor));
      result = 1;
      return true;
    default:
      return imeMessage(input, child, msg, wParam, lParam, result);
  }
}

}  // namespace zemi::windows
