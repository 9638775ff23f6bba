// Sign-in, registration, sign-out and account deletion: requests to the
// relay server's REST interface.

#include "base/httpclient/httpclient.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "desktop/service/desktop_service.h"
#include "desktop/service/service_text.h"
#include "desktop/tunnel/tunnel.h"

namespace desktop::service {
namespace {

// The relay server's answer to sign-in and registration; missing keys read
// as empty or 0.
struct AuthReply {
  std::string token;
  uint64_t user_id = 0;
  std::string username;
  std::string nickname;
  std::string error;
  std::string message;
};

base::Result<AuthReply> DecodeAuthReply(const std::string& body) {
  base::Result<base::json::Value> parsed = base::json::Parse(body);
  if (!parsed) return parsed.error();
  AuthReply reply;
  if (parsed->is_null()) return reply;
  base::Status user_status = base::Ok();
  base::Status decoded = base::json::ObjectDecoder()
                             .Field("token", &reply.token)
                             .Field("user",
                                    [&](const base::json::Value& user) {
                                      if (!user.is_object()) return false;
                                      user_status = base::json::ObjectDecoder()
                                                        .Field("id", &reply.user_id)
                                                        .Field("username", &reply.username)
                                                        .Field("nickname", &reply.nickname)
                                                        .Decode(user);
                                      return true;
                                    })
                             .Field("error", &reply.error)
                             .Field("message", &reply.message)
                             .Decode(*parsed);
  if (!decoded) return decoded.error();
  if (!user_status) return user_status.error();
  return reply;
}

bool ContainsAny(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

std::string ErrorObject(const std::string& text) {
  base::json::Value v = base::json::Value::object();
  v["error"] = text;
  return base::json::Encode(v);
}

}  // namespace

std::string DesktopService::signIn(const std::string& server, const std::string& token, uint64_t user_id,
                                   const std::string& username, const std::string& nickname) {
  config::Config cfg;
  (void)options_.config.update([&](config::Config& c) {
    c.ServerURL = server;
    c.Token = token;
    c.UserID = user_id;
    c.Username = username;
    c.Nickname = nickname;
    cfg = c;
  });
  if (tunnelClient_) tunnelClient_->UpdateCredentials(server, token, cfg.DeviceID, cfg.DeviceName);
  spawn([](DesktopService& s) { (void)s.ScanAndSync(); });
  return "ok";
}

void DesktopService::clearAccount(const std::string& server) {
  config::Config cfg;
  (void)options_.config.update([&](config::Config& c) {
    c.Token.clear();
    c.UserID = 0;
    c.Username.clear();
    c.Nickname.clear();
    cfg = c;
  });
  if (tunnelClient_) tunnelClient_->UpdateCredentials(server, "", cfg.DeviceID, cfg.DeviceName);
}

std::string DesktopService::Login(const std::string& username, const std::string& password,
                                  const std::string& server_address) {
  const std::string user = internal::TrimSpace(username);
  const std::string pass = internal::TrimSpace(password);
  if (user.empty() || pass.empty()) return "Please enter your username and password";
  const std::string server = options_.config.normalize(server_address);

  base::json::Value body = base::json::Value::object();
  body["password"] = pass;
  body["username"] = user;
  base::httpclient::Request request =
      base::httpclient::JSONRequest("POST", server + "/api/v1/auth/login", body);
  request.timeout = options_.login_limit;
  base::Result<base::httpclient::Response> response = base::httpclient::Do(request);
  if (!response) {
    return fmt::format("Unable to connect to server ({}). Please check the address or network.", server);
  }
  const int status = response->status;
  base::Result<AuthReply> reply = DecodeAuthReply(response->body);
  if (!reply) {
    if (status == 401) return "Incorrect username or password. Please try again.";
    return fmt::format("Unexpected server response (HTTP {})", status);
  }
  const std::string error = !reply->error.empty() ? reply->error : reply->message;
  if (status != 200 || !error.empty()) {
    if (status == 401 ||
        ContainsAny(internal::ToLower(error), {"invalid", "password", "密码", "not found", "不存在"})) {
      return "Incorrect username or password. Please check and try again.";
    }
    if (error.empty()) return fmt::format("Sign in failed (HTTP {})", status);
    return error;
  }
  // Without a token nobody is signed in, whatever the status says.
  if (reply->token.empty()) return fmt::format("Unexpected server response (HTTP {})", status);
  return signIn(server, reply->token, reply->user_id, reply->username, reply->nickname);
}

std::string DesktopService::Register(const std::string& username, const std::string& password,
                                     const std::string& nickname, const std::string& server_address) {
  const std::string user = internal::TrimSpace(username);
  const std::string pass = internal::TrimSpace(password);
  const std::string nick = internal::TrimSpace(nickname);
  if (user.empty() || pass.empty()) return "Please enter your username and password";
  const std::string server = options_.config.normalize(server_address);

  base::json::Value body = base::json::Value::object();
  body["nickname"] = nick;
  body["password"] = pass;
  body["username"] = user;
  base::httpclient::Request request =
      base::httpclient::JSONRequest("POST", server + "/api/v1/auth/register", body);
  request.timeout = options_.login_limit;
  base::Result<base::httpclient::Response> response = base::httpclient::Do(request);
  if (!response) {
    return fmt::format("Unable to connect to server ({}). Please check the address or network.", server);
  }
  const int status = response->status;
  base::Result<AuthReply> reply = DecodeAuthReply(response->body);
  if (!reply) {
    if (status == 409) return "Username already exists. Please sign in or choose another username.";
    return fmt::format("Unexpected server response (HTTP {})", status);
  }
  const std::string error = !reply->error.empty() ? reply->error : reply->message;
  if ((status == 200 || status == 201) && error.empty()) {
    if (reply->token.empty()) return fmt::format("Unexpected server response (HTTP {})", status);
    return signIn(server, reply->token, reply->user_id, reply->username, reply->nickname);
  }
  if (status == 409 || ContainsAny(internal::ToLower(error), {"exist", "已存在", "duplicate", "taken"})) {
    return "Username already exists. Please sign in or choose another username.";
  }
  if (!error.empty()) return error;
  return fmt::format("Registration failed (HTTP {})", status);
}

std::string DesktopService::Logout() {
  clearAccount(options_.config.get().ServerURL);
  return "ok";
}

std::string DesktopService::DeleteAccount(const std::string& password) {
  const std::string pass = internal::TrimSpace(password);
  if (pass.empty()) return ErrorObject("Please enter your password to confirm account deletion");
  const config::Config cfg = options_.config.get();
  const std::string token = internal::TrimSpace(cfg.Token);
  if (token.empty()) return ErrorObject("Please sign in first");
  const std::string server = options_.config.normalize(cfg.ServerURL);

  const std::string url = server + "/api/v1/auth/account";
  if (base::Result<base::httpclient::URL> parsed = base::httpclient::ParseURL(url); !parsed) {
    return ErrorObject(fmt::format("Failed to build delete request: {}", parsed.error()));
  }
  base::json::Value body = base::json::Value::object();
  body["password"] = pass;
  base::httpclient::Request request = base::httpclient::JSONRequest("DELETE", url, body);
  request.headers.emplace_back("Authorization", "Bearer " + token);
  request.timeout = options_.delete_limit;
  base::Result<base::httpclient::Response> response = base::httpclient::Do(request);
  if (!response) return ErrorObject(fmt::format("Network request failed: {}", response.error()));

  std::string server_error;
  if (base::Result<base::json::Value> parsed = base::json::Parse(response->body);
      parsed && parsed->is_object()) {
    if (auto it = parsed->find("error"); it != parsed->end() && it->is_string()) {
      server_error = it->get<std::string>();
    }
  }
  if (response->status == 200) {
    clearAccount(server);
    return "ok";
  }
  return ErrorObject(server_error.empty() ? "Account deletion failed" : server_error);
}

}  // namespace desktop::service
