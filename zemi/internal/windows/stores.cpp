#include "zemi/internal/windows/stores.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/com.h"

namespace zemi::windows {
namespace {
base::Error notBuilt() { return base::Error("zemi: data stores are not built yet"); }
}  // namespace

void dataStore::Close() { closed = true; }

std::shared_ptr<dataStore> newDataStore(Backend& b, const platform::DataStoreOptions& options) {
  auto s = std::make_shared<dataStore>(b);
  s->profile = "zemi-" + options.ID;
  s->cookies.data = s.get();
  return s;
}
void dropStores(Backend&) {}
dataStore* dataStoreOf(Backend&, platform::DataStore* store) { return dynamic_cast<dataStore*>(store); }
cookieStore& cookieStoreOf(Backend& b, platform::DataStore* store) {
  dataStore* d = dataStoreOf(b, store);
  return d ? d->cookies : b.cookies;
}
void withCookieManager(Backend&, platform::DataStore*, cookieDone done, cookieOperation) {
  if (done) done(nullptr, notBuilt());
}
pageView pageWebView(Backend&, cookieStore&) { return {}; }
void cookieView(Backend&, cookieStore&, std::function<void(base::Status)> fn) { fn(notBuilt()); }
base::Result<ICoreWebView2CookieManager*> cookieManagerOf(ICoreWebView2*) { return notBuilt(); }
void enumerate(const std::shared_ptr<cookieRequest>& r, const std::string&,
               std::function<base::Status(ICoreWebView2CookieList*)>) {
  finish(r, nullptr, notBuilt());
}
base::Status cookieEach(ICoreWebView2CookieList*, const std::function<base::Status(ICoreWebView2Cookie*)>&) {
  return notBuilt();
}
void finish(const std::shared_ptr<cookieRequest>& r, ICoreWebView2CookieList* list, base::Status err) {
  if (r->finished) return;
  r->finished = true;
  if (r->done) r->done(list, std::move(err));
}

HRESULT Backend::createController(platform::DataStore*, HWND, bool, handler*) { return E_NOTIMPL; }
bool Backend::hasProfiles() { return false; }
void Backend::holdForCookies(window&) {}
cookieStore& Backend::storeOf(const window&) { return cookies; }
void Backend::closeCookieView(cookieStore&) {}
void Backend::closeCookieViewNow() {}
void Backend::checkCookieViews() {}
void Backend::failCookieRequests(window&, const base::Error&) {}
void Backend::dropWebViewState() { release(env); }

}  // namespace zemi::windows
