#pragma once
// Icons in the shell's notification area, the balloon notifications they
// carry, and system-wide hot keys. Every icon belongs to the hidden
// application window, whose messages (the icons' callbacks, the shell's
// restart, the theme change) come here through appMessage. A notification
// needs an icon to carry it: a shown icon without one of its own, else a
// temporary icon made for it and removed when it ends.
//
// Thread rule: UI thread only; the reclaim timer only posts to it.

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/windows/sys.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <shellapi.h>

namespace zemi::windows {

class Backend;

// The shell's records as 64-bit processes lay them out.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(sizeof(NOTIFYICONIDENTIFIER) == 40);
static_assert(sizeof(APPBARDATA) == 48);

struct tray : platform::Tray, std::enable_shared_from_this<tray> {
  tray(Backend& backend, std::shared_ptr<platform::TrayHandler> handler) : b(backend), h(std::move(handler)) {}

  Backend& b;
  std::shared_ptr<platform::TrayHandler> h;  // may be absent
  std::uint32_t id = 0;                      // NOTIFYICONDATAW uID and the key in trays
  HICON icon = nullptr;
  std::string tip;
  std::shared_ptr<platform::Menu> menu;
  bool added = false;          // the shell shows it (or was asked to)
  bool destroyed = false;      // Destroy ran: every later operation does nothing
  std::string notification;    // the id of the notification in its balloon
  bool temporary = false;      // made only to carry a notification
  HICON balloon = nullptr;     // the current notification's own picture
  bool dark = false;           // the taskbar was dark when last looked at
  std::chrono::steady_clock::time_point shownAt{};  // when its notification was shown
  platform::Bytes image;       // the PNG last given, before whitening
  bool isTemplate = false;     // the image is a shape in the taskbar's text colour

  // The shell's record of the icon with `flags` besides the usual ones.
  NOTIFYICONDATAW data(UINT flags) const;
  void add();
  void update();
  // The icon's rectangle on screen in pixels, when the shell tells.
  std::optional<RECT> rect();
  struct placement {
    POINT at{};
    UINT flags = 0;
    RECT avoid{};
  };
  // Where its menu opens on systems whose taskbar asks for a gap.
  std::optional<placement> menuPlacement();
  // Ends the notification the icon carries.
  void finishNotification();

  // ---- platform::Tray
  platform::Rect Bounds() override;
  bool Dark() override;
  void Destroy() override;
  void PopUpMenu(std::shared_ptr<platform::Menu> menu) override;
  void SetActivatable(bool) override {}
  void SetID(const std::string& text) override;
  base::Status SetImage(const platform::Bytes& png, bool templateImage) override;
  void SetMenu(std::shared_ptr<platform::Menu> m) override {
    if (!destroyed) menu = std::move(m);
  }
  void SetTitle(const std::string&) override {}
  void SetToolTip(const std::string& text) override;
};

// Whether the taskbar uses the dark theme.
bool taskbarDark();
// The PNG as an all-white shape with the image's alpha.
base::Result<platform::Bytes> whiten(const platform::Bytes& png);
// SetImage whitens through this once the first icon exists.
extern base::Result<platform::Bytes> (*whitenHook)(const platform::Bytes& png);
// Turns a notification's image into a balloon icon at a DPI; nothing sets
// it, so notifications show their icon's picture.
extern std::function<HICON(const platform::Bytes& png, int dpi)> notificationImageHook;

// The window's own part of appMessage.
void trayMessage(Backend& b, WPARAM id, LPARAM event);
void addTrays(Backend& b);             // wmAddTrays
void readdTrays(Backend& b);           // the shell restarted
void traysAppearance(Backend& b);      // the theme changed
void reclaimNotifications(Backend& b);
// Removes every icon when the backend goes.
void destroyTrays(Backend& b);

}  // namespace zemi::windows
