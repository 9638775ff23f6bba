/*
 * Calls a window's platform handler directly, as the web view would, and checks its answers
 * against the hooks set on the page. The three hook tests pass through the same states: no hook, a
 * hook that records its requests, and the hook taken away with nullptr, after which the first
 * answer must return. The last test opens a second window from the session blob of the first, then
 * asks the first for a blob after it is destroyed.
 */
#include "zemi/page_hooks.h"

#include "zemi/sessionstate.h"
#include "zemi/window_fixture.h"

namespace zemi {
namespace {

using namespace std::string_literals;

// The optional lets the ScopedEnv start after the base fixture is set up and end before that
// fixture is torn down.
class PageHooksTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    env_.emplace("ZEMI_ENV", std::nullopt);
  }
  void TearDown() override {
    env_.reset();
    WindowFixture::TearDown();
  }
  platform::WindowHandler& handlerOf(const std::shared_ptr<Window>& w) { return *fakeOf(w).handler; }
  std::optional<ScopedEnv> env_;
};

TEST_F(PageHooksTest, PermissionsWithoutAHookGoToTrustedOriginsOnly) {
  inApp([&] {
    WindowOptions o;
    o.Page.TrustedOrigins = {"https://media.example"};
    std::shared_ptr<Window> w = NewWindow(o);
    platform::WindowHandler& h = handlerOf(w);
    EXPECT_TRUE(h.PermissionRequested({"camera"}, "https://media.example"));
    EXPECT_FALSE(h.PermissionRequested({"camera"}, "https://elsewhere.example"));

    std::vector<PermissionRequest> asked;
    w->Page()->SetPermissionHandler([&](const PermissionRequest& request) {
      asked.push_back(request);
      return request.Origin == "https://elsewhere.example";
    });
    // The hook replaces the trusted list and does not add to it: the trusted origin is refused
    // here and the other one granted.
    EXPECT_FALSE(h.PermissionRequested({"camera", "microphone"}, "https://media.example"));
    EXPECT_TRUE(h.PermissionRequested({"geolocation"}, "https://elsewhere.example"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Permissions, (std::vector<Permission>{"camera", "microphone"}));
    EXPECT_EQ(asked[0].Origin, "https://media.example");

    w->Page()->SetPermissionHandler(nullptr);
    EXPECT_TRUE(h.PermissionRequested({"camera"}, "https://media.example"));
    EXPECT_EQ(asked.size(), 2u);
  });
}

TEST_F(PageHooksTest, LoginsGoToTheHookOrToTheWebView) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow(WindowOptions{});
    platform::WindowHandler& h = handlerOf(w);
    const platform::AuthRequest proxy{"proxy.example", 3128, "office", "basic", true};
    // Default leaves the login to the web view. This flag, not an empty name, separates a missing
    // hook from a cancelled login.
    EXPECT_EQ(h.AuthRequested(proxy).Default, true);

    std::vector<AuthRequest> asked;
    w->Page()->SetAuthHandler([&](const AuthRequest& request) {
      asked.push_back(request);
      return AuthResponse{"ana", "s3cret"};
    });
    const platform::AuthResponse answer = h.AuthRequested(proxy);
    EXPECT_FALSE(answer.Default);
    EXPECT_EQ(answer.Username, "ana");
    EXPECT_EQ(answer.Password, "s3cret");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Host, "proxy.example");
    EXPECT_EQ(asked[0].Port, 3128);
    EXPECT_EQ(asked[0].Realm, "office");
    EXPECT_EQ(asked[0].Scheme, "basic");
    EXPECT_TRUE(asked[0].IsProxy);

    // A hook that answers nothing cancels the login instead of leaving it
    // to the web view.
    w->Page()->SetAuthHandler([](const AuthRequest&) { return AuthResponse{}; });
    EXPECT_FALSE(h.AuthRequested(proxy).Default);
    w->Page()->SetAuthHandler(nullptr);
    EXPECT_TRUE(h.AuthRequested(proxy).Default);
  });
}

TEST_F(PageHooksTest, CertificateErrorsStopTheLoadUnlessTheHookAllowsIt) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow(WindowOptions{});
    platform::WindowHandler& h = handlerOf(w);
    // The s suffix keeps the bytes after the zero byte; a plain literal would end there, and the
    // certificate check below would compare two bytes only.
    const platform::CertificateError error{"https://self.example/", "self.example",
                                           "certificate is not trusted", "\x30\x82\x00\x01"s};
    EXPECT_FALSE(h.HandlesCertificateErrors());
    EXPECT_FALSE(h.CertificateError(error));

    std::vector<CertificateError> seen;
    w->Page()->SetCertificateErrorHandler([&](const CertificateError& e) {
      seen.push_back(e);
      return e.Host == "self.example";
    });
    EXPECT_TRUE(h.HandlesCertificateErrors());
    EXPECT_TRUE(h.CertificateError(error));
    // A hook in place is no blanket yes: its answer counts error by error, and this host gets
    // false.
    EXPECT_FALSE(h.CertificateError({"https://other.example/", "other.example", "expired", ""}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].URL, "https://self.example/");
    EXPECT_EQ(seen[0].Error, "certificate is not trusted");
    EXPECT_EQ(seen[0].Certificate, "\x30\x82\x00\x01"s);

    w->Page()->SetCertificateErrorHandler(nullptr);
    EXPECT_FALSE(h.HandlesCertificateErrors());
    EXPECT_FALSE(h.CertificateError(error));
  });
}

// ---- The session blob ------------------------------------------------------------------

TEST_F(PageHooksTest, SessionStateCarriesTheAddressAndTheWebViewsStateToANewWindow) {
  inApp([&] {
    std::shared_ptr<Window> w = NewWindow(WindowOptions{});
    fakeOf(w).page.url = "https://media.example/album/7";
    fakeOf(w).session_state = "nav\0history"s;
    base::Result<std::string> blob = w->Page()->SessionState();
    ASSERT_TRUE(blob.ok()) << blob.error().Text();
    // Zero bytes part the platform name, the address and the state. The state holds a zero byte of
    // its own, so only the first two separate and the rest is state.
    EXPECT_EQ(*blob, "zemi-session\x01windows\0https://media.example/album/7\0nav\0history"s);

    // The fake's web view refuses the state back: the address loads.
    WindowOptions again;
    // This address loses to the one in the blob, as the single load below shows.
    again.URL = "https://media.example/";
    again.Page.SessionState = *blob;
    NewWindow(again);
    fake::FakeWindow& made = *backend->LastWindow();
    EXPECT_EQ(made.restored_states, (std::vector<platform::Bytes>{"nav\0history"s}));
    ASSERT_EQ(made.page.loads.size(), 1u);
    EXPECT_EQ(made.page.loads[0].target, "https://media.example/album/7");

    // w keeps the window object alive after Destroy, so its page can still be asked and must
    // answer with an error.
    w->Destroy();
    base::Result<std::string> gone = w->Page()->SessionState();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().Text(), "zemi: window has been destroyed");
  });
}

}  // namespace
}  // namespace zemi
