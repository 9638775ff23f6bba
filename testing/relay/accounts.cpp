/*
 * Plays the account side of the relay from in-memory tables. Install points three routes at
 * Handle, which records the request, waits out a delay set for the path, and then gives either the
 * answer a test has set or the one from Login, Register or Delete. A token maps to a user name, so
 * it counts only while that name is in the user table. One mutex guards the tables, since requests
 * and the test's own calls may overlap; Handle gives it up before calling the route methods, which
 * lock it themselves.
 */
#include "testing/relay/accounts.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace testing::relay {
namespace {

using Json = nlohmann::ordered_json;

// Every answer ends its connection: a client that keeps idle connections
// open must not hold the server up when it stops.
constexpr std::pair<const char*, const char*> kClose{"Connection", "close"};

HttpResponse JsonAnswer(int status, const Json& body) {
  HttpResponse r;
  r.status = status;
  r.header.emplace_back("Content-Type", "application/json");
  r.header.emplace_back(kClose.first, kClose.second);
  r.body = body.dump();
  return r;
}

HttpResponse ErrorAnswer(int status, const std::string& text) {
  return JsonAnswer(status, Json{{"error", text}});
}

// The body as a JSON object, none when it is anything else.
std::optional<Json> ObjectBody(const HttpRequest& request) {
  // With exceptions off, text that does not parse yields a discarded value, which is not an object
  // either, so one test covers both cases.
  Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return std::nullopt;
  return body;
}

// A missing key and a value that is not a string both read as empty, so Register answers 400 to
// {"username": 5} just as it does to a missing name.
std::string Text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

Accounts::~Accounts() { Close(); }

void Accounts::Close() {
  std::lock_guard lock(mu_);
  // Set under the lock, so that a waiter in Handle cannot check the flag and then miss the
  // wake-up.
  closing_ = true;
  released_.notify_all();
}

void Accounts::Install(Server& server) {
  for (const char* path : {kLoginPath, kRegisterPath, kAccountPath}) {
    server.Route(path,
                 [this, p = std::string(path)](const HttpRequest& request) { return Handle(p, request); });
  }
}

uint64_t Accounts::AddUser(const std::string& username, const std::string& password,
                           const std::string& nickname) {
  std::lock_guard lock(mu_);
  User user{next_id_++, username, password, nickname};
  // Replaces a user of the same name. Tokens are tied to the name, so those issued earlier now
  // stand for the new user.
  users_[username] = user;
  return user.id;
}

bool Accounts::HasUser(const std::string& username) const {
  std::lock_guard lock(mu_);
  return users_.count(username) > 0;
}

std::string Accounts::TokenOf(const std::string& username) const {
  std::lock_guard lock(mu_);
  std::string latest;
  for (const auto& [token, name] : tokens_) {
    if (name == username) latest = token;  // tokens sort in issue order
  }
  return latest;
}

bool Accounts::ValidToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  return it != tokens_.end() && users_.count(it->second) > 0;
}

void Accounts::SetAnswer(const std::string& path, std::optional<Answer> answer) {
  std::lock_guard lock(mu_);
  if (answer) {
    answers_[path] = *answer;
  } else {
    answers_.erase(path);
  }
}

void Accounts::SetDelay(const std::string& path, Duration delay) {
  std::lock_guard lock(mu_);
  delays_[path] = delay;
}

std::vector<HttpRequest> Accounts::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

HttpResponse Accounts::Handle(const std::string& path, const HttpRequest& request) {
  std::optional<Answer> canned;
  {
    std::unique_lock lock(mu_);
    requests_.push_back(request);
    if (auto d = delays_.find(path); d != delays_.end() && d->second.count() > 0) {
      // The wait gives up mu_ while it sleeps, so other requests and the test's calls go on. Only
      // Close ends it early; a new SetDelay does not.
      released_.wait_for(lock, d->second, [this] { return closing_; });
    }
    // Looked up after the wait, so an answer set or removed during the delay still counts.
    if (auto a = answers_.find(path); a != answers_.end()) canned = a->second;
  }
  if (canned) {
    HttpResponse r;
    r.status = canned->status;
    r.header.emplace_back(kClose.first, kClose.second);
    r.body = canned->body;
    return r;
  }
  if (path == kLoginPath)
    return request.method == "POST" ? Login(request) : ErrorAnswer(405, "method not allowed");
  if (path == kRegisterPath) {
    return request.method == "POST" ? Register(request) : ErrorAnswer(405, "method not allowed");
  }
  // Install routes three paths here, so the one left is kAccountPath.
  return request.method == "DELETE" ? Delete(request) : ErrorAnswer(405, "method not allowed");
}

// The number is padded to six digits so that the map's text order is the issue order TokenOf
// relies on: tok-000002-1001 sorts before tok-000010-1001, while without padding 10 would come
// before 2.
HttpResponse Accounts::SignedIn(const User& user, int status) {
  // Called with mu_ held.
  const std::string token = fmt::format("tok-{:06}-{}", next_token_++, user.id);
  tokens_[token] = user.username;
  return JsonAnswer(
      status,
      Json{{"token", token},
           {"user", Json{{"id", user.id}, {"username", user.username}, {"nickname", user.nickname}}}});
}

HttpResponse Accounts::Login(const HttpRequest& request) {
  std::optional<Json> body = ObjectBody(request);
  if (!body) return ErrorAnswer(400, "bad request");
  std::lock_guard lock(mu_);
  auto it = users_.find(Text(*body, "username"));
  if (it == users_.end() || it->second.password != Text(*body, "password")) {
    return ErrorAnswer(401, "invalid username or password");
  }
  return SignedIn(it->second, 200);
}

HttpResponse Accounts::Register(const HttpRequest& request) {
  std::optional<Json> body = ObjectBody(request);
  if (!body) return ErrorAnswer(400, "bad request");
  const std::string username = Text(*body, "username");
  const std::string password = Text(*body, "password");
  if (username.empty() || password.empty()) return ErrorAnswer(400, "username and password are required");
  // Held from the name check to the insert, so two registrations of one name cannot both succeed.
  std::lock_guard lock(mu_);
  if (users_.count(username) > 0) return ErrorAnswer(409, "username already exists");
  User user{next_id_++, username, password, Text(*body, "nickname")};
  users_[username] = user;
  return SignedIn(user, 201);
}

HttpResponse Accounts::Delete(const HttpRequest& request) {
  const std::string auth = request.Get("Authorization");
  const std::string prefix = "Bearer ";
  std::lock_guard lock(mu_);
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  auto token = auth.rfind(prefix, 0) == 0 ? tokens_.find(auth.substr(prefix.size())) : tokens_.end();
  if (token == tokens_.end() || users_.count(token->second) == 0) return ErrorAnswer(401, "unauthorized");
  std::optional<Json> body = ObjectBody(request);
  if (!body) return ErrorAnswer(400, "bad request");
  // A copy, because erase_if destroys the entry that token points to while the name is still being
  // compared.
  const std::string username = token->second;
  if (users_[username].password != Text(*body, "password")) return ErrorAnswer(403, "incorrect password");
  users_.erase(username);
  std::erase_if(tokens_, [&](const auto& entry) { return entry.second == username; });
  return JsonAnswer(200, Json{{"ok", true}});
}

}  // namespace testing::relay
