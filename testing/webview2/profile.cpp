// Profiles and their cookies, and the processes the environment lists.
// Cookies belong to a profile by name, as the runtime keeps them per
// profile; the test sets them, the host lists, writes and deletes them,
// and the test may make the writes late, lost or ignored.
#include "testing/webview2/profile.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

#include "testing/webview2/calls.h"
#include "testing/webview2/completion.h"
#include "testing/webview2/objects.h"

namespace standin {
namespace {

// The order of the first four strings is relied on: parseCookies and CreateCookie fill them by
// position as name, value, domain, path. The defaults describe a session cookie, with `expires` at
// -1.
struct CookieData {
  std::string name, value, domain, path;
  double expires = -1;
  bool httpOnly = false, secure = false, session = true;
  std::int32_t sameSite = 1;  // lax, the runtime's default
};

// A written cookie the profile's listings do not show yet.
struct LateWrite {
  // Already in its final form, with the domain lower-cased or not as the settings stood when it
  // was written.
  CookieData cookie;
  int reads;  // listings still to miss it
};

// All state the test can set here, shared by every view in the process. Cookies are keyed by
// profile name alone, so two views with the same profile name see the same cookies, while the
// settings for writes and deletes apply to all profiles.
struct Store {
  std::map<std::string, std::vector<CookieData>> cookies;  // by profile name
  std::map<std::string, std::vector<LateWrite>> late;      // by profile name, oldest first
  std::vector<std::pair<INT32, std::int32_t>> processes;   // id, kind
  int hiddenReads = 0;  // listings that miss each write; -1: writes are lost
  // Deletes still report success but remove nothing.
  bool ignoreDeletes = false;
  // Affects only the spelling that is stored and listed, since sameKey and matches lower-case
  // domains themselves.
  bool keepDomainCase = false;
};

// Created on first use and never destroyed, so it stays usable while other statics are torn down
// at exit. resetProfiles replaces the contents, not the object.
Store& store() {
  static Store* s = new Store;
  return *s;
}

// Keeps empty parts, which lets an empty field hold its place: "a\t\tb" split at tabs gives "a",
// "" and "b". Empty text gives one empty part, and a trailing separator gives an empty last one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Non-empty lines of `text`, each split at tabs and unescaped.
std::vector<std::vector<std::string>> rows(const std::string& text) {
  std::vector<std::vector<std::string>> result;
  for (const std::string& line : split(text, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> fields = split(line, '\t');
    // Unescaping comes after the split, so a separator that was escaped inside a field cannot
    // break the field in two.
    for (std::string& field : fields) field = unescape(field);
    result.push_back(std::move(fields));
  }
  return result;
}

// Accepts exactly "0" or "1"; on other text `out` keeps its value and the caller rejects the whole
// input.
bool flagField(const std::string& text, bool* out) {
  if (text != "0" && text != "1") return false;
  *out = text == "1";
  return true;
}

// Reads one cookie per line: name, value, domain, path, expiry, then the flags for HttpOnly,
// secure and session, and optionally the same-site kind. With eight fields the kind stays 1. One
// bad line fails the whole text, and `out` is written only after every line has passed, so a
// caller's list is never half replaced.
bool parseCookies(const std::string& text, std::vector<CookieData>* out) {
  std::vector<CookieData> cookies;
  for (const auto& fields : rows(text)) {
    if ((fields.size() != 8 && fields.size() != 9) || fields[0].empty()) return false;
    CookieData c{fields[0], fields[1], fields[2], fields[3]};
    char* end = nullptr;
    c.expires = std::strtod(fields[4].c_str(), &end);
    // The empty check is needed because strtod stops at the terminating zero of an empty string,
    // which looks like a full parse. For "12x" the end pointer rests on the x and the line is
    // refused.
    if (fields[4].empty() || *end) return false;
    if (!flagField(fields[5], &c.httpOnly) || !flagField(fields[6], &c.secure) ||
        !flagField(fields[7], &c.session))
      return false;
    if (fields.size() == 9) {
      // Any number: the runtime may hand out kinds its callers do not know.
      long kind = std::strtol(fields[8].c_str(), &end, 10);
      if (fields[8].empty() || *end) return false;
      c.sameSite = static_cast<std::int32_t>(kind);
    }
    cookies.push_back(std::move(c));
  }
  *out = std::move(cookies);
  return true;
}

// Changes ASCII letters only, independent of the locale; bytes of UTF-8 sequences pass through
// unchanged.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// One cookie in the runtime's eyes: host names compare case-blind.
bool sameKey(const CookieData& a, const std::string& name, const std::string& domain,
             const std::string& path) {
  return a.name == name && a.path == path && lower(a.domain) == lower(domain);
}

// Adds or replaces the cookie of the same name, domain and path.
void keep(const std::string& profile, const CookieData& cookie) {
  // Indexing creates an empty list for a profile seen for the first time.
  std::vector<CookieData>& cookies = store().cookies[profile];
  for (CookieData& c : cookies) {
    if (sameKey(c, cookie.name, cookie.domain, cookie.path)) {
      // Replaced in place, so an updated cookie keeps its position in listings. The new spelling
      // of the domain replaces the old one too.
      c = cookie;
      return;
    }
  }
  cookies.push_back(cookie);
}

// Writes whose hidden listings are over join the profile's cookies; the
// others miss one more listing.
void applyLateWrites(const std::string& profile) {
  // With hiddenReads at 2, a write is queued with reads 2. The first listing lowers it to 1, the
  // second to 0, and the third finds 0 and shows the cookie, so exactly two listings miss it.
  auto found = store().late.find(profile);
  if (found == store().late.end()) return;
  // Rebuilt in the original order, so when two queued writes of one cookie fall due together, the
  // later one wins in keep.
  std::vector<LateWrite> left;
  for (LateWrite& w : found->second) {
    if (w.reads == 0) {
      keep(profile, w.cookie);
    } else {
      --w.reads;
      left.push_back(std::move(w));
    }
  }
  found->second = std::move(left);
}

// Whether a cookie goes with `uri`: its host is the cookie's domain or
// under it, and its path starts with the cookie's path. An empty URI
// takes every cookie.
bool matches(const CookieData& cookie, const std::string& uri) {
  if (uri.empty()) return true;
  std::size_t scheme = uri.find("://");
  // Text without a scheme separator matches no cookie, unlike empty text, which matches them all.
  if (scheme == std::string::npos) return false;
  std::size_t hostStart = scheme + 3;
  std::size_t pathStart = uri.find('/', hostStart);
  std::string host = lower(
      uri.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart));
  // Drops a port, since cookies are not tied to one: "app.example.com:8443" becomes
  // "app.example.com".
  host = host.substr(0, host.find(':'));
  // An address that ends after its host counts as having the root path.
  std::string path = pathStart == std::string::npos ? "/" : uri.substr(pathStart);
  std::string domain = lower(cookie.domain);
  // A leading dot makes no difference here: ".example.com" and "example.com" take the same hosts.
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  // The character before the suffix must be a dot. With domain "example.com" (11 characters),
  // "app.example.com" (15) has a dot at index 3 and matches, while "badexample.com" (14) has a "d"
  // at index 2 and does not.
  bool hostMatches =
      host == domain ||
      (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
       host[host.size() - domain.size() - 1] == '.');
  return hostMatches && path.rfind(cookie.path.empty() ? "/" : cookie.path, 0) == 0;
}

// A cookie as listed or as made by CreateCookie. Its properties are not
// journaled (a listing reads many), but each can be set to fail.
class Cookie final : public ICoreWebView2Cookie, public Object {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2Cookie, "ICoreWebView2Cookie"}};
  // Holds its own copy of the data, so changing a listed cookie leaves the stored one alone until
  // it is handed to AddOrUpdateCookie.
  explicit Cookie(CookieData data) : Object("Cookie"), data_(std::move(data)) {}
  STANDIN_UNKNOWN(ICoreWebView2Cookie)
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return get("get_Name", data_.name, out); }
  HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* out) override { return get("get_Value", data_.value, out); }
  HRESULT STDMETHODCALLTYPE get_Domain(LPWSTR* out) override { return get("get_Domain", data_.domain, out); }
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* out) override { return get("get_Path", data_.path, out); }
  HRESULT STDMETHODCALLTYPE get_Expires(double* out) override {
    return get("get_Expires", data_.expires, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* out) override {
    return get<BOOL>("get_IsHttpOnly", data_.httpOnly, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsSecure(BOOL* out) override {
    return get<BOOL>("get_IsSecure", data_.secure, out);
  }
  HRESULT STDMETHODCALLTYPE get_IsSession(BOOL* out) override {
    return get<BOOL>("get_IsSession", data_.session, out);
  }
  HRESULT STDMETHODCALLTYPE get_SameSite(std::int32_t* out) override {
    return get("get_SameSite", data_.sameSite, out);
  }
  HRESULT STDMETHODCALLTYPE put_Value(LPCWSTR value) override {
    // A null value is stored as an empty string.
    return put("put_Value", [&] { data_.value = value ? utf8(value) : ""; });
  }
  // -1 makes a session cookie again, as the runtime reads it.
  HRESULT STDMETHODCALLTYPE put_Expires(double expires) override {
    return put("put_Expires", [&] {
      data_.expires = expires;
      data_.session = expires == -1;
    });
  }
  HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL on) override {
    return put("put_IsHttpOnly", [&] { data_.httpOnly = on != FALSE; });
  }
  HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL on) override {
    return put("put_IsSecure", [&] { data_.secure = on != FALSE; });
  }
  HRESULT STDMETHODCALLTYPE put_SameSite(std::int32_t kind) override {
    // Only setting is limited to 0 to 2. Kinds outside that range can still come in through
    // parseCookies and are then reported as they are. The check comes before the set failure, so a
    // bad kind gives E_INVALIDARG either way.
    if (kind < 0 || kind > 2) return E_INVALIDARG;
    return put("put_SameSite", [&] { data_.sameSite = kind; });
  }

 private:
  // Asks for a set failure under a name such as "Cookie.get_Name" before touching `out`. The out
  // type picks the conversion: strings go through putString, while numbers and flags are cast to
  // the type the interface uses.
  template <class T, class V>
  HRESULT get(const char* method, const V& value, T* out) {
    if (std::optional<HRESULT> hr = failingCall(std::string("Cookie.") + method)) return *hr;
    // Must be decided at compile time, because the cast in the other branch would not compile for
    // a std::string.
    if constexpr (std::is_same_v<T, wchar_t*>) {
      return putString(value, out);
    } else {
      return putValue(static_cast<T>(value), out);
    }
  }
  // The change runs only after the failure check, so a setter made to fail leaves the cookie as it
  // was.
  template <class Change>
  HRESULT put(const char* method, Change change) {
    if (std::optional<HRESULT> hr = failingCall(std::string("Cookie.") + method)) return *hr;
    change();
    return S_OK;
  }

  CookieData data_;
};

