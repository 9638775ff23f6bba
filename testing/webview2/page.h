// The page a program sees when it runs out of the test's reach (its own
// process, the stand-in copied beside it): with STANDIN_PAGE_MESSAGES
// naming a UTF-8 file, every navigation runs on its own; an http or https
// address is fetched first (a 2xx or 3xx answer loads, anything else fails
// with CANNOT_CONNECT), and once the page has loaded it posts each
// non-empty line of the file as a string message, "{secret}" replaced by
// the bridge secret found in the scripts added for new documents.
#pragma once

#include <string>

#include "testing/webview2/view.h"

namespace standin {

bool pageMode();
// Loads `uri` in `view` as the page does: later, fetched on a worker
// thread, then navigated and its messages posted on the creating thread.
void loadPage(View& view, const std::string& uri);

}  // namespace standin
