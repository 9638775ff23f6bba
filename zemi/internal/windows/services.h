#pragma once
// The services the backend hands out. Those whose system facilities this
// backend does not provide yet answer ErrUnsupported or zero values, so a
// framework that asks for them keeps working.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/sys.h"

#include <memory>
#include <optional>
#include <string>

namespace zemi::windows {

class Backend;

// Screens and appearance (screen.cpp, theme.cpp).
std::shared_ptr<platform::Screen> newScreen(Backend& b);
std::shared_ptr<platform::Theme> newTheme(Backend& b);
// Whether a WM_SETTINGCHANGE can have changed the preferences.
bool preferencesChanged(WPARAM wParam, LPARAM lParam);
// The system's appearance and accessibility settings, read now.
platform::Preferences systemPreferences();

// Power, connectivity, the media session and the credential store
// (power.cpp, network.cpp, nowplaying.cpp, secrets.cpp).
std::shared_ptr<platform::Power> newPower(Backend& b);
std::shared_ptr<platform::Network> newNetwork(Backend& b);
std::shared_ptr<platform::NowPlaying> newNowPlaying(Backend& b);
std::shared_ptr<platform::Secrets> newSecrets();
// What the media session shows; nothing here sets it, so Set of NowPlaying
// does nothing.
extern void (*nowPlayingHook)(Backend& b, std::shared_ptr<platform::NowPlayingInfo> info);

// The clipboard (clipboard.cpp).
std::shared_ptr<platform::Clipboard> newClipboard(Backend& b);

// The application controller (app.cpp), with its data stores and cookies
// (stores.h, cookies.h).
std::shared_ptr<platform::AppController> newAppController(Backend& b);
// The product name, version and identifier of a program's version
// resource; nothing without one or without an identifier.
std::optional<platform::PackageInfo> packageOf(const std::wstring& exe);
// Opening, revealing, the recycle bin and icons (shell.cpp).
std::shared_ptr<platform::Shell> newShell();

}  // namespace zemi::windows
