/*
 * Turns a web view's context-menu request into the menu to show, and keeps Open Recent submenus in
 * step with the recent list. A request enters at windowContextMenu, which calls the builder in the
 * process hook when the window has listeners. contextMenu then merges the page's stored report
 * into the target, copies the native entries into framework items, fires the listeners and
 * compares the result with what the web view offered. The report is cleared on either path, so it
 * serves one request at most.
 */
#include "zemi/context_menu.h"

#include "base/filepath/filepath.h"
#include "base/log/log.h"
#include "base/task/task.h"
#include "zemi/app.h"
#include "zemi/internal/l10n/l10n.h"
#include "zemi/menu.h"
#include "zemi/process.h"
#include "zemi/recent.h"
#include "zemi/window.h"

#include <algorithm>
#include <cmath>

namespace zemi {

// ---- The page context menu ---------------------------------------------------------------------

Remover Page::OnContextMenu(std::function<void(ContextMenuEvent&)> fn) {
  process& p = proc();
  // The backend asks each window whether it handles context menus before it
  // intercepts one, so the framework's builder is all there is to switch on.
  std::call_once(p.contextMenuOnce, [&p] { p.hook.contextMenu = contextMenu; });
  // Added after the hook is in place, so a window that counts a listener also finds a builder to
  // call.
  return w_->onContextMenu.add(std::move(fn));
}

platform::ContextMenuResponse windowContextMenu(Window& w, const platform::ContextMenu& request) {
  // The listener list's lock orders the hook's installing before this read.
  if (w.onContextMenu.len() > 0) {
    if (const auto& build = proc().hook.contextMenu) return build(w, request);
  }
  w.scripts.contextTarget.reset();
  return {true, nullptr};
}

bool near(const ContextTarget& report, const platform::ContextMenu& request, double zoom) {
  if (!request.Pointer) return true;
  const double z = zoom > 0 ? zoom : 1;
  // The margin grows with the zoom but does not fall below 2: zoom 1.5 gives 3, zoom 0.5 still
  // gives 2. At 1.5 a report at 66 scales to 99 and matches a request at 100, while one at 60
  // scales to 90 and does not.
  const double margin = 2 * std::max(z, 1.0);
  return std::abs(report.X * z - request.X) <= margin && std::abs(report.Y * z - request.Y) <= margin;
}

std::vector<std::shared_ptr<MenuItem>> contextItems(const std::vector<std::shared_ptr<platform::MenuItem>>& items) {
  std::vector<std::shared_ptr<MenuItem>> out;
  out.reserve(items.size());
  for (const std::shared_ptr<platform::MenuItem>& from : items) {
    if (!from) continue;
    auto item = std::make_shared<MenuItem>();
    item->ID = from->Name;
    item->Label = from->Label;
    item->Accelerator = from->Accelerator;
    item->Disabled = !from->Enabled;
    item->Hidden = !from->Visible;
    item->Checked = from->Checked;
    switch (from->Type) {
      case platform::MenuItemType::Separator: item->Type = "separator"; break;
      case platform::MenuItemType::Checkbox: item->Type = "checkbox"; break;
      case platform::MenuItemType::Radio: item->Type = "radio"; break;
      default: item->Type = "normal"; break;
    }
    if (from->Submenu) {
      item->Submenu = contextItems(from->Submenu->Items);
      item->Type = "submenu";
    }
    // Ties the item to the web view's entry; onceEach and sameItems recognise entries by this
    // number.
    setNative(*item, from->Native);
    out.push_back(std::move(item));
  }
  return out;
}

void onceEach(platform::Menu& menu, std::set<int64_t>& seen) {
  std::erase_if(menu.Items, [&](const std::shared_ptr<platform::MenuItem>& item) {
    // The set is shared down the recursion and takes an item before its submenu is searched. For
    // the numbers 1, 2, 3, 4, 3 the second 3 goes, also when it sits in a submenu. Items numbered
    // 0 are not matched and may repeat.
    if (item->Native != 0 && seen.contains(item->Native)) return true;
    if (item->Native != 0) seen.insert(item->Native);
    if (item->Submenu) onceEach(*item->Submenu, seen);
    return false;
  });
}

bool sameItems(const std::vector<std::shared_ptr<platform::MenuItem>>& a,
               const std::vector<std::shared_ptr<platform::MenuItem>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const platform::MenuItem& x = *a[i];
    const platform::MenuItem& y = *b[i];
    // Zero marks an item that the web view does not run, so such an item does not match even when
    // its label is the same. A hidden item counts as a change too.
    if (x.Native == 0 || x.Native != y.Native || !x.Visible || x.Label != y.Label || x.Enabled != y.Enabled ||
        x.Checked != y.Checked || x.Accelerator != y.Accelerator) {
      return false;
    }
    if (bool(x.Submenu) != bool(y.Submenu)) return false;
    if (x.Submenu && !sameItems(x.Submenu->Items, y.Submenu->Items)) return false;
  }
  return true;
}

