// Sign-in, registration, sign-out and account deletion against the relay
// stand-in's account interface on loopback.

#include "desktop/service/desktop_service.h"

#include "desktop/service/service_test_env.h"
#include "testing/relay/accounts.h"
#include "testing/relay/server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace desktop::service {
namespace {

using namespace std::chrono_literals;
using testenv::Env;
using testenv::State;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Answer = testing::relay::Accounts::Answer;

// Runs the relay's account interface for the length of one test. `accounts` is declared first, so
// it is destroyed after the server it is installed in.
struct Relay {
  testing::relay::Accounts accounts;
  testing::relay::Server server;
  Relay() {
    // Installed before the start, so no request can arrive while its paths are still unknown.
    accounts.Install(server);
    EXPECT_TRUE(server.Start().ok());
  }
  ~Relay() {
    // Closing comes first because it ends answers still being held back, such as the 60-second one
    // in LoginWithoutAnswer, before the server is stopped.
    accounts.Close();
    server.Stop();
  }
};

// A port on which nothing listens: a server started and stopped again.
std::string ClosedServer() {
  testing::relay::Server s;
  EXPECT_TRUE(s.Start().ok());
  const std::string url = s.BaseURL();
  s.Stop();
  return url;
}

TEST(ServiceAccount, LoginSignsInWithTheNormalisedServer) {
  Env env;
  Relay relay;
  const uint64_t id = relay.accounts.AddUser("ann", "pw-1", "Ann A.");
  auto service = DesktopService::New(env.MakeOptions());

  // All three inputs carry extra blanks and the address also has two trailing slashes. The checks
  // below expect the cleaned forms in both the configuration and the request.
  EXPECT_EQ(service->Login("  ann ", " pw-1 ", "  " + relay.server.BaseURL() + "//  "), "ok");
  const config::Config cfg = env.store.Get();
  EXPECT_EQ(cfg.ServerURL, relay.server.BaseURL());
  EXPECT_EQ(cfg.Token, relay.accounts.TokenOf("ann"));
  EXPECT_EQ(cfg.UserID, id);
  EXPECT_EQ(cfg.Username, "ann");
  EXPECT_EQ(cfg.Nickname, "Ann A.");

  auto requests = relay.accounts.Requests();
  // One sign-in makes exactly one request to the account interface.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/v1/auth/login");
  EXPECT_EQ(requests[0].Get("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"password":"pw-1","username":"ann"})");

  base::json::Value state = State(*service);
  testenv::ExpectStateShape(state);
  EXPECT_EQ(state["username"], "ann");
  EXPECT_NE(state["token"], "");
  // Signing in starts a scan in the background, and this waits for it before the test ends.
  EXPECT_TRUE(service->WaitIdle(5s));
}

// Gives Login one prepared answer per case and checks the exact sentence it returns. The two 401
// cases differ only in whether the body can be decoded, and that changes the wording from "try
// again" to "check and try again".
TEST(ServiceAccount, LoginAnswers) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: the relay's own answer
    const char* want;
  };
  const std::vector<Case> cases = {
      {"wrong password", std::nullopt, "Incorrect username or password. Please check and try again."},
      {"401 not JSON", Answer{401, "Unauthorized"}, "Incorrect username or password. Please try again."},
      {"401 JSON", Answer{401, R"({"error":"nope"})"},
       "Incorrect username or password. Please check and try again."},
      {"500 invalid password", Answer{500, R"({"error":"Invalid password"})"},
       "Incorrect username or password. Please check and try again."},
      {"200 user missing", Answer{200, R"({"error":"用户不存在"})"},
       "Incorrect username or password. Please check and try again."},
      {"message when no error", Answer{403, R"({"error":"","message":"Account locked"})"}, "Account locked"},
      {"503 empty object", Answer{503, "{}"}, "Sign in failed (HTTP 503)"},
      {"502 not JSON", Answer{502, "<html>bad gateway</html>"}, "Unexpected server response (HTTP 502)"},
      {"wrong field type", Answer{200, R"({"token":42})"}, "Unexpected server response (HTTP 200)"},
      {"user id not a number", Answer{200, R"({"token":"t","user":{"id":"7"}})"},
       "Unexpected server response (HTTP 200)"},
      {"200 without token", Answer{200, R"({"user":{"id":5,"username":"ann"}})"},
       "Unexpected server response (HTTP 200)"},
      {"302 redirect", Answer{302, ""}, "Unexpected server response (HTTP 302)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own configuration and relay, so nothing stored by one can affect the next.
    Env env;
    Relay relay;
    relay.accounts.AddUser("ann", "right");
    // With no prepared answer the relay checks the password itself and refuses, because "wrong" is
    // not the "right" it was given.
    relay.accounts.SetAnswer(testing::relay::kLoginPath, c.answer);
    auto service = DesktopService::New(env.MakeOptions());
    EXPECT_EQ(service->Login("ann", "wrong", relay.server.BaseURL()), c.want);
    EXPECT_EQ(env.store.Get().Token, "");
    // The typed server address is stored only on success, so the configuration still holds the one
    // it started with.
    EXPECT_EQ(env.store.Get().ServerURL, "https://relay.tidebox.test");
  }
}

TEST(ServiceAccount, LoginWithoutAnswer) {
  Env env;
  auto service = DesktopService::New(env.MakeOptions());
  // The address "x" is never contacted, because blank credentials are refused first. A lone tab
  // counts as blank too.
  EXPECT_EQ(service->Login(" ", "pw", "x"), "Please enter your username and password");
  EXPECT_EQ(service->Login("ann", "\t", "x"), "Please enter your username and password");

  const std::string closed = ClosedServer();
  EXPECT_EQ(service->Login("ann", "pw", closed),
            "Unable to connect to server (" + closed + "). Please check the address or network.");

  // A server that answers after the time limit counts as unreachable.
  Relay relay;
  relay.accounts.AddUser("ann", "pw");
  relay.accounts.SetDelay(testing::relay::kLoginPath, 60s);  // ended when the relay closes
  Options o = env.MakeOptions();
  // The limit is 0.3 seconds against an answer held for 60, so the request can end only by timing
  // out.
  o.login_limit = 300ms;
  auto impatient = DesktopService::New(o);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      impatient->Login("ann", "pw", relay.server.BaseURL()),
      "Unable to connect to server (" + relay.server.BaseURL() + "). Please check the address or network.");
  // Well short of the minute a login that ignored its limit would wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(env.store.Get().Token, "");
}

