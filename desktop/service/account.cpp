// Sign-in, registration, sign-out and account deletion: requests to the
// relay server's REST interface.

#include "base/httpclient/httpclient.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "desktop/service/desktop_service.h"
#include "desktop/service/service_text.h"
#include "desktop/tunnel/tunnel.h"

#include <optional>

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

// Reads the body in two levels, the outer object and the "user" object inside it, and fails if
// either does not fit. A body of null is not an error and gives an empty reply, which the callers
// then refuse for its missing token.
base::Result<AuthReply> DecodeAuthReply(const std::string& body) {
  base::Result<base::json::Value> parsed = base::json::Parse(body);
  if (!parsed) return parsed.error();
  AuthReply reply;
  if (parsed->is_null()) return reply;
  // Holds the result of the inner decode, because the callback can hand back only true or false.
  base::Status user_status = base::Ok();
  base::Status decoded = base::json::ObjectDecoder()
                             .Field("token", &reply.token)
                             .Field("user",
                                    [&](const base::json::Value& user) {
                                      if (!user.is_object()) return false;
                                      // A bad value inside "user" is kept in user_status and
                                      // turned into an error after the outer decode. For
                                      // {"token":"t","user":{"id":"7"}} the outer object reads
                                      // well, yet the reply as a whole is refused.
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

// Plain substring search that respects case, so callers lower the text first and pass their words
// in lower case.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

// DeleteAccount reports failures in this JSON form, while Login and Register return the bare
// message.
std::string ErrorObject(const std::string& text) {
  base::json::Value v = base::json::Value::object();
  v["error"] = text;
  return base::json::Encode(v);
}

// What sign-in and registration both get back from the relay: no answer at
// all, an answer whose body is not an AuthReply, or the reply and its error
// text (`error`, else `message`).
struct AuthAnswer {
  bool answered = false;
  int status = 0;
  // Empty when the body could not be decoded; `status` is still valid then and is all the callers
  // have to go on.
  std::optional<AuthReply> reply;
  std::string error;
};

// Folds every transport failure, a passed time limit included, into `answered` being false and
// drops its cause. An HTTP error status is still an answer, so judging the status is left to the
// caller.
AuthAnswer PostAuth(const std::string& url, const base::json::Value& body, Duration limit) {
  base::httpclient::Request request = base::httpclient::JSONRequest("POST", url, body);
  request.timeout = limit;
  base::Result<base::httpclient::Response> response = base::httpclient::Do(request);
  AuthAnswer answer;
  if (!response) return answer;
  answer.answered = true;
  answer.status = response->status;
  if (base::Result<AuthReply> reply = DecodeAuthReply(response->body)) {
    // Must come before the move below, which takes the strings out of `reply`.
    answer.error = !reply->error.empty() ? reply->error : reply->message;
    answer.reply = std::move(*reply);
  }
  return answer;
}

std::string Unreachable(const std::string& server) {
  return fmt::format("Unable to connect to server ({}). Please check the address or network.", server);
}

std::string Unexpected(int status) { return fmt::format("Unexpected server response (HTTP {})", status); }

}  // namespace

// The shared last step of Login and Register. The account is stored before the scan is started,
// because items carry the account that is signed in at scan time.
std::string DesktopService::signIn(const std::string& server, const std::string& token, uint64_t user_id,
                                   const std::string& username, const std::string& nickname) {
  config::Config cfg;
  (void)options_.config.update([&](config::Config& c) {
    c.ServerURL = server;
    c.Token = token;
    c.UserID = user_id;
    c.Username = username;
    c.Nickname = nickname;
    // Copied inside the update, so the device id and name passed to the tunnel belong to the same
    // state as the new token.
    cfg = c;
  });
  if (tunnelClient_) tunnelClient_->UpdateCredentials(server, token, cfg.DeviceID, cfg.DeviceName);
  // The scan's result is dropped: signing in has succeeded whether or not the scan or its report
  // does.
  spawn([](DesktopService& s) { (void)s.ScanAndSync(); });
  return "ok";
}

// Forgets the account but leaves the server address and the device's identity in the
// configuration. The tunnel is given an empty token along with them.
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

// Returns "ok" or a sentence to show the user. The configuration changes only on the "ok" path, so
// a failed attempt leaves the stored server and account as they were.
std::string DesktopService::Login(const std::string& username, const std::string& password,
                                  const std::string& server_address) {
  const std::string user = internal::TrimSpace(username);
  const std::string pass = internal::TrimSpace(password);
  if (user.empty() || pass.empty()) return "Please enter your username and password";
  // Normalising strips outer blanks and trailing slashes, so appending the path below gives
  // exactly one slash between them.
  const std::string server = options_.config.normalize(server_address);

  base::json::Value body = base::json::Value::object();
  body["password"] = pass;
  body["username"] = user;
  const AuthAnswer a = PostAuth(server + "/api/v1/auth/login", body, options_.login_limit);
  if (!a.answered) return Unreachable(server);
  if (!a.reply) {
    // With an undecodable body the status is the only evidence. The body's text, perhaps a
    // gateway's HTML page, is never shown.
    if (a.status == 401) return "Incorrect username or password. Please try again.";
    return Unexpected(a.status);
  }
  // An error text outweighs a status of 200. A 500 with "Invalid password" also counts as wrong
  // credentials, because the lowered text contains "invalid"; other texts are passed on unchanged.
  if (a.status != 200 || !a.error.empty()) {
    if (a.status == 401 ||
        ContainsAny(internal::ToLower(a.error), {"invalid", "password", "密码", "not found", "不存在"})) {
      return "Incorrect username or password. Please check and try again.";
    }
    if (a.error.empty()) return fmt::format("Sign in failed (HTTP {})", a.status);
    return a.error;
  }
  // Without a token nobody is signed in, whatever the status says.
  if (a.reply->token.empty()) return Unexpected(a.status);
  return signIn(server, a.reply->token, a.reply->user_id, a.reply->username, a.reply->nickname);
}

// Follows the same path as Login, but the nickname may be empty and a new account is signed in at
// once with the token from the reply.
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
  const AuthAnswer a = PostAuth(server + "/api/v1/auth/register", body, options_.login_limit);
  if (!a.answered) return Unreachable(server);
  constexpr const char* kTaken = "Username already exists. Please sign in or choose another username.";
  // A 409 is clear enough to mean a taken name even when its body cannot be read.
  if (!a.reply) return a.status == 409 ? kTaken : Unexpected(a.status);
  // Both 200 and 201 can mean success, but only without an error text. A 200 with "name taken"
  // falls through to the word check below and is reported as a taken name.
  if ((a.status == 200 || a.status == 201) && a.error.empty()) {
    if (a.reply->token.empty()) return Unexpected(a.status);
    return signIn(server, a.reply->token, a.reply->user_id, a.reply->username, a.reply->nickname);
  }
  if (a.status == 409 || ContainsAny(internal::ToLower(a.error), {"exist", "已存在", "duplicate", "taken"})) {
    return kTaken;
  }
  if (!a.error.empty()) return a.error;
  return fmt::format("Registration failed (HTTP {})", a.status);
}

// Makes no request to the account interface. The stored server address is passed back in, so it
// stays ready for the next sign-in.
std::string DesktopService::Logout() {
  clearAccount(options_.config.get().ServerURL);
  return "ok";
}

// Checks the password before the sign-in state, and neither failure sends anything. The local
// account is cleared only after the server confirms, so other outcomes leave the user signed in
// and able to try again.
std::string DesktopService::DeleteAccount(const std::string& password) {
  const std::string pass = internal::TrimSpace(password);
  if (pass.empty()) return ErrorObject("Please enter your password to confirm account deletion");
  const config::Config cfg = options_.config.get();
  const std::string token = internal::TrimSpace(cfg.Token);
  if (token.empty()) return ErrorObject("Please sign in first");
  const std::string server = options_.config.normalize(cfg.ServerURL);

  const std::string url = server + "/api/v1/auth/account";
  // Parsed only to check it. An address that cannot be used, such as one with an ftp scheme, then
  // gets its own message and not the one for network failures.
  if (base::Result<base::httpclient::URL> parsed = base::httpclient::ParseURL(url); !parsed) {
    return ErrorObject(fmt::format("Failed to build delete request: {}", parsed.error()));
  }
  base::json::Value body = base::json::Value::object();
  body["password"] = pass;
  base::httpclient::Request request = base::httpclient::JSONRequest("DELETE", url, body);
  // The token tells the server which account is meant, since the body carries only the password.
  request.headers.emplace_back("Authorization", "Bearer " + token);
  request.timeout = options_.delete_limit;
  base::Result<base::httpclient::Response> response = base::httpclient::Do(request);
  if (!response) return ErrorObject(fmt::format("Network request failed: {}", response.error()));

  std::string server_error;
  if (base::Result<base::json::Value> parsed = base::json::Parse(response->body);
      parsed && parsed->is_object()) {
    // A body that is not JSON, or an "error" that is not text such as {"error":7}, leaves the
    // string empty and leads to the general message below.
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
