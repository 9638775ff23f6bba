/*
 * Turns rectangles, sizes, menus, pointer positions and header text into the answers that
 * placement, menus, hit testing and sign-in need. Placement solves the two axes independently with
 * the same arithmetic, in 128 bits so that extreme coordinates cannot overflow, and saturates to
 * 64 bits at the end. Hit testing narrows step by step, from the clip through the covers to the
 * rounded corners, which are measured in page units. Most functions depend on their arguments
 * alone; the published dialog texts are the mutable state shared between threads, replaced as a
 * whole through an atomic pointer. Menu tidying and patching change the menu they are called on.
 */
#include "zemi/internal/platform/records.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>

namespace zemi::platform {

namespace {

using i128 = __int128;

std::string Lower(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which UTF-8
  // bytes become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// One axis of a flyout placement: the start of the flyout, and whether it
// took the mirrored side.
struct Axis {
  std::int64_t start;
  std::int64_t length;
  bool flipped;
};

// p + l·(ga+1)/2 + g − s·(gf+1)/2, each product halved toward zero; in
// 128 bits, since sizes come from pages.
i128 AxisPosition(i128 p, i128 l, i128 ga, i128 g, i128 s, i128 gf) {
  return p + l * (ga + 1) / 2 + g - s * (gf + 1) / 2;
}

std::int64_t Clamp64(i128 v) {
  constexpr i128 lo = std::numeric_limits<std::int64_t>::min();
  constexpr i128 hi = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

// Solves one axis: work area from w, length wl. The first choice is kept if it fits; the mirrored
// one is taken only if it fits completely. With an anchor at 700 of length 30, gap 5, a flyout of
// 200 below it and a work area of 0 to 800, the first choice is 735, ending at 935; the mirror is
// 700 - 5 - 200 = 495, which fits, so the result is 495, flipped.
Axis PlaceAxis(i128 p, i128 l, i128 ga, i128 gf, i128 g, i128 s, i128 w, i128 wl) {
  i128 x = AxisPosition(p, l, ga, g, s, gf);
  bool flipped = false;
  if (x < w || x + s > w + wl) {
    i128 mirrored = p + l * (1 - ga) / 2 - g - s * (1 - gf) / 2;
    if (mirrored >= w && mirrored + s <= w + wl) {
      x = mirrored;
      flipped = true;
    }
  }
  // Slide, then cut, into the work area.
  if (x + s > w + wl) x = w + wl - s;
  // This comes after the slide back from the far edge, so a flyout longer than the work area keeps
  // its start visible and loses its end.
  if (x < w) x = w;
  if (x + s > w + wl) s = w + wl - x;
  // An empty work area would leave no length at all; 1 keeps the size valid.
  if (s <= 0) s = 1;
  return {Clamp64(x), Clamp64(s), flipped};
}

i128 Overlap(const Rect& a, const Rect& b) {
  i128 w = std::min<i128>(i128(a.X) + a.Width, i128(b.X) + b.Width) - std::max<i128>(a.X, b.X);
  i128 h = std::min<i128>(i128(a.Y) + a.Height, i128(b.Y) + b.Height) - std::max<i128>(a.Y, b.Y);
  if (w < 1 || h < 1) return 0;
  return w * h;  // each below 2^65: the product fits
}

// The distance from a coordinate to the span [start, start+length-1].
i128 AxisDistance(i128 c, i128 start, i128 length) {
  // Zero inside the span. The last coordinate is inclusive: for start 0 and length 100, c = 120
  // gives 120 - 99 = 21.
  return std::max<i128>({0, start - c, c - (start + length - 1)});
}

// A distance can reach 2^65, whose square overflows even 128 bits; squared
// distances are kept as hi·2^128 + lo.
using u128 = unsigned __int128;
struct Wide {
  u128 hi = 0, lo = 0;
};

// Splits the distance into ah·2^64 + al, so the square is ah²·2^128 + 2·al·ah·2^64 + al². The
// upper part of the middle term goes into hi, its lower 64 bits are added to lo.
Wide Square(i128 distance) {  // 0 <= distance < 2^66
  const u128 a = static_cast<u128>(distance);
  const u128 al = static_cast<std::uint64_t>(a), ah = a >> 64;
  const u128 mid = 2 * al * ah;  // < 2^67
  Wide w{ah * ah + (mid >> 64), al * al};
  const u128 before = w.lo;
  w.lo += mid << 64;
  // Unsigned addition wraps, so a sum smaller than before means a carry into hi.
  if (w.lo < before) ++w.hi;
  return w;
}

Wide Add(Wide a, Wide b) {
  Wide r{a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}

bool Less(Wide a, Wide b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }

// Null until the first SetTexts. A published record is const, so readers can copy it without a
// lock.
std::atomic<std::shared_ptr<const Texts>> g_texts;

}  // namespace

bool RectF::Contains(double x, double y) const { return X <= x && Y <= y && x < X + W && y < Y + H; }

// The five named kinds together are not enough, because bit 31 must be set as well.
bool All(SiteData kinds) { return (kinds & kSiteAll) == kSiteAll; }

const base::Error ErrUnsupported("not supported on this platform", base::ErrorKind::Unsupported);
const base::Error ErrSecretNotFound("zemi: secret not found", base::ErrorKind::NotExist);

// Follows the chain of causes, so a wrapped error is still recognised. Kind and text are compared
// rather than identity, which lets copies match and keeps other NotExist errors apart.
bool IsSecretNotFound(const base::Error& err) {
  for (const base::Error* e = &err; e; e = e->Cause()) {
    if (e->Kind() == base::ErrorKind::NotExist && e->Text() == ErrSecretNotFound.Text()) return true;
  }
  return false;
}

// ---- Menus -----------------------------------------------------------------

Handle MenuIcon::Native(const std::function<Handle()>& make) {
  // A separate flag, not a test for handle 0, so a `make` that returned 0 is not run again.
  if (!made_) {
    handle_ = make();
    made_ = true;
  }
  return handle_;
}

std::string MenuItem::LabelWithSubtitle() const {
  if (Subtitle.empty()) return Label;
  return Label + " \xE2\x80\x94 " + Subtitle;
}

// Rebuilds the list in one pass. Separator, A, separator, hidden, separator, B, separator becomes
// A, separator, hidden, B. Null entries are dropped, and submenus of hidden items are tidied too.
void Menu::TidySeparators() {
  std::vector<std::shared_ptr<MenuItem>> kept;
  kept.reserve(Items.size());
  // Index in `kept` of the last visible item, -1 while none.
  std::ptrdiff_t lastVisible = -1;
  for (auto& item : Items) {
    if (!item) continue;
    if (item->Submenu) item->Submenu->TidySeparators();
    if (!item->Visible) {
      kept.push_back(item);
      continue;
    }
    bool separator = item->Type == MenuItemType::Separator;
    if (separator && (lastVisible < 0 || kept[lastVisible]->Type == MenuItemType::Separator)) continue;
    kept.push_back(item);
    lastVisible = static_cast<std::ptrdiff_t>(kept.size()) - 1;
  }
  // At most one trailing separator can remain, since doubled ones were skipped. Hidden items may
  // follow it, so it is erased by index rather than popped from the end.
  if (lastVisible >= 0 && kept[lastVisible]->Type == MenuItemType::Separator) {
    kept.erase(kept.begin() + lastVisible);
  }
  Items = std::move(kept);
}

void Menu::Apply(const MenuItem& changed) {
  for (auto& item : Items) {
    if (!item) continue;
    if (item->ID == changed.ID) {
      // Replaces the pointer instead of writing through it, so anyone still holding the old item
      // sees it unchanged. The new item's submenu is taken as given and not searched.
      item = std::make_shared<MenuItem>(changed);
    } else if (item->Submenu) {
      item->Submenu->Apply(changed);
    }
  }
}

void Apply(const std::shared_ptr<Menu>& menu, const MenuItem& changed) {
  if (menu) menu->Apply(changed);
}

const std::set<std::string>& EditRoles() {
  static const std::set<std::string> roles = {"undo", "redo", "cut", "copy", "paste",
                                              "pasteAndMatchStyle", "delete", "selectAll"};
  return roles;
}

// The views point at string literals, so the result stays valid for the whole run. Matching is
// case-sensitive.
std::string_view DocumentCommand(std::string_view role) {
  static constexpr std::pair<std::string_view, std::string_view> kCommands[] = {
      {"undo", "undo"},
      {"redo", "redo"},
      {"cut", "cut"},
      {"copy", "copy"},
      {"delete", "delete"},
      {"selectAll", "selectAll"},
      {"bold", "bold"},
      {"italic", "italic"},
      {"underline", "underline"},
      {"strikethrough", "strikeThrough"},
      {"alignLeft", "justifyLeft"},
      {"alignCenter", "justifyCenter"},
      {"alignRight", "justifyRight"},
  };
  for (const auto& [name, command] : kCommands) {
    if (name == role) return command;
  }
  return {};
}

// ---- Flyouts -----------------------------------------------------------------

FlyoutGravities Flyout::Gravities() const {
  // Maps Start, Center and End to the gravities -1, 0 and 1 along the edge.
  std::int64_t a = static_cast<std::int64_t>(Align) - 1;
  switch (Side) {
    case Side::Above:
      // Above: the flyout's bottom (1) meets the anchor's top (-1), and the negative gap moves it
      // further up.
      return {{a, -1}, {a, 1}, 0, -Gap};
    case Side::Right:
      return {{1, a}, {-1, a}, Gap, 0};
    case Side::Left:
      return {{-1, a}, {1, a}, -Gap, 0};
    case Side::Below:
    default:
      return {{a, 1}, {a, -1}, 0, Gap};
  }
}

// Uses the `anchor` argument, not the Anchor member; it must be in the same coordinates as
// `workArea`.
FlyoutPlacement Flyout::Place(const Rect& anchor, const Size& flyout, const Rect& workArea) const {
  FlyoutGravities g = Gravities();
  Axis x = PlaceAxis(anchor.X, anchor.Width, g.Anchor.X, g.Flyout.X, g.GapX, flyout.Width, workArea.X,
                     workArea.Width);
  Axis y = PlaceAxis(anchor.Y, anchor.Height, g.Anchor.Y, g.Flyout.Y, g.GapY, flyout.Height, workArea.Y,
                     workArea.Height);
  return {{x.start, y.start, x.length, y.length}, x.flipped, y.flipped};
}

Rect Centered(const Size& size, const Rect& area) {
  std::int64_t w = std::min(area.Width, size.Width);
  std::int64_t h = std::min(area.Height, size.Height);
  auto half = [](i128 v) { return v >= 0 ? v / 2 : (v - 1) / 2; };  // rounded down
  return {Clamp64(area.X + half(i128(area.Width) - w)), Clamp64(area.Y + half(i128(area.Height) - h)), w, h};
}

Rect WorkAreaFor(const Rect& rect, const std::vector<Display>& displays) {
  const Display* best = nullptr;
  i128 bestOverlap = 0;
  for (const auto& d : displays) {
    // Only a strictly larger overlap wins, so the earlier display keeps a tie.
    i128 o = Overlap(rect, d.WorkArea);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = &d;
    }
  }
  if (!best) {
    // Without overlap the rectangle's centre is measured against Bounds, not WorkArea, so a
    // rectangle lying wholly in a display's reserved strip still finds that display.
    i128 cx = i128(rect.X) + rect.Width / 2;
    i128 cy = i128(rect.Y) + rect.Height / 2;
    std::optional<Wide> bestDistance;
    for (const auto& d : displays) {
      Wide dist = Add(Square(AxisDistance(cx, d.Bounds.X, d.Bounds.Width)),
                      Square(AxisDistance(cy, d.Bounds.Y, d.Bounds.Height)));
      if (!bestDistance || Less(dist, *bestDistance)) {
        bestDistance = dist;
        best = &d;
      }
    }
  }
  return best ? best->WorkArea : Rect{};
}

// ---- Regions and corners ---------------------------------------------------

bool InRegion(const std::vector<Rect>& region, double x, double y) {
  for (const auto& r : region) {
    if (double(r.X) <= x && x < double(r.X) + double(r.Width) && double(r.Y) <= y &&
        y < double(r.Y) + double(r.Height))
      return true;
  }
  return false;
}

bool LetsMouseThrough(const std::vector<Rect>& region, bool buttonsHeld, bool currentlyThrough, double x,
                      double y) {
  // While a button is held the state is frozen, so a drag crossing a region's edge does not change
  // its target midway.
  if (buttonsHeld) return currentlyThrough;
  return !InRegion(region, x, y);
}

// Tests only the corners, not the box itself. For width 100 and radius 10, the top-right centre is
// (90, 10); the point (98, 2) is 8 away on both axes, and 128 > 100 puts it outside.
bool InsideCorners(double width, double height, double x, double y, const std::array<double, 4>& radii) {
  static const int kDir[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    double r = radii[i];
    if (!(r > 0)) continue;
    int fx = kDir[i][0], fy = kDir[i][1];
    double cx = (width - 2 * r) * fx + r;
    double cy = (height - 2 * r) * fy + r;
    double dx = x - cx, dy = y - cy;
    // Only points beyond the centre towards the corner are tested; elsewhere the circle does not
    // bound the shape.
    bool inX = fx == 0 ? dx < 0 : dx >= 0;
    bool inY = fy == 0 ? dy < 0 : dy >= 0;
    if (inX && inY && dx * dx + dy * dy > r * r) return false;
  }
  return true;
}

std::pair<double, double> WebViewPlacement::Size() const {
  if (Width > 0 && Height > 0) return {Width, Height};
  return {Frame.W, Frame.H};
}

std::pair<double, double> WebViewPlacement::Scale() const {
  auto [w, h] = Size();
  // Avoids dividing by an empty or NaN size.
  if (!(w > 0) || !(h > 0)) return {1, 1};
  return {Frame.W / w, Frame.H / h};
}

std::pair<double, double> WebViewPlacement::ToPage(double x, double y) const {
  auto [sx, sy] = Scale();
  // With a frame 200 wide and a page 400 wide the scale is 0.5, so 50 units into the frame is page
  // position 100.
  return {(x - Frame.X) / sx, (y - Frame.Y) / sy};
}

bool WebViewPlacement::Rounded() const {
  for (double r : Radii) {
    if (!(r == 0)) return true;  // NaN counts as set
  }
  return false;
}

bool WebViewPlacement::At(double x, double y) const {
  if (!Clip.Contains(x, y)) return false;
  for (const auto& c : Covers) {
    if (c.Contains(x, y)) return false;
  }
  if (!Rounded()) return true;
  auto [w, h] = Size();
  // Radii are in page units, so the point is converted before the corner test.
  auto [px, py] = ToPage(x, y);
  return InsideCorners(w, h, px, py, Radii);
}

// ---- Challenges --------------------------------------------------------------

AuthChallenge ParseAuthChallenge(const std::string& header) {
  std::string v = Trim(header);
  size_t cut = v.find_first_of(" \t,");
  if (cut == std::string::npos) return {Lower(v), ""};
  AuthChallenge out{Lower(v.substr(0, cut)), ""};
  size_t i = cut;
  while (i < v.size()) {
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ',')) ++i;
    size_t eq = v.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = Trim(std::string_view(v).substr(i, eq - i));
    // Moving past the equals sign makes every round advance, so the loop ends.
    i = eq + 1;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    std::string value;
    if (i < v.size() && v[i] == '"') {
      ++i;
      while (i < v.size() && v[i] != '"') {
        // An escaped character is taken literally; a backslash at the very end is kept as itself.
        if (v[i] == '\\' && i + 1 < v.size()) ++i;
        value.push_back(v[i++]);
      }
      if (i < v.size()) ++i;  // the closing quote
    } else {
      size_t end = v.find_first_of(", \t", i);
      if (end == std::string::npos) end = v.size();
      value = v.substr(i, end - i);
      i = end;
    }
    if (Lower(name) == "realm") {
      out.Realm = value;
      return out;
    }
  }
  return out;
}

// ---- Dialog texts ------------------------------------------------------------

void SetTexts(const Texts& texts) { g_texts.store(std::make_shared<const Texts>(texts)); }

Texts CurrentTexts() {
  // The local pointer keeps the record alive during the copy, even if SetTexts replaces it
  // meanwhile.
  std::shared_ptr<const Texts> t = g_texts.load();
  return t ? *t : Texts{};
}

const Texts& DefaultTexts() {
  // The explicit length 7 keeps the final NUL, which a plain literal conversion would drop.
  static const Texts texts{"OK", "Cancel", "Open", "Save", "Select Folder", std::string("About \0", 7)};
  return texts;
}

namespace {

class memoryBody final : public BodyReader {
 public:
  explicit memoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    std::lock_guard lock(mu_);
    // at_ never passes the size, so the subtraction cannot wrap; at the end n is 0. A zero `size`
    // also returns 0.
    const std::size_t n = std::min(size, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return n;
  }
  void Close() override {}

 private:
  std::mutex mu_;  // guards at_
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::shared_ptr<BodyReader> NewMemoryBody(std::string bytes) {
  return std::make_shared<memoryBody>(std::move(bytes));
}

}  // namespace zemi::platform
