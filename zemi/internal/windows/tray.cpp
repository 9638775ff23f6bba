/*
 * Shows icons in the notification area, displays notifications as balloons on them, and registers
 * hot keys. The backend's trays map finds an icon by the number the shell sends back, and its
 * notifications map finds the icon that carries a given notification. A notification borrows an
 * added icon that carries none, or gets a temporary one that is destroyed with it.
 * finishNotification and Destroy keep both maps in step with the icons. Because they erase
 * entries, the loops that call them first copy the shared pointers out of the map.
 */
#include "zemi/internal/windows/tray.h"

#include "base/png/png.h"
#include "base/quote.h"
#include "base/syserror/syserror.h"
#include "zemi/internal/accelerator/accelerator.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/icons.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/accelerator.h"
#include "zemi/internal/windows/pure/tray.h"
#include "zemi/internal/windows/registry.h"
#include "zemi/internal/windows/screen.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/window.h"

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

namespace zemi::windows {

// Null until NewTray sets it; until then a template image is shown with its own colours.
base::Result<platform::Bytes> (*whitenHook)(const platform::Bytes& png) = nullptr;
// While this is empty, notifications are shown without their picture.
std::function<HICON(const platform::Bytes& png, int dpi)> notificationImageHook;

namespace {

// Every record starts from this: the first-version callback protocol
// (wParam the icon number, the low word of lParam the event).
NOTIFYICONDATAW notifyTemplate() {
  NOTIFYICONDATAW d{};
  d.uCallbackMessage = wmTrayEvent;
  return d;
}

// Copies text into a fixed field: no NULs, cut to fit with its 0 unit,
// never between the halves of a pair.
template <std::size_t N>
void copyUTF16(wchar_t (&field)[N], std::string_view text) {
  const std::wstring units = utf16Units(text);
  const std::u16string_view view(reinterpret_cast<const char16_t*>(units.data()), units.size());
  // The count must stay below N, since field[n] takes the closing 0.
  const std::size_t n = pure::fittingUnits(view, N);
  std::wmemcpy(field, units.data(), n);
  field[n] = 0;
}

bool notifyIcon(DWORD message, NOTIFYICONDATAW& d) { return sys::Shell_NotifyIconW(message, &d) != FALSE; }

// The program's own icon, else the system's application icon; neither is
// ours to free.
HICON programIcon() {
  if (HICON own = sys::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))) return own;
  return sys::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
}

// Clears the caller's handle as well, so freeing twice does nothing the second time.
void freeIcon(HICON& icon) {
  if (icon) sys::DestroyIcon(icon);
  icon = nullptr;
}

std::shared_ptr<tray> findTray(Backend& b, std::uint32_t id) {
  auto it = b.trays.find(id);
  return it == b.trays.end() ? nullptr : it->second;
}

// The tray callbacks a thread timer brings back: the reclaim of old
// temporary icons runs as posted work.
void CALLBACK reclaimTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // A system timer repeats until it is killed, so the first tick ends it and the reclaim runs once
  // per start.
  sys::KillTimer(nullptr, timer);
  if (Backend* b = currentBackend()) b->post([b] { reclaimNotifications(*b); });
}

void startReclaimTimer(Backend& b) {
  const auto ms = b.trayTimes.reclaim.count();
  // With no window and number 0 each call makes a separate timer, so notifications shown close
  // together each get their own. Times below the system's minimum are raised to it.
  sys::SetTimer(nullptr, 0, static_cast<UINT>(std::max<std::int64_t>(ms, USER_TIMER_MINIMUM)), reclaimTimer);
}

}  // namespace

// The taskbar has its own setting, apart from the one for applications, so it can be dark while
// the windows are light. A missing value counts as light.
bool taskbarDark() {
  std::optional<std::uint32_t> light = regDWORD(
      HKEY_CURRENT_USER, kPersonalize, "SystemUsesLightTheme");
  return light && *light == 0;
}

base::Result<platform::Bytes> whiten(const platform::Bytes& png) {
  base::Result<base::png::Image> img = base::png::Decode(png);
  if (!img.ok()) return img.error();
  std::string& px = img->Pixels;
  // Only the three colour bytes of each pixel become 255. The fourth, alpha, is kept, and with it
  // the shape of the picture.
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = static_cast<char>(0xFF);
  return base::png::Encode(*img);
}

