#pragma once
// Saved window states: a window made with a state key gets back its last
// position, size, and maximized and full-screen state, in this run or a
// later one. The states live in memory per key, are captured once a burst
// of moves and resizes has been quiet for 300 ms, and are written to
// "window-state.json" in the user-data folder when a window closes and when
// the application finishes.
//
// Thread rule: the states, their flags and every function here belong to
// the UI thread, except the stores' LoadWindowStates and SaveWindowStates,
// which touch only the file, and the pure helpers at the end.

#include "base/json/json.h"
#include "base/result.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/oneshot_timer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zemi {

// The normal (not maximized, not full-screen) bounds of a window, in
// device-independent units and, when the native window can tell, in pixels.
struct WindowState {
  int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Maximized = false, FullScreen = false;
  int64_t PixelX = 0, PixelY = 0, PixelWidth = 0, PixelHeight = 0;
  bool operator==(const WindowState&) const = default;
};

using windowStateMap = std::map<std::string, WindowState>;

// The JSON object of a state: x, y, width and height always; the flags only
// when set and the pixel keys only when not 0.
base::json::Value windowStateJSON(const WindowState& state);
// Member names match without regard to case; unknown members are ignored.
base::Status readWindowState(const base::json::Value& value, WindowState& out);
// The file's text: one object of states by key, keys in ascending order,
// indented by two spaces.
std::string encodeWindowStates(const windowStateMap& states);
base::Result<windowStateMap> decodeWindowStates(const std::string& text);

// Where the states are kept between runs. A load that finds nothing answers
// no map and no error.
class WindowStateStore {
 public:
  virtual ~WindowStateStore() = default;
  virtual base::Result<std::optional<windowStateMap>> LoadWindowStates() = 0;
  virtual base::Status SaveWindowStates(const windowStateMap& states) = 0;
};

// The default store: "window-state.json" in the user-data folder, written
// to a ".tmp" sibling, flushed and renamed over the file.
class stateFile final : public WindowStateStore {
 public:
  base::Result<std::string> path();
  base::Result<std::optional<windowStateMap>> LoadWindowStates() override;
  base::Status SaveWindowStates(const windowStateMap& states) override;
};

// The process's states (in the process holder). UI thread.
struct windowStateMemory {
  windowStateMap map;
  bool loaded = false;
  bool changed = false;  // the map changed since the last write that succeeded
  // How a window's state timer is made, and how long it waits.
  timerFactory newTimer = newThreadTimer;
  std::chrono::milliseconds quiet{300};
};
std::shared_ptr<windowStateMemory> newWindowStates();

// Loads the map from the store once; a store that fails gives an empty map.
void loadWindowStates();
// Gives the store the map when it changed; a failed write stays changed, so
// the next close or the finish step writes again.
void saveWindowStates();

// Before a window with a state key is made: puts its saved state into the
// options when there is a usable one.
void restoreWindowState(const std::string& key, const std::shared_ptr<platform::WindowOptions>& options);
// Places a saved state (width and height above 0): on its own display when
// enough of it still lies on one, else centred on the primary display.
void restoreWindowStateFrom(const WindowState& state,
                            const std::shared_ptr<platform::WindowOptions>& options);
// The state of the native window now, from the one saved before: a
// maximized, full-screen or minimized window keeps the normal bounds it had.
WindowState captureWindowState(platform::Window& native, const WindowState& previous);

// ---- Arithmetic that cannot overflow -----------------------------------------------

// How far [start, start+length) and [areaStart, areaStart+areaLength)
// overlap; negative or 0 when they do not. A span whose end passes the 64
// bits overlaps nothing.
int64_t spanOverlap(int64_t start, int64_t length, int64_t areaStart, int64_t areaLength);
// The start that centres `length` in the area, (areaLength − length) / 2 +
// areaStart rounded toward zero, held within the 64 bits.
int64_t centredStart(int64_t areaStart, int64_t areaLength, int64_t length);

}  // namespace zemi
