#include "base/ascii/ascii.h"
#include "base/httpclient/httpclient.h"
#include "base/httpclient/httpclient_internal.h"
#include "base/utf/utf.h"
#include "base/winhttp/winhttp.h"

#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

namespace base::httpclient {
namespace {

using Clock = std::chrono::steady_clock;
using internal::Fail;
using utf::Narrow;
using utf::Widen;

// Header texts go through byte for byte: each byte becomes the character of
// the same number, which WinHTTP narrows back to that byte.
std::wstring Bytes(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::string Unbytes(std::wstring_view s) {
  std::string out;
  out.reserve(s.size());
  for (wchar_t c : s) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  return out;
}

bool IsSecureFailure(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return true;
    default:
      return false;
  }
}

// Shared between an exchange and WinHTTP's callback threads, which may call
// back after the exchange has given up on its time limit.
struct State : winhttp::CallbackState {
  // The one operation pending at a time.
  bool done = false;
  DWORD error = 0;
  DWORD bytes = 0;  // available, or read, by the operation
  // WinHTTP reads into this, never into the exchange's memory: a read that
  // closing the handles does not cancel at once may still write to it.
  std::string buffer;
};

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  State* s = reinterpret_cast<State*>(context);
  if (!s) return;
  std::unique_lock lock(s->mu);
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      s->bytes = *static_cast<DWORD*>(info);
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      s->bytes = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
      const DWORD error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      s->error = error ? error : ERROR_WINHTTP_OPERATION_CANCELLED;
      break;
    }
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      if (winhttp::CountClosing(*s)) {
        lock.unlock();
        delete s;
      }
      return;
    default:
      return;
  }
  s->done = true;
  // Notified under the lock: once it is released the state may be freed.
  s->cv.notify_all();
}

// One request in WinHTTP's asynchronous mode: every step is started and then
// waited for until the deadline of the whole exchange, so no step of the
// system, however slow, can stretch the limit. At the deadline the handles
// close, which cancels what is pending.
class Exchange {
 public:
  Exchange(const Request& request, const URL& url)
      : request_(request), url_(url), deadline_(Clock::now() + request.timeout), state_(new State) {}

  ~Exchange() {
    for (HINTERNET h : {request_handle_, connection_, session_}) {
      if (h) WinHttpCloseHandle(h);
    }
    winhttp::Orphan(state_);
  }

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  Result<Response> Run() {
    session_ = Open();
    if (!session_) return Failure("open a session", GetLastError());
    winhttp::Track(session_, state_);
    if (WinHttpSetStatusCallback(session_, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return Failure("set the status callback", GetLastError());
    }
    stage_ = "connecting";
    connection_ = WinHttpConnect(session_, Widen(url_.host).c_str(), url_.port, 0);
    if (!connection_) return Failure("connect", GetLastError());
    winhttp::Track(connection_, state_);

    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (url_.secure) flags |= WINHTTP_FLAG_SECURE;
    request_handle_ = WinHttpOpenRequest(connection_, Widen(request_.method).c_str(), Widen(url_.target).c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (!request_handle_) return Failure("open the request", GetLastError());
    winhttp::Track(request_handle_, state_);
    HINTERNET req = request_handle_;

    // A redirect is handed back as it is: the request's headers, a bearer
    // token among them, must not reach another address. Cookies and
    // automatic sign-in stay out too; the caller sends what it means to.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    const bool no_redirect = WinHttpSetOption(req, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    const bool disabled = WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    if (!no_redirect && !disabled) return Failure("turn off redirects", GetLastError());
    // One request, one connection: none is kept for a later request, which
    // could otherwise meet a connection the server has closed meanwhile
    // (Wine's pool even spans sessions).
    disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

    for (const auto& [name, value] : request_.headers) {
      const std::wstring line = Bytes(name) + L": " + Bytes(value);
      DWORD add = WINHTTP_ADDREQ_FLAG_ADD;
      if (ascii::EqualFold(name, "Host")) add |= WINHTTP_ADDREQ_FLAG_REPLACE;
      if (!WinHttpAddRequestHeaders(req, line.c_str(), static_cast<DWORD>(line.size()), add)) {
        return Failure(fmt::format("add header {}", name), GetLastError());
      }
    }
    SetSystemTimeouts();

    // WinHTTP sends from this copy, which lives as long as the state.
    stage_ = "connecting and sending the request";
    const DWORD size = static_cast<DWORD>(request_.body.size());
    char* body = nullptr;
    {
      std::lock_guard lock(state_->mu);
      state_->buffer = request_.body;
      body = state_->buffer.data();
    }
    if (Status s = Step("send", [&] {
          return WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, size ? body : WINHTTP_NO_REQUEST_DATA,
                                    size, size, winhttp::Context(state_));
        });
        !s) {
      return s.error();
    }
    stage_ = "reading the answer";
    if (Status s = Step("read", [&] { return WinHttpReceiveResponse(req, nullptr); }); !s) return s.error();

    Response response;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
      return Failure("read the status", GetLastError());
    }
    response.status = static_cast<int>(status);
    response.headers = Headers_(req);

    for (;;) {
      if (Status s = Step("read", [&] { return WinHttpQueryDataAvailable(req, nullptr); }); !s) return s.error();
      const DWORD available = Bytes_();
      if (available == 0) break;
      if (response.body.size() + available > request_.max_body_bytes) return internal::TooLarge(request_);
      char* into = nullptr;
      {
        std::lock_guard lock(state_->mu);
        state_->buffer.resize(available);
        into = state_->buffer.data();
      }
      if (Status s = Step("read", [&] { return WinHttpReadData(req, into, available, nullptr); }); !s) {
        return s.error();
      }
      std::lock_guard lock(state_->mu);
      response.body.append(state_->buffer, 0, std::min<size_t>(state_->bytes, available));
    }
    return response;
  }

