#pragma once
// Records, enumerations and helpers of the platform contract: the plain
// values that cross between the framework and a backend, and the small
// functions both sides call so that they compute placements, menus and
// challenges the same way. The C++ form of the whole contract is stated once
// in platform.h.

#include "base/error.h"
#include "base/fs/fs.h"
#include "base/task/task.h"
#include "zemi/transfer/transfer.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zemi::platform {

class Window;
class WebView;
class Tray;
class DataStore;
class SchemeResponder;

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::system_clock::time_point;
using Handle = std::uintptr_t;  // an unsigned pointer-sized native handle
using Bytes = std::string;      // raw bytes; PNG images are whole files
using Header = std::map<std::string, std::vector<std::string>>;

// ---- Geometry and displays ---------------------------------------------

// Integer rectangle; the right edge X+Width is exclusive.
struct Rect {
  std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const Rect&) const = default;
};
struct Point {
  std::int64_t X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  std::int64_t Width = 0, Height = 0;
  bool operator==(const Size&) const = default;
};
// Float rectangle in surface coordinates.
struct RectF {
  double X = 0, Y = 0, W = 0, H = 0;
  // X <= x < X+W and Y <= y < Y+H.
  bool Contains(double x, double y) const;
  bool operator==(const RectF&) const = default;
};
struct Color {
  std::uint8_t R = 0, G = 0, B = 0, A = 0;  // A 255 is opaque
  bool operator==(const Color&) const = default;
};
struct Display {
  std::int64_t ID = 0;  // on Windows the monitor's handle
  std::string Label;
  Rect Bounds;
  Rect WorkArea;
  double ScaleFactor = 0;  // pixels per device-independent unit
  std::int64_t Rotation = 0;
  bool Internal = false;
  bool Primary = false;
};
// A drawn title bar: its height and the widths the caption buttons take.
struct TitleBar {
  std::int64_t Height = 0, Left = 0, Right = 0;
  bool operator==(const TitleBar&) const = default;
};
// Where on a rectangle a placement point lies: -1 start, 0 centre, 1 end.
struct Gravity {
  std::int64_t X = 0, Y = 0;
  bool operator==(const Gravity&) const = default;
};

// ---- Application and system --------------------------------------------

struct AppOptions {
  std::string Name, ActivationPolicy, DMABUFRenderer;
};
struct PackageInfo {
  std::string Name, Version, Identifier;
};
struct Application {
  std::string Name, ID, Path;
};
struct Region {
  std::string Locale;
  std::int64_t FirstWeekday = -1;  // 0 Sunday .. 6 Saturday, -1 unknown
  std::int64_t HourCycle = 0;      // 12 or 24, 0 unknown
};
// Localised labels for native dialogs and the about panel.
struct Texts {
  std::string OK, Cancel, Open, Save, SelectFolder, About;
  bool operator==(const Texts&) const = default;
};
struct AboutPanelOptions {
  std::string ApplicationName, ApplicationVersion, Version, Copyright, Credits;
};
struct JumpListTask {
  std::string Title, Description, Path;
  std::vector<std::string> Args;
  std::string WorkingDir, IconPath;
  std::int64_t IconIndex = 0;
};
struct JumpList {
  std::vector<JumpListTask> Tasks;
};
struct NotificationSender {
  std::string ID, Name;
  Bytes Avatar;  // PNG
};
struct Notification {
  std::string ID, Title, Subtitle, Body;
  bool Silent = false;
  std::string Group;
  Bytes Image;  // PNG
  std::optional<NotificationSender> Sender;
};

// Bit set of media commands a media session answers.
using MediaCommand = std::uint32_t;

struct NowPlayingInfo {
  std::string Title, Artist, Album;
  Bytes Artwork;
  platform::Duration Duration{0};
  platform::Duration Position{0};
  double Rate = 0;
  std::string State;
  MediaCommand Commands = 0;
};
struct NetworkStatus {
  bool Online = false, Metered = false;
  bool operator==(const NetworkStatus&) const = default;
};

enum class PointerAccuracy : std::uint8_t { Fine = 0, Coarse = 1, None = 2 };

struct Preferences {
  Color Accent;  // A 0: no accent colour known
  bool ReduceMotion = false, ReduceTransparency = false, HighContrast = false;
  double TextScale = 0;  // 0 when unknown
  PointerAccuracy Pointer = PointerAccuracy::Fine, AnyPointer = PointerAccuracy::Fine;
  bool NoHover = false, NoAnyHover = false;
};
// Empty strings: the platform gives none (always so on Windows).
struct FontRendering {
  std::string Antialias, Hinting, Subpixels;
};

