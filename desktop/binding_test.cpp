/*
 * Binds a real service built on a test environment, then calls it by method name with JSON
 * argument texts, as a page would. The test first compares the bound names with an exact list,
 * then checks results, argument errors and a refused method inside the running app.
 */
#include "desktop/binding.h"

#include "desktop/service/service_test_env.h"
#include "zemi/bind.h"
#include "zemi/window_fixture.h"

namespace desktop {
namespace {

class BindingTest : public zemi::WindowFixture {
 protected:
  // Gives the result as JSON text, or "error: " and the message, so one string comparison covers
  // both outcomes. The window must exist first, as a bound method is called with it.
  std::string answer(const std::string& method, const std::vector<std::string>& texts) {
    const zemi::method* m = zemi::lookupMethod("DesktopService." + method);
    if (!m) return "error: " + zemi::notBound("DesktopService." + method).Text();
    std::vector<std::string_view> args(texts.begin(), texts.end());
    base::Result<base::json::Value> r = zemi::call(*m, *window, window->pageContext(), "k", args);
    return r.ok() ? base::json::Encode(*r) : "error: " + r.error().Text();
  }

  // Declared before the service, whose options come from it: members are built in this order and
  // destroyed in reverse, so env outlives the fixture's own hold on the service.
  service::testenv::Env env;
  std::shared_ptr<service::DesktopService> service = service::DesktopService::New(env.MakeOptions());
  std::shared_ptr<zemi::Window> window;
};

TEST_F(BindingTest, ThePageReachesItsMethodsOnly) {
  BindDesktopService(service);
  std::vector<std::string> bound;
  {
    std::shared_lock lock(p->bindings->mu);
    for (const auto& m : p->bindings->services.back()->methods) bound.push_back(m->name);
  }
  // The names are expected in alphabetical order, not in the order of the table, which starts with
  // GetState.
  EXPECT_EQ(bound, (std::vector<std::string>{"AddDroppedPaths", "AddSharedFolder", "DeleteAccount", "DismissOnboarding",
                                             "GetFolders", "GetResources", "GetSandboxInfo", "GetState", "Login",
                                             "Logout", "MinimizeWindow", "PickFolder", "QuitApp", "ReconnectTunnel",
                                             "Register", "RemoveSharedFolder", "RevealInFinder", "ScanAndSync",
                                             "SetAutoStart", "SetKeepInBackground"}));
  for (const char* hidden : {"Init", "SetWindow", "ShouldForceQuit", "MediaBaseURL", "HandleNativeFileDrop", "HideWindow"}) {
    EXPECT_EQ(zemi::lookupMethod(std::string("DesktopService.") + hidden), nullptr) << hidden;
  }

  inApp([&] {
    window = zemi::NewWindow({});
    const std::string state = answer("GetState", {});
    // GetState returns text that is itself JSON, so the answer is a quoted string and has to be
    // parsed twice to reach the object.
    ASSERT_TRUE(state.starts_with("\"{"));
    base::Result<base::json::Value> text = base::json::Parse(state);
    ASSERT_TRUE(text.ok());
    service::testenv::ExpectStateShape(*base::json::Parse(text->get<std::string>()));
    EXPECT_EQ(answer("SetKeepInBackground", {"false"}), "\"ok\"");
    EXPECT_FALSE(env.store.Get().KeepInBackground);
    // Arguments are counted from 1 in the message.
    EXPECT_EQ(answer("SetKeepInBackground", {"\"no\""}), "error: invalid argument 1: cannot decode a string into bool");
    // Empty and blank paths count neither as added nor as existing, and names is null rather than
    // an empty list.
    EXPECT_EQ(answer("AddDroppedPaths", {R"(["", "   "])"}), R"("{\"added\":0,\"existed\":0,\"names\":null}")");
    // A refused login is an ordinary result that carries its message, without the "error: "
    // prefix.
    EXPECT_EQ(answer("Login", {R"("")", R"("pw")"}), "\"Please enter your username and password\"");
    EXPECT_EQ(answer("Init", {}), "error: method DesktopService.Init is not bound");
  });
}

}  // namespace
}  // namespace desktop
