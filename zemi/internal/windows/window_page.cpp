// Page operations of a native window that do not reach its web view yet:
// they answer at once with nothing or with ErrUnsupported.
#include "zemi/internal/windows/window.h"

namespace zemi::windows {

using platform::ErrUnsupported;

// The callback runs inside this call, before it returns, so a caller must have its own state ready
// first. An empty std::function is skipped because calling one throws. ErrUnsupported becomes the
// failed side of the Result, and CapturePage and PrintToPDF answer in the same way.
void window::CallAsyncFunction(const std::string&, std::function<void(base::Result<std::string>)> done) {
  if (done) done(ErrUnsupported);
}
bool window::CanGoBack() { return false; }
bool window::CanGoForward() { return false; }
void window::CapturePage(std::function<void(base::Result<platform::Bytes>)> done) {
  if (done) done(ErrUnsupported);
}
// Zero for whatever kind is asked. SetCaptureState drops its value, so a state that is set does
// not read back.
platform::CaptureState window::CaptureState(platform::CaptureKind) { return 0; }
void window::CloseDevTools() {}
std::vector<std::string> window::DroppedFiles() { return {}; }
void window::Eval(const std::string&) {}
std::int64_t window::GPUProcessID() { return 0; }
void window::GoBack() {}
void window::GoForward() {}
bool window::IsAudible() { return false; }
bool window::IsAudioMuted() { return false; }
bool window::IsDevToolsOpened() { return false; }
bool window::IsLoading() { return false; }
void window::LoadFile(const std::string&, const std::string&) {}
void window::LoadHTML(const std::string&, const std::string&) {}
void window::LoadURL(const std::string&) {}
void window::OpenDevTools() {}
// The callback takes a plain bool with no room for an error, so the answer is false and not
// ErrUnsupported.
void window::PictureInPictureActive(std::function<void(bool)> done) {
  if (done) done(false);
}
void window::Print() {}
void window::PrintToPDF(const platform::PDFOptions&, std::function<void(base::Result<platform::Bytes>)> done) {
  if (done) done(ErrUnsupported);
}
std::int64_t window::ProcessID() { return 0; }
void window::Reload(bool) {}
// False tells the caller that nothing was restored, in keeping with SessionState, which hands out
// empty bytes.
bool window::RestoreSessionState(const platform::Bytes&) { return false; }
platform::Bytes window::SessionState() { return {}; }
void window::SetAudioMuted(bool) {}
void window::SetCaptureState(platform::CaptureKind, platform::CaptureState) {}
void window::SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>&) {}
void window::SetUserAgent(const std::string&) {}
// Unlike the other setters here, this one keeps its value: after SetZoom(1.5), Zoom() answers 1.5.
void window::SetZoom(double factor) { zoom = factor; }
void window::StopLoading() {}
void window::TogglePictureInPicture() {}
std::string window::URL() { return ""; }
std::string window::UserAgent() { return ""; }
platform::Handle window::WebViewHandle() { return 0; }
double window::Zoom() { return zoom; }

}  // namespace zemi::windows
