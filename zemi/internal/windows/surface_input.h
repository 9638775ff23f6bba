#pragma once
// The input half of a native surface's child window: mouse, pen, touch,
// wheel, key, character, focus and cursor messages become SurfaceEvent
// records for the window's handler; input-method messages go on to
// surface_ime.h. The surface keeps one SurfaceInput and hands every message
// of its child to inputMessage; what that leaves goes on to DefWindowProcW.
//
// Positions are device-independent units of the child's client area:
// pixels × 96 ÷ the DPI of the parent window.
//
// Thread rule: UI thread only; the process-wide caches (wheel lines,
// cursor handles) take no locks.

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace zemi::windows {

struct window;

struct SurfaceInput {
  // ---- set by the surface
  HWND parent = nullptr;  // the top-level window: its DPI scales positions, Alt+letter opens its menu
  // The window handler's SurfaceEvent; empty once the window is closed.
  std::function<bool(const platform::SurfaceEvent&)> deliver;
  // Runs the menu accelerator of a key typed into the surface (see
  // menuShortcut); empty: the window has no accelerators.
  std::function<bool(std::uint32_t vk, bool roleItems)> shortcut;
  bool dragSource = false;  // a drag of this surface is in progress: a lost capture cancels nothing

  // ---- kept here
  bool tracking = false;     // asked for the leave notification
  std::uint8_t buttons = 0;  // bit 0 left, 1 right, 2 middle
  double pressure = 0;       // the last pen or touch pressure read
  POINT pointerAt{};         // and where, in screen pixels
  platform::ClickCounter clicks;
  platform::Cursor cursor = platform::Cursor::Arrow;
  char16_t high = 0;        // a high surrogate waiting for its low half
  bool canceledUp = false;  // swallow the stray release after a cancelled contact
  bool keyTaken = false;    // the content or a menu took the last key press
  bool menuRan = false;     // a menu accelerator ran for the last key press
  bool webCapture = false;  // a hosted web view has the mouse
  platform::HeldKeys held;
  platform::InputComposition composition;  // the pending range of an ended composition
  platform::TextInputState textInput;      // the content's text input, as SetTextInput stored it
  bool ime = false;                        // the input method is associated with the child
  // The range a confirmed reconversion replaces: the client's offsets, or
  // code points of textInput's Text without a client.
  std::optional<std::pair<std::int64_t, std::int64_t>> reconvert;
};

// One message of the child; true when handled, with `result` its answer.
bool inputMessage(SurfaceInput& input, HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Delivers one event through the held keys; the handler's answer, false
// for a closed window or a key release already delivered.
bool send(SurfaceInput& input, const platform::SurfaceEvent& event);
// Releases every held key with synthetic releases (the parent entered a menu loop).
void liftKeys(SurfaceInput& input);
// Shift 1, Ctrl 2, Alt 4, either Windows key 8, held now.
platform::Modifiers mods();
// A system metric at the window's DPI where the system can say, else the system's.
int systemMetric(int index, HWND window);
// Builds and sends a pointer event at a packed client position of the
// child; the caption bars pass their clicks to the content with it too.
void pointer(SurfaceInput& input, platform::SurfaceEventKind kind, LPARAM position, std::int64_t button);
// Clears the buttons and reports the press cancelled.
void cancelPress(SurfaceInput& input);

// Lines per wheel notch, read once per process.
int wheelLines();

// The pointer shape of the surface; shown at once when the pointer is over the child.
void setCursor(SurfaceInput& input, HWND child, platform::Cursor cursor);
// The handle of a shape, made on first use and kept; null hides the pointer.
HCURSOR cursorHandle(platform::Cursor cursor);
// One of the shapes the backend draws itself; null for the others or when
// the system cannot make it.
HCURSOR drawnCursor(platform::Cursor cursor);

// A menu accelerator of `host` typed into its surface: runs the command
// when the chord is bound, the entry's having a role matches roleItems and
// the item is not greyed. The surface's `shortcut` calls it.
bool menuShortcut(window& host, std::uint32_t vk, bool roleItems);

}  // namespace zemi::windows