platform::ContextMenuResponse contextMenu(Window& w, const platform::ContextMenu& request) {
  platform::ContextMenuTarget target = request.Target;
  // A complete target needs no help from the page. Otherwise the report fills only the fields that
  // the web view left empty, and Editable is true when either side says so.
  if (const std::optional<ContextTarget>& report = w.scripts.contextTarget; report && !request.Complete) {
    const double zoom = w.native() ? w.native()->Zoom() : 1;
    if (near(*report, request, zoom)) {
      auto fill = [](std::string& field, const std::string& reported) {
        if (field.empty()) field = reported;
      };
      fill(target.LinkURL, report->LinkURL);
      fill(target.LinkText, report->LinkText);
      fill(target.ImageURL, report->ImageURL);
      fill(target.MediaURL, report->MediaURL);
      fill(target.SelectionText, report->Selection);
      target.Editable = target.Editable || report->Editable;
    }
  }
  w.scripts.contextTarget.reset();

  ContextMenuEvent event;
  event.LinkURL = target.LinkURL;
  event.LinkText = target.LinkText;
  event.ImageURL = target.ImageURL;
  event.MediaURL = target.MediaURL;
  event.SelectionText = target.SelectionText;
  event.Editable = target.Editable;
  event.FrameURL = target.FrameURL;
  event.Menu = newTransientMenu(contextItems(request.Items));
  fire1(w.onContextMenu, event);
  if (event.DefaultPrevented() || !event.Menu) return {false, nullptr};

  // Keeps the menu and its items alive after the event is gone, because a click arrives later and
  // names its item by number.
  w.shownContextMenu = event.Menu;
  std::shared_ptr<platform::Menu> shown = snapshot(event.Menu);
  std::set<int64_t> seen;
  onceEach(*shown, seen);
  // Compared after repeats are dropped and before separators are tidied: an entry appended a
  // second time still counts as unchanged, and a web view's list that tidying would alter is not
  // mistaken for a changed one.
  if (sameItems(shown->Items, request.Items)) return {true, nullptr};
  shown->TidySeparators();
  return {false, shown};
}

// ---- Open Recent -------------------------------------------------------------------------------

std::vector<std::shared_ptr<MenuItem>> recentMenuItems() {
  const std::vector<std::string> paths = App().RecentDocuments();
  std::vector<std::shared_ptr<MenuItem>> out;
  out.reserve(paths.size() + 2);
  for (const std::string& path : paths) {
    auto item = std::make_shared<MenuItem>();
    item->Label = base::filepath::Base(path);
    item->ToolTip = path;
    item->Click = [path](MenuItem&, const std::shared_ptr<Window>&) { openRecentDocument(path); };
    out.push_back(std::move(item));
  }
  if (!paths.empty()) {
    auto separator = std::make_shared<MenuItem>();
    separator->Type = "separator";
    out.push_back(std::move(separator));
  }
  auto clear = std::make_shared<MenuItem>();
  clear->Label = l10n::FrameworkCatalog().Format(App().labelLocale(), "menuClearRecent");
  clear->Disabled = paths.empty();
  clear->Click = [](MenuItem&, const std::shared_ptr<Window>&) {
    // Clearing writes a file: off the UI thread.
    base::task::Go([] {
      if (base::Status cleared = App().ClearRecentDocuments(); !cleared.ok()) {
        base::log::Printf("zemi: recent documents: {}", cleared.error());
      }
    });
  };
  out.push_back(std::move(clear));
  return out;
}

void walkMenu(const std::shared_ptr<Menu>& menu, const std::function<void(MenuItem&)>& visit) {
  if (!menu) return;
  for (const std::shared_ptr<MenuItem>& item : menu->Items()) {
    visit(*item);
    // Looked up after the visit, because the visitor may replace the submenu, as updateRecentMenus
    // does; the walk then goes into the new one.
    walkMenu(builtSubmenu(*item), visit);
  }
}

void updateRecentMenus() {
  if (!App().IsReady()) return;
  std::vector<std::shared_ptr<Menu>> menus{App().Menu()};
  for (const std::shared_ptr<Window>& w : Windows()) menus.push_back(w->menu());
  bool changed = false;
  for (const std::shared_ptr<Menu>& menu : menus) {
    walkMenu(menu, [&](MenuItem& item) {
      bool recent = false;
      {
        std::lock_guard lock(menuLock());
        recent = item.Role == "openRecent";
      }
      if (!recent) return;
      setBuiltSubmenu(item, recentMenuItems());
      changed = true;
    });
  }
  // Once for all menus together, and only when an Open Recent item was found.
  if (changed) refreshMenus();
}

}  // namespace zemi