// A cookie's properties as the caller's object reports them, as the
// runtime copies a cookie handed to it.
HRESULT readCookie(ICoreWebView2Cookie* given, CookieData* out) {
  // A null cookie is an error of its own here; AddOrUpdateCookie turns this and every other read
  // failure into E_INVALIDARG.
  if (!given) return E_POINTER;
  // Reads one string property through a pointer to its getter. The returned memory belongs to this
  // code and is freed whether or not the call succeeded; CoTaskMemFree accepts null.
  auto text = [](ICoreWebView2Cookie* c, HRESULT (STDMETHODCALLTYPE ICoreWebView2Cookie::*get)(LPWSTR*),
                 std::string* to) {
    LPWSTR value = nullptr;
    HRESULT hr = (c->*get)(&value);
    if (SUCCEEDED(hr)) *to = value ? utf8(value) : "";
    CoTaskMemFree(value);
    return hr;
  };
  // Filled locally and moved out at the end, so `out` is untouched when a getter fails.
  CookieData c;
  BOOL httpOnly = FALSE, secure = FALSE, session = FALSE;
  // Each step runs only if the ones before it succeeded, so the first failure ends the reading and
  // its code is returned.
  HRESULT hr = text(given, &ICoreWebView2Cookie::get_Name, &c.name);
  if (SUCCEEDED(hr)) hr = text(given, &ICoreWebView2Cookie::get_Value, &c.value);
  if (SUCCEEDED(hr)) hr = text(given, &ICoreWebView2Cookie::get_Domain, &c.domain);
  if (SUCCEEDED(hr)) hr = text(given, &ICoreWebView2Cookie::get_Path, &c.path);
  if (SUCCEEDED(hr)) hr = given->get_Expires(&c.expires);
  if (SUCCEEDED(hr)) hr = given->get_IsHttpOnly(&httpOnly);
  if (SUCCEEDED(hr)) hr = given->get_IsSecure(&secure);
  if (SUCCEEDED(hr)) hr = given->get_IsSession(&session);
  if (SUCCEEDED(hr)) hr = given->get_SameSite(&c.sameSite);
  if (FAILED(hr)) return hr;
  // Any nonzero BOOL counts as true.
  c.httpOnly = httpOnly != FALSE;
  c.secure = secure != FALSE;
  c.session = session != FALSE;
  *out = std::move(c);
  return S_OK;
}

