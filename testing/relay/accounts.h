#pragma once
// The relay's account REST interface for tests: sign-in, registration and
// account deletion over JSON, with a table of users and bearer tokens, and
// answers or delays that a test sets per route.
//
//   POST   /api/v1/auth/login     {"username","password"}
//          200 {"token","user":{"id","username","nickname"}}; 401 {"error"}
//   POST   /api/v1/auth/register  {"username","password","nickname"}
//          201 as login; 409 {"error"} for a taken name
//   DELETE /api/v1/auth/account   {"password"}, Authorization: Bearer TOKEN
//          200 {"ok":true}; 401 {"error"} for an unknown token; 403 {"error"}
//          for a wrong password
// A body that is not a JSON object answers 400; another method 405.

#include "testing/relay/server.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::relay {

inline constexpr const char* kLoginPath = "/api/v1/auth/login";
inline constexpr const char* kRegisterPath = "/api/v1/auth/register";
inline constexpr const char* kAccountPath = "/api/v1/auth/account";

class Accounts {
 public:
  Accounts() = default;
  // Calls Close.
  ~Accounts();
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // Ends every delay still running and answers at once from now on, so the
  // server can stop without waiting for them.
  void Close();

  // Adds the three routes to `server`; the Accounts must outlive it.
  void Install(Server& server);

  // Adds a user and returns its id (ids count from 1001).
  uint64_t AddUser(const std::string& username, const std::string& password,
                   const std::string& nickname = "");
  bool HasUser(const std::string& username) const;
  // The token of the user's latest sign-in or registration, empty if none.
  std::string TokenOf(const std::string& username) const;
  // True while `token` belongs to an existing user.
  bool ValidToken(const std::string& token) const;

  // While set, every request to `path` gets this answer (after any delay)
  // instead of the real one.
  struct Answer {
    int status = 200;
    std::string body;
  };
  void SetAnswer(const std::string& path, std::optional<Answer> answer);
  // Every request to `path` waits this long before it is answered.
  void SetDelay(const std::string& path, Duration delay);

  // The requests received, in order.
  std::vector<HttpRequest> Requests() const;

 private:
  struct User {
    uint64_t id = 0;
    std::string username;
    std::string password;
    std::string nickname;
  };
  HttpResponse Handle(const std::string& path, const HttpRequest& request);
  HttpResponse Login(const HttpRequest& request);
  HttpResponse Register(const HttpRequest& request);
  HttpResponse Delete(const HttpRequest& request);
  HttpResponse SignedIn(const User& user, int status);

  mutable std::mutex mu_;
  std::condition_variable released_;
  bool closing_ = false;
  uint64_t next_id_ = 1001;
  uint64_t next_token_ = 1;
  std::map<std::string, User> users_;          // by name
  std::map<std::string, std::string> tokens_;  // token -> user name
  std::map<std::string, Answer> answers_;
  std::map<std::string, Duration> delays_;
  std::vector<HttpRequest> requests_;
};

}  // namespace testing::relay
