#pragma once
// The services the backend hands out. Those whose system facilities this
// backend does not provide yet answer ErrUnsupported or zero values, so a
// framework that asks for them keeps working.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/sys.h"

#include <memory>

namespace zemi::windows {

class Backend;

// Screens and appearance (screen.cpp, theme.cpp).
std::shared_ptr<platform::Screen> newScreen(Backend& b);
std::shared_ptr<platform::Theme> newTheme(Backend& b);
// Whether a WM_SETTINGCHANGE can have changed the preferences.
bool preferencesChanged(WPARAM wParam, LPARAM lParam);
// The system's appearance and accessibility settings, read now.
platform::Preferences systemPreferences();

// The application controller; its data stores are real (stores.h).
std::shared_ptr<platform::AppController> unsupportedController(Backend& b);
std::shared_ptr<platform::Clipboard> unsupportedClipboard();
std::shared_ptr<platform::Dialogs> unsupportedDialogs();
std::shared_ptr<platform::Network> unsupportedNetwork();
std::shared_ptr<platform::NowPlaying> unsupportedNowPlaying();
std::shared_ptr<platform::Power> unsupportedPower();
std::shared_ptr<platform::Secrets> unsupportedSecrets();
// Opening, revealing, the recycle bin and icons (shell.cpp).
std::shared_ptr<platform::Shell> newShell();

}  // namespace zemi::windows
