// The web view's context menu: the web view's own items read into the
// framework's records, the framework's answer shown as a native popup from
// the backend's queue, and the pick carried back to the web view or run as
// a menu command.
#include "zemi/internal/windows/context_menu.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/arith.h"
#include "zemi/internal/windows/pure/context_menu.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview_events.h"
#include "zemi/internal/windows/window.h"

#include <utility>

namespace zemi::windows {

// The window comes as an argument, so one function serves all windows. It is filled only when
// empty; a function already here is kept.
std::function<void(window&, ICoreWebView2ContextMenuRequestedEventArgs*)> contextMenuHook;

namespace {

// A right-click the web view waits for: the deferral is completed, and
// the arguments and the items let go of, exactly once, whichever way the
// request ends (picked, dismissed, window gone, or its task never run).
struct heldRequest {
  // Takes over one reference to each: the caller adds one for the arguments, and GetDeferral
  // already gave one for the deferral.
  heldRequest(ICoreWebView2ContextMenuRequestedEventArgs* a, ICoreWebView2Deferral* d)
      : args(a), deferral(d) {}
  heldRequest(const heldRequest&) = delete;
  heldRequest& operator=(const heldRequest&) = delete;
  ~heldRequest() {
    complete();
    natives.release();
  }

  // A null deferral marks the request as ended, so repeated calls do nothing; a shown menu calls
  // this from its done callback, from the task's end and from the destructor. The arguments are
  // released here too and must not be used afterwards.
  void complete() {
    if (!deferral) return;
    deferral->Complete();
    release(std::exchange(deferral, nullptr));
    release(std::exchange(args, nullptr));
  }

  ICoreWebView2ContextMenuRequestedEventArgs* args;  // with a reference of ours
  ICoreWebView2Deferral* deferral;
  contextNatives natives;
};

// A getter that fails reads as false, so an unreadable item comes out disabled or unchecked.
bool flagOf(const std::function<HRESULT(BOOL*)>& get) {
  BOOL value = FALSE;
  return !failed(get(&value)) && value;
}

}  // namespace

// Walks depth first and calls itself for submenus, with all levels adding to the same items and
// labels. In a menu where the fifth item has two children, these become 6 and 7 and the next
// top-level item 8.
std::vector<std::shared_ptr<platform::MenuItem>> contextNatives::describe(
    ICoreWebView2ContextMenuItemCollection* collection) {
  std::vector<std::shared_ptr<platform::MenuItem>> described;
  UINT32 count = 0;
  if (!collection || failed(collection->get_Count(&count))) return described;
  for (UINT32 i = 0; i < count; ++i) {
    ICoreWebView2ContextMenuItem* native = nullptr;
    // A skipped item takes no number, so the numbers stay in step with items.
    if (failed(collection->GetValueAtIndex(i, &native)) || !native) continue;
    std::string label = comText([&](LPWSTR* p) { return native->get_Label(p); });
    items.push_back(native);  // the reference GetValueAtIndex gave
    labels.push_back(label);
    auto item = std::make_shared<platform::MenuItem>();
    // The size after the push is the item's place counted from 1. That leaves 0 for items that are
    // not the web view's.
    item->Native = static_cast<std::int64_t>(items.size());
    // The framework sees "Back" for "&Back", and "Guess &B" for "Guess &&B"; the raw text stays in
    // labels so that showContextMenu can bring the marks back.
    item->Label = pure::withoutAmpersands(label);
    item->Visible = true;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
    // On failure kind stays zero, which is the plain command.
    native->get_Kind(&kind);
    // A separator keeps its number and its place in labels; only the record's text is cleared.
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) {
      item->Type = platform::MenuItemType::Separator;
      item->Label.clear();
      item->Enabled = true;
      described.push_back(std::move(item));
      continue;
    }
    item->Name = pure::contextItemName(comText([&](LPWSTR* p) { return native->get_Name(p); }));
    item->Accelerator = comText([&](LPWSTR* p) { return native->get_ShortcutKeyDescription(p); });
    item->Enabled = flagOf([&](BOOL* v) { return native->get_IsEnabled(v); });
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX ||
        kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_RADIO) {
      item->Type = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX ? platform::MenuItemType::Checkbox
                                                                         : platform::MenuItemType::Radio;
      item->Checked = flagOf([&](BOOL* v) { return native->get_IsChecked(v); });
    } else if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) {
      comPtr<ICoreWebView2ContextMenuItemCollection> children;
      // Without readable children the item keeps its default type and is not shown as a submenu.
      if (!failed(native->get_Children(children.put())) && children) {
        item->Type = platform::MenuItemType::Submenu;
        item->Submenu = std::make_shared<platform::Menu>();
        item->Submenu->Items = describe(children.get());
      }
    }
    described.push_back(std::move(item));
  }
  return described;
}