using CookieList = Collection<ICoreWebView2CookieList, Cookie, ICoreWebView2Cookie>;

// Names the profile whose cookies a view uses. The option is the fallback for view.value; with
// neither present the name is empty, which is a usable key like any other. It is looked up on each
// call, not cached.
std::string profileName(const View& view) {
  auto option = view.options.find("ProfileName");
  return view.value("ProfileName", option == view.options.end() ? "" : option->second);
}

class CookieManager final : public ICoreWebView2CookieManager, public ViewObject {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2CookieManager, "ICoreWebView2CookieManager"}};
  explicit CookieManager(View& view) : ViewObject("CookieManager", view) {}
  STANDIN_UNKNOWN(ICoreWebView2CookieManager)

  HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* given) override {
    // A null address counts as empty and therefore lists every cookie.
    std::string target = uri ? utf8(uri) : "";
    if (HRESULT hr = enter("CookieManager.GetCookies " + target); FAILED(hr)) return hr;
    HRESULT hr;
    auto* handler = holdHandler<ICoreWebView2GetCookiesCompletedHandler>(
        given, IID_ICoreWebView2GetCookiesCompletedHandler, "GetCookies", &hr);
    // Without a held handler nobody could be answered, so the code set by holdHandler goes
    // straight back to the caller.
    if (!handler) return hr;
    std::string profile = profileName(view_);
    // Keeps this manager alive until the reply has run, even if the caller lets go of it in
    // between; the release at the end of the lambda pairs with it.
    addRef();
    // The profile name is fixed now, but the store is read when the reply runs, so a reply that is
    // held back shows cookies as they are then.
    replyOrHold("GetCookies", view_.number, escape(target),
                [this, handler, profile, target](HRESULT code, const char* result) {
                  std::vector<CookieData> listed;
                  if (SUCCEEDED(code)) {
                    std::vector<CookieData> all;
                    // A result given with the reply replaces the stored cookies for this one
                    // listing, and late writes then count nothing down. Null or malformed text
                    // falls back to the store; an empty text is valid and lists no cookies.
                    if (!result || !parseCookies(result, &all)) {
                      // Must come before the copy, so that a write whose wait is over already
                      // appears in this listing.
                      applyLateWrites(profile);
                      all = store().cookies[profile];
                    }
                    for (const CookieData& cookie : all) {
                      // The address filter applies to cookies supplied with the reply as well as
                      // to stored ones.
                      if (matches(cookie, target)) listed.push_back(cookie);
                    }
                  }
                  // Stays null when the reply is a failure; the handler is still called, with the
                  // code and no list.
                  CookieList* list = nullptr;
                  if (SUCCEEDED(code)) {
                    std::vector<Cookie*> cookies;
                    for (const CookieData& cookie : listed) cookies.push_back(new Cookie(cookie));
                    list = new CookieList("CookieList",
                                          {&IID_ICoreWebView2CookieList, "ICoreWebView2CookieList"},
                                          std::move(cookies));
                  }
                  handler->Invoke(code, list);
                  // Gives up the creator's reference; a handler that wants to keep the list must
                  // have added its own.
                  if (list) list->Release();
                  letGo(handler);
                  release();
                });
    return S_OK;
  }

  // Only makes an object; nothing reaches the store until AddOrUpdateCookie. Expiry, flags and
  // same-site kind take the defaults of CookieData.
  HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                         ICoreWebView2Cookie** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    CookieData c{name ? utf8(name) : "", value ? utf8(value) : "", domain ? utf8(domain) : "",
                 path ? utf8(path) : ""};
    if (HRESULT hr = enter("CookieManager.CreateCookie " + escape(c.name)); FAILED(hr)) return hr;
    // Checked after enter, so a call refused for its empty name has still gone through enter like
    // the others.
    if (c.name.empty()) return E_INVALIDARG;
    *out = new Cookie(std::move(c));
    return S_OK;
  }

  // Written as the runtime keeps it: the domain lower-cased, unless the
  // test keeps its case; shown late, or never, when the test says so.
  HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* given) override {
    CookieData c;
    // Read before enter so that the call can be recorded with the cookie's name and domain; the
    // result is acted on only afterwards.
    HRESULT read = readCookie(given, &c);
    if (HRESULT hr = enter("CookieManager.AddOrUpdateCookie " +
                           (SUCCEEDED(read) ? escape(c.name) + " " + escape(c.domain) : "(unreadable)"));
        FAILED(hr))
      return hr;
    if (FAILED(read)) return E_INVALIDARG;
    Store& s = store();
    if (!s.keepDomainCase) c.domain = lower(c.domain);
    const std::string profile = profileName(view_);
    // 0 stores the cookie at once and a positive count queues it. -1 takes neither branch, so the
    // write is lost while the caller still gets S_OK.
    if (s.hiddenReads == 0) {
      keep(profile, c);
    } else if (s.hiddenReads > 0) {
      s.late[profile].push_back({std::move(c), s.hiddenReads});
    }
    return S_OK;
  }

  // Removes cookies whose name and path are equal and whose domain is equal apart from case. A
  // null argument counts as an empty string, which is compared like any other and is not a
  // wildcard.
  HRESULT STDMETHODCALLTYPE DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain,
                                                           LPCWSTR path) override {
    const std::string n = name ? utf8(name) : "", d = domain ? utf8(domain) : "", p = path ? utf8(path) : "";
    if (HRESULT hr = enter("CookieManager.DeleteCookiesWithDomainAndPath " + escape(n) + " " + escape(d) +
                           " " + escape(p));
        FAILED(hr))
      return hr;
    if (!store().ignoreDeletes) {
      std::erase_if(store().cookies[profileName(view_)],
                    [&](const CookieData& c) { return sameKey(c, n, d, p); });
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DeleteAllCookies() override {
    if (HRESULT hr = enter("CookieManager.DeleteAllCookies"); FAILED(hr)) return hr;
    // Drops the list of this view's profile only; other profiles keep theirs.
    if (!store().ignoreDeletes) store().cookies.erase(profileName(view_));
    return S_OK;
  }
};

// Holds no settings of its own: the name, folder and color scheme come from the view, so a Profile
// made later for the same view reports the same values.
class Profile final : public ICoreWebView2Profile2, public ViewObject {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2Profile, "ICoreWebView2Profile"},
                                      {&IID_ICoreWebView2Profile2, "ICoreWebView2Profile2"}};
  explicit Profile(View& view) : ViewObject("Profile", view) {}
  STANDIN_UNKNOWN(ICoreWebView2Profile2)

  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override {
    if (HRESULT hr = enter("Profile.get_ProfileName"); FAILED(hr)) return hr;
    return putString(profileName(view_), out);
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* out) override {
    if (HRESULT hr = enter("Profile.get_IsInPrivateModeEnabled"); FAILED(hr)) return hr;
    auto option = view_.options.find("IsInPrivateModeEnabled");
    // Only the exact option text "1" turns this on; a missing option reads as false.
    return putValue<BOOL>(option != view_.options.end() && option->second == "1", out);
  }
  HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* out) override {
    if (HRESULT hr = enter("Profile.get_ProfilePath"); FAILED(hr)) return hr;
    std::string name = profileName(view_);
    // The empty profile name is shown as "Default" in the path, although get_ProfileName still
    // returns it empty.
    return putString("C:\\standin\\EBWebView\\" + (name.empty() ? std::string("Default") : name), out);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* out) override {
    if (HRESULT hr = enter("Profile.get_DefaultDownloadFolderPath"); FAILED(hr)) return hr;
    return putString(view_.value("Profile.DefaultDownloadFolderPath", "C:\\users\\standin\\Downloads"), out);
  }
  HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR value) override {
    if (HRESULT hr = enter("Profile.put_DefaultDownloadFolderPath " + utf8(value)); FAILED(hr)) return hr;
    if (!value || !*value) return E_INVALIDARG;
    view_.reported["Profile.DefaultDownloadFolderPath"] = utf8(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PreferredColorScheme(std::int32_t* out) override {
    if (HRESULT hr = enter("Profile.get_PreferredColorScheme"); FAILED(hr)) return hr;
    // The scheme is kept as text among the view's values and turned back into a number here;
    // without one it is 0.
    return putValue<std::int32_t>(std::atoi(view_.value("Profile.PreferredColorScheme", "0").c_str()), out);
  }
  HRESULT STDMETHODCALLTYPE put_PreferredColorScheme(std::int32_t scheme) override {
    if (HRESULT hr = enter("Profile.put_PreferredColorScheme " + std::to_string(scheme)); FAILED(hr))
      return hr;
    // A refused scheme leaves the earlier one in force.
    if (scheme < 0 || scheme > 2) return E_INVALIDARG;
    view_.reported["Profile.PreferredColorScheme"] = std::to_string(scheme);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ClearBrowsingData(std::int32_t kinds, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    return clear("Profile.ClearBrowsingData " + std::to_string(kinds), handler);
  }
  // The two times are not used: the call clears the same cookies as the other variants, and only
  // the kinds are recorded.
  HRESULT STDMETHODCALLTYPE ClearBrowsingDataInTimeRange(
      std::int32_t kinds, double, double, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    return clear("Profile.ClearBrowsingDataInTimeRange " + std::to_string(kinds), handler);
  }
  HRESULT STDMETHODCALLTYPE
  ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    return clear("Profile.ClearBrowsingDataAll", handler);
  }

 protected:
  // The view's next get_Profile makes a new one: this one is freed at the
  // next reset, which may come while the view is still in use.
  void lastReleased() override {
    // Cleared only if the view still points at this object, so a newer profile is not forgotten by
    // mistake. The cast gives both sides the same interface type for the comparison.
    if (view_.profile == static_cast<ICoreWebView2Profile*>(this)) view_.profile = nullptr;
  }

 private:
  // Clearing is journaled and completes later; the profile's cookies go
  // with it, as every kind of browsing data the stand-in keeps.
  HRESULT clear(const std::string& call, ICoreWebView2ClearBrowsingDataCompletedHandler* given) {
    if (HRESULT hr = enter(call); FAILED(hr)) return hr;
    // Checked before erasing, so a call without a handler leaves the cookies in place.
    if (!given) return E_POINTER;
    // Takes effect at once, whatever the kinds: a listing answered before the completion already
    // lacks the cookies.
    store().cookies.erase(profileName(view_));
    return codeLater(given, IID_ICoreWebView2ClearBrowsingDataCompletedHandler, "ClearBrowsingData", S_OK);
  }
};

// A fixed copy of one id and kind, so a later setProcesses does not change objects already handed
// out.
class ProcessInfo final : public ICoreWebView2ProcessInfo, public Object {
 public:
  static constexpr Level kLevels[] = {{&IID_ICoreWebView2ProcessInfo, "ICoreWebView2ProcessInfo"}};
  ProcessInfo(INT32 id, std::int32_t kind) : Object("ProcessInfo"), id_(id), kind_(kind) {}
  STANDIN_UNKNOWN(ICoreWebView2ProcessInfo)
  HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* out) override { return putValue(id_, out); }
  HRESULT STDMETHODCALLTYPE get_Kind(std::int32_t* out) override { return putValue(kind_, out); }

 private:
  INT32 id_;
  std::int32_t kind_;
};

}  // namespace

