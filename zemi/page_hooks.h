#pragma once
// Three questions the web view asks a page's program while it loads: the
// user name and password for a server or proxy that wants them, whether to
// go on despite a certificate error, and whether to grant a permission
// (camera, microphone, location, notifications). Without a hook the web
// view asks the user for the login itself, a certificate error stops the
// load, and a permission is granted exactly to origins the window trusts.
//
// Thread rule: the setters of Page (window.h) may be called from any
// thread; the hooks are read under the window's lock and called on the UI
// thread, outside it, and their answers go straight back to the web view.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zemi {

struct AuthRequest {
  std::string Host;
  int64_t Port = 0;
  std::string Realm;
  std::string Scheme;  // the authentication scheme, lower case
  bool IsProxy = false;
};

// Both empty: the login is cancelled.
struct AuthResponse {
  std::string Username, Password;
};

struct CertificateError {
  std::string URL, Host, Error;
  std::string Certificate;  // the certificate's bytes as the web view gives them
};

// "microphone", "camera", "geolocation", "notifications".
using Permission = std::string;

struct PermissionRequest {
  std::vector<Permission> Permissions;
  std::string Origin;  // scheme "://" host
};

using AuthHandler = std::function<AuthResponse(const AuthRequest&)>;
// True lets the load go on.
using CertificateErrorHandler = std::function<bool(const CertificateError&)>;
// True grants the permissions.
using PermissionHandler = std::function<bool(const PermissionRequest&)>;

}  // namespace zemi