// The name "ann" exists in every case and "bob" never does, so the relay's own answers cover both
// a free and a taken name. "Duplicate key" arrives as `message` with no `error`, which shows that
// the fallback text goes through the same word check.
TEST(ServiceAccount, RegisterAnswers) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;
    const char* username;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"new user signs in", std::nullopt, "bob", "ok"},
      {"taken name", std::nullopt, "ann",
       "Username already exists. Please sign in or choose another username."},
      {"409 whatever the body", Answer{409, "conflict"}, "bob",
       "Username already exists. Please sign in or choose another username."},
      {"duplicate in message", Answer{500, R"({"message":"Duplicate key"})"}, "bob",
       "Username already exists. Please sign in or choose another username."},
      {"error text", Answer{400, R"({"error":"Nickname too long"})"}, "bob", "Nickname too long"},
      {"500 empty object", Answer{500, "{}"}, "bob", "Registration failed (HTTP 500)"},
      {"500 not JSON", Answer{500, "oops"}, "bob", "Unexpected server response (HTTP 500)"},
      {"201 without token", Answer{201, R"({"user":{"id":9}})"}, "bob",
       "Unexpected server response (HTTP 201)"},
      {"200 with an error", Answer{200, R"({"token":"t","error":"name taken"})"}, "bob",
       "Username already exists. Please sign in or choose another username."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env;
    Relay relay;
    relay.accounts.AddUser("ann", "pw");
    relay.accounts.SetAnswer(testing::relay::kRegisterPath, c.answer);
    auto service = DesktopService::New(env.MakeOptions());
    EXPECT_EQ(service->Register(c.username, "pw-2", " Bobby ", relay.server.BaseURL()), c.want);
    const config::Config cfg = env.store.Get();
    // Success must store the token and the trimmed nickname; the other cases must leave the token
    // empty.
    if (std::string(c.want) == "ok") {
      EXPECT_EQ(cfg.Token, relay.accounts.TokenOf("bob"));
      EXPECT_EQ(cfg.Nickname, "Bobby");
      EXPECT_EQ(relay.accounts.Requests()[0].body,
                R"({"nickname":"Bobby","password":"pw-2","username":"bob"})");
    } else {
      EXPECT_EQ(cfg.Token, "");
    }
    // Only the successful case has started a scan, so the others have nothing to wait for.
    EXPECT_TRUE(service->WaitIdle(5s));
  }
  Env env;
  auto service = DesktopService::New(env.MakeOptions());
  EXPECT_EQ(service->Register("", "pw", "", "x"), "Please enter your username and password");
}