void contextNatives::release() {
  // The list is emptied before anything is released, so a second call finds nothing. The qualified
  // name is needed because this method hides the free function.
  for (ICoreWebView2ContextMenuItem* item : std::exchange(items, {})) windows::release(item);
  labels.clear();
}

void window::addContextMenuHandler() {
  comPtr<ICoreWebView2_11> v11 = queryAs<ICoreWebView2_11>(webview, IID_ICoreWebView2_11);
  if (!v11) return;  // an older runtime keeps its own menu
  // Weak, so that the handler kept by the web view does not keep the window alive.
  const std::weak_ptr<window> self = weak_from_this();
  auto requested = [self](std::uintptr_t, std::uintptr_t args) {
    std::shared_ptr<window> w = self.lock();
    // Asked at each right-click and not at registration, so a page may begin or stop listening at
    // any time. Returning untouched leaves the web view its own menu.
    if (!w || w->closed || !w->h || !w->h->HandlesContextMenu()) return;
    // The framework wants context menus once a page listens for them.
    if (!contextMenuHook) {
      contextMenuHook = [](window& target, ICoreWebView2ContextMenuRequestedEventArgs* a) {
        target.contextMenuRequested(a);
      };
    }
    contextMenuHook(*w, reinterpret_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args));
  };
  EventRegistrationToken token{};
  withHandler(IID_ICoreWebView2ContextMenuRequestedEventHandler, std::move(requested), [&](handler* h) {
    return v11->add_ContextMenuRequested(as<ICoreWebView2ContextMenuRequestedEventHandler>(h), &token);
  });
}

// Runs inside the web view's event: it asks the framework at once, but leaves the popup to a
// queued task, with a deferral keeping the request open until then.
void window::contextMenuRequested(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  comPtr<ICoreWebView2ContextMenuItemCollection> collection;
  if (failed(args->get_MenuItems(collection.put())) || !collection) return;  // the web view's own menu
  POINT at{};
  args->get_Location(&at);

  auto natives = std::make_unique<contextNatives>();
  auto request = std::make_shared<platform::ContextMenu>();
  request->Pointer = true;
  request->X = at.x;
  request->Y = at.y;
  request->Items = natives->describe(collection.get());
  std::tie(request->Target, request->Complete) = contextMenuTarget(args);
  collection.reset();

  const std::shared_ptr<window> keep = shared_from_this();  // the handler may close the window
  // Stands when the window has no handler: the web view's own menu.
  platform::ContextMenuResponse answer{true, nullptr};
  if (h) answer = h->ContextMenu(request);
  if (answer.Default) return;  // the natives go with their holder
  // Set before the menu is looked at, so an answer with neither default nor menu shows nothing at
  // all.
  args->put_Handled(TRUE);
  if (!answer.Menu) return;
  ICoreWebView2Deferral* deferral = nullptr;
  if (failed(args->GetDeferral(&deferral)) || !deferral) return;

  // The event only lends its arguments, and the queued task uses them after it has returned.
  addRef(args);
  auto held = std::make_shared<heldRequest>(args, deferral);
  // Moving keeps the order, so the Native numbers given to the framework still fit. The emptied
  // natives has nothing left to release.
  held->natives.items = std::move(natives->items);
  held->natives.labels = std::move(natives->labels);
  // The menu loop must not start inside the web view's event.
  b.post([self = weak_from_this(), held, menu = answer.Menu, x = request->X, y = request->Y] {
    std::shared_ptr<window> w = self.lock();
    // The window may have closed while the task was queued; then no menu shows and the request is
    // just completed below.
    if (w && !w->closed && w->controller) {
      w->showContextMenu(menu, held->natives, x, y, held->args, [held] { held->complete(); });
    }
    held->complete();
    // Lets go of the items now, whoever still holds a copy of held.
    held->natives.release();
  });
}