 private:
  HINTERNET Open() {
    // The system's proxy settings, found automatically where the system can
    // (Windows 8.1 and later), else the configured default.
    HINTERNET h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!h) {
      h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                      WINHTTP_FLAG_ASYNC);
    }
    return h;
  }

  // The system's own limits, each as long as the whole exchange: they only
  // end the work that a cancelled exchange may leave behind.
  void SetSystemTimeouts() {
    if (request_.timeout.count() <= 0) return;
    const int ms = static_cast<int>(std::clamp<long long>(
        std::chrono::ceil<std::chrono::milliseconds>(request_.timeout).count(), 1, 0x7fffffff));
    WinHttpSetTimeouts(request_handle_, ms, ms, ms, ms);
    DWORD response_ms = static_cast<DWORD>(ms);
    WinHttpSetOption(request_handle_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
  }

  // Starts one operation and waits for its completion until the deadline.
  template <typename Start>
  Status Step(std::string_view what, Start start) {
    {
      std::lock_guard lock(state_->mu);
      state_->done = false;
      state_->error = 0;
      state_->bytes = 0;
    }
    if (Clock::now() >= deadline_ && request_.timeout.count() > 0) return Timeout();
    if (!start()) return Failure(what, GetLastError());
    std::unique_lock lock(state_->mu);
    auto finished = [&] { return state_->done; };
    if (request_.timeout.count() <= 0) {
      state_->cv.wait(lock, finished);
    } else if (!state_->cv.wait_until(lock, deadline_, finished)) {
      return Timeout();
    }
    if (state_->error != 0) {
      const DWORD error = state_->error;
      lock.unlock();
      return Failure(what, error);
    }
    return Ok();
  }

  DWORD Bytes_() {
    std::lock_guard lock(state_->mu);
    return state_->bytes;
  }

  Error Timeout() const { return internal::TimedOut(request_, stage_); }

  Error Failure(std::string_view what, DWORD code) {
    // Some implementations pass the socket's own time-out through.
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return Timeout();
    const std::string address = fmt::format("{}:{}", url_.host, url_.port);
    const std::string message = winhttp::ErrorText(code);
    std::string text;
    if (code == ERROR_WINHTTP_NAME_NOT_RESOLVED) {
      text = fmt::format("dial tcp: lookup {}: {}", url_.host, message);
    } else if (code == ERROR_WINHTTP_CANNOT_CONNECT) {
      text = fmt::format("dial tcp {}: {}", address, message);
    } else if (IsSecureFailure(code)) {
      text = fmt::format("tls: {}", message);
    } else {
      text = fmt::format("{}: {}", what, message);
    }
    return Fail(request_, text, ErrorKind::None, static_cast<long>(code));
  }

  static Headers Headers_(HINTERNET req) {
    Headers out;
    DWORD size = 0;
    WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return out;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return out;
    }
    raw.resize(size / sizeof(wchar_t));
    const std::string text = Unbytes(raw);
    size_t start = text.find("\r\n");  // past the status line
    while (start != std::string::npos) {
      start += 2;
      const size_t end = text.find("\r\n", start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end;
      const size_t colon = line.find(':');
      if (colon == std::string::npos || colon == 0) continue;
      const std::string_view value = ascii::TrimSpacesAndTabs(std::string_view(line).substr(colon + 1));
      out.emplace_back(line.substr(0, colon), std::string(value));
    }
    return out;
  }

  const Request& request_;
  const URL& url_;
  const Clock::time_point deadline_;
  State* const state_;
  HINTERNET session_ = nullptr;
  HINTERNET connection_ = nullptr;
  HINTERNET request_handle_ = nullptr;
  std::string stage_ = "connecting";
};

}  // namespace

Result<Response> Do(const Request& request) {
  Result<URL> url = internal::Prepare(request);
  if (!url) return url.error();
  return Exchange(request, *url).Run();
}

}  // namespace base::httpclient
