#pragma once
// What the application's life needs of the layers above the core: windows,
// their states, menus, the locale, native content, backgrounds and the
// page side. Each layer fills its hooks when it is built; an empty hook
// means the layer is absent and the step does nothing.

#include "base/result.h"
#include "zemi/active.h"
#include "zemi/internal/platform/interfaces.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemi {

class Menu;
class Window;
struct ContentRules;

struct hooks {
  // Writes the TypeScript client of the bound services to the path; nothing
  // written when nothing is bound.
  std::function<base::Status(const std::string& path)> writeClient;

  // Closes every window in order for a quit; false at the first that
  // refuses (those closed before it stay closed).
  std::function<bool()> closeWindowsForQuit;
  // At session end: fires each window's close event (veto ignored), then
  // destroys it.
  std::function<void()> endSessionWindows;
  std::function<void()> saveWindowStates;
  // The native window of a framework window (dialog owners); none when it
  // has none.
  std::function<std::shared_ptr<platform::Window>(Window*)> nativeWindow;
  // The windows and the focused one, for the drawn-active tracking.
  std::function<windowView()> windows;

  // The default application menu, and a menu's platform record.
  std::function<std::shared_ptr<Menu>()> defaultMenu;
  std::function<std::shared_ptr<platform::Menu>(const std::shared_ptr<Menu>&)> menuSnapshot;
  std::function<void(int64_t id)> menuItemClicked;
  // The framework's page context menu, installed by the first subscription
  // to a page's context menu; until then every page shows its own.
  std::function<platform::ContextMenuResponse(Window&, const platform::ContextMenu&)> contextMenu;

  std::function<void()> startLocale;
  std::function<void()> updateLocale;

  // The theme changed: window backgrounds, native content, pages.
  std::function<void()> reapplyBackgrounds;
  std::function<void()> themeToNativeContent;
  std::function<void()> preferencesToPages;

  // Applies content rules to a page; none installed: rules have no effect.
  std::function<void(platform::Page&, const std::vector<ContentRules>&)> contentRules;
};

// Calls the hook when it is set.
template <typename F, typename... Args>
void callHook(const F& hook, Args&&... args) {
  if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace zemi