// ---- Browsing data, cookies and file watches ---------------------------

struct Cookie {
  std::string Name, Value, Domain, Path;
  Instant Expires{};  // the zero instant: a session cookie
  bool Secure = false, HTTPOnly = false;
  std::string SameSite;
};
struct CookieKey {
  std::string Name, Domain, Path;
};
struct DataStoreOptions {
  std::string ID;
  bool Ephemeral = false;
  std::string DataDir, CacheDir;
};

enum class FileWatchKind : std::uint8_t {
  Modified = 1,
  Created = 2,
  Removed = 3,
  RenamedFrom = 4,  // the notice carries the old name
  RenamedTo = 5,    // the notice carries the new name
  Ended = 6,        // the target's watch ended
};

struct FileWatchTarget {
  std::uint64_t ID = 0;
  std::string Path;
  bool Directory = false;
  base::fs::FileInfo Info;  // what the caller already holds of the path
  bool Subtree = false;
};
struct FileWatchNotice {
  std::uint64_t Target = 0;
  FileWatchKind Kind = FileWatchKind::Modified;
  std::string Name;  // relative to the target, forward slashes
  std::optional<base::Error> Err;  // set: the target's watch ended
};

// Bit set of kinds of site data.
using SiteData = std::uint32_t;
inline constexpr SiteData kSiteCookies = 1u << 0;
inline constexpr SiteData kSiteLocalStorage = 1u << 1;
inline constexpr SiteData kSiteDatabases = 1u << 2;
inline constexpr SiteData kSiteCaches = 1u << 3;
inline constexpr SiteData kSiteServiceWorkers = 1u << 4;
inline constexpr SiteData kSiteAll = 0x8000001Fu;
// Every kind of data of the store: bits 0 to 4 and bit 31 all set.
bool All(SiteData kinds);

// ---- Dialogs -------------------------------------------------------------

struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions;  // without dots
  std::vector<std::string> MIMETypes;
};
struct MessageBoxOptions {
  std::string Type, Title, Message, Detail;
  std::vector<std::string> Buttons;
  std::int64_t DefaultID = 0, CancelID = 0;
  std::vector<std::int64_t> DestructiveIDs;
  std::string CheckboxLabel;
  bool CheckboxChecked = false;
};
struct MessageBoxResult {
  std::int64_t Response = 0;
  bool CheckboxChecked = false;
};
struct OpenDialogOptions {
  std::string Title, DefaultPath, ButtonLabel, Message;
  std::vector<FileFilter> Filters;
  bool OpenFiles = false, OpenDirectories = false, Multiple = false, ShowHiddenFiles = false,
       CreateDirectories = false, TreatPackagesAsDirectories = false;
};
struct SaveDialogOptions {
  std::string Title, DefaultPath, ButtonLabel, Message, NameFieldLabel;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false, CreateDirectories = false, TreatPackagesAsDirectories = false;
};

// ---- Menus ---------------------------------------------------------------

enum class MenuItemType : int { Normal = 0, Separator = 1, Submenu = 2, Checkbox = 3, Radio = 4 };

// An entry's icon. The native handle is made once, on the UI thread.
struct MenuIcon {
  Bytes PNG;
  bool Template = false;  // monochrome, drawn in the entry's text colour

  // Runs `make` on the first call and keeps its handle; UI thread only.
  Handle Native(const std::function<Handle()>& make);

 private:
  Handle handle_ = 0;
  bool made_ = false;
};

struct Menu;

struct MenuItem {
  std::int64_t ID = 0;
  MenuItemType Type = MenuItemType::Normal;
  std::string Label, Subtitle, Role, Accelerator;
  bool Enabled = true, Visible = true, Checked = false;
  std::string ToolTip;
  std::shared_ptr<MenuIcon> Icon;
  std::optional<Color> IconColor;
  std::shared_ptr<platform::Menu> Submenu;
  std::int64_t Native = 0;  // 1-based index of a web view's own entry, 0 for none
  std::string Name;         // that entry's native name

  // The label, then " — " and the subtitle when there is one.
  std::string LabelWithSubtitle() const;
};

struct Menu {
  std::vector<std::shared_ptr<MenuItem>> Items;
  bool RightToLeft = false;

  // Drops leading, doubled and trailing visible separators, depth first;
  // hidden items stay and do not count. UI thread.
  void TidySeparators();
  // Puts a fresh copy of `changed` in place of every item with its ID, and
  // applies to the submenus of the others. UI thread.
  void Apply(const MenuItem& changed);
};
// Apply on an absent menu does nothing.
void Apply(const std::shared_ptr<Menu>& menu, const MenuItem& changed);

