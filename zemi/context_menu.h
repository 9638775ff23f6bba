#pragma once
// The page's context menu and the Open Recent menu, both built on the menu
// model.
//
// A right click (or the context-menu key) makes the web view offer its own
// entries; once a page has context-menu listeners, those entries become a
// framework menu that the listeners may change, and the answer tells the
// backend to show the web view's menu unchanged, the changed one, or
// nothing. What the web view reports of the element under the pointer is
// often incomplete; the page's own report of that element, when it was
// made near the same point, fills the gaps.
//
// Every item with the role "openRecent" holds the recent documents and a
// "Clear Menu" item, rebuilt each time the recent list is saved.
//
// Thread rule: the UI thread, except recentMenuItems (any thread).

#include "zemi/internal/platform/records.h"
#include "zemi/window_scripts.h"

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace zemi {

class Menu;
class MenuItem;
class Window;

// The window handler's answer to a context-menu request: the framework's
// menu when the window has listeners, else the web view's own (and the
// page's report is dropped).
platform::ContextMenuResponse windowContextMenu(Window& window, const platform::ContextMenu& request);
// The framework's context menu for a request of the window's web view.
platform::ContextMenuResponse contextMenu(Window& window, const platform::ContextMenu& request);

// Whether the page's report describes the point of the request: always for
// a request not made with the pointer; else within 2 × max(zoom, 1) of it
// on both axes once the report is scaled by the page's zoom.
bool near(const ContextTarget& report, const platform::ContextMenu& request, double zoom);
// The framework's items for the web view's own entries.
std::vector<std::shared_ptr<MenuItem>> contextItems(const std::vector<std::shared_ptr<platform::MenuItem>>& items);
// Drops every entry of the web view's that came before, at any depth.
void onceEach(platform::Menu& menu, std::set<int64_t>& seen);
// Whether `a` shows exactly the web view's entries `b`.
bool sameItems(const std::vector<std::shared_ptr<platform::MenuItem>>& a,
               const std::vector<std::shared_ptr<platform::MenuItem>>& b);

// The Open Recent submenu: the recent documents, a separator, and the
// clear item (disabled when there is nothing to clear).
std::vector<std::shared_ptr<MenuItem>> recentMenuItems();
// Rebuilds every Open Recent submenu of the installed menus, once the
// application is ready.
void updateRecentMenus();
// Visits every item of the menu, each before its submenu.
void walkMenu(const std::shared_ptr<Menu>& menu, const std::function<void(MenuItem&)>& visit);

}  // namespace zemi
