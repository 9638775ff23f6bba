#pragma once

#include <string>

#include "testing/webview2/view.h"

namespace standin {

// The view's profile, one reference added; null while the stand-in has none.
ICoreWebView2Profile* profileOf(View& view);
// A cookie manager of the view's profile, with one reference.
ICoreWebView2CookieManager* newCookieManager(View& view);

// The cookies of a profile as StandinSetCookies takes them.
std::string cookieLines(const std::string& profile);
HRESULT setCookies(const std::string& profile, const std::string& lines);
// How the cookie manager's writes and deletes reach the profile's cookies
// (StandinSetCookieWrites).
HRESULT setCookieWrites(int hiddenReads, bool ignoreDeletes, bool keepDomainCase);
HRESULT setProcesses(const std::string& lines);
// New process infos as the environment lists them, one reference.
ICoreWebView2ProcessInfoCollection* newProcessInfos();
void resetProfiles();

}  // namespace standin
