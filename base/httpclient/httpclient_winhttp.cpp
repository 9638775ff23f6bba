#include "base/ascii/ascii.h"
#include "base/httpclient/httpclient.h"
#include "base/httpclient/httpclient_internal.h"
#include "base/syserror/syserror.h"
#include "base/utf/utf.h"

#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

namespace base::httpclient {
namespace {

using Clock = std::chrono::steady_clock;
using internal::Fail;
using utf::Narrow;
using utf::Widen;

class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// WinHTTP's own errors are described by its library, the rest by the system.
std::string SystemMessage(DWORD code) {
  const bool winhttp = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 200;
  return syserror::Text(code, winhttp ? GetModuleHandleW(L"winhttp.dll") : nullptr);
}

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

class Exchange {
 public:
  Exchange(const Request& request, const URL& url)
      : request_(request), url_(url), deadline_(Clock::now() + request.timeout) {}

  Result<Response> Run() {
    Handle session(Open());
    if (!session) return Failure("open a session", GetLastError());
    stage_ = "connecting";
    Handle connection(WinHttpConnect(session.get(), Widen(url_.host).c_str(), url_.port, 0));
    if (!connection) return Failure("connect", GetLastError());

    DWORD flags = WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
    if (url_.secure) flags |= WINHTTP_FLAG_SECURE;
    Handle req(WinHttpOpenRequest(connection.get(), Widen(request_.method).c_str(), Widen(url_.target).c_str(),
                                  nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!req) return Failure("open the request", GetLastError());
    request_handle_ = req.get();

    // A redirect is handed back as it is: the request's headers, a bearer
    // token among them, must not reach another address. Cookies and
    // automatic sign-in stay out too; the caller sends what it means to.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    const bool no_redirect = WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    const bool disabled = WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
    if (!no_redirect && !disabled) return Failure("turn off redirects", GetLastError());
    disable = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

    for (const auto& [name, value] : request_.headers) {
      const std::wstring line = Bytes(name) + L": " + Bytes(value);
      DWORD add = WINHTTP_ADDREQ_FLAG_ADD;
      if (ascii::EqualFold(name, "Host")) add |= WINHTTP_ADDREQ_FLAG_REPLACE;
      if (!WinHttpAddRequestHeaders(req.get(), line.c_str(), static_cast<DWORD>(line.size()), add)) {
        return Failure(fmt::format("add header {}", name), GetLastError());
      }
    }

    stage_ = "connecting and sending the request";
    if (!SetTimeouts()) return Timeout();
    const std::string& body = request_.body;
    const DWORD size = static_cast<DWORD>(body.size());
    if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()), size, size, 0)) {
      return Failure("send", GetLastError());
    }
    stage_ = "reading the answer";
    if (!SetTimeouts()) return Timeout();
    if (!WinHttpReceiveResponse(req.get(), nullptr)) return Failure("read", GetLastError());

    Response response;
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
      return Failure("read the status", GetLastError());
    }
    response.status = static_cast<int>(status);
    response.headers = Headers_(req.get());

    for (;;) {
      if (!SetTimeouts()) return Timeout();
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req.get(), &available)) return Failure("read", GetLastError());
      if (available == 0) break;
      if (response.body.size() + available > request_.max_body_bytes) return internal::TooLarge(request_);
      const size_t at = response.body.size();
      response.body.resize(at + available);
      DWORD got = 0;
      if (!WinHttpReadData(req.get(), response.body.data() + at, available, &got)) {
        return Failure("read", GetLastError());
      }
      response.body.resize(at + got);
    }
    return response;
  }

 private:
  HINTERNET Open() {
    // The system's proxy settings, found automatically where the system can
    // (Windows 8.1 and later), else the configured default.
    HINTERNET h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h) {
      h = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    return h;
  }

  // Each step may take only what is left of the time limit, so the whole
  // exchange ends by the deadline. False once the deadline has passed.
  bool SetTimeouts() {
    int ms = 0;  // no limit
    if (request_.timeout.count() > 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      ms = static_cast<int>(std::min<long long>(left, 0x7fffffff));
    }
    WinHttpSetTimeouts(request_handle_, ms, ms, ms, ms);
    // The wait for the answer's header has a limit of its own.
    DWORD response_ms = ms == 0 ? INFINITE : static_cast<DWORD>(ms);
    WinHttpSetOption(request_handle_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof response_ms);
    return true;
  }

  Error Timeout() const { return internal::TimedOut(request_, stage_); }

  Error Failure(std::string_view what, DWORD code) {
    // Some implementations pass the socket's own time-out through.
    if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return Timeout();
    const std::string address = fmt::format("{}:{}", url_.host, url_.port);
    const std::string message = SystemMessage(code);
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
      size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      size_t e = line.size();
      while (e > v && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
      out.emplace_back(line.substr(0, colon), line.substr(v, e - v));
    }
    return out;
  }

  const Request& request_;
  const URL& url_;
  const Clock::time_point deadline_;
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
