// Web views hosted in native content, on real pages: the framework runs on
// the Chromium double, whose surfaces open their web views as browser
// targets, so the bridge script calls bound methods and takes drops for
// real.
#include "zemi/app.h"
#include "zemi/bind.h"
#include "zemi/chromium_fixture.h"
#include "zemi/content.h"
#include "zemi/webview.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zemi {
namespace {

// Answers with the id of the window a call came from.
class CallerReporter {
 public:
  int64_t WhoCalls(const pageContext& ctx) {
    const std::shared_ptr<Window> w = ctx.window.lock();
    return w ? w->ID() : -1;
  }
};

}  // namespace

template <>
struct bindable<CallerReporter> {
  static constexpr std::string_view typeName = "CallerReporter";
  static std::vector<methodOf<CallerReporter>> methods() { return {{"WhoCalls", &CallerReporter::WhoCalls}}; }
};

namespace {

void hostedPage(const base::httpserver::Request&, base::httpserver::Response& res) {
  res.headers.Set("Content-Type", "text/html; charset=utf-8");
  res.SetBody("<body style=\"margin:0;width:100vw;height:100vh\">Now playing</body>");
}

// Content that keeps its connection.
class KeptContent final : public Content {
 public:
  void AttachContent(std::shared_ptr<surface::Conn> c) override { conn = std::move(c); }
  std::shared_ptr<surface::Conn> conn;
};

using HostedChromiumTest = ChromiumPageTest;

TEST_F(HostedChromiumTest, AHostedPageCallsAsItsHostAndItsDropsLandInTheHost) {
  const loopbackSite site{hostedPage};
  BindAs("", std::make_shared<CallerReporter>());
  App().WhenReady([&] {
    auto content = std::make_shared<KeptContent>();
    WindowOptions o;
    o.Content = content;
    const std::shared_ptr<Window> host = NewWindow(o);

    WebViewOptions vo;
    vo.URL = site.URL("/");
    const std::string root = site.URL("/");
    vo.Page.TrustedOrigins = {root.substr(0, root.size() - 1)};
    base::Result<std::shared_ptr<WebView>> view = host->NewWebView(vo);
    ASSERT_TRUE(view.ok()) << view.error().Text();
    const std::shared_ptr<Window> page = (*view)->window();
    bool ready = false;
    Remover remove = page->Page()->OnDOMReady([&] { ready = true; });
    ASSERT_TRUE(until([&] { return ready; }));

    EXPECT_EQ(inPage(page, "zemi.call('CallerReporter.WhoCalls').then(String)"), std::to_string(host->ID()));

    // The page shows at half its size, 10 and 20 units into the host.
    std::shared_ptr<platform::WebView> web = (*view)->SurfaceWebView(*content->conn);
    ASSERT_TRUE(web);
    platform::WebViewPlacement placed;
    placed.WebView = web;
    placed.Frame = {10, 20, 400, 300};
    placed.Width = 800;
    placed.Height = 600;
    content->conn->PlaceWebViews({placed});

    std::vector<FileDropEvent> drops;
    host->OnFileDrop([&](FileDropEvent& e) { drops.push_back(e); });
    auto* target = dynamic_cast<::testing::chromium::ChromiumWindow*>(::testing::chromium::HostedPage(web).get());
    ASSERT_TRUE(target);
    target->Drop({"C:\\music\\a.flac"}, 100, 50, nullptr);
    ASSERT_TRUE(until([&] { return !drops.empty(); }));
    EXPECT_EQ(drops[0].Paths, std::vector<std::string>{"C:\\music\\a.flac"});
    EXPECT_EQ(drops[0].X, 60);
    EXPECT_EQ(drops[0].Y, 45);
    App().Quit();
  });
  ASSERT_TRUE(App().Run().ok());
}

}  // namespace
}  // namespace zemi