// ---- the icon ------------------------------------------------------------------

NOTIFYICONDATAW tray::data(UINT flags) const {
  NOTIFYICONDATAW d = notifyTemplate();
  d.cbSize = sizeof(d);
  d.hWnd = b.appHwnd;
  d.uID = id;
  d.hIcon = icon;
  // Each record names the callback message, so an add or a change keeps the icon's events coming
  // to the application window.
  d.uFlags = flags | NIF_MESSAGE;
  if (icon) d.uFlags |= NIF_ICON;
  if (!tip.empty()) {
    d.uFlags |= NIF_TIP | NIF_SHOWTIP;
    copyUTF16(d.szTip, tip);
  }
  return d;
}

void tray::add() {
  if (destroyed) return;
  NOTIFYICONDATAW d = data(0);
  notifyIcon(NIM_ADD, d);
  added = true;  // whatever the shell said: it is asked again when it restarts
}

void tray::update() {
  // Before the icon is added a change is only stored in the fields; add() later sends them all at
  // once.
  if (!added) return;
  NOTIFYICONDATAW d = data(0);
  notifyIcon(NIM_MODIFY, d);
}

base::Status tray::SetImage(const platform::Bytes& png, bool templateImage) {
  if (destroyed) return {};  // an icon made now would never be freed
  platform::Bytes shown = png;
  if (templateImage && taskbarDark() && whitenHook) {
    base::Result<platform::Bytes> white = whitenHook(png);
    if (!white.ok()) return white.error();
    shown = std::move(*white);
  }
  // The new icon is made before the old one is freed, so bytes that cannot be decoded leave the
  // current icon and the stored image as they were.
  base::Result<HICON> made = iconFromPNG(shown, 0);
  if (!made.ok()) return made.error();
  freeIcon(icon);
  icon = *made;
  // Keeps the bytes as given, not the whitened copy, so the original colours can return when the
  // taskbar turns light.
  image = png;
  isTemplate = templateImage;
  update();
  return {};
}

void tray::SetToolTip(const std::string& text) {
  if (destroyed) return;
  tip = text;
  update();
}

void tray::SetID(const std::string& text) {
  // A destroyed icon must not come back into trays.
  if (destroyed || text.empty()) return;
  const std::uint32_t number = pure::trayNumber(text);
  // If another icon already has the number, this one keeps its old number.
  if (number == id || b.trays.count(number) != 0) return;
  // Erasing the map entry may drop the last other reference, so this one keeps the object alive
  // until it is stored again.
  std::shared_ptr<tray> self = shared_from_this();
  const bool wasAdded = added;
  if (wasAdded) {
    // The shell knows an icon by window and number, so the removal has to be sent while id is
    // still the old one.
    NOTIFYICONDATAW d = data(0);
    notifyIcon(NIM_DELETE, d);
  }
  b.trays.erase(id);
  id = number;
  b.trays[id] = self;
  if (wasAdded) add();
}

bool tray::Dark() { return taskbarDark(); }

