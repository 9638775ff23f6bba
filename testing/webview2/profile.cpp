#include "testing/webview2/profile.h"

namespace standin {

ICoreWebView2Profile* profileOf(View&) { return nullptr; }
ICoreWebView2CookieManager* newCookieManager(View&) { return nullptr; }

std::string cookieLines(const std::string&) { return ""; }
HRESULT setCookies(const std::string&, const std::string&) { return E_NOTIMPL; }
HRESULT setProcesses(const std::string&) { return E_NOTIMPL; }
ICoreWebView2ProcessInfoCollection* newProcessInfos() { return nullptr; }
void resetProfiles() {}

}  // namespace standin
