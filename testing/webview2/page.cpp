/*
 * Plays a web page for a view: it requests the address if that is http or https, finishes the
 * navigation with the outcome, and then delivers the lines of a text file as messages from the
 * page. loadPage starts this and show ends it. The request runs on a thread of its own, which
 * carries the view's pointer without using it and posts the result back, so the view is touched on
 * the thread that called loadPage. That pointer is plain, so the View object must outlive the
 * posted work, even once closed.
 */
#include "testing/webview2/page.h"

#include <windows.h>
#include <winhttp.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "testing/webview2/runtime.h"

namespace standin {
namespace {

// Runs `work` on a system thread of its own. Not a detached std::thread:
// the threads library recycles a detached thread's record as it ends, and
// a thread started at that moment could start with another's routine.
void runApart(std::function<void()> work) {
  // CreateThread passes one pointer, so the work moves to the heap and the new thread becomes its
  // owner.
  auto* held = new std::function<void()>(std::move(work));
  const auto body = [](void* p) -> DWORD {
    const std::unique_ptr<std::function<void()>> own(static_cast<std::function<void()>*>(p));
    (*own)();
    return 0;
  };
  if (HANDLE thread = CreateThread(nullptr, 0, body, held, 0, nullptr)) {
    // Closing the handle does not stop the thread; it just gives up the means to wait for it.
    CloseHandle(thread);
  } else {
    // No thread took ownership, so the work is freed here without having run.
    delete held;
    journal("cannot start a thread");
  }
}

// The call returns 0 for a missing variable and the needed size for one that does not fit. Both
// give an empty path, which means no page is played; the longest path taken is 259 characters.
std::wstring pageFile() {
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"STANDIN_PAGE_MESSAGES", path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(path, n) : L"";
}

// The file is read anew at each page load, so a test can change it between navigations. If it
// cannot be opened, the page has no messages.
std::vector<std::string> pageMessages() {
  std::string text;
  HANDLE file = CreateFileW(pageFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    CloseHandle(file);
  }
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The bytes are read untranslated, so a Windows line end leaves a carriage return behind.
    // Blank lines are dropped: "a\r\n\r\nb" gives "a" and "b".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The secret in the configuration the bridge script was given:
// `"secret":"…"` in one of the scripts added for new documents.
std::string bridgeSecret(const View& view) {
  static const std::string key = "\"secret\":\"";
  for (const auto& [id, script] : view.scripts) {
    std::string text = utf8(script.c_str());
    std::size_t start = text.find(key);
    if (start == std::string::npos) continue;
    // Steps past the key's ten characters to the value: in "secret":"abc" the value starts at 10,
    // the closing quote is at 13, and three characters are returned.
    start += key.size();
    std::size_t end = text.find('"', start);
    if (end != std::string::npos) return text.substr(start, end - start);
  }
  return "";
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains `what` cannot loop
  // forever.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// GET `uri`; the HTTP status, or 0 when no answer came.
DWORD fetch(const std::wstring& uri) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256], path[2048];
  // The host and path are copied into these buffers; an address too long for them makes the split
  // fail and counts as no answer.
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(uri.c_str(), 0, 0, &parts)) return 0;
  DWORD status = 0;
  HINTERNET session = WinHttpOpen(L"Standin/1", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  // Each step needs the handle before it, so one failure leaves the later handles null and the
  // status 0.
  HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
  DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                                      WINHTTP_DEFAULT_ACCEPT_TYPES, flags)
                                 : nullptr;
  if (request) WinHttpSetTimeouts(request, 5000, 5000, 5000, 5000);
  if (request &&
      WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr)) {
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
      status = 0;
    }
  }
  // Closed in reverse order of opening, the request before the connection and session it belongs
  // to.
  for (HINTERNET handle : {request, connection, session}) {
    if (handle) WinHttpCloseHandle(handle);
  }
  return status;
}

bool fetched(const std::string& uri) { return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0; }

// The page, once its address answered (or needed no fetch).
void show(View& view, const std::string& uri, DWORD status) {
  // The view may have closed or lost its browser process while the request was under way.
  if (view.closed || view.gone) return;
  // An address that needs no fetch loads whatever the status says. Otherwise 200 to 399 loads,
  // while 404, or 0 for no answer, ends the navigation with kCannotConnect.
  bool loads = !fetched(uri) || (status >= 200 && status < 400);
  constexpr int kCannotConnect = 12;
  runNavigation(view, uri, loads ? 0 : kCannotConnect, {});
  if (!loads || view.value("Source") != uri) return;  // failed, or cancelled by the host
  std::string secret = bridgeSecret(view);
  for (const std::string& line : pageMessages()) {
    fireEvent(view, "WebMessageReceived",
              {{"Source", uri}, {"WebMessageAsString", replaced(line, "{secret}", secret)}}, {}, nullptr);
  }
}

}  // namespace

bool pageMode() { return !pageFile().empty(); }

void loadPage(View& view, const std::string& uri) {
  View* target = &view;
  if (!fetched(uri)) {
    // Posted even though there is nothing to wait for, so the events come after loadPage has
    // returned, as they do for a fetched address.
    postToThisThread([target, uri] { show(*target, uri, 0); });
    return;
  }
  // The fetch runs apart: the server may answer from this very thread.
  Poster post = posterForThisThread();
  // Captures copies of the address and the poster, because the thread can still be running when
  // loadPage has returned.
  runApart([target, uri, post] {
    DWORD status = fetch(wide(uri));
    journal("fetched " + uri + " " + std::to_string(status));
    post([target, uri, status] { show(*target, uri, status); });
  });
}

}  // namespace standin
