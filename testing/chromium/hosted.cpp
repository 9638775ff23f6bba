// Hosted web views of the Chromium double: a surface's web view is a window
// of the double (a browser target) seen through the web view's interface,
// so its page, its bridge and its messages run for real.

#include "testing/chromium/chromium.h"

namespace testing::chromium {
namespace {

class HostedWebView final : public platform::WebView {
 public:
  explicit HostedWebView(std::shared_ptr<fakebackend::FakeWindow> page) : page_(std::move(page)) {}
  const std::shared_ptr<fakebackend::FakeWindow>& page() const { return page_; }

  void CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) override {
    page_->CallAsyncFunction(body, std::move(done));
  }
  bool CanGoBack() override { return page_->CanGoBack(); }
  bool CanGoForward() override { return page_->CanGoForward(); }
  void CapturePage(std::function<void(base::Result<platform::Bytes>)> done) override {
    page_->CapturePage(std::move(done));
  }
  platform::CaptureState CaptureState(platform::CaptureKind kind) override { return page_->CaptureState(kind); }
  void CloseDevTools() override { page_->CloseDevTools(); }
  std::vector<std::string> DroppedFiles() override { return page_->DroppedFiles(); }
  void Eval(const std::string& script) override { page_->Eval(script); }
  std::int64_t GPUProcessID() override { return page_->GPUProcessID(); }
  void GoBack() override { page_->GoBack(); }
  void GoForward() override { page_->GoForward(); }
  bool IsAudible() override { return page_->IsAudible(); }
  bool IsAudioMuted() override { return page_->IsAudioMuted(); }
  bool IsDevToolsOpened() override { return page_->IsDevToolsOpened(); }
  bool IsLoading() override { return page_->IsLoading(); }
  void LoadFile(const std::string& path, const std::string& folder) override { page_->LoadFile(path, folder); }
  void LoadHTML(const std::string& html, const std::string& baseURL) override { page_->LoadHTML(html, baseURL); }
  void LoadURL(const std::string& url) override { page_->LoadURL(url); }
  void OpenDevTools() override { page_->OpenDevTools(); }
  void PictureInPictureActive(std::function<void(bool)> done) override { page_->PictureInPictureActive(std::move(done)); }
  void Print() override { page_->Print(); }
  void PrintToPDF(const platform::PDFOptions& options, std::function<void(base::Result<platform::Bytes>)> done) override {
    page_->PrintToPDF(options, std::move(done));
  }
  std::int64_t ProcessID() override { return page_->ProcessID(); }
  void Reload(bool ignoreCache) override { page_->Reload(ignoreCache); }
  bool RestoreSessionState(const platform::Bytes& state) override { return page_->RestoreSessionState(state); }
  platform::Bytes SessionState() override { return page_->SessionState(); }
  void SetAudioMuted(bool muted) override { page_->SetAudioMuted(muted); }
  void SetCaptureState(platform::CaptureKind kind, platform::CaptureState state) override {
    page_->SetCaptureState(kind, state);
  }
  void SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>& rules) override {
    page_->SetContentRules(rules);
  }
  void SetUserAgent(const std::string& userAgent) override { page_->SetUserAgent(userAgent); }
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override { page_->SetUserScripts(scripts); }
  void SetZoom(double factor) override { page_->SetZoom(factor); }
  void StopLoading() override { page_->StopLoading(); }
  void TogglePictureInPicture() override { page_->TogglePictureInPicture(); }
  std::string URL() override { return page_->URL(); }
  std::string UserAgent() override { return page_->UserAgent(); }
  platform::Handle WebViewHandle() override { return page_->WebViewHandle(); }
  double Zoom() override { return page_->Zoom(); }

  void Close() override { page_->Close(); }
  void Focus() override { page_->Focus(); }
  void SetBackgroundColor(const platform::Color& color) override { page_->SetBackgroundColor(color); }
  void TabInto(bool) override {}

 private:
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
