#pragma once

#include <string>

#include "testing/webview2/interfaces.h"

namespace standin {

// A new environment for the calling thread, with one reference.
ICoreWebView2Environment* newEnvironment(std::wstring userDataFolder);

}  // namespace standin
