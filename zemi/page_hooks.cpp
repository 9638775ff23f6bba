// The page's hooks for logins, certificate errors and permissions, and the
// window handler's answers from them.

#include "zemi/page_hooks.h"

#include "zemi/window.h"

#include <mutex>
#include <utility>

namespace zemi {

void Page::SetAuthHandler(AuthHandler handler) {
  std::lock_guard lock(w_->mu_);
  w_->authHandler_ = std::move(handler);
}

void Page::SetCertificateErrorHandler(CertificateErrorHandler handler) {
  std::lock_guard lock(w_->mu_);
  w_->certificateHandler_ = std::move(handler);
}

void Page::SetPermissionHandler(PermissionHandler handler) {
  std::lock_guard lock(w_->mu_);
  w_->permissionHandler_ = std::move(handler);
}

// Each answer copies the hook under the lock and calls it outside, so a
// hook may replace itself or touch the window.

platform::AuthResponse Window::authRequested(const platform::AuthRequest& request) {
  AuthHandler handler;
  {
    std::lock_guard lock(mu_);
    handler = authHandler_;
  }
  if (!handler) return {true, "", ""};  // the web view asks the user itself
  AuthResponse answer =
      handler(AuthRequest{request.Host, request.Port, request.Realm, request.Scheme, request.IsProxy});
  return {false, std::move(answer.Username), std::move(answer.Password)};
}

bool Window::certificateError(const platform::CertificateError& error) {
  CertificateErrorHandler handler;
  {
    std::lock_guard lock(mu_);
    handler = certificateHandler_;
  }
  if (!handler) return false;
  return handler(zemi::CertificateError{error.URL, error.Host, error.Error, error.Certificate});
}

bool Window::handlesCertificateErrors() {
  std::lock_guard lock(mu_);
  return static_cast<bool>(certificateHandler_);
}

bool Window::permissionRequested(const std::vector<std::string>& permissions, const std::string& origin) {
  PermissionHandler handler;
  {
    std::lock_guard lock(mu_);
    handler = permissionHandler_;
  }
  if (!handler) return isTrusted(origin);
  return handler(PermissionRequest{permissions, origin});
}

}  // namespace zemi
