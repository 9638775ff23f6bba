/*
 * Runs cookie operations against a web view on the store's profile, opening a hidden one when no
 * window can serve. A request enters at withCookieManager, gets its number and its place in the
 * store's list in startRequest, then borrows a page's view or waits in cookieView, and ends once,
 * in finish. Ending it frees the windows held behind it and asks for the hidden view to close.
 * That close is posted, and may first need a timed check that no cookie would be lost. A closed
 * store stays listed until its view, creation and requests are all gone.
 */
#include "zemi/internal/windows/stores.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

#include <algorithm>

namespace zemi::windows {
namespace {

// The application window's own request: the hidden views may close.
void postClose(Backend& b) { sys::PostMessageW(b.appHwnd, wmCloseCookieViews, 0, 0); }

// The data store's shared owner, as the backend keeps it.
std::shared_ptr<dataStore> sharedStore(Backend& b, dataStore* d) {
  if (!d) return nullptr;
  for (const auto& s : b.stores) {
    if (s.get() == d) return s;
  }
  return nullptr;
}

// The default store, then each data store's, in creation order.
std::vector<cookieStore*> allStores(Backend& b) {
  std::vector<cookieStore*> all{&b.cookies};
  for (const auto& s : b.stores) all.push_back(&s->cookies);
  return all;
}

// Ends the hidden view's creation: every caller that waited for it, in
// order, with the outcome (ok when the view is there).
void endCreation(cookieStore& s, const base::Status& err) {
  // Cleared, and the list swapped out, before any callback runs: a callback may call cookieView
  // again, which then starts or joins a new creation without touching the list being walked.
  s.creating = false;
  std::vector<std::function<void(base::Status)>> waiting;
  waiting.swap(s.waiting);
  for (auto& fn : waiting) fn(err);
}

// Does nothing for a store without a view, so dropWebViewState can call it on each store.
void closeView(cookieStore& s) {
  if (s.controller) s.controller->Close();
  release(s.webview);
  release(s.controller);
}

// The hidden view's controller is there: kept invisible, with its web view.
void hiddenViewMade(cookieStore& s, HRESULT hr, ICoreWebView2Controller* controller) {
  if (failed(hr) || !controller) {
    endCreation(s, hresultError("cookies: creating a WebView2 controller", hr));
    return;
  }
  // The handler's argument is only borrowed for the call; this reference is the one closeView
  // gives up.
  controller->AddRef();
  controller->put_IsVisible(FALSE);
  ICoreWebView2* webview = nullptr;
  hr = controller->get_CoreWebView2(&webview);
  if (failed(hr) || !webview) {
    release(webview);
    controller->Close();
    controller->Release();
    // Success without a web view: the runtime broke its word.
    endCreation(s, hresultError("cookies: get_CoreWebView2", failed(hr) ? hr : E_POINTER));
    return;
  }
  // Both fields must be set before endCreation, because the waiting requests read the store's
  // webview as soon as they are called.
  s.controller = controller;
  s.webview = webview;
  endCreation(s, {});
}

// Runs once the environment's outcome is known. Each way out reaches endCreation, here or through
// the handler, or the waiting requests would never end and creating would stay set.
void createHiddenView(Backend& b, cookieStore& s) {
  if (b.envErr) {
    endCreation(s, *b.envErr);
    return;
  }
  // Without profile support a data store's view could not be kept apart from the default store, so
  // its requests fail here; the default store needs no profile.
  if (s.data && !b.hasProfiles()) {
    endCreation(s, base::Error(kErrNoProfiles));
    return;
  }
  // The runtime may answer after the backend has gone.
  std::weak_ptr<Backend> alive = b.weak_from_this();
  // A plain pointer is enough while the backend lives: dropStores keeps a store whose creating
  // flag is set.
  cookieStore* store = &s;
  handlerFunc made = [alive, store](std::uintptr_t a, std::uintptr_t c) {
    if (alive.expired()) return;
    hiddenViewMade(*store, handlerResult(a), reinterpret_cast<ICoreWebView2Controller*>(c));
  };
  HRESULT hr = withHandler(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, std::move(made),
                           [&](handler* h) { return b.createController(s.data, b.appHwnd, false, h); });
  if (failed(hr)) endCreation(s, hresultError("cookies: CreateCoreWebView2Controller", hr));
}

// The request holds a web view: its cookie manager, then the operation.
void runWith(const std::shared_ptr<cookieRequest>& r, ICoreWebView2* webview, const cookieOperation& op) {
  r->webview = webview;
  auto manager = cookieManagerOf(webview);
  if (!manager.ok()) {
    finish(r, nullptr, manager.error());
    return;
  }
  r->manager = manager.value();
  op(r);
}

// The request is numbered and listed before any work begins, since the operation may finish it at
// once and finish takes it off the list. Its data reference keeps a data store alive until the
// request itself is gone.
void startRequest(Backend& b, cookieStore& s, std::shared_ptr<dataStore> data, cookieDone done, cookieOperation op) {
  auto r = std::make_shared<cookieRequest>();
  r->b = &b;
  r->s = &s;
  r->data = std::move(data);
  r->n = s.next++;
  r->done = std::move(done);
  s.requests.push_back(r);
  if (pageView page = pageWebView(b, s); page.webview) {
    // Ties the request to the window whose view it borrows, so that failCookieRequests can end it
    // with that window.
    r->page = page.w;
    runWith(r, page.webview, op);
    return;
  }
  b.checkCookieViewsHook = [](Backend& backend) { backend.checkCookieViews(); };
  cookieView(b, s, [r, op = std::move(op)](base::Status err) {
    // The request may have been finished while it waited for the view, as dropWebViewState does.
    if (r->finished) return;
    if (!err.ok()) {
      finish(r, nullptr, err);
      return;
    }
    runWith(r, r->s->webview, op);
  });
}

// Closes the store's hidden view when nothing would be lost, or arms the
// check that finds out; answers a close asked for by closeCookieView.
void closeCookieViewOf(Backend& b, cookieStore& s) {
  if (!s.closing) return;
  s.closing = false;
  // With requests still running the close is given up, not put off: the last of them asks again
  // from finish.
  if (!s.controller || !s.requests.empty()) return;
  // A page on the same profile keeps the cookies alive, and a closed store has no more use for
  // them, so neither case needs the check.
  if (pageWebView(b, s).webview || (s.data && s.data->closed)) {
    closeView(s);
    return;
  }
  // A differing number means requests have started since the last check, so its verdict on lost
  // cookies no longer counts.
  if (s.checked != s.next) {
    sys::SetTimer(b.appHwnd, cookieCheckTimer, b.durations.cookieCheckMs, nullptr);
    return;
  }
  if (s.lossless) closeView(s);
}

// A request that lists every cookie of the hidden view's profile and
// records whether closing the view would lose one.
void checkCookieView(Backend& b, cookieStore& s) {
  if (!s.controller || s.closing || !s.requests.empty() || s.checked == s.next) return;
  // The check is a request too and takes this number. With next at 5 it becomes request 5, next
  // moves to 6 and checked is set to 6, so the two match unless another request started meanwhile.
  const std::uint64_t noted = s.next;
  const bool ephemeral = s.data && s.data->isPrivate;
  auto keepsNothing = std::make_shared<bool>(true);
  cookieStore* store = &s;
  cookieDone checked = [store, noted, keepsNothing](ICoreWebView2CookieList*, base::Status err) {
    store->checked = noted + 1;
    // A failed listing counts as a possible loss, and the view stays open.
    store->lossless = err.ok() && *keepsNothing;
  };
  cookieOperation walk = [ephemeral, keepsNothing](const std::shared_ptr<cookieRequest>& r) {
    enumerate(r, "", [r, ephemeral, keepsNothing](ICoreWebView2CookieList* list) {
      base::Status err = cookieEach(list, [&](ICoreWebView2Cookie* cookie) -> base::Status {
        BOOL session = FALSE;
        if (HRESULT hr = cookie->get_IsSession(&session); failed(hr)) {
          return hresultError("cookies: get_IsSession", hr);
        }
        // A private profile loses all its cookies with its last view; an ordinary one loses only
        // session cookies, as the others are stored on disk.
        if (ephemeral || session) *keepsNothing = false;
        return {};
      });
      finish(r, nullptr, err);
      return base::Status();
    });
  };
  startRequest(b, s, sharedStore(b, s.data), std::move(checked), std::move(walk));
}

// Whether the window's own web view can serve the store's requests.
bool servesStore(Backend& b, const window& w, const cookieStore& s) {
  return !w.closed && !w.opts->Surface && w.ready && w.webview && &b.storeOf(w) == &s;
}

}  // namespace

// A second call does nothing. The flag is set first because both the posted close and dropStores
// go by it; a store with an open view leaves the list later, in closeCookieViewNow.
void dataStore::Close() {
  if (closed) return;
  closed = true;
  b.closeCookieView(cookies);
  dropStores(b);
}

std::shared_ptr<dataStore> newDataStore(Backend& b, const platform::DataStoreOptions& options) {
  auto s = std::make_shared<dataStore>(b);
  s->profile = "zemi-" + options.ID;
  s->isPrivate = options.Ephemeral;
  // A private store ignores the given ID and takes a fresh number, so no two share a profile: with
  // the counter at 2 the name is zemi-private-3.
  if (options.Ephemeral) s->profile = "zemi-private-" + std::to_string(++b.privateStores);
  s->cookies.data = s.get();
  b.stores.push_back(s);
  return s;
}

void dropStores(Backend& b) {
  std::erase_if(b.stores, [](const std::shared_ptr<dataStore>& s) {
    return s->closed && !s->cookies.controller && !s->cookies.creating && s->cookies.requests.empty();
  });
}

// Null for a null store, for another implementation's, and for one that belongs to another
// backend.
dataStore* dataStoreOf(Backend& b, platform::DataStore* store) {
  auto* d = dynamic_cast<dataStore*>(store);
  return d && &d->b == &b ? d : nullptr;
}

// Anything dataStoreOf rejects falls back to the default store, so callers that must refuse a
// foreign store have to test for it first, as withCookieManager does.
cookieStore& cookieStoreOf(Backend& b, platform::DataStore* store) {
  dataStore* d = dataStoreOf(b, store);
  return d ? d->cookies : b.cookies;
}

void withCookieManager(Backend& b, const std::shared_ptr<platform::DataStore>& store, cookieDone done,
                       cookieOperation op) {
  auto data = std::dynamic_pointer_cast<dataStore>(store);
  if (data && &data->b != &b) data = nullptr;
  if (store && !data) {
    done(nullptr, base::Error("zemi: the data store is not one of this application's"));
    return;
  }
  // A closed store that was dropped comes back for as long as it has work,
  // so that its hidden view is closed again.
  if (data && !sharedStore(b, data.get())) b.stores.push_back(data);
  startRequest(b, data ? data->cookies : b.cookies, data, std::move(done), std::move(op));
}

pageView pageWebView(Backend& b, cookieStore& s) {
  pageView best;
  for (const auto& [hwnd, w] : b.windows) {
    if (!servesStore(b, *w, s)) continue;
    // The lowest window handle wins, so the choice does not depend on the order of the map. The
    // view is returned without a reference of its own.
    if (!best.w || reinterpret_cast<std::uintptr_t>(hwnd) < reinterpret_cast<std::uintptr_t>(best.w->hwnd)) {
      best = {w.get(), w->webview};
    }
  }
  return best;
}

void cookieView(Backend& b, cookieStore& s, std::function<void(base::Status)> fn) {
  if (s.webview) {
    fn({});
    return;
  }
  // Queued before the environment is started, since a failure there is reported through
  // endCreation, which answers only queued callers. Later callers join the creation already under
  // way.
  s.waiting.push_back(std::move(fn));
  if (s.creating) return;
  s.creating = true;
  if (base::Status st = b.startEnvironment(nullptr); !st.ok()) {
    endCreation(s, st);
    return;
  }
  cookieStore* store = &s;
  b.whenEnvironment([&b, store] { createHiddenView(b, *store); });
}

// On success the caller owns the returned reference; for a request, finish releases it.
base::Result<ICoreWebView2CookieManager*> cookieManagerOf(ICoreWebView2* webview) {
  auto* webview2 = queryInterface<ICoreWebView2_2>(webview, IID_ICoreWebView2_2);
  if (!webview2) {
    return base::Wrapf(platform::ErrUnsupported, "zemi: cookies: requires WebView2 ICoreWebView2_2 (SDK 1.0.705.50+): {}",
                       platform::ErrUnsupported);
  }
  ICoreWebView2CookieManager* manager = nullptr;
  HRESULT hr = webview2->get_CookieManager(&manager);
  webview2->Release();
  if (failed(hr) || !manager) {
    release(manager);
    return hresultError("cookies: get_CookieManager", hr);
  }
  return manager;
}

// The step gets a list it may use only during the call. An error from it ends the request; after
// an ok the request stays open, so the step must finish it or start work that will.
void enumerate(const std::shared_ptr<cookieRequest>& r, const std::string& url,
               std::function<base::Status(ICoreWebView2CookieList*)> step) {
  if (r->finished || !r->manager) return;
  handlerFunc listed = [r, step = std::move(step)](std::uintptr_t a, std::uintptr_t c) {
    if (r->finished) return;
    const auto hr = handlerResult(a);
    auto* list = reinterpret_cast<ICoreWebView2CookieList*>(c);
    if (failed(hr) || !list) {
      finish(r, nullptr, hresultError("cookies: GetCookies completion", hr));
      return;
    }
    if (base::Status st = step(list); !st.ok()) finish(r, nullptr, st);
  };
  const std::wstring uri = u16(url);
  HRESULT hr = withHandler(IID_ICoreWebView2GetCookiesCompletedHandler, std::move(listed), [&](handler* h) {
    return r->manager->GetCookies(uri.c_str(), as<ICoreWebView2GetCookiesCompletedHandler>(h));
  });
  if (failed(hr)) finish(r, nullptr, hresultError("cookies: GetCookies", hr));
}

// Stops at the first error, and an empty list is a success. Each cookie is released after its
// step, so a step that keeps one must add a reference.
base::Status cookieEach(ICoreWebView2CookieList* list, const std::function<base::Status(ICoreWebView2Cookie*)>& step) {
  UINT32 count = 0;
  if (HRESULT hr = list->get_Count(&count); failed(hr)) return hresultError("cookies: get_Count", hr);
  for (UINT32 i = 0; i < count; ++i) {
    ICoreWebView2Cookie* cookie = nullptr;
    HRESULT hr = list->GetValueAtIndex(i, &cookie);
    if (failed(hr) || !cookie) {
      release(cookie);
      return hresultError("cookies: GetValueAtIndex", hr);
    }
    base::Status st = step(cookie);
    cookie->Release();
    if (!st.ok()) return st;
  }
  return {};
}

// The first call wins and later ones are ignored. The argument must not refer to an element of the
// store's own list, which is erased from here; callers that walk the list walk a copy.
void finish(const std::shared_ptr<cookieRequest>& r, ICoreWebView2CookieList* list, base::Status err) {
  if (r->finished) return;
  r->finished = true;
  cookieStore& s = *r->s;
  std::erase(s.requests, r);
  release(r->manager);
  r->webview = nullptr;
  // The completion may start requests or finish others: what follows reads
  // the store afresh.
  cookieDone done = std::move(r->done);
  if (done) done(list, std::move(err));

  // With nothing pending, lowest is next, and every held window goes free.
  std::uint64_t lowest = s.next;
  for (const auto& pending : s.requests) lowest = std::min(lowest, pending->n);
  // Collected first and woken afterwards, because becomeReady may change the held list while it is
  // being walked.
  std::vector<std::weak_ptr<window>> released;
  std::erase_if(s.held, [&](const heldWindow& h) {
    if (h.before > lowest) return false;
    released.push_back(h.w);
    return true;
  });
  for (const auto& w : released) {
    if (auto page = w.lock()) page->becomeReady();
  }
  r->b->closeCookieView(s);
}

// ---- the backend's side ---------------------------------------------------------

HRESULT Backend::createController(platform::DataStore* store, HWND parent, bool composition, handler* h) {
  // The returned code tells only whether creation started; the controller itself arrives through
  // the handler.
  if (!env) return E_UNEXPECTED;
  dataStore* data = dataStoreOf(*this, store);
  if (store && !data) return E_INVALIDARG;
  if (!data) {
    if (!composition) {
      return env->CreateCoreWebView2Controller(parent, as<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(h));
    }
    auto* env3 = queryInterface<ICoreWebView2Environment3>(env, IID_ICoreWebView2Environment3);
    if (!env3) return E_NOINTERFACE;
    HRESULT hr = env3->CreateCoreWebView2CompositionController(
        parent, as<ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler>(h));
    env3->Release();
    return hr;
  }
  auto* env10 = queryInterface<ICoreWebView2Environment10>(env, IID_ICoreWebView2Environment10);
  if (!env10) return E_NOINTERFACE;
  ICoreWebView2ControllerOptions* options = nullptr;
  HRESULT hr = env10->CreateCoreWebView2ControllerOptions(&options);
  // Success without an object starts nothing: the runtime broke its word.
  if (!failed(hr) && !options) hr = E_POINTER;
  // Each step runs only if those before it succeeded, and the profile settings must be in the
  // options before they are passed to the creation call.
  if (!failed(hr)) hr = options->put_ProfileName(u16(data->profile).c_str());
  if (!failed(hr) && data->isPrivate) hr = options->put_IsInPrivateModeEnabled(TRUE);
  if (!failed(hr)) {
    hr = composition ? env10->CreateCoreWebView2CompositionControllerWithOptions(
                           parent, options, as<ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler>(h))
                     : env10->CreateCoreWebView2ControllerWithOptions(
                           parent, options, as<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(h));
  }
  release(options);
  env10->Release();
  return hr;
}

bool Backend::hasProfiles() {
  auto* env10 = queryInterface<ICoreWebView2Environment10>(env, IID_ICoreWebView2Environment10);
  const bool has = env10 != nullptr;
  release(env10);
  return has;
}

void Backend::holdForCookies(window& w) {
  cookieStore& s = storeOf(w);
  if (s.requests.empty()) {
    w.becomeReady();
    return;
  }
  // The window waits only for requests numbered below next. With 3 and 4 pending and next at 5 it
  // records 5, and goes free once both end, even if request 5 has started by then.
  s.held.push_back({w.weak_from_this(), s.next});
}

cookieStore& Backend::storeOf(const window& w) { return cookieStoreOf(*this, w.opts->DataStore.get()); }

// Posted rather than done here, since finish may be running inside one of the view's own
// callbacks. The closing flag folds repeated requests into one.
void Backend::closeCookieView(cookieStore& s) {
  if (!s.controller || s.closing) return;
  s.closing = true;
  postClose(*this);
}

void Backend::closeCookieViewNow() {
  for (cookieStore* s : allStores(*this)) closeCookieViewOf(*this, *s);
  // Only after the loop, which walks plain pointers to the stores this may free.
  dropStores(*this);
}

void Backend::checkCookieViews() {
  sys::KillTimer(appHwnd, cookieCheckTimer);
  for (cookieStore* s : allStores(*this)) checkCookieView(*this, *s);
}

void Backend::failCookieRequests(window& w, const base::Error& err) {
  cookieStore& s = storeOf(w);
  for (const auto& r : std::vector(s.requests)) {
    // Requests on the hidden view or on another window's view are left to run.
    if (r->page == &w) finish(r, nullptr, err);
  }
}

void Backend::dropWebViewState() {
  // No request may outlive the backend: the runtime's late answers find
  // them finished.
  const base::Error gone("zemi: the application has quit");
  for (cookieStore* s : allStores(*this)) {
    for (const auto& r : std::vector(s->requests)) finish(r, nullptr, gone);
  }
  // Views are closed directly, without the check for lost cookies, after their requests have ended
  // and before the environment is released.
  for (cookieStore* s : allStores(*this)) closeView(*s);
  if (appHwnd) sys::KillTimer(appHwnd, cookieCheckTimer);
  release(env);
}

}  // namespace zemi::windows
