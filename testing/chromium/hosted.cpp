// Hosted web views of the Chromium double: a surface's web view is a window
// of the double (a browser target) seen through the web view's interface,
// so its page, its bridge and its messages run for real.

#include "testing/chromium/chromium.h"
#include "zemi/internal/platform/forward.h"

namespace testing::chromium {
namespace {

class HostedWebView final : public platform::PageForwarder<platform::WebView> {
 public:
  explicit HostedWebView(std::shared_ptr<fakebackend::FakeWindow> page) : page_(std::move(page)) {}
  const std::shared_ptr<fakebackend::FakeWindow>& page() const { return page_; }

  void Close() override { page_->Close(); }
  void Focus() override { page_->Focus(); }
  void SetBackgroundColor(const platform::Color& color) override { page_->SetBackgroundColor(color); }
  void TabInto(bool) override {}

 private:
  platform::Page& pageTarget() override { return *page_; }

  std::shared_ptr<fakebackend::FakeWindow> page_;
};

}  // namespace

void installHostedWebViews(fakebackend::FakeBackend& fake) {
  fakebackend::FakeBackend* backend = &fake;  // owns the maker, so outlives it
  fake.webview_maker = [backend](std::shared_ptr<platform::WindowOptions> options,
                                 std::shared_ptr<platform::WindowHandler> handler)
      -> base::Result<std::shared_ptr<platform::WebView>> {
    options->Surface = false;
    base::Result<std::shared_ptr<fakebackend::FakeWindow>> page = backend->window_maker(options, handler);
    if (!page.ok()) return page.error();
    return std::shared_ptr<platform::WebView>(std::make_shared<HostedWebView>(*page));
  };
}

std::shared_ptr<fakebackend::FakeWindow> HostedPage(const std::shared_ptr<platform::WebView>& view) {
  const auto hosted = std::dynamic_pointer_cast<HostedWebView>(view);
  return hosted ? hosted->page() : nullptr;
}

}  // namespace testing::chromium
