#pragma once
// What the web view's event handlers and page operations of a window share
// beyond the window's own members (window.h): each event handler reads the
// event's arguments, asks or tells the window's handler in the contract's
// terms, and carries the answer back to the runtime (webview_events.cpp);
// the page operations are the window's Page methods (webview_ops.cpp); a
// document LoadHTML registered is served from memory (webview_requests.cpp).
//
// Addresses leave the web view in their app form (appURL) and enter it in
// their served form (webURL); the window's custom schemes decide both.
//
// Thread rule: UI thread only; every handler runs inside the runtime's
// event callback and answers before it returns.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/webview2.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zemi::windows {

class Backend;
struct window;

// The runtime's kind of a starting navigation, -1 when it cannot tell.
int navigationKind(ICoreWebView2NavigationStartingEventArgs* args);

// Package hooks for content rules; nothing installs them, and then
// CompileContentRules answers ErrUnsupported and SetContentRules does
// nothing.
extern std::function<void(Backend&, const std::string& rules,
                          std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done)>
    compileContentRulesHook;
extern std::function<void(window&, const std::vector<std::shared_ptr<platform::ContentRules>>&)>
    applyContentRulesHook;
// CompileContentRules of the application: through the hook, else unsupported.
void compileContentRules(Backend& b, const std::string& rules,
                         std::function<void(base::Result<std::shared_ptr<platform::ContentRules>>)> done);

// ---- requests (webview_requests.cpp)
// Completes a request with a response of the status, header and body;
// completes `deferral` when one is given.
void respond(window& w, ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral* deferral,
             int status, const platform::Header& header, std::string_view body);
void respondStream(window& w, ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral* deferral,
                   int status, const platform::Header& header, IStream* body);

// Whether scheme is one of the window's custom schemes (exact: schemes
// are lower case once parsed).
bool hasScheme(const window& w, const std::string& scheme);
// An address in the form the web view loads, and back in the form the
// program knows: a custom scheme's address is served under a loopback name
// (zemi/internal/schemehost); every other address stays as it is.
std::string webURL(const window& w, const std::string& url);
std::string appURL(const window& w, const std::string& url);
// The script that makes the page's window.open take the window's custom
// schemes' addresses (zemi/internal/schemehost/open_script.h).
std::string openScript(const window& w);

}  // namespace zemi::windows