struct ContextMenuTarget {
  std::string LinkURL, LinkText, ImageURL, MediaURL, SelectionText;
  bool Editable = false;
  std::string FrameURL;
};
struct ContextMenu {
  bool Pointer = false;  // the pointer, not the keyboard, asked for it
  double X = 0, Y = 0;   // relative to the web view
  ContextMenuTarget Target;
  bool Complete = false;
  std::vector<std::shared_ptr<MenuItem>> Items;  // the web view's own entries
};
struct ContextMenuResponse {
  bool Default = false;  // let the web view show its own menu
  std::shared_ptr<platform::Menu> Menu;  // shown when present; none shown when absent
};

// The role names a backend carries out itself: "undo", "redo", "cut",
// "copy", "paste", "pasteAndMatchStyle", "delete", "selectAll".
const std::set<std::string>& EditRoles();
// The document command (document.execCommand's name) that an edit or
// format role runs in a page; empty for the paste roles, which go through
// the clipboard, and for every other role.
std::string_view DocumentCommand(std::string_view role);

// ---- Windows and pages ---------------------------------------------------

struct Navigation {
  std::string URL;
  bool IsMainFrame = false, UserInitiated = false, Unasked = false, Reload = false;
};
struct NewWindowRequest {
  std::string URL, FrameName, Disposition;
  std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool UserInitiated = false;
  Handle Native = 0;
};
struct AuthRequest {
  std::string Host;
  std::int64_t Port = 0;
  std::string Realm, Scheme;  // scheme lower case
  bool IsProxy = false;
};
struct AuthResponse {
  bool Default = false;
  std::string Username, Password;  // both empty: cancel
};
struct CertificateError {
  std::string URL, Host, Error;
  Bytes Certificate;  // DER, empty when unknown
};
struct UserScript {
  std::string Source;
  bool AtDocumentEnd = false, AllFrames = false;
  bool operator==(const UserScript&) const = default;
};
struct PDFOptions {
  bool Landscape = false;
  double PageWidth = 0, PageHeight = 0;
  double MarginTop = 0, MarginRight = 0, MarginBottom = 0, MarginLeft = 0;  // inches
  bool Background = false;
};

// The body of a scheme request: read until 0 bytes come back, then Close.
// Used by the handler's background task.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Up to `size` bytes into `buffer`; 0 at the end of the body.
  virtual base::Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
  virtual void Close() = 0;
};

// A body held whole in memory (any thread).
std::shared_ptr<BodyReader> NewMemoryBody(std::string bytes);

struct SchemeRequest {
  base::task::Context Context = base::task::Context::Background();  // ends when the page abandons it
  std::string Method, URL;
  platform::Header Header;
  std::shared_ptr<BodyReader> Body;  // absent: no body
  std::shared_ptr<SchemeResponder> Responder;
};

enum class Side : std::uint8_t { Below = 0, Above = 1, Right = 2, Left = 3 };
enum class Align : std::uint8_t { Start = 0, Center = 1, End = 2 };

struct FlyoutGravities {
  Gravity Anchor, Flyout;
  std::int64_t GapX = 0, GapY = 0;
  bool operator==(const FlyoutGravities&) const = default;
};
struct FlyoutPlacement {
  Rect Bounds;
  bool FlippedX = false, FlippedY = false;
  bool operator==(const FlyoutPlacement&) const = default;
};

// The placement of a flyout window.
struct Flyout {
  Rect Anchor;  // in the parent's client coordinates
  std::shared_ptr<platform::Tray> Tray;  // set: next to that tray icon
  platform::Side Side = platform::Side::Below;
  platform::Align Align = platform::Align::Start;
  std::int64_t Gap = 0;
  bool Focusable = false, Popover = false;
  std::int64_t Radius = 0;

  // The points of anchor and flyout that meet, and the gap offsets.
  FlyoutGravities Gravities() const;

  // Next to the anchor inside the work area: flipped to the mirrored side
  // when only that fits, then slid and cut into the work area, never
  // narrower or lower than 1.
  FlyoutPlacement Place(const Rect& anchor, const Size& flyout, const Rect& workArea) const;
};

// Where a hosted web view shows inside a native surface.
struct WebViewPlacement {
  std::shared_ptr<platform::WebView> WebView;
  RectF Frame;  // the rectangle its page is stretched to
  RectF Clip;   // the visible part
  double Width = 0, Height = 0;  // the page's own size; 0: the frame's
  std::array<double, 4> Radii{};  // top-left, top-right, bottom-right, bottom-left, page units
  std::vector<RectF> Covers;      // native content drawn over it

