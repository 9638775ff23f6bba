#include "zemi/window_scripts.h"

#include "base/json/strict.h"
#include "zemi/app.h"
#include "zemi/locale.h"
#include "zemi/process.h"
#include "zemi/window.h"
#include "zemi/webview.h"

#include <fmt/format.h>

#include <utility>

namespace zemi {
namespace {

#ifdef _WIN32
constexpr char kPlatform[] = "win32";
#else
constexpr char kPlatform[] = "linux";
#endif

constexpr char kReceiveEvent[] = "window.__zemi&&window.__zemi.receive({\"t\":\"event\",\"n\":\"zemi:preferences\",\"p\":";

// Windows whose page hears events: a native window with a page. (Windows
// showing native content have no page.)
bool showsPage(const Window& w) { return w.native() != nullptr && !w.showsContent(); }

std::string currentPreferences() { return proc().svc.theme.preferences().MarshalJSON(); }

std::string preferencesStatement(const std::string& json) { return kReceiveEvent + json + "});"; }

void queueJSON(Window& w, const std::string& name, const std::string& json) {
  base::Result<base::json::Value> payload = base::json::Parse(json);
  if (payload.ok()) w.queueEvent(name, *payload);
}

void reinstall(Window& w) { w.setUserScripts(pageScripts(w)); }

}  // namespace

const char kStopFindScript[] = "window.__zemi && window.__zemi.stopFind()";

base::Status readEvalValue(const base::json::Value& json, FindResult& result) {
  if (!json.is_object() || !json.contains("matches") || !json.contains("active")) {
    return base::Error("want an object with \"matches\" and \"active\"", base::ErrorKind::Invalid);
  }
  FindResult read;
  if (base::Status s = base::json::ReadMember(json, "matches", &read.Matches); !s.ok()) return s;
  if (base::Status s = base::json::ReadMember(json, "active", &read.Active); !s.ok()) return s;
  if (read.Active < 0 || read.Active > read.Matches) {
    return base::Error(fmt::format("active match {} of {} is out of range", read.Active, read.Matches),
                       base::ErrorKind::Invalid);
  }
  result = read;
  return base::Ok();
}

bridge::Locale pageLocale() {
  const shownLocaleRef shown = App().shownLocale();
  const std::string locale = shown ? shown->locale : "";
  return {locale, rightToLeft(locale) ? "rtl" : "ltr"};
}

platform::UserScript bridgeScript(const Window& w) {
  const bridge::Locale locale = pageLocale();
  std::optional<bridge::FitContent> fit;
  if (w.scripts.fit && !w.showsContent()) fit = bridge::inPageUnits(*w.scripts.fit, w.scripts.zoom);
  return {bridge::Script(kPlatform, w.ID(), std::string(bridge::kVersion), w.secret(), locale.locale, locale.dir, fit),
          false, false};
}

platform::UserScript preferencesScript(const Window& w) {
  const std::string json = w.scripts.preferences.empty() ? currentPreferences() : w.scripts.preferences;
  return {preferencesStatement(json), false, false};
}

std::vector<platform::UserScript> pageScripts(const Window& w) {
  std::vector<platform::UserScript> scripts{bridgeScript(w), preferencesScript(w)};
  if (!w.preloadScript().empty()) scripts.push_back({w.preloadScript(), false, w.preloadAllFrames()});
  return scripts;
}

std::vector<platform::UserScript> firstPageScripts(Window& w, const WindowOptions& o) {
  if (o.FitContent) {
    w.scripts.fit = bridge::FitContent{static_cast<double>(o.MinWidth), static_cast<double>(o.MinHeight),
                                       static_cast<double>(o.MaxWidth), static_cast<double>(o.MaxHeight)};
  }
  w.scripts.zoom = bridge::zoomOf(o.Page.ZoomFactor);
  w.scripts.preferences = currentPreferences();
  w.scripts.installed = true;
  return pageScripts(w);
}

void Window::setUserScripts(std::vector<platform::UserScript> userScripts) {
  userScripts_ = std::move(userScripts);
  if (native_) native_->SetUserScripts(userScripts_);
}

void sendPreferences() {
  for (const std::shared_ptr<Window>& w : pageWindows()) sendPreferences(*w);
}

void sendPreferences(Window& w) {
  if (!showsPage(w) || !w.scripts.installed) return;
  const std::string json = currentPreferences();
  if (json == w.scripts.preferences) return;
  w.scripts.preferences = json;
  reinstall(w);
  queueJSON(w, "zemi:preferences", json);
}

base::Result<message> localeEvent(const std::string& locale) {
  const bridge::Locale l{locale, rightToLeft(locale) ? "rtl" : "ltr"};
  return encodeEvent("zemi:locale", bridge::toJSON(l));
}

void sendLocale(Window& w) {
  if (!showsPage(w)) return;
  w.queueEvent("zemi:locale", bridge::toJSON(pageLocale()));
}

void pagesLocaleChanged(const std::string& locale) {
  base::Result<message> event = localeEvent(locale);
  for (const std::shared_ptr<Window>& w : pageWindows()) {
    if (!showsPage(*w)) continue;
    reinstall(*w);
    if (event.ok()) {
      message m = *event;
      m.generation = w->generation();
      w->enqueue(true, std::move(m));
    }
  }
}

void sendTitleBar(Window& w) {
  if (!w.hiddenTitleBar() || !showsPage(w)) return;
  platform::Window& native = *w.native();
  const platform::TitleBar bar = native.TitleBar();
  w.queueEvent("zemi:title-bar", bridge::toJSON(bridge::inPageUnits(bar, native.Zoom())));
}

void sendActive(Window& w, bool active) { w.queueEvent("zemi:window-active", active); }

void zoomChanged(Window& w) {
  sendTitleBar(w);
  if (!w.scripts.fit || !showsPage(w)) return;
  w.scripts.zoom = bridge::zoomOf(w.native()->Zoom());
  reinstall(w);
  w.queueEvent("zemi:fit-content", bridge::toJSON(bridge::inPageUnits(*w.scripts.fit, w.scripts.zoom)));
  if (w.fit) {
    w.fit->zoom = w.scripts.zoom;
    // The last reported size, fitted again at the new zoom.
    const reportedContent c = w.fit->content;
    if (w.fit->told) fitContentSize(w, c.Width, c.Height, c.Scrollbar, c.HorizontalScrollbar);
  }
}

std::string findScript(const std::string& text, const FindOptions& options) {
  auto flag = [](bool on) { return on ? "true" : "false"; };
  return "window.__zemi.find(" + quoteJSON(text) + ", {\"backward\":" + flag(options.Backward) +
         ",\"matchCase\":" + flag(options.MatchCase) + ",\"next\":" + flag(options.FindNext) + "})";
}

void setContextTarget(Window& w, ContextTarget target) { w.scripts.contextTarget = std::move(target); }

// ---- Find in page -----------------------------------------------------------------------

base::Result<FindResult> Page::FindInPage(const std::string& text, const FindOptions& options) {
  base::Result<FindResult> found = EvalAs<FindResult>(w_->showsContent() ? nullptr : this, findScript(text, options));
  if (!found.ok()) return base::Wrapf(found.error(), "zemi: finding in the page: {}", found.error().Text());
  return found;
}

void Page::StopFindInPage() {
  w_->run([](platform::Window& n) { n.Eval(kStopFindScript); });
}

}  // namespace zemi