std::optional<RECT> tray::rect() {
  if (destroyed) return std::nullopt;
  // An icon the shell has not been given has no place on the screen, so it is added now. addTrays
  // later skips it because added is set.
  if (!added && !temporary) add();
  NOTIFYICONIDENTIFIER ident{};
  ident.cbSize = sizeof(ident);
  ident.hWnd = b.appHwnd;
  ident.uID = id;
  RECT r{};
  if (!sys::Shell_NotifyIconGetRect.exists() || FAILED(sys::Shell_NotifyIconGetRect(&ident, &r))) return std::nullopt;
  // An empty rectangle counts as no answer.
  if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

platform::Rect tray::Bounds() {
  std::optional<RECT> r = rect();
  if (!r) return {};
  return screenSpace().rectToDIP({r->left, r->top, r->right - r->left, r->bottom - r->top});
}

std::optional<tray::placement> tray::menuPlacement() {
  // Build 22000 is the first of Windows 11; on earlier ones the menu opens at the cursor.
  if (windowsBuild() < 22000) return std::nullopt;
  std::optional<RECT> r = rect();
  if (!r) return std::nullopt;
  APPBARDATA bar{};
  bar.cbSize = sizeof(bar);
  if (sys::SHAppBarMessage(ABM_GETTASKBARPOS, &bar) == 0) return std::nullopt;
  // An icon that lies outside the taskbar's rectangle gives no placement. Rectangles that merely
  // share an edge do not count as overlapping.
  const bool overlaps = bar.rc.left < r->right && r->left < bar.rc.right && bar.rc.top < r->bottom &&
                        r->top < bar.rc.bottom;
  if (!overlaps) return std::nullopt;
  // The sums are made in 64 bits, since two large 32-bit coordinates could overflow.
  const std::int64_t cx = (std::int64_t{r->left} + r->right) / 2, cy = (std::int64_t{r->top} + r->bottom) / 2;
  const int gap = pure::trayMenuGap(monitorDPI(monitorAt(cx, cy)));
  const pure::trayMenuSpot s =
      pure::trayMenuAt(bar.uEdge, cx, cy, bar.rc.left, bar.rc.top, bar.rc.right, bar.rc.bottom, gap);
  placement p;
  p.at = {pure::clamp32(s.x), pure::clamp32(s.y)};
  p.flags = s.flags;
  p.avoid = {pure::clamp32(s.left), pure::clamp32(s.top), pure::clamp32(s.right), pure::clamp32(s.bottom)};
  return p;
}

void tray::PopUpMenu(std::shared_ptr<platform::Menu> given) {
  if (destroyed) return;
  // A menu passed in goes before the icon's own.
  std::shared_ptr<platform::Menu> shown = given ? std::move(given) : menu;
  if (!shown) return;
  std::shared_ptr<tray> self = shared_from_this();  // a command may destroy the icon
  const int owner = b.menus.newOwner();
  std::optional<placement> p = menuPlacement();
  POINT at{};
  if (p) {
    at = p->at;
  } else {
    sys::GetCursorPos(&at);
  }
  // Built for the DPI of the monitor under the chosen point, which need not be the one the
  // application window is on.
  HMENU built = buildMenu(b, *shown, false, owner, nullptr, monitorDPI(monitorAt(at.x, at.y)));
  if (built) {
    const std::uint16_t picked =
        trackPopup(b, built, b.appHwnd, at.x, at.y, p ? p->flags : 0, p ? &p->avoid : nullptr);
    // The picked command runs before the menu is destroyed and before its owner is dropped. The
    // drop also happens when no menu could be built.
    if (picked != 0) menuCommand(b, picked, nullptr);
    sys::DestroyMenu(built);
  }
  b.menus.drop(owner);
}

void tray::finishNotification() {
  // The map entry goes before the name is cleared, since the name is its key. With an empty name
  // this step is skipped.
  if (!notification.empty()) {
    b.notifications.erase(notification);
    notification.clear();
  }
  if (temporary) {
    Destroy();
    return;
  }
  // The shell is told to hide the balloon before its picture is freed.
  NOTIFYICONDATAW d = data(NIF_INFO);  // an empty text hides the balloon
  notifyIcon(NIM_MODIFY, d);
  freeIcon(balloon);
}

void tray::Destroy() {
  if (destroyed) return;
  // Erasing from trays below may drop the last other reference; this one keeps the object alive to
  // the end of the method.
  std::shared_ptr<tray> self = shared_from_this();
  // Set before the cleanup, so a second call returns at once and later setters do nothing.
  destroyed = true;
  // Its notification ends with it, so nothing reaches the icon once gone.
  if (!notification.empty()) {
    b.notifications.erase(notification);
    notification.clear();
  }
  if (added) {
    NOTIFYICONDATAW d = data(0);
    notifyIcon(NIM_DELETE, d);
    added = false;
  }
  if (temporary) {
    // Comes from programIcon, which returns a shared icon, so the handle is dropped without being
    // destroyed.
    icon = nullptr;  // the system's, not ours
  } else {
    freeIcon(icon);
  }
  freeIcon(balloon);
  // The entry is removed only if it still holds this icon, so another one under the same number
  // stays.
  if (auto it = b.trays.find(id); it != b.trays.end() && it->second.get() == this) b.trays.erase(it);
}

// ---- the application window's messages ---------------------------------------

void trayMessage(Backend& b, WPARAM id, LPARAM event) {
  // The number may belong to an icon that is already gone, and then the event is dropped.
  // Otherwise this reference keeps the icon alive while a handler destroys it.
  std::shared_ptr<tray> t = findTray(b, static_cast<std::uint32_t>(id));
  if (!t) return;
  switch (LOWORD(event)) {
    case WM_LBUTTONUP:
      if (t->h) t->h->Clicked();
      break;
    case WM_RBUTTONUP:
      if (t->h) t->h->RightClicked();
      // The menu is looked up after the handler has run, so one set or cleared in RightClicked
      // takes effect for this click.
      if (t->menu) t->PopUpMenu(t->menu);
      break;
    case NIN_BALLOONTIMEOUT:
      t->finishNotification();
      break;
    case NIN_BALLOONUSERCLICK: {
      if (t->notification.empty()) break;
      // Copied because finishNotification clears the field. The handler comes last, so it finds
      // the icon free to carry a new notification.
      const std::string clicked = t->notification;
      t->finishNotification();
      if (b.h) b.h->NotificationClicked(clicked);
      break;
    }
    default:
      break;
  }
}

void addTrays(Backend& b) {
  std::vector<std::shared_ptr<tray>> pending;
  for (auto& [id, t] : b.trays) {
    // Temporary icons are left out, since showNotification adds them itself.
    if (!t->added && !t->temporary) pending.push_back(t);
  }
  for (auto& t : pending) t->add();
}

void readdTrays(Backend& b) {
  std::vector<std::shared_ptr<tray>> shown;
  for (auto& [id, t] : b.trays) {
    // Only icons that were added before are added again; those still waiting are left to addTrays,
    // and temporary ones are not brought back.
    if (t->added && !t->temporary) shown.push_back(t);
  }
  for (auto& t : shown) t->add();
}

void traysAppearance(Backend& b) {
  std::vector<std::shared_ptr<tray>> all;
  for (auto& [id, t] : b.trays) {
    if (!t->temporary && t->h) all.push_back(t);
  }
  for (auto& t : all) {
    const bool dark = taskbarDark();
    // Compared with the last known state, so a handler hears of each change once, however often
    // this runs.
    if (dark == t->dark) continue;
    t->dark = dark;
    // The image was good once; a failure keeps the icon as it was.
    if (t->isTemplate) static_cast<void>(t->SetImage(platform::Bytes(t->image), true));
    t->h->AppearanceChanged();
  }
}

void reclaimNotifications(Backend& b) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<tray>> old;
  for (auto& [id, t] : b.trays) {
    // A shownAt still at its initial value means the shell has not accepted a balloon yet, so the
    // icon has no age to judge.
    if (t->temporary && t->shownAt != std::chrono::steady_clock::time_point{} &&
        now - t->shownAt >= b.trayTimes.reclaim) {
      old.push_back(t);
    }
  }
  for (auto& t : old) t->finishNotification();
}

