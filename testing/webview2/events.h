#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testing/webview2/interfaces.h"

namespace standin {

// A response the environment makes for a resource request, one reference.
ICoreWebView2WebResourceResponse* newResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers);
// What a response put on a request carries, as the event's record shows
// it: StatusCode, ReasonPhrase, Headers, and Content read whole when
// `withContent`.
std::vector<std::pair<std::string, std::string>> describeResponse(ICoreWebView2WebResourceResponse* response,
                                                                  bool withContent = true);

}  // namespace standin
