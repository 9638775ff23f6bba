/*
 * Sends each page operation through one virtual accessor, pageTarget(), and hands back whatever
 * the target returns. It keeps no state of its own, so queries such as URL or Zoom report the
 * target's present values. Completion functions are moved on to the target, which then has the
 * duty to call them.
 */
#pragma once
// A Page whose operations all go to another Page: the platform window of a
// web view hosted in a surface passes its page to that web view, and a test
// double can show a web view through a window of its own. The derived
// class names the target and implements the rest of Base.
//
// Thread rule: as the target's (UI thread only).

#include "zemi/internal/platform/interfaces.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zemi::platform {

// Base has to derive from Page, as Window and WebView do. Because it is a template parameter, a
// signature here that no longer matches Page is reported only once the template is instantiated.
// An operation added to Page but not forwarded here leaves derived classes abstract until they
// implement it.
template <typename Base>
class PageForwarder : public Base {
 public:
  void CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) override {
    pageTarget().CallAsyncFunction(body, std::move(done));
  }
  bool CanGoBack() override { return pageTarget().CanGoBack(); }
  bool CanGoForward() override { return pageTarget().CanGoForward(); }
  void CapturePage(std::function<void(base::Result<platform::Bytes>)> done) override {
    pageTarget().CapturePage(std::move(done));
  }
  // The method has the same name as the type, so inside this class the type needs its platform::
  // prefix.
  platform::CaptureState CaptureState(platform::CaptureKind kind) override { return pageTarget().CaptureState(kind); }
  void CloseDevTools() override { pageTarget().CloseDevTools(); }
  // The call clears the target's list, so asking through the forwarder also uses up the files for
  // anyone asking the target directly.
  std::vector<std::string> DroppedFiles() override { return pageTarget().DroppedFiles(); }
  void Eval(const std::string& script) override { pageTarget().Eval(script); }
  std::int64_t GPUProcessID() override { return pageTarget().GPUProcessID(); }
  void GoBack() override { pageTarget().GoBack(); }
  void GoForward() override { pageTarget().GoForward(); }
  bool IsAudible() override { return pageTarget().IsAudible(); }
  bool IsAudioMuted() override { return pageTarget().IsAudioMuted(); }
  bool IsDevToolsOpened() override { return pageTarget().IsDevToolsOpened(); }
  bool IsLoading() override { return pageTarget().IsLoading(); }
  void LoadFile(const std::string& path, const std::string& folder) override { pageTarget().LoadFile(path, folder); }
  void LoadHTML(const std::string& html, const std::string& baseURL) override { pageTarget().LoadHTML(html, baseURL); }
  void LoadURL(const std::string& url) override { pageTarget().LoadURL(url); }
  void OpenDevTools() override { pageTarget().OpenDevTools(); }
  void PictureInPictureActive(std::function<void(bool)> done) override { pageTarget().PictureInPictureActive(std::move(done)); }
  void Print() override { pageTarget().Print(); }
  void PrintToPDF(const platform::PDFOptions& options, std::function<void(base::Result<platform::Bytes>)> done) override {
    pageTarget().PrintToPDF(options, std::move(done));
  }
  std::int64_t ProcessID() override { return pageTarget().ProcessID(); }
  void Reload(bool ignoreCache) override { pageTarget().Reload(ignoreCache); }
  bool RestoreSessionState(const platform::Bytes& state) override { return pageTarget().RestoreSessionState(state); }
  platform::Bytes SessionState() override { return pageTarget().SessionState(); }
  void SetAudioMuted(bool muted) override { pageTarget().SetAudioMuted(muted); }
  void SetCaptureState(platform::CaptureKind kind, platform::CaptureState state) override {
    pageTarget().SetCaptureState(kind, state);
  }
  void SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>& rules) override {
    pageTarget().SetContentRules(rules);
  }
  void SetUserAgent(const std::string& userAgent) override { pageTarget().SetUserAgent(userAgent); }
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override { pageTarget().SetUserScripts(scripts); }
  void SetZoom(double factor) override { pageTarget().SetZoom(factor); }
  void StopLoading() override { pageTarget().StopLoading(); }
  void TogglePictureInPicture() override { pageTarget().TogglePictureInPicture(); }
  std::string URL() override { return pageTarget().URL(); }
  std::string UserAgent() override { return pageTarget().UserAgent(); }
  platform::Handle WebViewHandle() override { return pageTarget().WebViewHandle(); }
  double Zoom() override { return pageTarget().Zoom(); }

 protected:
  // Asked again for every operation, so a derived class may change its target between calls. It
  // returns a reference, so a live target has to exist whenever a page operation can arrive.
  // Returning this same object would make each operation call itself without end.
  virtual Page& pageTarget() = 0;
};

}  // namespace zemi::platform