void destroyTrays(Backend& b) {
  std::vector<std::shared_ptr<tray>> all;
  for (auto& [id, t] : b.trays) all.push_back(t);
  for (auto& t : all) t->Destroy();
}

// ---- the backend's operations ---------------------------------------------------

base::Result<std::shared_ptr<platform::Tray>> Backend::NewTray(std::shared_ptr<platform::TrayHandler> handler) {
  whitenHook = whiten;
  auto t = std::make_shared<tray>(*this, std::move(handler));
  t->id = ++nextTray;
  t->dark = taskbarDark();
  trays[t->id] = t;
  // The icon goes into the map now but to the shell only later. An image, tooltip or ID set before
  // the message is handled is then part of the first add.
  sys::PostMessageW(appHwnd, wmAddTrays, 0, 0);
  return std::shared_ptr<platform::Tray>(t);
}

namespace {

base::Status showNotification(Backend& b, const platform::Notification& n) {
  // A notification with the same ID ends first, so an ID has one carrier at a time. The icon it
  // used may then be picked again below.
  if (auto shown = b.notifications.find(n.ID); shown != b.notifications.end()) {
    std::shared_ptr<tray> previous = shown->second;
    previous->finishNotification();
  }
  std::shared_ptr<tray> carrier;
  for (auto& [id, t] : b.trays) {
    // Takes the first icon that stays, is already with the shell and carries nothing.
    if (!t->temporary && t->notification.empty() && t->added) {
      carrier = t;
      break;
    }
  }
  if (!carrier) {
    carrier = std::make_shared<tray>(b, nullptr);
    carrier->id = ++b.nextTray;
    carrier->temporary = true;
    carrier->icon = programIcon();
    b.trays[carrier->id] = carrier;
    // The icon must exist in the shell before NIM_MODIFY can show a balloon on it.
    carrier->add();
  }
  // Both sides are linked before the shell is asked, so finishNotification can undo them if it
  // refuses.
  carrier->notification = n.ID;
  b.notifications[n.ID] = carrier;

  NOTIFYICONDATAW d = carrier->data(NIF_INFO);
  copyUTF16(d.szInfoTitle, n.Title);
  copyUTF16(d.szInfo, n.Subtitle.empty() ? n.Body : n.Subtitle + "\n" + n.Body);
  d.dwInfoFlags = n.Silent ? (NIIF_USER | NIIF_NOSOUND) : NIIF_USER;
  if (!n.Image.empty() && notificationImageHook) {
    if (HICON picture = notificationImageHook(n.Image, dpiOf(b.appHwnd))) {
      freeIcon(carrier->balloon);
      carrier->balloon = picture;
      d.hBalloonIcon = picture;
      d.dwInfoFlags |= NIIF_LARGE_ICON;
    }
  }
  if (notifyIcon(NIM_MODIFY, d)) {
    carrier->shownAt = std::chrono::steady_clock::now();
    // A borrowed icon stays anyway; only a temporary one needs the timer, in case no timeout or
    // click ever comes.
    if (carrier->temporary) startReclaimTimer(b);
    return {};
  }
  // Unlinks the notification, and removes the icon too if it was made for it.
  carrier->finishNotification();
  return base::Error("zemi: cannot show the notification");
}

}  // namespace

