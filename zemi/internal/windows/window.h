#pragma once
// Native top-level windows: the record of each window and what the
// backend asks of it. The application object (backend.h) keeps every
// window in its `windows` table and hands their messages here.
//
// A window is created hidden and shows a page or a native surface; its
// geometry crosses the contract in DIP and the system in pixels
// (pure/dipspace.h). It leaves `windows` when the system destroys it, and
// drops its handler once it has reported Closed.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"

#include "zemi/internal/windows/pure/dipspace.h"
#include "zemi/internal/windows/pure/placement.h"
#include "zemi/internal/windows/pure/styles.h"
#include "zemi/internal/windows/sys.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zemi::windows {

class Backend;
struct window;

// NewWindow of the backend: a hidden native window for the options.
base::Result<std::shared_ptr<platform::Window>> newWindow(Backend& b, std::shared_ptr<platform::WindowOptions> options,
                                                          std::shared_ptr<platform::WindowHandler> handler);
// A message of a window in `windows`; what the window leaves goes to
// DefWindowProcW.
LRESULT windowMessage(Backend& b, const std::shared_ptr<window>& w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Destroys every window of the backend (the backend itself goes).
void destroyAllWindows(Backend& b);
// RestoreWindowState of the backend: true when the saved pixel bounds fit
// the present displays, with the options changed to use them.
bool restoreWindowState(Backend& b, std::shared_ptr<platform::WindowOptions> options, const platform::Rect& saved);

// The monitor nearest to a pixel point.
HMONITOR monitorAt(std::int64_t x, std::int64_t y);
// A monitor's own DPI, else the system's.
int monitorDPI(HMONITOR monitor);
// Window text as the system keeps it, up to its first NUL.
std::string utf16Decode(const wchar_t* units, size_t count);
// Logs, once per process, that windows show no page in this build.
void reportNoPageHost();

struct window : platform::Window, platform::WindowStateWindow, std::enable_shared_from_this<window> {
  window(Backend& backend, std::shared_ptr<platform::WindowOptions> options,
         std::shared_ptr<platform::WindowHandler> handler);
  ~window() override;

  // ---- links
  Backend& b;
  std::shared_ptr<platform::WindowHandler> h;  // dropped once Closed is reported
  const std::shared_ptr<platform::WindowOptions> opts;
  HWND hwnd = nullptr;
  std::weak_ptr<window> parent;  // the owner, when the options named a live window of this backend

  // ---- life
  bool closed = false;      // set by cleanup
  bool destroying = false;  // set by destroy

  // ---- geometry (limits in DIP; 0 or less: none)
  std::int64_t minW = 0, minH = 0, maxW = 0, maxH = 0;
  const RECT* placing = nullptr;  // the rectangle place is applying
  pure::windowState state = pure::windowState::normal;
  bool showMaximized = false;  // maximise when next shown
  bool fullScreen = false, reframing = false;
  struct {
    LONG_PTR style = 0, exStyle = 0;
    WINDOWPLACEMENT placement{};
  } saved;  // what leaving full screen puts back

  // ---- style
  bool movable = false, closable = false, frameless = false, hiddenTitleBar = false, noRedirect = false;

  // ---- appearance
  double opacity = 1;
  HBRUSH bgBrush = nullptr;
  std::optional<platform::Color> bg;
  std::string vibrancy;
  pure::margins glass;
  bool shadow = false;
  HICON icons[2] = {nullptr, nullptr};
  std::string buttonsTheme;
  bool ignoreMouse = false;
  std::optional<std::vector<platform::Rect>> inputRegion;

  // ---- menus and taskbar
  HMENU hmenu = nullptr;
  bool autoHideMenu = false, revealed = false, inMenu = false;
  bool skipTaskbar = false;

  // ---- page
  double zoom = 1;

  // ---- creation, messages and closing (window.cpp)
  base::Status create();
  LRESULT message(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
  void place(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, UINT flags);
  // The outer size of a client area at `dpi`.
  platform::Size outerSize(std::int64_t width, std::int64_t height, int dpi);
  void addFrame(RECT& r, bool menu, int dpi);
  void fitContent(std::int64_t outerWidth, std::int64_t outerHeight, std::int64_t width, std::int64_t height,
                  std::optional<platform::Point> origin);
  void sized(WPARAM type);
  int frameBorder();
  pure::frameKind frame();
  void destroy();
  void cleanup();
  void layoutControls();

  bool isFlyout() const { return opts->Flyout.has_value(); }
  bool drawnFrame() const { return frameless || hiddenTitleBar; }
  bool focusableFlyout() const { return isFlyout() && opts->Flyout->Focusable; }

  // ---- operations shared with other parts of the backend (window_ops.cpp)
  void setStyle(LONG_PTR bits, bool on);
  void setExStyle(LONG_PTR bits, bool on);
  bool hasStyle(LONG_PTR bits);
  void updateLayered();
  void extendGlass(bool force);
  bool glassFromBottom();
  void setIcon(HICON icon);
  // The menu bar shows as part of the frame.
  bool menuBarAttached();

  // ---- platform::Window (window_ops.cpp)
  void Blur() override;
  platform::Rect Bounds() override;
  void Center() override;
  void Close() override;
  platform::Rect ContentBounds() override;
  void FlashFrame(bool on) override;
  void Focus() override;
  platform::Handle Handle() override;
  bool HasShadow() override;
  void Hide() override;
  bool IsAlwaysOnTop() override;
  bool IsClosable() override;
  bool IsFocused() override;
  bool IsFullScreen() override;
  bool IsMaximizable() override;
  bool IsMaximized() override;
  bool IsMinimizable() override;
  bool IsMinimized() override;
  bool IsMovable() override;
  bool IsResizable() override;
  bool IsVisible() override;
  void Maximize() override;
  void Minimize() override;
  double Opacity() override;
  void PlaceFlyout(const platform::Flyout& flyout, const platform::Size& size) override;
  void Restore() override;
  void SetActiveAppearance(bool active) override;
  void SetAlwaysOnTop(bool on) override;
  void SetAutoHideMenu(bool on) override;
  void SetBackgroundColor(const platform::Color& color) override;
  void SetBounds(const platform::Rect& bounds) override;
  void SetClosable(bool on) override;
  void SetContentBounds(const platform::Rect& bounds) override;
  void SetContentProtection(bool on) override;
  void SetDocumentEdited(bool edited) override;
  void SetFullScreen(bool on) override;
  void SetHasShadow(bool on) override;
  base::Status SetIcon(const platform::Bytes& png) override;
  void SetIgnoreMouseEvents(bool ignore) override;
  void SetMaximizable(bool on) override;
  void SetMaximumSize(const platform::Size& size) override;
  void SetMenu(std::shared_ptr<platform::Menu> menu) override;
  void SetMinimizable(bool on) override;
  void SetMinimumSize(const platform::Size& size) override;
  void SetMovable(bool on) override;
  void SetOpacity(double opacity) override;
  void SetProgressBar(const std::string& state, double value) override;
  void SetRepresentedFile(const std::string& path) override;
  void SetResizable(bool on) override;
  void SetSkipTaskbar(bool skip) override;
  void SetTitle(const std::string& title) override;
  void SetVibrancy(const std::string& material) override;
  void SetVibrancyTint(std::optional<platform::Color> tint) override;
  void SetVisibleOnAllWorkspaces(bool on) override;
  void SetWindowButtonsTheme(const std::string& theme) override;
  void Show() override;
  void ShowInactive() override;
  void StartDrag() override;
  std::shared_ptr<platform::Surface> Surface() override;
  std::string Title() override;
  platform::TitleBar TitleBar() override;
  void TitleBarDoubleClicked() override;
  void Unmaximize() override;

  // ---- platform::WindowStateWindow
  platform::Rect WindowStateBounds() override;

  // ---- platform::Page (window_page.cpp): no web view host yet
  void CallAsyncFunction(const std::string& body, std::function<void(base::Result<std::string>)> done) override;
  bool CanGoBack() override;
  bool CanGoForward() override;
  void CapturePage(std::function<void(base::Result<platform::Bytes>)> done) override;
  platform::CaptureState CaptureState(platform::CaptureKind kind) override;
  void CloseDevTools() override;
  std::vector<std::string> DroppedFiles() override;
  void Eval(const std::string& script) override;
  std::int64_t GPUProcessID() override;
  void GoBack() override;
  void GoForward() override;
  bool IsAudible() override;
  bool IsAudioMuted() override;
  bool IsDevToolsOpened() override;
  bool IsLoading() override;
  void LoadFile(const std::string& path, const std::string& folder) override;
  void LoadHTML(const std::string& html, const std::string& baseURL) override;
  void LoadURL(const std::string& url) override;
  void OpenDevTools() override;
  void PictureInPictureActive(std::function<void(bool)> done) override;
  void Print() override;
  void PrintToPDF(const platform::PDFOptions& options, std::function<void(base::Result<platform::Bytes>)> done) override;
  std::int64_t ProcessID() override;
  void Reload(bool ignoreCache) override;
  bool RestoreSessionState(const platform::Bytes& state) override;
  platform::Bytes SessionState() override;
  void SetAudioMuted(bool muted) override;
  void SetCaptureState(platform::CaptureKind kind, platform::CaptureState state) override;
  void SetContentRules(const std::vector<std::shared_ptr<platform::ContentRules>>& rules) override;
  void SetUserAgent(const std::string& userAgent) override;
  void SetUserScripts(const std::vector<platform::UserScript>& scripts) override;
  void SetZoom(double factor) override;
  void StopLoading() override;
  void TogglePictureInPicture() override;
  std::string URL() override;
  std::string UserAgent() override;
  platform::Handle WebViewHandle() override;
  double Zoom() override;

 private:
  void placeInitially();
  LRESULT frameCalcSize(WPARAM wParam, LPARAM lParam);
  void maximizeInWorkArea(WINDOWPOS& pos);
  void fitWorkArea();
  void plainCaption();
  void minMaxInfo(MINMAXINFO& info);
};

}  // namespace zemi::windows