// Returns the view's one Profile with a reference for the caller. A new object starts with that
// reference and an existing one gets another, so the view's own pointer counts for none, and
// lastReleased has to clear it.
ICoreWebView2Profile* profileOf(View& view) {
  if (!view.profile) {
    view.profile = new Profile(view);
  } else {
    view.profile->AddRef();
  }
  return view.profile;
}

ICoreWebView2CookieManager* newCookieManager(View& view) { return new CookieManager(view); }

// Writes the format that setCookies reads, always with all nine fields. Cookies still waiting as
// late writes are left out, and an unknown profile gives empty text without being created.
std::string cookieLines(const std::string& profile) {
  std::string text;
  auto found = store().cookies.find(profile);
  if (found == store().cookies.end()) return text;
  for (const CookieData& c : found->second) {
    char expires[32];
    // Up to 15 significant digits keep whole seconds out of exponent form: 1893456000 is written
    // just so, and a session cookie as -1.
    std::snprintf(expires, sizeof expires, "%.15g", c.expires);
    text += escape(c.name) + "\t" + escape(c.value) + "\t" + escape(c.domain) + "\t" + escape(c.path) + "\t" +
            expires + "\t" + (c.httpOnly ? "1" : "0") + "\t" + (c.secure ? "1" : "0") + "\t" +
            (c.session ? "1" : "0") + "\t" + std::to_string(c.sameSite) + "\n";
  }
  return text;
}