// Signs `user` in through the service.
void SignIn(DesktopService& service, Relay& relay, const std::string& user, const std::string& password) {
  // A failed assertion leaves only this helper; the calling test carries on.
  ASSERT_EQ(service.Login(user, password, relay.server.BaseURL()), "ok");
}

// Walks through the outcomes in order on one account: refused locally, refused by the relay,
// answered with an unusable body, and finally deleted. Each step relies on the earlier failures
// having kept the user signed in.
TEST(ServiceAccount, DeleteAccount) {
  Env env;
  Relay relay;
  relay.accounts.AddUser("ann", "pw", "Ann");
  auto service = DesktopService::New(env.MakeOptions());

  EXPECT_EQ(service->DeleteAccount("  "),
            R"({"error":"Please enter your password to confirm account deletion"})");
  EXPECT_EQ(service->DeleteAccount("pw"), R"({"error":"Please sign in first"})");
  // Both refusals above were decided locally, so the relay has seen nothing yet.
  EXPECT_TRUE(relay.accounts.Requests().empty());

  SignIn(*service, relay, "ann", "pw");
  // Kept now because a successful deletion clears it from the configuration, and the request's
  // header is checked against it afterwards.
  const std::string token = env.store.Get().Token;
  // The relay's own error text reaches the caller unchanged inside the JSON object.
  EXPECT_EQ(service->DeleteAccount("wrong"), R"({"error":"incorrect password"})");
  EXPECT_EQ(env.store.Get().Token, token);

  relay.accounts.SetAnswer(testing::relay::kAccountPath, Answer{500, "not json"});
  EXPECT_EQ(service->DeleteAccount("pw"), R"({"error":"Account deletion failed"})");
  // The body is valid JSON but its error is a number, so the general message is used.
  relay.accounts.SetAnswer(testing::relay::kAccountPath, Answer{400, R"({"error":7})"});
  EXPECT_EQ(service->DeleteAccount("pw"), R"({"error":"Account deletion failed"})");
  // Lets the relay handle the request itself again, so the next call really deletes the account.
  relay.accounts.SetAnswer(testing::relay::kAccountPath, std::nullopt);

  EXPECT_EQ(service->DeleteAccount(" pw "), "ok");
  EXPECT_FALSE(relay.accounts.HasUser("ann"));
  // The last entry is the deletion; the sign-in and the failed attempts stand before it.
  const testing::relay::HttpRequest last = relay.accounts.Requests().back();
  EXPECT_EQ(last.method, "DELETE");
  EXPECT_EQ(last.path, "/api/v1/auth/account");
  EXPECT_EQ(last.Get("Authorization"), "Bearer " + token);
  EXPECT_EQ(last.Get("Content-Type"), "application/json");
  EXPECT_EQ(last.body, R"({"password":"pw"})");

  const config::Config cfg = env.store.Get();
  EXPECT_EQ(cfg.Token, "");
  EXPECT_EQ(cfg.UserID, 0u);
  EXPECT_EQ(cfg.Username, "");
  EXPECT_EQ(cfg.Nickname, "");
  // Only the account is forgotten; the server address stays.
  EXPECT_EQ(cfg.ServerURL, relay.server.BaseURL());
  EXPECT_TRUE(service->WaitIdle(5s));
}

