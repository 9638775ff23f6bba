// The desktop service as its page reaches it: call messages go in through
// the window's handler on the fake backend, replies come out as the page's
// evaluations, and the service behind them is the real one, on a temporary
// home, signed in at the relay stand-in on loopback.

#include "base/json/strict.h"
#include "desktop/binding.h"
#include "desktop/service/service_test_env.h"
#include "testing/relay/accounts.h"
#include "testing/relay/relay.h"
#include "zemi/window_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace desktop {
namespace {

using namespace std::chrono_literals;
using base::json::Value;

constexpr char kToken[] = "load-1";

class PageCallsTest : public zemi::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    accounts.Install(relay.server());
    ASSERT_TRUE(relay.Start().ok());
    ASSERT_TRUE(env.store.Update([&](config::Config& c) { c.ServerURL = relay.ServerURL(); }).ok());
    service::Options options = env.MakeOptions();
    options.tunnel.short_wait = 50ms;
    options.tunnel.long_wait = 100ms;
    options.tunnel.login_wait = 50ms;
    svc = service::DesktopService::New(options);
  }
  void TearDown() override {
    if (svc) {
      // Stops the tunnel and waits for the service's tasks, so none
      // outlives the test's folders.
      (void)svc->QuitApp();
      EXPECT_TRUE(svc->Tunnel()->WaitStopped(15s));
      EXPECT_TRUE(svc->WaitIdle(15s));
    }
    accounts.Close();
    relay.Stop();
    WindowFixture::TearDown();
  }

  // Sends one call from the page and answers the reply the page was sent.
  Value ask(int64_t id, const std::string& method, const std::string& args = "[]") {
    zemi::fake::FakeWindow& page = fakeOf(window);
    page.SendMessage(window->secret() + R"({"t":"call","id":)" + std::to_string(id) + R"(,"k":")" + kToken +
                     R"(","m":"DesktopService.)" + method + R"(","a":)" + args + "}");
    Value reply;
    const bool answered = backend->PumpUntil([&] {
      for (const std::string& script : page.page.evals) {
        // "__zemi.receive([...])": the batch is the array inside.
        base::Result<Value> batch = base::json::DecodeStrict(script.substr(15, script.size() - 16));
        if (!batch.ok()) continue;
        for (const Value& m : *batch) {
          if (m["t"] == "reply" && m["id"] == id) reply = m;
        }
      }
      return !reply.is_null();
    }, 30s);
    EXPECT_TRUE(answered) << method;
    EXPECT_EQ(reply.value("k", ""), kToken);
    return reply;
  }
  // The JSON text a method answered, decoded.
  static Value text(const Value& reply) {
    EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
    base::Result<Value> v = base::json::Parse(reply.value("v", ""));
    return v.ok() ? *v : Value();
  }

  service::testenv::Env env;
  testing::relay::Relay relay;
  testing::relay::Accounts accounts;
  std::shared_ptr<service::DesktopService> svc;
  std::shared_ptr<zemi::Window> window;
};

TEST_F(PageCallsTest, ThePageUsesTheServiceThroughTheBridge) {
  const std::string dropped = env.home.MakeDir("Dropped");
  const std::string song = env.home.WriteFile("Dropped/tide song.mp3", std::string(4096, 's'));
  inApp([&] {
    svc->Init();
    BindDesktopService(svc);
    zemi::WindowOptions options;
    options.Page.TrustedOrigins = {"https://app.example"};
    window = zemi::NewWindow(options);
    fakeOf(window).handler->NavigationCommitted("https://app.example/");

    const Value state = text(ask(1, "GetState"));
    service::testenv::ExpectStateShape(state);
    EXPECT_EQ(state["token"], "");

    EXPECT_EQ(ask(2, "Register", R"(["ann","s3cret","Ann",")" + relay.ServerURL() + R"("])")["v"], "ok");
    EXPECT_EQ(text(ask(3, "GetState"))["username"], "ann");

    // A file stands for its folder, which is shared once.
    const std::string pathArg = base::json::Encode(Value(song));
    const Value added = text(ask(4, "AddDroppedPaths", "[[" + pathArg + "," + pathArg + "]]"));
    EXPECT_EQ(added.dump(), R"({"added":1,"existed":1,"names":["Dropped"]})");

    // Only an error back: success is a null value. A scan asked for during
    // another is dropped, and the tunnel's first connection scans on a
    // thread of its own, which WaitIdle does not count: so the call is made
    // again, once no scan runs, until one has run since the drop.
    ASSERT_TRUE(svc->WaitIdle(15s));
    int64_t id = 5;
    int64_t count = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         count != 1 && std::chrono::steady_clock::now() < deadline;) {
      if (text(ask(id++, "GetState"))["scanning"] == true) continue;
      const int64_t scan = id++;
      EXPECT_EQ(ask(scan, "ScanAndSync").dump(),
                R"({"t":"reply","id":)" + std::to_string(scan) + R"(,"k":"load-1","ok":true,"v":null})");
      count = text(ask(id++, "GetState"))["resource_count"].get<int64_t>();
    }
    EXPECT_EQ(count, 1);

    const Value init = ask(id, "Init");
    EXPECT_EQ(init.value("ok", true), false);
    EXPECT_EQ(init.value("e", ""), "method DesktopService.Init is not bound");
  });
}

}  // namespace
}  // namespace desktop
