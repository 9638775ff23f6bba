/*
 * Gives a window its WebView2 page: creates the controller asynchronously, configures it, connects
 * its events and takes it down again. createWebView leads to setUp on success and to
 * creationFailed otherwise, which sets a retry timer or ends in webViewFailed. Work that needs the
 * page goes through withWebViewOr and waits in pending until becomeReady runs it or failPending
 * fails it. Completion callbacks hold only weak references and check the window again when they
 * arrive, since it may have closed meanwhile. Hosted web views share this path but have no window
 * handle of their own and rely on their host's surface.
 */
#include "zemi/internal/windows/webview_host.h"

#include "base/log/log.h"
#include "zemi/internal/platform/records.h"
#include "zemi/internal/windows/accelerator.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/menus.h"
#include "zemi/internal/windows/pure/styles.h"
#include "zemi/internal/windows/pure/webview_host.h"
#include "zemi/internal/windows/scheme_response.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/stores.h"
#include "zemi/internal/windows/surface.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/webview_embedded.h"
#include "zemi/internal/windows/webview_events.h"
#include "zemi/internal/windows/webview_listen.h"
#include "zemi/internal/windows/window.h"

#include <chrono>
#include <type_traits>
#include <utility>

namespace zemi::windows {

// An id without a menu entry gives an empty role rather than an error, so callers can look the
// result up directly. As function objects, this and runMenuCommand can be replaced at run time.
std::function<std::string(Backend&, std::uint16_t)> menuRoleOf = [](Backend& b, std::uint16_t id) {
  const auto it = b.menus.entries.find(id);
  return it == b.menus.entries.end() ? std::string() : it->second.role;
};
std::function<void(Backend&, std::uint16_t, window&)> runMenuCommand = [](Backend& b, std::uint16_t id,
                                                                           window& target) {
  menuCommand(b, id, &target);
};

namespace {

using base::Error;

// The ceiling given to retryDelay: one minute, however large the configured base delay is.
constexpr std::chrono::milliseconds kLongestRetry{60000};

// Closes a controller that arrived for a window that no longer wants it.
void closeController(IUnknown* created) {
  // The object may be a plain or a composition controller, so the interface that has Close is
  // asked for instead of cast to.
  withInterface<ICoreWebView2Controller>(created, IID_ICoreWebView2Controller,
                                         [](ICoreWebView2Controller* c) { c->Close(); });
}

// Builds both the add_ method and the handler's interface id from the event's name: ContentLoading
// on wv gives ICoreWebView2::add_ContentLoading and IID_ICoreWebView2ContentLoadingEventHandler.
// The member is looked up on the static type of source, so pass the interface that declares the
// event. Variables named self and token must be in scope.
#define ZEMI_LISTEN(source, event, method)                              \
  listenEvent(source, &std::remove_pointer_t<decltype(source)>::add_##event, \
         IID_ICoreWebView2##event##EventHandler, toWindow(self, &window::method), token)

}  // namespace

// Starts creation at most once at a time. It does nothing when the window is closed, a creation is
// running, a controller exists or the web view has failed for good, so repeated calls do no harm.
void window::createWebView() {
  if (closed || creating || controller || webViewErr) return;
  if (b.envErr) {
    webViewFailed(*b.envErr);
    return;
  }
  // A window that asks for its own data store fails outright when profiles are unavailable,
  // instead of quietly running on a store it did not ask for.
  if (opts->DataStore && !b.hasProfiles()) {
    webViewFailed(Error(kErrNoProfiles));
    return;
  }
  creating = true;
  std::weak_ptr<window> self = weak_from_this();
  // Runs when the runtime answers, perhaps long after the call. It captures a weak reference, so a
  // pending creation does not keep a window alive.
  auto done = [self](std::uintptr_t code, std::uintptr_t created) {
    // A hosted web view's creation hands over a composition controller.
    auto* c = reinterpret_cast<IUnknown*>(created);
    auto w = self.lock();
    // The window, or the host of a hosted web view, went away while creation ran. Nobody will own
    // the controller, so it is closed here.
    if (!w || w->closed || w->destroying || (w->hostedView && !w->openHost())) {
      if (c) closeController(c);
      return;
    }
    w->creating = false;
    const HRESULT hr = handlerResult(code);
    if (failed(hr) || !c) {
      w->creationFailed(hr);
      return;
    }
    c->AddRef();  // the handler's reference is only lent
    if (!w->hostedView) {
      w->setUp(reinterpret_cast<ICoreWebView2Controller*>(created));
    } else if (ICoreWebView2Controller* embedded =
                   w->setUpEmbedded(reinterpret_cast<ICoreWebView2CompositionController*>(created))) {
      w->setUp(embedded);
    } else {
      w->creationFailed(E_NOINTERFACE);
    }
  };
  // The two kinds of creation report to different completion interfaces, so the id must match the
  // call made below.
  const GUID& iid = hostedView ? IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler
                         : IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
  const HRESULT hr = withHandler(iid, done, [&](handler* h) {
    return hostedView ? createEmbedded(h) : b.createController(opts->DataStore.get(), hwnd, false, h);
  });
  if (failed(hr)) {
    // A call that fails at once must clear the flag here as well; left set, it would make every
    // later createWebView return at its first line.
    creating = false;
    creationFailed(hr);
  }
}

void window::creationFailed(HRESULT code) {
  const Error err = hresultError("creating the WebView2 controller", code);
  ++webViewFails;
  // Failures one and two are retried, the third is final: webViewFails is then 3. The
  // invalid-state code is final the first time.
  if (static_cast<std::uint32_t>(code) == pure::kCreationInvalidState || webViewFails > 2) {
    webViewFailed(err);
    return;
  }
  base::log::Printf("{}; trying again", err.Text());
  const auto delay =
      pure::retryDelay(webViewFails, std::chrono::milliseconds(b.durations.retryMs), kLongestRetry);
  // A hosted web view has no window: its host's surface retries it.
  HWND timerWindow = hwnd;
  if (hostedView) {
    const std::shared_ptr<window> h = openHost();
    timerWindow = h ? h->surface->hwnd : nullptr;
  }
  // Setting the same timer id on the same window replaces the earlier timer, so hosted web views
  // that fail on one surface share a single retry timer. If the host is gone there is no window to
  // set it on, and no retry.
  if (timerWindow) sys::SetTimer(timerWindow, webViewRetryTimer, static_cast<UINT>(delay.count()), nullptr);
}

// Takes over the reference added by the completion callback. The web view and its settings must
// both be obtained before anything is configured; the scripts, the events and the rest of the
// set-up use these fields directly.
void window::setUp(ICoreWebView2Controller* created) {
  controller = created;
  HRESULT hr = controller->get_CoreWebView2(&webview);
  if (!failed(hr) && webview) hr = webview->get_Settings(&settings);
  if (failed(hr) || !webview || !settings) {
    // A controller without its web view or settings is of no use.
    controller->Close();
    release(settings);
    release(webview);
    release(controller);
    // The calls can succeed and still yield a null pointer; E_POINTER then stands in, as a success
    // code would make no sense in the error.
    creationFailed(failed(hr) ? hr : E_POINTER);
    return;
  }

  settings->put_IsScriptEnabled(TRUE);
  settings->put_IsWebMessageEnabled(TRUE);
  settings->put_AreDefaultScriptDialogsEnabled(TRUE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDevToolsEnabled(opts->DevTools);
  // This and the numbered settings below belong to later interfaces. On a runtime without them the
  // callback does not run, and the runtime's default stays.
  withInterface<ICoreWebView2Settings3>(settings, IID_ICoreWebView2Settings3, [&](ICoreWebView2Settings3* s) {
    s->put_AreBrowserAcceleratorKeysEnabled(opts->DevTools);
  });
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  settings->put_IsZoomControlEnabled(TRUE);
  withInterface<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5, [&](ICoreWebView2Settings5* s) {
    s->put_IsPinchZoomEnabled(opts->PinchZoom);
  });
  withInterface<ICoreWebView2Settings6>(settings, IID_ICoreWebView2Settings6, [&](ICoreWebView2Settings6* s) {
    s->put_IsSwipeNavigationEnabled(opts->SwipeNavigation);
  });

  if (!opts->UserAgent.empty() || !opts->UserAgentSuffix.empty()) setUpUserAgent();
  applyWebViewBackground();
  // Such scripts run only in documents created after they were added, so they must be in place
  // before the first load.
  addUserScripts();
  if (hostedView) unhandledKeysHook(*this);
  registerEvents();
  addContextMenuHandler();

  if (hostedView) {
    placeEmbedded();
    // DirectComposition changes stay invisible until they are committed, so this has to follow
    // placeEmbedded.
    if (const std::shared_ptr<window> h = openHost(); h && h->surface->layer) h->surface->layer->dcomp->Commit();
  } else {
    controller->put_IsVisible(TRUE);
    resizeWebView();
    layoutControls();
  }
  // A zoom the program set before the web view existed stays.
  if (opts->Zoom > 0 && opts->Zoom != 1 && zoom == 1) {
    zoom = opts->Zoom;
    controller->put_ZoomFactor(zoom);
  }
  applyWebViewTheme(b, *this);
  // Focus moves into the page only if its window already has it. Without the check, a web view
  // that finishes late would pull the keyboard away from whatever the user has turned to.
  if (hostedView ? focused : sys::GetForegroundWindow() == hwnd) {
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  b.holdForCookies(*this);
}

// Handlers get a weak reference because the window holds the web view and the web view holds its
// handlers; a strong one would close the circle and none would be freed. One token is overwritten
// by each registration, so single handlers cannot be removed later.
void window::registerEvents() {
  const std::weak_ptr<window> self = weak_from_this();
  EventRegistrationToken token{};
  ICoreWebView2* wv = webview;
  ZEMI_LISTEN(wv, NavigationStarting, navigationStarting);
  ZEMI_LISTEN(wv, ContentLoading, contentLoading);
  ZEMI_LISTEN(wv, NavigationCompleted, navigationCompleted);
  ZEMI_LISTEN(wv, DocumentTitleChanged, documentTitleChanged);
  ZEMI_LISTEN(wv, WebMessageReceived, webMessageReceived);
  ZEMI_LISTEN(wv, NewWindowRequested, newWindowRequested);
  ZEMI_LISTEN(wv, PermissionRequested, permissionRequested);
  // Events of later interfaces are connected only where the runtime has them; elsewhere the window
  // simply never hears of them.
  withInterface<ICoreWebView2_10>(wv, IID_ICoreWebView2_10, [&](ICoreWebView2_10* v) {
    ZEMI_LISTEN(v, BasicAuthenticationRequested, basicAuthenticationRequested);
  });
  withInterface<ICoreWebView2_14>(wv, IID_ICoreWebView2_14, [&](ICoreWebView2_14* v) {
    ZEMI_LISTEN(v, ServerCertificateErrorDetected, serverCertificateErrorDetected);
  });
  withInterface<ICoreWebView2_4>(wv, IID_ICoreWebView2_4, [&](ICoreWebView2_4* v) {
    ZEMI_LISTEN(v, DownloadStarting, downloadStarting);
  });
  withInterface<ICoreWebView2_8>(wv, IID_ICoreWebView2_8, [&](ICoreWebView2_8* v) {
    ZEMI_LISTEN(v, IsDocumentPlayingAudioChanged, audibleChanged);
    ZEMI_LISTEN(v, IsMutedChanged, mutedChanged);
  });
  // The program muted the page before its web view existed.
  if (muted) SetAudioMuted(true);
  ZEMI_LISTEN(wv, WindowCloseRequested, windowCloseRequested);
  ZEMI_LISTEN(wv, ProcessFailed, processFailed);
  ZEMI_LISTEN(wv, WebResourceRequested, resourceRequested);
  for (const std::string& scheme : opts->Schemes) {
    addFilter("http://" + scheme + ".localhost/*");
    addFilter("http://*." + scheme + ".localhost/*");
  }
  // A content filter has to see every request. The flag keeps the catch-all pattern from being
  // added twice.
  if (contentFilter && !filtersAll) {
    filtersAll = true;
    addFilter("*");
  }
  // Written out without the macro because this event belongs to the controller, not the web view.
  // The locked pointer also keeps the window alive while the key's command runs.
  listenEvent(
      controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [self](std::uintptr_t sender, std::uintptr_t args) {
        if (auto w = self.lock(); w && !w->closed) {
          w->acceleratorKeyPressed(reinterpret_cast<ICoreWebView2Controller*>(sender),
                                   reinterpret_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args));
        }
      },
      token);
}

void window::becomeReady() {
  if (closed) return;
  const std::shared_ptr<window> keep = shared_from_this();  // a queued call may close the window
  // Set before the queue runs, so that a queued call which asks for the web view again is served
  // at once and does not land in pending.
  ready = true;
  b.closeCookieView(b.storeOf(*this));
  // The queue is moved out first: a call may change pending while this loop runs.
  std::vector<pendingCall> queue = std::exchange(pending, {});
  for (size_t i = 0; i < queue.size(); ++i) {
    // A queued call closed the window. The rest goes back to the front of pending and is failed
    // there: with three calls, the first of which closes, calls two and three get the error and
    // never run.
    if (closed) {
      pending.insert(pending.begin(), std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(i)),
                     std::make_move_iterator(queue.end()));
      failPending(Error(kErrWindowDestroyed));
      return;
    }
    if (queue[i].run) queue[i].run();
  }
}

// Either run or fail is called, now or later, and both may be null. The order matters: a closed
// window reports that even if its web view had failed, and only a window with none of these
// obstacles queues the call.
void window::withWebViewOr(std::function<void()> run, std::function<void(const base::Error&)> fail) {
  if (closed) {
    if (fail) fail(Error(kErrWindowDestroyed));
  } else if (surface) {
    if (fail) fail(Error(kErrNativeUI));
  } else if (webViewErr) {
    if (fail) fail(*webViewErr);
  } else if (ready) {
    if (run) run();
  } else {
    pending.push_back({std::move(run), std::move(fail)});
  }
}

void window::failPending(const base::Error& err) {
  b.failCookieRequests(*this, err);
  // Both lists are emptied before their entries are told, so a callback that adds or removes
  // entries cannot upset the loop.
  for (const std::shared_ptr<schemeResponse>& r : std::exchange(schemes, {})) r->abort(err);
  for (pendingCall& call : std::exchange(pending, {})) {
    if (call.fail) call.fail(err);
  }
}

void window::webViewFailed(const base::Error& err) {
  if (webViewErr) return;
  base::log::Line(err.Text());
  // Recorded before the queue is failed: a failing callback that tries again then gets this error
  // immediately instead of being queued for a web view that will not come. The first error stays;
  // later ones are ignored.
  webViewErr = err;
  failPending(err);
}

void window::addFilter(const std::string& pattern) {
  if (webview)
    webview->AddWebResourceRequestedFilter(u16(pattern).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

void window::resizeWebView() {
  if (!controller || hostedView) return;  // a hosted web view is placed by its host's content
  RECT r{};
  sys::GetClientRect(hwnd, &r);
  controller->put_Bounds(r);
}

void window::addUserScripts() {
  if (!webview) return;
  for (const platform::UserScript& s : opts->UserScripts) {
    addDocumentScript(pure::wrapUserScript(s.Source, s.AtDocumentEnd, s.AllFrames));
  }
  // The flags are, in order, at document end and all frames. The title bar script therefore goes
  // to the main frame only, the two after it to every frame, and all three run at the start of the
  // document.
  if (caption) addDocumentScript(pure::wrapUserScript(titleBarScript(), false, false));
  if (!hidingScript.empty()) addDocumentScript(pure::wrapUserScript(hidingScript, false, true));
  if (!opts->Schemes.empty()) addDocumentScript(pure::wrapUserScript(openScript(*this), false, true));
}

void window::addDocumentScript(const std::string& script) {
  const std::weak_ptr<window> self = weak_from_this();
  // Adding is asynchronous, so the generation is remembered to tell whether the set was replaced
  // before the id came back. A script added in generation 0 whose id arrives when scriptGen is 1
  // is removed instead of recorded.
  const int gen = scriptGen;
  auto added = [self, gen](std::uintptr_t code, std::uintptr_t idText) {
    const auto* id = reinterpret_cast<const wchar_t*>(idText);
    auto w = self.lock();
    if (failed(handlerResult(code)) || !id || !w || w->closed || !w->webview) return;
    if (gen == w->scriptGen) {
      w->scriptIDs.push_back(wstr(id));
    } else {
      // Replaced while it was being added.
      w->webview->RemoveScriptToExecuteOnDocumentCreated(id);
    }
  };
  withHandler(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, added, [&](handler* h) {
    return webview->AddScriptToExecuteOnDocumentCreated(
        u16(script).c_str(), as<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(h));
  });
}

void window::SetUserScripts(const std::vector<platform::UserScript>& scripts) {
  if (closed) return;
  opts->UserScripts = scripts;
  if (!webview) return;  // the set-up adds them
  // Raised before the removal, because scripts still being added have no id in scriptIDs yet;
  // their callbacks see the new number and remove them. The ids include the window's own scripts,
  // which addUserScripts puts back along with the new set.
  ++scriptGen;
  for (const std::string& id : std::exchange(scriptIDs, {})) {
    webview->RemoveScriptToExecuteOnDocumentCreated(u16(id).c_str());
  }
  addUserScripts();
}

// The callback waits in calls under its number and is taken out by whoever answers first: the
// completion, an immediate failure or closeWebView. It is thus called at most once. Number 0 means
// that no callback was given.
void window::devtools(const std::string& method, const std::string& params, devtoolsDone done) {
  int number = 0;
  if (done) {
    number = ++nextCall;
    calls[number] = std::move(done);
  }
  const auto answer = [this](int n, base::Result<std::string> result) {
    auto it = calls.find(n);
    if (n == 0 || it == calls.end()) return;
    // Moved out and erased before it is called, since it may issue another command and change the
    // map.
    devtoolsDone cb = std::move(it->second);
    calls.erase(it);
    cb(std::move(result));
  };
  if (!webview) {
    answer(number, hresultError(method, E_POINTER));
    return;
  }
  const std::weak_ptr<window> self = weak_from_this();
  auto completed = [self, number, method](std::uintptr_t code, std::uintptr_t json) {
    auto w = self.lock();
    if (!w) return;
    auto it = w->calls.find(number);
    // An entry that is gone was already answered, for instance by closeWebView, so a late
    // completion must not answer again.
    if (number == 0 || it == w->calls.end()) return;  // none given, or failed at clean-up
    devtoolsDone cb = std::move(it->second);
    w->calls.erase(it);
    const HRESULT hr = handlerResult(code);
    if (failed(hr)) {
      cb(hresultError(method, hr));
    } else {
      cb(wstr(reinterpret_cast<const wchar_t*>(json)));
    }
  };
  const HRESULT hr =
      withHandler(IID_ICoreWebView2CallDevToolsProtocolMethodCompletedHandler, completed, [&](handler* h) {
        return webview->CallDevToolsProtocolMethod(
            u16(method).c_str(), u16(params).c_str(),
            as<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>(h));
      });
  if (failed(hr)) answer(number, hresultError(method, hr));
}

void window::acceleratorKeyPressed(ICoreWebView2Controller*,
                                   ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  if (!args) return;
  const std::shared_ptr<window> host = openHost();
  window& target = host ? *host : *this;  // a hosted web view has no menu of its own: its host's runs
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT vk = 0;
  if (failed(args->get_KeyEventKind(&kind)) || !pure::acceleratorKind(kind)) return;
  if (failed(args->get_VirtualKey(&vk))) return;
  // Looked up among the target's accelerators, so a key pressed in a hosted page finds its host's
  // menu.
  const std::optional<std::uint16_t> id = target.pageAccelerator(vk, currentModifiers());
  if (!id) return;
  // Marked handled before the command runs, so the browser does not act on the same key as well.
  args->put_Handled(TRUE);
  runMenuCommand(b, *id, target);
}

std::optional<std::uint16_t> window::pageAccelerator(std::uint32_t vk, std::uint8_t mods) {
  const auto it = accels.find({vk, mods});
  if (it == accels.end()) return std::nullopt;
  // Both conditions must hold for the chord to be left to the page, which then edits its own text.
  // An editing chord bound to an item with another role still runs that item.
  if (platform::EditRoles().count(menuRoleOf(b, it->second)) != 0 && pure::editingChord(vk, mods)) {
    return std::nullopt;
  }
  return it->second;
}

void window::closeWebView() {
  if (hostedView) {
    closeEmbedded();
    return;
  }
  const Error gone(kErrWindowDestroyed);
  // Callers still waiting for a DevTools answer are told while the controller exists. The map is
  // emptied first, so a callback cannot disturb the loop, and completions that arrive later find
  // no entry.
  for (auto& [number, cb] : std::exchange(calls, {})) cb(gone);
  failPending(gone);
  if (controller) {
    // Close comes before the references are dropped, and the controller goes last because the web
    // view and settings were obtained through it. With creation still running there is no
    // controller here; the completion callback closes it on arrival.
    controller->Close();
    release(settings);
    release(webview);
    release(controller);
  }
}

void window::applyWebViewBackground() {
  withInterface<ICoreWebView2Controller2>(
      controller, IID_ICoreWebView2Controller2, [&](ICoreWebView2Controller2* c) {
        const pure::argb colour =
            pure::webViewBackground(!vibrancy.empty(), opts->Transparent, bg, noRedirect);
        // The runtime's colour structure starts with alpha, so the order is A, R, G, B.
        c->put_DefaultBackgroundColor({colour.A, colour.R, colour.G, colour.B});
      });
}

void window::queueWebViewBackground() {
  // Applied at once when the web view is ready, otherwise queued. No failure callback is needed,
  // as without a page there is no background to set.
  withWebViewOr(
      [self = weak_from_this()] {
        if (auto w = self.lock()) w->applyWebViewBackground();
      },
      nullptr);
}

// Tries the profile's colour scheme first and falls back to media emulation through DevTools if
// the interface is absent or the call fails. A theme source other than dark or light follows the
// system in the first way.
void applyWebViewTheme(Backend& b, window& w) {
  if (!w.webview) return;
  const COREWEBVIEW2_PREFERRED_COLOR_SCHEME scheme =
      b.themeSource == "dark"    ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
      : b.themeSource == "light" ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT
                                 : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
  bool applied = false;
  withInterface<ICoreWebView2_13>(w.webview, IID_ICoreWebView2_13, [&](ICoreWebView2_13* v) {
    ICoreWebView2Profile* profile = nullptr;
    if (failed(v->get_Profile(&profile)) || !profile) return;
    applied = !failed(profile->put_PreferredColorScheme(scheme));
    // get_Profile hands over a reference, so it is released on the path where one was received.
    profile->Release();
  });
  if (applied) return;
  const std::string name = b.themeSource == "dark" || b.themeSource == "light" ? b.themeSource : "";
  // With themeSource "dark" the parameters carry the value "dark" for prefers-color-scheme. The
  // null callback means that a failure of this fallback goes unreported.
  w.devtools("Emulation.setEmulatedMedia",
             R"({"features":[{"name":"prefers-color-scheme","value":")" + name + R"("}]})", nullptr);
}

}  // namespace zemi::windows
