/*
 * Carries each operation as a cookieRequest, which the callbacks pass along until finish ends it
 * with a status. A listing enumerates the cookies and converts them one by one. Writes and deletes
 * make their engine call and then leave a match to settle, which enumerates again until the store
 * agrees or the deadline is past; deleting and clearing cookies also enumerate beforehand, to
 * learn what has to vanish. Clearing browsing data goes to the profile instead and ends in a
 * completion handler.
 */
#include "zemi/internal/windows/cookies.h"

#include "base/unicode/unicode.h"

#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/stores.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/webview2.h"

#include <chrono>
#include <cmath>
#include <set>
#include <tuple>

namespace zemi::windows {
namespace {

using std::chrono::seconds;
using deadline = std::chrono::steady_clock::time_point;

// The last second of the year 9999, the latest expiry the engine hands out.
constexpr double kLatestExpiry = 253402300799;

// Site-data kinds as the engine's browsing-data kinds.
constexpr struct {
  // Tested against the caller's mask; the kinds of each bit found there are ORed together, so one
  // bit can bring several engine flags, as databases bring both IndexedDB and Web SQL.
  platform::SiteData bit;
  std::int32_t kinds;
} kKinds[] = {
    {platform::kSiteCookies, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES},
    {platform::kSiteLocalStorage, COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE},
    {platform::kSiteDatabases,
     COREWEBVIEW2_BROWSING_DATA_KINDS_INDEXED_DB | COREWEBVIEW2_BROWSING_DATA_KINDS_WEB_SQL},
    {platform::kSiteCaches,
     COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE | COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE},
    {platform::kSiteServiceWorkers, COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS},
};

// A cookie as the store holds it, for telling whether a change has landed.
struct storedCookie : platform::CookieKey {
  // Part of the identity: with sid=abc stored and sid=xyz just written, a read that still shows
  // abc is no match for the new cookie. Expiry and flags take no part.
  std::string value;
  auto fields() const { return std::tie(Name, Domain, Path, value); }
  bool operator<(const storedCookie& o) const { return fields() < o.fields(); }
  bool operator==(const storedCookie& o) const { return fields() == o.fields(); }
};
using cookieSet = std::set<storedCookie>;
using cookieMatch = std::function<bool(const storedCookie&)>;

// Host names are case-blind and the engine keeps them lower-cased: every
// domain is compared in that form, the caller's included.
std::string domainForm(std::string_view domain) { return base::unicode::ToLower(domain); }

using stringProperty = HRESULT (STDMETHODCALLTYPE ICoreWebView2Cookie::*)(LPWSTR*);

// A string property, the engine's copy freed.
base::Result<std::string> cookieString(ICoreWebView2Cookie* c, stringProperty get) {
  // Null until the getter fills it. The text is taken before the result is looked at, so a string
  // handed out along with a failure is not leaked.
  LPWSTR text = nullptr;
  HRESULT hr = (c->*get)(&text);
  std::string value = takeWstr(text);
  if (failed(hr)) return hresultError("cookies: string property", hr);
  return value;
}

// String properties into their fields, read in the order given; the first
// failure stops. The domain field, when one is given, is lower-cased.
base::Status readStrings(ICoreWebView2Cookie* c,
                         std::initializer_list<std::pair<std::string*, stringProperty>> fields) {
  for (auto [field, get] : fields) {
    auto text = cookieString(c, get);
    if (!text.ok()) return text.error();
    *field = get == &ICoreWebView2Cookie::get_Domain ? domainForm(text.value()) : std::move(text.value());
  }
  return {};
}

// The engine's expiry (seconds since 1970, UTC) as an instant, the
// fraction of a second dropped.
base::Result<platform::Instant> expiryOf(double expires) {
  // NaN compares false with both bounds, so the finiteness test has to be there. Zero and
  // 253402300799 pass, 253402300800 does not, and what passes fits the 64-bit cast below.
  if (!std::isfinite(expires) || expires < 0 || expires > kLatestExpiry) {
    return base::Error("zemi: cookies: invalid native expiration");
  }
  // Instants end in 2262: later expiries keep the latest whole second.
  constexpr auto latest = std::chrono::floor<seconds>(platform::Instant::max()).time_since_epoch().count();
  // The value is not negative here, so the cast rounds down: 1900000000.75 becomes 1900000000. The
  // cap has to come before the conversion to an instant, where the seconds of the year 9999 would
  // overflow.
  const auto whole = std::min(static_cast<std::int64_t>(expires), static_cast<std::int64_t>(latest));
  return platform::Instant(seconds(whole));
}

// The full read behind a listing: strings, then flags, then the expiry if there is one. An error
// at any step gives up the whole cookie, so no half-read one reaches the caller.
base::Result<platform::Cookie> readWindowsCookie(ICoreWebView2Cookie* c) {
  platform::Cookie out;
  base::Status st = readStrings(c, {{&out.Name, &ICoreWebView2Cookie::get_Name},
                                    {&out.Value, &ICoreWebView2Cookie::get_Value},
                                    {&out.Domain, &ICoreWebView2Cookie::get_Domain},
                                    {&out.Path, &ICoreWebView2Cookie::get_Path}});
  if (!st.ok()) return st.error();
  BOOL secure = FALSE, httpOnly = FALSE, session = FALSE;
  COREWEBVIEW2_COOKIE_SAME_SITE_KIND sameSite{};
  HRESULT hr = c->get_IsSecure(&secure);
  if (!failed(hr)) hr = c->get_IsHttpOnly(&httpOnly);
  if (!failed(hr)) hr = c->get_IsSession(&session);
  if (!failed(hr)) hr = c->get_SameSite(&sameSite);
  if (failed(hr)) return hresultError("cookies: property", hr);
  out.Secure = secure != FALSE;
  out.HTTPOnly = httpOnly != FALSE;
  // The names are those writeCookie takes. An unknown kind leaves the field empty, and writing
  // such a cookie back would make it lax.
  switch (sameSite) {
    case COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE:
      out.SameSite = "none";
      break;
    case COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX:
      out.SameSite = "lax";
      break;
    case COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT:
      out.SameSite = "strict";
      break;
    default:
      break;  // a kind newer than ours: none said
  }
  // Checked before the expiry is asked for: a session cookie may carry -1 there, which expiryOf
  // would refuse.
  if (session) return out;  // the zero instant
  double expires = 0;
  if (hr = c->get_Expires(&expires); failed(hr)) return hresultError("cookies: get_Expires", hr);
  auto instant = expiryOf(expires);
  if (!instant.ok()) return instant.error();
  out.Expires = instant.value();
  return out;
}

// Reads just the four fields that are compared. A cookie whose expiry a listing would refuse
// therefore does not stop a write, a delete or a clear.
base::Result<storedCookie> readStoredCookie(ICoreWebView2Cookie* c) {
  storedCookie out;
  base::Status st = readStrings(c, {{&out.Name, &ICoreWebView2Cookie::get_Name},
                                    {&out.Domain, &ICoreWebView2Cookie::get_Domain},
                                    {&out.Path, &ICoreWebView2Cookie::get_Path},
                                    {&out.value, &ICoreWebView2Cookie::get_Value}});
  if (!st.ok()) return st.error();
  return out;
}

// Every cookie of the profile that matches, handed to then.
void stored(const std::shared_ptr<cookieRequest>& r, cookieMatch match, std::function<void(cookieSet)> then) {
  // The empty url asks for the whole profile, so match alone decides. On a cookie that cannot be
  // read the error goes back to enumerate and then is not called.
  enumerate(r, "", [match = std::move(match), then = std::move(then)](ICoreWebView2CookieList* list) {
    cookieSet found;
    base::Status st = cookieEach(list, [&](ICoreWebView2Cookie* c) -> base::Status {
      auto cookie = readStoredCookie(c);
      if (!cookie.ok()) return cookie.error();
      if (match(cookie.value())) found.insert(std::move(cookie.value()));
      return {};
    });
    if (!st.ok()) return st;
    then(std::move(found));
    return base::Status();
  });
}

// Re-reads the store until matching cookies are there (present) or gone,
// one read right after the other, or fails with message once the
// deadline has passed.
void settle(const std::shared_ptr<cookieRequest>& r, bool present, cookieMatch match, deadline until,
            std::string message) {
  stored(r, match, [r, present, match, until, message](cookieSet found) {
    // Done when presence is as wanted: looking for a cookie, a non-empty set gives false != true;
    // waiting for one to go, an empty set gives true != false.
    if (found.empty() != present) {
      finish(r, nullptr, {});
    } else if (std::chrono::steady_clock::now() < until) {
      // The clock is looked at only after a read that missed, so there is at least one read even
      // with a zero duration, and a change first seen past the deadline still counts.
      settle(r, present, match, until, message);
    } else {
      finish(r, nullptr, base::Error("zemi: cookies: " + message));
    }
  });
}

// The moment a change must show by: taken right after the engine call.
deadline settleBy(const Backend& b) {
  return std::chrono::steady_clock::now() + std::chrono::nanoseconds(b.durations.cookieSettleNs);
}

// A request whose completion reports only the error.
void withCookies(Backend& b, std::shared_ptr<platform::DataStore> store, platform::DoneFunc done,
                 cookieOperation op) {
  withCookieManager(
      b, store,
      [done = std::move(done)](ICoreWebView2CookieList*, base::Status err) {
        if (done) done(std::move(err));
      },
      std::move(op));
}

// Makes the cookie and hands it to the engine; the error of the first step
// that fails.
base::Status writeCookie(ICoreWebView2CookieManager* manager, const platform::Cookie& cookie) {
  ICoreWebView2Cookie* c = nullptr;
  HRESULT hr = manager->CreateCookie(u16(cookie.Name).c_str(), u16(cookie.Value).c_str(),
                                     u16(cookie.Domain).c_str(), u16(cookie.Path).c_str(), &c);
  // Success without an object is an error too; hr would then read as success, so E_POINTER is
  // reported in its place.
  if (failed(hr) || !c) {
    release(c);
    return hresultError("cookies: CreateCookie", failed(hr) ? hr : E_POINTER);
  }
  // Drops our reference on every return from here on, success included: the manager does not take
  // it over.
  struct releaser {
    ICoreWebView2Cookie*& c;
    ~releaser() { release(c); }
  } guard{c};
  // -1: a session cookie, for the zero instant.
  const double expires =
      cookie.Expires == platform::Instant{}
          ? -1
          : static_cast<double>(std::chrono::floor<seconds>(cookie.Expires.time_since_epoch()).count());
  if (hr = c->put_Expires(expires); failed(hr)) return hresultError("cookies: put_Expires", hr);
  // Names match exactly: the empty string and "Strict" both end up lax.
  const auto sameSite = cookie.SameSite == "none"     ? COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE
                        : cookie.SameSite == "strict" ? COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT
                                                      : COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
  hr = c->put_IsSecure(cookie.Secure ? TRUE : FALSE);
  if (!failed(hr)) hr = c->put_IsHttpOnly(cookie.HTTPOnly ? TRUE : FALSE);
  if (!failed(hr)) hr = c->put_SameSite(sameSite);
  if (failed(hr)) return hresultError("cookies: property setter", hr);
  // Until this call the cookie is a loose object; a failure above leaves the store as it was.
  if (hr = manager->AddOrUpdateCookie(c); failed(hr)) return hresultError("cookies: AddOrUpdateCookie", hr);
  return {};
}

// The browsing-data profile of the request's web view, with the caller's
// reference.
base::Result<ICoreWebView2Profile2*> profileOf(ICoreWebView2* webview) {
  const base::Error tooOld("zemi: clearing browsing data needs a newer WebView2 Runtime");
  auto* webview13 = queryInterface<ICoreWebView2_13>(webview, IID_ICoreWebView2_13);
  if (!webview13) return tooOld;
  ICoreWebView2Profile* profile = nullptr;
  HRESULT hr = webview13->get_Profile(&profile);
  webview13->Release();
  if (failed(hr)) {
    release(profile);
    return hresultError("clearing browsing data", hr);
  }
  auto* profile2 = queryInterface<ICoreWebView2Profile2>(profile, IID_ICoreWebView2Profile2);
  // profile2 carries a reference of its own, so this one can go whether or not the query
  // succeeded.
  release(profile);
  if (!profile2) return tooOld;
  return profile2;
}

}  // namespace

void listCookies(Backend& b, std::shared_ptr<platform::DataStore> store, const std::string& url,
                 platform::CookiesFunc done) {
  // Shared by both callbacks, so the cookies read before a failure are still there when the
  // completion runs with the error.
  auto listed = std::make_shared<std::vector<platform::Cookie>>();
  withCookieManager(
      b, store,
      [listed, done = std::move(done)](ICoreWebView2CookieList*, base::Status err) {
        if (done) done(std::move(*listed), std::move(err));
      },
      [listed, url](const std::shared_ptr<cookieRequest>& r) {
        enumerate(r, url, [r, listed](ICoreWebView2CookieList* list) {
          base::Status st = cookieEach(list, [&](ICoreWebView2Cookie* c) -> base::Status {
            auto cookie = readWindowsCookie(c);
            if (!cookie.ok()) return cookie.error();
            listed->push_back(std::move(cookie.value()));
            return {};
          });
          // The request ends here with the walk's status, so enumerate is told ok rather than
          // given the same error again.
          finish(r, nullptr, std::move(st));
          return base::Status();
        });
      });
}

void setCookie(Backend& b, std::shared_ptr<platform::DataStore> store, const platform::Cookie& cookie,
               platform::DoneFunc done) {
  // cookie is captured by copy, as the request may run after the caller's reference is gone; b is
  // held by reference and must outlive the request.
  withCookies(b, std::move(store), std::move(done), [&b, cookie](const std::shared_ptr<cookieRequest>& r) {
    if (base::Status st = writeCookie(r->manager, cookie); !st.ok()) {
      finish(r, nullptr, st);
      return;
    }
    // The domain is put in the form readStoredCookie gives, so Media.EXAMPLE from the caller
    // matches whichever case the engine stores.
    storedCookie want;
    want.Name = cookie.Name;
    want.Domain = domainForm(cookie.Domain);
    want.Path = cookie.Path;
    want.value = cookie.Value;
    settle(
        r, true, [want](const storedCookie& c) { return c == want; }, settleBy(b),
        "the engine did not keep the cookie");
  });
}

void deleteCookie(Backend& b, std::shared_ptr<platform::DataStore> store, const platform::CookieKey& key,
                  platform::DoneFunc done) {
  platform::CookieKey k{key.Name, domainForm(key.Domain), key.Path};
  withCookies(b, std::move(store), std::move(done), [&b, k](const std::shared_ptr<cookieRequest>& r) {
    // The value is left out: the caller names a cookie by its key, whatever it holds.
    auto sameKey = [k](const storedCookie& c) {
      return c.Name == k.Name && c.Domain == k.Domain && c.Path == k.Path;
    };
    stored(r, sameKey, [&b, r, k](cookieSet found) {
      if (found.empty()) {
        finish(r, nullptr, {});  // nothing to delete: the engine is not asked
        return;
      }
      HRESULT hr = r->manager->DeleteCookiesWithDomainAndPath(u16(k.Name).c_str(), u16(k.Domain).c_str(),
                                                              u16(k.Path).c_str());
      if (failed(hr)) {
        finish(r, nullptr, hresultError("cookies: DeleteCookiesWithDomainAndPath", hr));
        return;
      }
      // Waits for the exact cookies found, values included. If sid=abc was found and someone sets
      // sid=xyz under the same key meanwhile, that one does not hold up the delete.
      settle(
          r, false, [found](const storedCookie& c) { return found.count(c) != 0; }, settleBy(b),
          "the cookie is still there");
    });
  });
}

void clearCookies(Backend& b, std::shared_ptr<platform::DataStore> store, platform::DoneFunc done) {
  withCookies(b, std::move(store), std::move(done), [&b](const std::shared_ptr<cookieRequest>& r) {
    stored(
        r, [](const storedCookie&) { return true; },
        [&b, r](cookieSet found) {
          // Called even for an empty store: the engine may hold what the
          // listing does not show.
          if (HRESULT hr = r->manager->DeleteAllCookies(); failed(hr)) {
            finish(r, nullptr, hresultError("cookies: DeleteAllCookies", hr));
            return;
          }
          if (found.empty()) {
            finish(r, nullptr, {});  // nothing seen, nothing to wait for
            return;
          }
          // Cookies set by others after the listing do not hold this up.
          settle(
              r, false, [found](const storedCookie& c) { return found.count(c) != 0; }, settleBy(b),
              "cookies are still there");
        });
  });
}

void clearBrowsingData(Backend& b, std::shared_ptr<platform::DataStore> store, platform::SiteData kinds,
                       platform::DoneFunc done) {
  withCookies(b, std::move(store), std::move(done), [kinds](const std::shared_ptr<cookieRequest>& r) {
    auto found = profileOf(r->webview);
    if (!found.ok()) {
      finish(r, nullptr, found.error());
      return;
    }
    ICoreWebView2Profile2* profile = found.value();
    // Runs once the engine is done, so it holds the request and not the profile, which is released
    // below.
    handlerFunc cleared = [r](std::uintptr_t a, std::uintptr_t) {
      const HRESULT hr = handlerResult(a);
      finish(r, nullptr,
             failed(hr) ? base::Status(hresultError("clearing browsing data", hr)) : base::Status());
    };
    // A call the engine refuses is ended by the check after it, an accepted one by cleared, so
    // finish is reached either way.
    HRESULT hr =
        withHandler(IID_ICoreWebView2ClearBrowsingDataCompletedHandler, std::move(cleared), [&](handler* h) {
          auto* completed = as<ICoreWebView2ClearBrowsingDataCompletedHandler>(h);
          // Tested first, because the table names just some of the engine's kinds while this call
          // covers them all.
          if (platform::All(kinds)) return profile->ClearBrowsingDataAll(completed);
          std::int32_t engineKinds = 0;
          for (const auto& k : kKinds) {
            // Databases and caches together give 0x0A | 0x110 = 0x11A. Bits without an entry add
            // nothing: 0x80000020 gives 0, and the engine is still called.
            if (kinds & k.bit) engineKinds |= k.kinds;
          }
          return profile->ClearBrowsingData(static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(engineKinds),
                                            completed);
        });
    profile->Release();
    if (failed(hr)) finish(r, nullptr, hresultError("clearing browsing data", hr));
  });
}

}  // namespace zemi::windows