void Backend::ShowNotification(std::shared_ptr<platform::Notification> n, platform::DoneFunc done) {
  // A null notification is reported as a failure, and done is called before this returns in either
  // case.
  base::Status st = n ? showNotification(*this, *n) : base::Error("zemi: cannot show the notification");
  if (done) done(std::move(st));
}

void Backend::RemoveNotification(const std::string& id) {
  auto it = notifications.find(id);
  if (it == notifications.end()) return;
  // finishNotification erases the entry that the iterator points to, so the icon is held
  // separately.
  std::shared_ptr<tray> carrier = it->second;
  carrier->finishNotification();
}

void Backend::RemoveAllNotifications() {
  std::vector<std::shared_ptr<tray>> carriers;
  for (auto& [id, t] : notifications) carriers.push_back(t);
  for (auto& t : carriers) t->finishNotification();
}

bool Backend::NotificationsSupported() { return true; }

base::Status Backend::RegisterHotkey(std::int64_t id, const std::string& accel) {
  // The system numbers hot keys with an int; a wider id would wrap onto another.
  if (!std::in_range<int>(id)) return base::Errorf("zemi: hot key id {} is outside the system's 32-bit range", id);
  base::Result<accelerator::Accelerator> parsed = accelerator::Parse(accel, "windows");
  if (!parsed.ok()) return parsed.error();
  std::optional<std::uint32_t> key = pure::virtualKey(parsed->key);
  if (!key) return base::Errorf("zemi: unsupported key in {}", base::Quote(accel));
  if (!sys::RegisterHotKey(appHwnd, static_cast<int>(id), pure::hotkeyModifiers(parsed->modifiers), *key)) {
    // The error code is read before other work, because any later system call could overwrite it.
    base::Error why = base::syserror::ErrorOf(::GetLastError());
    return base::Wrapf(why, "zemi: cannot register {}: {}", base::Quote(accel), why);
  }
  return {};
}

void Backend::UnregisterHotkey(std::int64_t id) {
  // Such an id was never registered, and the cast would name a different hot key: 4294967297 would
  // become 1.
  if (std::in_range<int>(id)) sys::UnregisterHotKey(appHwnd, static_cast<int>(id));
}

}  // namespace zemi::windows