  std::pair<double, double> Size() const;
  std::pair<double, double> Scale() const;
  std::pair<double, double> ToPage(double x, double y) const;
  bool Rounded() const;
  // Whether pointer input at the surface point goes to this web view.
  bool At(double x, double y) const;
};

// The creation options of a native window or hosted web view. Given by
// reference; the backend may keep it, and nobody changes it afterwards
// (except RestoreWindowState, before creation).
struct WindowOptions {
  std::string Title;
  std::int64_t X = 0, Y = 0, Width = 0, Height = 0;
  bool Center = false;
  bool UseContentSize = false;
  Size MinSize, MaxSize;  // 0: no limit on that axis
  std::optional<Rect> StateBounds;  // pixels; set only by RestoreWindowState
  bool Resizable = false, Movable = false, Minimizable = false, Maximizable = false,
       Closable = false, Focusable = false, Fullscreenable = false;
  bool AlwaysOnTop = false, FullScreen = false, Maximized = false, SkipTaskbar = false,
       AutoHideMenu = false, HasShadow = false;
  bool Frameless = false, Transparent = false;
  std::optional<Color> BackgroundColor;
  std::string TitleBarStyle;  // "hidden", "hiddenInset", or empty for the system's
  std::int64_t TitleBarHeight = 0;
  bool HideWindowButtons = false;
  std::optional<Point> TrafficLightPosition;
  std::string Vibrancy;
  std::optional<Color> VibrancyTint;
  std::int64_t CornerRadius = 0;
  double Opacity = 1;
  std::shared_ptr<platform::Window> Parent;
  bool Modal = false;
  std::optional<platform::Flyout> Flyout;
  bool Panel = false;
  std::vector<UserScript> UserScripts;
  std::vector<std::string> Schemes;
  bool DevTools = false;
  std::string UserAgent, UserAgentSuffix;
  double Zoom = 1;
  bool TabFocusesLinks = false;
  bool NoBackgroundThrottling = false;
  bool Autoplay = false;
  bool PictureInPicture = false, SwipeNavigation = false, PinchZoom = false;
  std::shared_ptr<platform::DataStore> DataStore;  // absent: the default store
  Handle Native = 0;  // the NewWindowRequest's handle this window answers
  bool ScrollToContainer = false;
  bool Surface = false;  // a native drawing surface instead of a web view
};

// ---- Enumerations of capture -------------------------------------------

using CaptureKind = int;   // 0 to 2 tracked
using CaptureState = int;  // 0 at start

// ---- The unsupported-operation error -----------------------------------

// "not supported on this platform", of kind Unsupported: callers test the
// kind (err.Is(base::ErrorKind::Unsupported)), not the value.
extern const base::Error ErrUnsupported;

// The secret store's error for a missing secret: "zemi: secret not found".
extern const base::Error ErrSecretNotFound;
bool IsSecretNotFound(const base::Error& err);

// ---- Package functions -----------------------------------------------------

struct AuthChallenge {
  std::string Scheme;  // lower case
  std::string Realm;   // empty when absent
};
AuthChallenge ParseAuthChallenge(const std::string& header);

// The work area of the display that holds the largest part of `rect`, else
// of the nearest display; a zero rectangle when there are none.
Rect WorkAreaFor(const Rect& rect, const std::vector<Display>& displays);
// `size` (cut to the area) centred in `area`, halves rounded down.
Rect Centered(const Size& size, const Rect& area);

// Click-through regions, in device-independent client coordinates.
bool InRegion(const std::vector<Rect>& region, double x, double y);
bool LetsMouseThrough(const std::vector<Rect>& region, bool buttonsHeld, bool currentlyThrough,
                      double x, double y);

// Whether a point of a width × height box lies inside its rounded corners;
// radii top-left, top-right, bottom-right, bottom-left.
bool InsideCorners(double width, double height, double x, double y,
                   const std::array<double, 4>& radii);

// The dialog texts the framework publishes on each locale change; any
// thread. CurrentTexts is all-empty before the first SetTexts: a backend
// puts DefaultTexts' label in place of each empty one.
void SetTexts(const Texts& texts);
Texts CurrentTexts();
// "OK", "Cancel", "Open", "Save", "Select Folder", and "About " followed by
// U+0000, which marks where the application's name goes.
const Texts& DefaultTexts();

}  // namespace zemi::platform