void window::showContextMenu(const std::shared_ptr<platform::Menu>& menu, contextNatives& natives, double x,
                             double y, ICoreWebView2ContextMenuRequestedEventArgs* args,
                             const std::function<void()>& done) {
  pure::relabel(menu->Items, natives.labels);
  // Comes after the labels are settled: if the framework emptied Back's label, the separator
  // behind it would lead the menu and is removed.
  menu->TidySeparators();

  // A hosted web view has no window: its bounds are in its host's surface
  // window, and the host owns the menu.
  const std::shared_ptr<window> host = openHost();
  const bool hosted = host != nullptr;  // an open host has its surface
  // The two windows differ for a hosted view: the host's main window owns the popup, but the point
  // is relative to its surface window.
  const HWND owner = hosted ? host->hwnd : hwnd;
  RECT bounds{};
  controller->get_Bounds(&bounds);
  const int dpi = dpiOf(owner);
  POINT at{};
  // The click is in units of 96 DPI from the web view's corner, the bounds in pixels. At 144 DPI,
  // x = 30 gives 45, and with bounds.left = 20 the result is 65.
  at.x = pure::clamp32(pure::scaleToDPI(static_cast<std::int64_t>(x), dpi) + bounds.left);
  at.y = pure::clamp32(pure::scaleToDPI(static_cast<std::int64_t>(y), dpi) + bounds.top);
  sys::ClientToScreen(hosted ? host->surface->hwnd : hwnd, &at);

  const std::shared_ptr<window> keep = shared_from_this();  // a command may close the window
  // Marks the menu entries made for this popup, so that drop can remove them together at the end.
  const int number = b.menus.newOwner();
  HMENU popup = buildMenu(b, *menu, false, number, nullptr, monitorDPI(monitorAt(at.x, at.y)));
  // Runs the menu loop and returns only when the menu is gone; 0 means that nothing was picked.
  std::uint16_t id = popup ? trackPopup(b, popup, owner, at.x, at.y, 0, nullptr) : 0;
  if (id != 0) {
    auto found = b.menus.entries.find(id);
    const std::int64_t native = found == b.menus.entries.end() ? 0 : found->second.native;
    // The menu comes from the framework, so its number is checked against this request before it
    // is used as an index. Native 3 is items[2].
    if (native >= 1 && static_cast<size_t>(native) <= natives.items.size()) {
      INT32 command = 0;
      if (!failed(natives.items[static_cast<size_t>(native - 1)]->get_CommandId(&command))) {
        args->put_SelectedCommandId(command);
      }
      id = 0;  // the web view runs it
    } else if (native != 0) {
      id = 0;  // an item of the web view's that is not in this request
    }
  }
  // After the selected command is set, since completing makes the web view act on it and releases
  // args. Before menuCommand, so the page does not wait on a command that may take long or close
  // the window.
  done();
  // Needs the entry for id, so the entries are dropped only afterwards.
  if (id != 0) menuCommand(b, id, this);
  if (popup) sys::DestroyMenu(popup);
  b.menus.drop(number);
}

// The flag is true only when a frame with an address other than the page's was clicked. If the
// target cannot be read, the result is empty and false.
std::pair<platform::ContextMenuTarget, bool> window::contextMenuTarget(
    ICoreWebView2ContextMenuRequestedEventArgs* args) {
  platform::ContextMenuTarget target;
  comPtr<ICoreWebView2ContextMenuTarget> clicked;
  if (failed(args->get_ContextMenuTarget(clicked.put())) || !clicked) return {target, false};
  ICoreWebView2ContextMenuTarget* t = clicked.get();
  auto text = [](auto&& get) { return comText(get); };
  target.Editable = flagOf([&](BOOL* v) { return t->get_IsEditable(v); });
  if (flagOf([&](BOOL* v) { return t->get_HasLinkUri(v); }))
    target.LinkURL = appURL(*this, text([&](LPWSTR* p) { return t->get_LinkUri(p); }));
  if (flagOf([&](BOOL* v) { return t->get_HasLinkText(v); }))
    target.LinkText = text([&](LPWSTR* p) { return t->get_LinkText(p); });
  if (flagOf([&](BOOL* v) { return t->get_HasSourceUri(v); })) {
    COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind{};
    t->get_Kind(&kind);
    const std::string source = appURL(*this, text([&](LPWSTR* p) { return t->get_SourceUri(p); }));
    // A source of any other kind is left out of the target.
    if (kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE) target.ImageURL = source;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_AUDIO ||
        kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_VIDEO)
      target.MediaURL = source;
  }
  if (flagOf([&](BOOL* v) { return t->get_HasSelection(v); }))
    target.SelectionText = text([&](LPWSTR* p) { return t->get_SelectionText(p); });
  bool complete = false;
  // A failed read counts as not the main frame; the comparison of addresses then decides, so equal
  // ones still give no FrameURL.
  if (!flagOf([&](BOOL* v) { return t->get_IsRequestedForMainFrame(v); })) {
    const std::string frame = text([&](LPWSTR* p) { return t->get_FrameUri(p); });
    // Compares the addresses as the web view gives them; only the result is turned into the
    // program's form.
    if (frame != text([&](LPWSTR* p) { return t->get_PageUri(p); })) {
      target.FrameURL = appURL(*this, frame);
      complete = true;
    }
  }
  return {target, complete};
}

}  // namespace zemi::windows
