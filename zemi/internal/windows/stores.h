#pragma once
// Data stores (named browser profiles) and the machinery under every
// cookie and browsing-data operation: numbered requests against a store,
// run on a page web view of the store or else on one hidden, never shown
// cookie view of its profile; pages whose web views wait for the requests
// made before them; and the closing of hidden views once closing loses no
// cookie.
//
// Thread rule: UI thread only.

#include "base/result.h"

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/sys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemi::windows {

class Backend;
struct window;
struct dataStore;
struct cookieRequest;
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Cookie;
struct ICoreWebView2CookieList;
struct ICoreWebView2CookieManager;

// The application window's timer that checks kept cookie views.
inline constexpr UINT_PTR cookieCheckTimer = 4;

// Why a window or store asking for a named profile cannot have one.
inline constexpr const char* kErrNoProfiles =
    "zemi: sessions need a newer WebView2 Runtime (profiles, 1.0.1185 or newer)";

// A request's completion: the cookie list (borrowed for the call) or the error.
using cookieDone = std::function<void(ICoreWebView2CookieList* list, base::Status err)>;
// What runs once a request holds a cookie manager.
using cookieOperation = std::function<void(const std::shared_ptr<cookieRequest>& r)>;

// A page window whose web view waits for the requests made before it.
struct heldWindow {
  std::weak_ptr<window> w;
  std::uint64_t before = 0;  // the store's `next` when the window was held
};

// The cookie machinery of one profile: the default one (Backend::cookies)
// or a data store's.
struct cookieStore {
  ICoreWebView2Controller* controller = nullptr;  // the hidden cookie view, or null
  ICoreWebView2* webview = nullptr;               // its web view, or null
  bool creating = false;                          // a hidden view is being made
  bool closing = false;                           // a close is posted and not yet handled
  std::vector<std::function<void(base::Status)>> waiting;  // callers waiting for the hidden view
  std::vector<std::shared_ptr<cookieRequest>> requests;    // pending requests, oldest first
  std::uint64_t next = 0;                                  // number of the next request
  std::vector<heldWindow> held;                            // pages waiting for earlier requests
  std::uint64_t checked = 0;  // one more than the `next` noted by the last finished check, 0 before any
  bool lossless = false;      // that check found nothing that closing would lose
  dataStore* data = nullptr;  // the owning data store; null for the default store
};

// NewDataStore's store: a named profile, or an ephemeral (InPrivate) one.
struct dataStore : platform::DataStore {
  explicit dataStore(Backend& backend) : b(backend) {}
  void Close() override;  // once; pending requests still finish

  Backend& b;
  std::string profile;     // "zemi-<ID>" or "zemi-private-<n>"
  bool isPrivate = false;  // InPrivate profile
  bool closed = false;
  cookieStore cookies;
};

// One pending cookie or browsing-data operation.
struct cookieRequest {
  Backend* b = nullptr;
  cookieStore* s = nullptr;
  std::shared_ptr<dataStore> data;  // keeps a data store's cookieStore alive while pending
  std::uint64_t n = 0;              // its number in the store
  window* page = nullptr;           // the page window whose web view it uses; null: the hidden view
  ICoreWebView2* webview = nullptr;               // the web view used (borrowed)
  ICoreWebView2CookieManager* manager = nullptr;  // owned until finish
  bool finished = false;
  cookieDone done;
};

// NewDataStore of the application controller; never fails.
std::shared_ptr<dataStore> newDataStore(Backend& b, const platform::DataStoreOptions& options);
// Forgets every closed data store that has no hidden view, makes none and
// has no pending request.
void dropStores(Backend& b);
// The store's data store when it is one of this backend's; null otherwise
// (a null store is the default one).
dataStore* dataStoreOf(Backend& b, platform::DataStore* store);
// The cookieStore a null (default) or own data store runs on.
cookieStore& cookieStoreOf(Backend& b, platform::DataStore* store);

// Starts a numbered request on the store and runs op once the request holds
// a web view's cookie manager; a request that fails first is finished with
// the error and op never runs.
void withCookieManager(Backend& b, const std::shared_ptr<platform::DataStore>& store, cookieDone done,
                       cookieOperation op);
// The ready page web view of the store on the window with the lowest
// handle, or none.
struct pageView {
  window* w = nullptr;
  ICoreWebView2* webview = nullptr;
};
pageView pageWebView(Backend& b, cookieStore& s);
// Runs fn once the store's hidden view exists, or with why it cannot.
void cookieView(Backend& b, cookieStore& s, std::function<void(base::Status)> fn);
// The cookie manager of a web view, with the caller's reference.
base::Result<ICoreWebView2CookieManager*> cookieManagerOf(ICoreWebView2* webview);
// Lists the cookies for url ("" for all) and hands the list to step; its
// error, or a failing list, finishes the request.
void enumerate(const std::shared_ptr<cookieRequest>& r, const std::string& url,
               std::function<base::Status(ICoreWebView2CookieList*)> step);
// Each cookie of the list to step, in order; the first error stops the walk.
base::Status cookieEach(ICoreWebView2CookieList* list, const std::function<base::Status(ICoreWebView2Cookie*)>& step);
// Ends the request once: its completion, then the pages it held back, then
// a close request for the store's hidden view.
void finish(const std::shared_ptr<cookieRequest>& r, ICoreWebView2CookieList* list, base::Status err);

}  // namespace zemi::windows
