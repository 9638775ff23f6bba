#pragma once
// What a window's page starts from and how it stays current: the user
// scripts installed in every document (the bridge, the preferences
// statement, the window's preload script), and the events that tell the
// page of a new title bar, locale, active state, theme or zoom. Every event
// is held in the outbox until the page's DOM is ready; a script change is
// reinstalled so that the next document starts from it.
//
// Thread rule: the UI thread, except findScript and localeEvent (pure).

#include "base/json/json.h"
#include "base/result.h"
#include "zemi/internal/bridge/bridge.h"
#include "zemi/internal/platform/records.h"
#include "zemi/pagemessage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zemi {

class Window;
struct WindowOptions;

struct FindOptions {
  bool MatchCase = false, Backward = false, FindNext = false;
};
struct FindResult {
  int64_t Matches = 0, Active = 0;
  bool operator==(const FindResult&) const = default;
};
// Reads the page's answer {"matches", "active"}: both whole numbers, with
// 0 <= active <= matches.
base::Status readEvalValue(const base::json::Value& json, FindResult& result);

// What the page reported under the pointer when its context menu opened;
// the window's context menu reads it.
struct ContextTarget {
  std::string LinkURL, LinkText, ImageURL, MediaURL, FrameURL, Selection;
  bool Editable = false;
  double X = 0, Y = 0;
  bool operator==(const ContextTarget&) const = default;
};

// A window's part of the page scripts (UI thread).
struct pageScriptState {
  bool installed = false;         // the window's user scripts were handed to the platform
  std::string preferences;        // the preferences statement installed, empty before the first
  std::optional<bridge::FitContent> fit;  // the limits, in device-independent units, of a window that fits its content
  double zoom = 1;                // the page's zoom factor the fit limits were divided by
  std::optional<ContextTarget> contextTarget;
};

// The locale the application shows and its direction.
bridge::Locale pageLocale();

// The first two user scripts of every page: at document start, in the main
// frame only.
platform::UserScript bridgeScript(const Window& window);
platform::UserScript preferencesScript(const Window& window);
// The bridge script, the preferences script and the preload script when
// the window has one.
std::vector<platform::UserScript> pageScripts(const Window& window);
// The scripts of a new window, its fit limits and zoom taken from its
// options; they count as installed from here on.
std::vector<platform::UserScript> firstPageScripts(Window& window, const WindowOptions& options);

// Applies the system's theme preferences to every window that shows a page.
void sendPreferences();
// Reinstalls the window's scripts and tells its page when the preferences
// statement changed; nothing when it did not.
void sendPreferences(Window& window);

// The "zemi:locale" event for a locale.
base::Result<message> localeEvent(const std::string& locale);
void sendLocale(Window& window);
// The application's locale changed: every page starts from it and hears it.
void pagesLocaleChanged(const std::string& locale);

// The title-bar geometry to a page that draws its own title bar.
void sendTitleBar(Window& window);
// The window's drawn-active state ("zemi:window-active").
void sendActive(Window& window, bool active);
// The page's zoom changed: title bar, and the fit limits in page units.
void zoomChanged(Window& window);

// "window.__zemi.find(TEXT, {"backward":…,"matchCase":…,"next":…})".
std::string findScript(const std::string& text, const FindOptions& options);
extern const char kStopFindScript[];  // "window.__zemi && window.__zemi.stopFind()"

// What the page reports for the layers that act on it: its content size
// (fit.cpp; kept so that a zoom change can apply it again), Escape (closes a
// flyout or a panel, flyout.cpp) and the context target for the context
// menu.
void fitContentSize(Window& window, double width, double height, double scrollbarWidth, double scrollbarHeight);
void escape(Window& window);
void setContextTarget(Window& window, ContextTarget target);

}  // namespace zemi
