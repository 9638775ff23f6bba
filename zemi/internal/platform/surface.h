#pragma once
// Records and helpers of native drawing surfaces: surface events, keys,
// clicks, held keys, the accessibility tree and text input. The Windows
// backend builds its events with these helpers, and content that reads them
// uses the same ones, so both compute the same positions, keys and clicks.
//
// Offsets: a text-input client's ranges (TextRange, TextInputClient,
// TextContext) count UTF-16 units of the client's document; every other
// offset here counts characters (code points).

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::platform {

class TextInputClient;

struct SurfaceNative {
  Handle HWND = 0;
  bool Composed = false;  // presents through a compositor
  Handle View = 0, Layer = 0, Widget = 0, GLArea = 0, Canvas = 0;  // other platforms
};

enum class SurfaceEventKind : std::uint8_t {
  Frame = 0,
  Resize = 1,
  PointerMove = 2,
  PointerDown = 3,
  PointerUp = 4,
  PointerCancel = 5,
  PointerLeave = 6,
  Scroll = 7,
  Zoom = 8,
  KeyDown = 9,
  KeyUp = 10,
  ModifiersChanged = 11,
  RawKeyDown = 12,
  RawKeyUp = 13,
  Text = 14,
  Composition = 15,
  FocusGained = 16,
  FocusLost = 17,
  EditRole = 18,
  EditRoleAvailable = 19,
  FilesDragOver = 20,
  FilesDragLeave = 21,  // made by the framework only
  FilesDrop = 22,
  AccessibilityWanted = 23,
  AccessAction = 24,
  Unminimized = 25,
  Minimized = 26,
  DataDragOver = 27,
  DataDragLeave = 28,
  DataDrop = 29,
  Layered = 30,
  WebViewPointerDown = 31,
  WebViewTabOut = 32,
  WebViewUnhandledKey = 33,
};

enum class PointerKind : std::uint8_t { Mouse = 0, Pen = 1, Touch = 2 };

using Modifiers = std::uint8_t;
inline constexpr Modifiers kModShift = 1;
inline constexpr Modifiers kModCtrl = 2;
inline constexpr Modifiers kModAlt = 4;
inline constexpr Modifiers kModSuper = 8;

// Pointer shapes; a value without a shape shows the arrow.
enum class Cursor : std::uint8_t {
  Arrow = 0, Hand = 1, Text = 2, Move = 3, ResizeEW = 4, ResizeNS = 5, ResizeNWSE = 6,
  ResizeNESW = 7, NotAllowed = 8, Cross = 9, Grab = 10, Grabbing = 11, ResizeN = 12,
  ResizeE = 13, ResizeS = 14, ResizeW = 15, ColResize = 16, RowResize = 17, VerticalText = 18,
  Hidden = 22, Progress = 23, Wait = 24, Help = 25, Cell = 26, ZoomIn = 27, ZoomOut = 28,
  AllScroll = 29, NoDrop = 30,
};

// The layout meaning of a key; 0 none. The keypad's digits, minus, period
// and slash give the main keys' values.
enum class Key : std::uint16_t {
  None = 0, Enter = 1, Escape = 2, Backspace = 3, Tab = 4, Space = 5, Delete = 6, Insert = 7,
  Home = 8, End = 9, PageUp = 10, PageDown = 11, Left = 12, Right = 13, Up = 14, Down = 15,
  F1 = 16, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus = 28, Equals = 29, Comma = 30, Period = 31, Slash = 32, Semicolon = 33, Quote = 34,
  LeftBracket = 35, RightBracket = 36, Backslash = 37, Backquote = 38, ContextMenu = 39,
  D0 = 40, D1, D2, D3, D4, D5, D6, D7, D8, D9,
  A = 50, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  BrowserBack = 76, BrowserForward = 77,
};

// The USB HID usage of the key on the keyboard page (4 for A, 41 Escape).
using KeyCode = std::uint16_t;

// The largest interval and distance between presses of one multi-click.
struct DoubleClick {
  Duration Time{0};
  double DX = 0, DY = 0;
};

// ---- Drag and drop -------------------------------------------------------

struct DataDragEvent {
  transfer::Offer Offer;
  std::string Session;               // a drag started by this program
  std::shared_ptr<const void> Local;  // the source's own value, for a drag of ours
  transfer::Data Data;               // filled on drop
  transfer::Operation Operation = 0;  // set by the framework: what it accepts
  std::vector<transfer::Format> Formats;  // set by the framework: what it wants on drop
  bool HasFiles = false;
  bool Resolved = false;
};

struct DragRequest {
  transfer::Data Data;
  transfer::Operation Operations = 0;
  std::string Session;
  double X = 0, Y = 0;
  Bytes Preview;  // Width × Height pixels of 4 bytes: blue, green, red, alpha, rows top-down
  std::int64_t Width = 0, Height = 0, HotX = 0, HotY = 0;
  std::function<void(const transfer::Result&)> Done;  // once, on the UI thread
};

// ---- Accessibility -------------------------------------------------------

enum class AccessRole : std::uint8_t {
  Group = 0, StaticText, Button, Link, CheckBox, RadioButton, Switch, Slider, ProgressBar,
  TextField, Image, List, Pane, Dialog, Popup, Tooltip, ComboBox, TabList, Tab, Separator,
  Status, Table, Row, Cell, ColumnHeader, Tree, TreeItem, ListItem, MenuButton, Toolbar,
  RadioGroup, ToggleButton, EditableComboBox, DisclosureButton, Meter, SpinButton, ValueButton,
  AlertDialog, Menu, MenuBar, MenuItem, MenuItemCheckBox, MenuItemRadio, Heading, Region, Log,
  Timer, Alert, SeparatorLine, RowHeader, Search, Article, Navigation, Grid, TreeGrid, Deletion,
  Insertion, TabPanel, Main, Banner, ContentInfo, Complementary,  // 61
};
bool Ranged(AccessRole role);   // slider, progress bar, meter, spin button
bool Tabular(AccessRole role);  // table, grid, tree grid
struct LiveSetting {
  std::string Politeness;  // "polite", "assertive" or empty
  bool Atomic = false;
  bool operator==(const LiveSetting&) const = default;
};
LiveSetting Live(AccessRole role);

using AccessStates = std::uint32_t;
inline constexpr AccessStates kAccessFocusable = 1u << 0;
inline constexpr AccessStates kAccessDisabled = 1u << 1;
inline constexpr AccessStates kAccessOn = 1u << 2;
inline constexpr AccessStates kAccessMixed = 1u << 3;
inline constexpr AccessStates kAccessExpanded = 1u << 5;
inline constexpr AccessStates kAccessPassword = 1u << 7;
inline constexpr AccessStates kAccessReadOnly = 1u << 8;
inline constexpr AccessStates kAccessSelectable = 1u << 9;
inline constexpr AccessStates kAccessOffScreen = 1u << 10;
inline constexpr AccessStates kAccessMultiSelectable = 1u << 11;
inline constexpr AccessStates kAccessSearch = 1u << 13;
inline constexpr AccessStates kAccessInvalid = 1u << 14;
inline constexpr AccessStates kAccessSortedAscending = 1u << 15;
inline constexpr AccessStates kAccessSortedDescending = 1u << 16;
inline constexpr AccessStates kAccessHasChildren = 1u << 17;
inline constexpr AccessStates kAccessVertical = 1u << 18;
inline constexpr AccessStates kAccessBusy = 1u << 19;
inline constexpr AccessStates kAccessSortedOther = 1u << 20;
inline constexpr AccessStates kAccessHorizontal = 1u << 21;

using AccessActions = std::uint8_t;
inline constexpr AccessActions kActionInvoke = 1u << 0;
inline constexpr AccessActions kActionFocus = 1u << 1;
inline constexpr AccessActions kActionStep = 1u << 2;
inline constexpr AccessActions kActionSetValue = 1u << 4;
inline constexpr AccessActions kActionScrollIntoView = 1u << 5;
inline constexpr AccessActions kActionExpandCollapse = 1u << 6;

enum class AccessActionKind : std::uint8_t {
  Invoke = 0, Focus = 1, StepUp = 2, StepDown = 3, SetValue = 4, ScrollIntoView = 5,
  Expand = 6, Collapse = 7, SelectText = 8,
};

enum class AccessPopup : std::uint8_t { None = 0, Menu, Listbox, Tree, Grid, Dialog };
enum class AccessCurrent : std::uint8_t { None = 0, True, Page, Step, Location, Date, Time };
enum class AccessAutoComplete : std::uint8_t { None = 0, Inline, List, Both };
// The ARIA texts of the values; "" for 0 and values out of range.
std::string String(AccessPopup value);
std::string String(AccessCurrent value);
std::string String(AccessAutoComplete value);

struct AccessTextRun {
  std::int64_t Start = 0, End = 0;  // characters of the node's Value
  std::string Family;               // empty or "system-ui": the system's interface font
  float Size = 0;                   // 0 or less: 14
  std::int64_t Weight = 0;          // 0 or less: 400
  bool Italic = false, Underline = false, Strikethrough = false;
  platform::Color Color, Background;  // A 0: not given
  std::string Link;
  std::int64_t Heading = 0;
  bool operator==(const AccessTextRun&) const = default;
};

inline constexpr std::uint64_t kAnnouncerPoliteID = ~std::uint64_t{0};
inline constexpr std::uint64_t kAnnouncerAssertiveID = ~std::uint64_t{0} - 1;

struct AccessNode {
  std::uint64_t ID = 0;
  std::int64_t Parent = -1;  // index in Nodes; negative: directly under the surface
  AccessRole Role = AccessRole::Group;
  std::string Label, Value;
  RectF Bounds;
  AccessStates States = 0;
  double Min = 0, Max = 0, Now = 0, Step = 0;
  std::int64_t SelStart = 0, SelEnd = 0;  // characters of Value
  std::string Placeholder, Description, KeyShortcuts;
  std::int64_t Level = 0;
  AccessCurrent Current = AccessCurrent::None;
  AccessAutoComplete AutoComplete = AccessAutoComplete::None;
  std::int64_t PosInSet = 0, SetSize = 0;
  std::int64_t RowCount = 0, ColCount = 0, RowIndex = 0, ColIndex = 0, RowSpan = 0, ColSpan = 0;
  AccessActions Actions = 0;
  std::string RoleDescription;
  std::vector<std::uint64_t> Controls, DescribedBy, ErrorMessage;
  AccessPopup HasPopup = AccessPopup::None;
  std::shared_ptr<platform::WebView> WebView;
  std::vector<AccessTextRun> TextRuns;
  bool operator==(const AccessNode&) const = default;
};

struct AccessTree {
  std::vector<AccessNode> Nodes;
  std::uint64_t Focus = 0;
  std::vector<std::string> Announcements, Alerts;
  std::string Selected;
};

// The index of node i's parent, or -1 when it is top-level: a negative
// Parent, one out of range, or a node that lies on a cycle of parents. A
// provider follows only what this answers, so every walk up ends.
std::int64_t ParentOf(const std::vector<AccessNode>& nodes, std::size_t i);

// ---- Text input ----------------------------------------------------------

struct TextRange {
  std::int64_t Start = 0, End = 0;  // UTF-16 units of the document
  bool operator==(const TextRange&) const = default;
};
struct TextSelection {
  TextRange Range;
  bool Reversed = false;  // the caret is at Start
  std::int64_t Caret() const { return Reversed ? Range.Start : Range.End; }
};
struct TextInputState {
  bool Active = false;
  RectF Caret;
  std::string Text;
  std::int64_t Start = 0, End = 0;  // characters of Text
  std::shared_ptr<TextInputClient> Client;
  bool NoInputMethod = false;
};

// UTF-16 units of a UTF-8 text; an ill-formed byte counts as one U+FFFD.
std::int64_t UTF16Len(std::string_view text);
// The byte offset of the character holding UTF-16 offset n (an offset
// inside a surrogate pair gives its character's start), or the length.
std::size_t UTF16ByteOffset(std::string_view text, std::int64_t n);
// Ends ordered, negative ends raised to 0.
TextRange NormalizeTextRange(TextRange r);

// The text around a client's selection, with marked text cut out.
struct TextContext {
  std::string Text;
  std::int64_t SelStart = 0, SelEnd = 0, Caret = 0;  // UTF-16 offsets into Text
  std::int64_t Base = 0;   // document offset of Text's start
  TextRange Marked;        // document offsets
  bool HasMarked = false;
  bool Cut = false;        // the marked text was cut out of Text

  // A range of Text back in document offsets.
  TextRange Range(TextRange r) const;
};
TextContext ClientTextContext(TextInputClient& client, std::int64_t before, std::int64_t after);

// The pending range of an input-method composition that just ended, so
// that the text that ends it replaces that range. UI thread.
class InputComposition {
 public:
  void Reset();
  void End(TextInputClient& client);
  void Cancel(TextInputClient& client);
  void Replace(TextInputClient& client, const std::optional<TextRange>& range, const std::string& text);
  const std::optional<TextRange>& Pending() const { return pending_; }

 private:
  std::optional<TextRange> pending_;
};

// ---- Keys and clicks -----------------------------------------------------

// Set-1 scan codes of the 47 keys whose meaning follows their position on a
// US layout.
const std::map<std::uint8_t, Key>& KeysByScanCode();
Key KeyForScancode(std::uint8_t scanCode);
// A position key counts while Ctrl, Alt or the Windows key is held.
bool KeyByPosition(Key positionKey, Modifiers mods);
// The HID usage of a set-1 scan code; 0 when it has none.
KeyCode KeyCodeForXT(std::uint8_t scanCode, bool extended);

// Counts multi-clicks. UI thread.
class ClickCounter {
 public:
  // The click count of this press; times are milliseconds of a 32-bit
  // counter that may wrap.
  std::int64_t Press(std::int64_t button, double x, double y, std::uint32_t timeMs,
                     const DoubleClick& limits);

 private:
  std::uint32_t time_ = 0;
  double x_ = 0, y_ = 0;
  std::int64_t button_ = 0;
  std::int64_t count_ = 0;
};

struct SurfaceEvent;

// Keeps the keys held down, so that content never sees a key stay down
// while a menu or an input method has the keyboard. UI thread.
class HeldKeys {
 public:
  using Send = std::function<bool(const SurfaceEvent&)>;

  // Called for every event before it is sent; false swallows the event (a
  // key-up already sent by Lift).
  bool Track(const SurfaceEvent& event);
  void Lift(Key key, Key positionKey, Modifiers mods, const Send& send);
  void LiftAll(Modifiers mods, const Send& send);
  std::size_t Held() const { return held_.size(); }

 private:
  struct Entry {
    platform::Key Key;
    platform::Key Position;
    KeyCode Code;
  };
  static bool Same(const Entry& a, const Entry& b);
  std::vector<Entry> held_, gone_;
};

// ---- Surface events ----------------------------------------------------------

struct SurfaceEvent {
  SurfaceEventKind Kind = SurfaceEventKind::Frame;
  double X = 0, Y = 0;
  std::int64_t Button = 0;  // 0 primary, 1 secondary, 2 middle
  std::int64_t Clicks = 0;
  double DX = 0, DY = 0;
  bool Precise = false, Momentum = false;
  double Scale = 0;
  PointerKind Pointer = PointerKind::Mouse;
  double Pressure = 0;
  platform::Key Key = platform::Key::None;
  platform::Key PhysicalKey = platform::Key::None;
  KeyCode Code = 0;
  Modifiers Mods = 0;
  bool Repeat = false;
  std::string Text;
  std::int64_t Caret = 0;
  bool Replace = false;
  std::int64_t From = 0, To = 0;
  std::vector<std::string> Files;
  std::shared_ptr<DataDragEvent> Drag;  // the content answers by writing into it
  std::uint64_t ID = 0;
  AccessActionKind Action = AccessActionKind::Invoke;
  std::shared_ptr<platform::WebView> WebView;
  bool Paced = false;
};

// Whether a frame of PresentPixels can be drawn: width, height and stride
// positive, the stride at least 4 × width and a multiple of 4, and at least
// stride × height bytes (computed without overflow).
bool FrameDrawable(std::size_t length, std::int64_t stride, std::int64_t width, std::int64_t height);

}  // namespace zemi::platform