// Replaces the profile's whole list, so empty text leaves it with no cookies. Malformed text
// changes nothing. Lines go in as given, without the merging or lower-casing a host's write goes
// through.
HRESULT setCookies(const std::string& profile, const std::string& lines) {
  std::vector<CookieData> cookies;
  if (!parseCookies(lines, &cookies)) return E_INVALIDARG;
  store().cookies[profile] = std::move(cookies);
  return S_OK;
}

// Sets all three behaviors together, so each call must repeat those it wants to keep. Writes
// already queued hold their own count and are not affected by a new one.
HRESULT setCookieWrites(int hiddenReads, bool ignoreDeletes, bool keepDomainCase) {
  if (hiddenReads < -1) return E_INVALIDARG;
  Store& s = store();
  s.hiddenReads = hiddenReads;
  s.ignoreDeletes = ignoreDeletes;
  s.keepDomainCase = keepDomainCase;
  return S_OK;
}

// Takes one process per line as id, tab, kind, and replaces the whole list only after every line
// has passed.
HRESULT setProcesses(const std::string& lines) {
  std::vector<std::pair<INT32, std::int32_t>> processes;
  for (const auto& fields : rows(lines)) {
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) return E_INVALIDARG;
    char *endId = nullptr, *endKind = nullptr;
    long id = std::strtol(fields[0].c_str(), &endId, 10);
    long kind = std::strtol(fields[1].c_str(), &endKind, 10);
    // Both numbers must use up their whole field, and the kind must lie between 0 and 6; the id
    // has no such range.
    if (*endId || *endKind || kind < 0 || kind > 6) return E_INVALIDARG;
    processes.emplace_back(static_cast<INT32>(id), static_cast<std::int32_t>(kind));
  }
  store().processes = std::move(processes);
  return S_OK;
}

// Builds new objects from the list as it stands, so each collection is a snapshot for its caller.
ICoreWebView2ProcessInfoCollection* newProcessInfos() {
  std::vector<ProcessInfo*> infos;
  for (const auto& [id, kind] : store().processes) infos.push_back(new ProcessInfo(id, kind));
  return new Collection<ICoreWebView2ProcessInfoCollection, ProcessInfo, ICoreWebView2ProcessInfo>(
      "ProcessInfoCollection",
      {&IID_ICoreWebView2ProcessInfoCollection, "ICoreWebView2ProcessInfoCollection"}, std::move(infos));
}

// Drops cookies, queued writes and processes and restores the default settings. A cookie reply
// still waiting will then find an empty store.
void resetProfiles() { store() = Store{}; }

}  // namespace standin