TEST(ServiceAccount, DeleteAccountTransportFailures) {
  Env env;
  const std::string closed = ClosedServer();
  // The token is written straight into the configuration, because no sign-in is possible through a
  // server that is not running. Any token that is not blank gets past the sign-in check.
  ASSERT_TRUE(env.store
                  .Update([&](config::Config& c) {
                    c.ServerURL = closed;
                    c.Token = "tok";
                  })
                  .ok());
  auto service = DesktopService::New(env.MakeOptions());
  const std::string failed = service->DeleteAccount("pw");
  // Only the start is compared, since the rest is the transport's own error text and varies by
  // system.
  EXPECT_THAT(failed, StartsWith(R"({"error":"Network request failed: )"));
  EXPECT_EQ(env.store.Get().Token, "tok");

  // The scheme is refused when the address is parsed, so this failure comes before any connection
  // is tried.
  ASSERT_TRUE(env.store.Update([](config::Config& c) { c.ServerURL = "ftp://files.example"; }).ok());
  EXPECT_THAT(service->DeleteAccount("pw"), StartsWith(R"({"error":"Failed to build delete request: )"));
}

TEST(ServiceAccount, LogoutKeepsTheIndexAndFolders) {
  Env env;
  Relay relay;
  relay.accounts.AddUser("ann", "pw");
  const std::string music = env.home.MakeDir("Music");
  env.home.WriteFile("Music/a.mp3");
  auto service = DesktopService::New(env.MakeOptions());
  EXPECT_EQ(service->AddSharedFolder(music), "ok");
  SignIn(*service, relay, "ann", "pw");
  // The scan has to finish first, so that the one indexed file is already counted when the user
  // signs out.
  ASSERT_TRUE(service->WaitIdle(5s));

  EXPECT_EQ(service->Logout(), "ok");
  base::json::Value state = State(*service);
  EXPECT_EQ(state["token"], "");
  EXPECT_EQ(state["user_id"], 0);
  EXPECT_EQ(state["username"], "");
  EXPECT_EQ(state["server_url"], relay.server.BaseURL());
  // The index and the folder list belong to the computer and not to the account, so both outlive
  // it.
  EXPECT_EQ(state["resource_count"], 1);
  EXPECT_EQ(state["shared_folders"].size(), 1u);
}

// A client that opens a connection and never sends a request must not hold
// the stand-in up when it stops: under Wine a shutdown of the socket does not
// wake the read that waits for the request.
TEST(RelayStandIn, StopEndsAConnectionThatSentNothing) {
  Relay relay;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket idle(io);
  boost::system::error_code ec;
  idle.connect({boost::asio::ip::make_address("127.0.0.1"), relay.server.Port()}, ec);
  ASSERT_FALSE(ec) << ec.message();
  // Accepted, so its thread waits for the request.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // A connect can succeed while the connection still waits in the system's queue. Polling the
  // counter makes sure the server has taken it before Stop is called.
  while (relay.server.Accepted() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(relay.server.Accepted(), 1) << "the connection was never accepted";

  // Stop runs on a second thread so that a hang becomes a failed check after 30 seconds and does
  // not block the whole test run.
  auto stopped = std::async(std::launch::async, [&] { relay.server.Stop(); });
  const bool in_time = stopped.wait_for(30s) == std::future_status::ready;
  idle.close();  // lets a stop that hung finish, so the test can end
  // Stop must have returned before the end of the test, where the relay's destructor calls it
  // again.
  stopped.wait();
  EXPECT_TRUE(in_time) << "Stop waited for a connection that sent nothing";
}

}  // namespace
}  // namespace desktop::service
