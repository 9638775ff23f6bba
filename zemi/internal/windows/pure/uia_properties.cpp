/*
 * Translates an accessibility node into the numbers and texts that UI Automation asks for.
 * nodeProperty is the main entry: it picks the property and hands the node to a small helper,
 * which reads the role, the state bits or a field and answers an empty value when there is nothing
 * to tell. Role lookups go through tables that are filled once at start-up and only read
 * afterwards. The tables and many helpers use role numbers instead of names, so renumbering
 * AccessRole means revising them all. The remaining functions serve the patterns, the related
 * nodes and the comparison of text runs.
 */
#include "zemi/internal/windows/pure/uia_properties.h"

#include <algorithm>
#include <initializer_list>

namespace zemi::windows::pure {

namespace {

using platform::AccessNode;
using platform::AccessRole;

// One control type and the role numbers that map to it. The list member only refers to its
// elements, which live as long as the local array in makeControlTypes; a copy kept longer would
// dangle.
struct roleGroup {
  std::int32_t controlType;
  std::initializer_list<int> roles;
};

// Turns the grouped list into a table indexed by role, so that a lookup is one array access. Each
// role number belongs in one group only, since a later group would overwrite an earlier one.
std::array<std::int32_t, uiaRoles> makeControlTypes() {
  const roleGroup groups[] = {
      {50000, {2, 6, 28, 31, 33, 36}},                               // Button
      {50002, {4}},                                                  // CheckBox
      {50003, {16, 32}},                                             // ComboBox
      {50004, {9}},                                                  // Edit
      {50005, {3}},                                                  // Hyperlink
      {50006, {10}},                                                 // Image
      {50007, {27}},                                                 // ListItem
      {50008, {11}},                                                 // List
      {50009, {38}},                                                 // Menu
      {50010, {39}},                                                 // MenuBar
      {50011, {40, 41, 42}},                                         // MenuItem
      {50012, {8, 34}},                                              // ProgressBar
      {50013, {5}},                                                  // RadioButton
      {50015, {7}},                                                  // Slider
      {50016, {35}},                                                 // Spinner
      {50017, {20}},                                                 // StatusBar
      {50018, {17}},                                                 // Tab
      {50019, {18}},                                                 // TabItem
      {50020, {1, 43, 55, 56}},                                      // Text
      {50021, {29}},                                                 // ToolBar
      {50022, {15}},                                                 // ToolTip
      {50023, {25}},                                                 // Tree
      {50024, {26}},                                                 // TreeItem
      {50025, {23}},                                                 // Custom
      {50026, {0, 30, 44, 45, 46, 47, 50, 51, 52, 58, 59, 60, 61}},  // Group
      {50028, {53, 54}},                                             // DataGrid
      {50029, {22}},                                                 // DataItem
      {50033, {12, 13, 14, 37, 57}},                                 // Pane
      {50035, {24, 49}},                                             // HeaderItem
      {50036, {21}},                                                 // Table
      {50038, {19, 48}},                                             // Separator
  };
  std::array<std::int32_t, uiaRoles> t{};
  for (const roleGroup& g : groups) {
    // The index is not checked here, so a role number added above must stay below uiaRoles. The
    // first group, for instance, sets entries 2, 6, 28, 31, 33 and 36 to 50000. A role in no group
    // keeps 0.
    for (int r : g.roles) t[static_cast<std::size_t>(r)] = g.controlType;
  }
  return t;
}

// A negative role would become a huge index, so the single upper-bound check in the lookups
// catches it as well.
std::size_t roleIndex(AccessRole role) { return static_cast<std::size_t>(role); }

bool is(const AccessNode& n, std::initializer_list<int> roles) {
  return std::find(roles.begin(), roles.end(), static_cast<int>(n.Role)) != roles.end();
}

// With several bits in `state`, one of them being set is enough.
bool has(const AccessNode& n, platform::AccessStates state) { return (n.States & state) != 0; }

// An empty text becomes an empty value, so callers can pass a field on without checking whether
// the content filled it in.
uiaValue text(std::string_view s) {
  if (s.empty()) return {};
  return uiaValue{std::string(s)};
}

uiaValue localizedControlType(const AccessNode& n) {
  // The content's own description wins over the built-in wording for every role.
  if (!n.RoleDescription.empty()) return n.RoleDescription;
  switch (static_cast<int>(n.Role)) {
    case 6:
      return text("toggle switch");
    case 9:
      // The same role serves plain and search fields; only the search state earns a text of its
      // own.
      return has(n, platform::kAccessSearch) ? text("search box") : uiaValue{};
    case 13:
      return text("dialog");
    case 14:
      return text("popup");
    case 28:
      return text("menu button");
    case 30:
      return text("radio group");
    case 37:
      return text("alert dialog");
    case 43:
      return text("heading");
    case 44:
    case 45:
    case 46:
    case 47:
    case 51:
    case 55:
    case 56:
      // For these roles the ARIA name already reads as a plain word, such as "log" or "article".
      // Role 49 is spelled out below because its ARIA name, "rowheader", does not.
      return text(ariaRoleNameOf(n.Role));
    case 49:
      return text("row header");
    case 57:
      return text("tab panel");
    case 58:
    case 59:
    case 60:
    case 61:
      return text(landmarkNameOf(n.Role));
    default:
      return {};
  }
}

uiaValue orientation(const AccessNode& n) {
  if (has(n, platform::kAccessVertical)) return std::int32_t{2};
  // Roles 7 and 48 count as horizontal unless the vertical state, tested first, says otherwise.
  // Other roles without either state have no orientation.
  if (has(n, platform::kAccessHorizontal) || is(n, {7, 48})) return std::int32_t{1};
  return {};
}

// The sort state as ItemStatus and the ARIA "sort" attribute say it.
std::string_view sortName(const AccessNode& n) {
  // The first state found wins, so a node with several sort bits still gets one name.
  if (has(n, platform::kAccessSortedAscending)) return "ascending";
  if (has(n, platform::kAccessSortedDescending)) return "descending";
  if (has(n, platform::kAccessSortedOther)) return "other";
  return {};
}

uiaValue ariaRole(const AccessNode& n) {
  // The table has one name per role, so the search variant of a text field must be caught before
  // the lookup.
  if (n.Role == AccessRole::TextField && has(n, platform::kAccessSearch)) return text("searchbox");
  return text(ariaRoleNameOf(n.Role));
}

uiaValue liveSetting(const AccessNode& n) {
  // 2 is assertive and 1 is polite. The assertive test comes first, so an alert stays assertive
  // whatever its ID is. The two announcer nodes are known by ID, not by role.
  if (n.Role == AccessRole::Alert || n.ID == platform::kAnnouncerAssertiveID) return std::int32_t{2};
  if (is(n, {20, 45}) || n.ID == platform::kAnnouncerPoliteID) return std::int32_t{1};
  return {};
}

// For 1-based positions, sizes and levels, where anything below 1 means not given. 0 yields an
// empty value, 3 yields 3, and a number too large for 32 bits yields the largest that fits.
uiaValue positive(std::int64_t v) {
  if (v < 1) return {};
  return uiaOut32(v);
}

uiaValue landmarkType(const AccessNode& n) {
  switch (static_cast<int>(n.Role)) {
    case 52:
      return std::int32_t{80003};  // navigation
    case 50:
      return std::int32_t{80004};  // search
    case 58:
      return std::int32_t{80002};  // main
    case 44:
    case 59:
    case 60:
    case 61:
      // UI Automation has no landmark type of its own for these roles, so localizedLandmarkType
      // supplies the words that tell them apart.
      return std::int32_t{80000};  // custom
    default:
      return {};
  }
}

// Only landmarks of the custom type need a text; main, navigation and search are already told by
// their number.
uiaValue localizedLandmarkType(const AccessNode& n) {
  if (n.Role == AccessRole::Region) return text("region");
  if (is(n, {59, 60, 61})) return text(landmarkNameOf(n.Role));
  return {};
}

uiaValue headingLevel(const AccessNode& n) {
  if (n.Role != AccessRole::Heading || n.Level < 1) return {};
  // Level 1 is 80051 and level 9 is 80059, the last one defined, so level 12 also gives 80059. The
  // minimum is taken in 64 bits, before the cast, so a huge level cannot wrap.
  return static_cast<std::int32_t>(80050 + std::min<std::int64_t>(n.Level, 9));
}

}  // namespace

// Filled during static initialization, so another file's static initializer must not count on
// finding it ready.
const std::array<std::int32_t, uiaRoles> controlTypes = makeControlTypes();

// Entries left out stay empty, and ariaRole then answers an empty value. The views point at string
// literals, which outlive every caller.
const std::array<std::string_view, uiaRoles> ariaRoleNames = [] {
  std::array<std::string_view, uiaRoles> t{};
  t[44] = "region";
  t[45] = "log";
  t[46] = "timer";
  t[47] = "alert";
  t[48] = "separator";
  t[49] = "rowheader";
  t[50] = "search";
  t[51] = "article";
  t[52] = "navigation";
  t[53] = "grid";
  t[54] = "treegrid";
  t[55] = "deletion";
  t[56] = "insertion";
  t[57] = "tabpanel";
  t[58] = "main";
  t[59] = "banner";
  t[60] = "contentinfo";
  t[61] = "complementary";
  return t;
}();

// Wording meant for people, hence "content information" here where the ARIA table has
// "contentinfo".
const std::array<std::string_view, uiaRoles> landmarkNames = [] {
  std::array<std::string_view, uiaRoles> t{};
  t[58] = "main";
  t[59] = "banner";
  t[60] = "content information";
  t[61] = "complementary";
  return t;
}();

// Pairs of pattern id and slot number. When an entry is added the size must grow with it; a size
// too large would leave a pair of zeros at the end, and patternSlotOf(0) would then find slot 0.
const std::array<patternSlotEntry, 13> patternSlots = {{
    {10000, 3},   // Invoke
    {10001, 9},   // Selection
    {10002, 7},   // Value
    {10003, 6},   // RangeValue
    {10005, 8},   // ExpandCollapse
    {10006, 13},  // Grid
    {10007, 14},  // GridItem
    {10010, 5},   // SelectionItem
    {10012, 15},  // Table
    {10013, 16},  // TableItem
    {10014, 12},  // Text
    {10015, 4},   // Toggle
    {10017, 10},  // ScrollItem
}};

std::int32_t controlTypeOf(AccessRole role) {
  // A role beyond the table answers 0, just like a role without a control type.
  return roleIndex(role) < uiaRoles ? controlTypes[roleIndex(role)] : 0;
}

std::string_view ariaRoleNameOf(AccessRole role) {
  return roleIndex(role) < uiaRoles ? ariaRoleNames[roleIndex(role)] : std::string_view{};
}

std::string_view landmarkNameOf(AccessRole role) {
  return roleIndex(role) < uiaRoles ? landmarkNames[roleIndex(role)] : std::string_view{};
}

int patternSlotOf(int patternId) {
  for (const patternSlotEntry& p : patternSlots) {
    if (p.pattern == patternId) return p.slot;
  }
  // No slot in the table is negative, so -1 cannot be mistaken for one.
  return -1;
}

std::string ariaProperties(const AccessNode& n) {
  std::string out;
  // Appends name=value, with a semicolon only between pairs, and skips a pair without a value. A
  // busy node sorted upwards, with nothing else set, gives "busy=true;sort=ascending".
  auto pair = [&out](std::string_view name, std::string_view value) {
    if (value.empty()) return;
    if (!out.empty()) out += ';';
    out.append(name).append("=").append(value);
  };
  if (has(n, platform::kAccessBusy)) pair("busy", "true");
  pair("current", platform::String(n.Current));
  pair("autocomplete", platform::String(n.AutoComplete));
  pair("haspopup", platform::String(n.HasPopup));
  pair("sort", sortName(n));
  return out;
}

// Yes-or-no properties always answer true or false, while texts and numbers may come back empty.
// `focus` is compared with the node's ID, so the node itself need not know whether it has the
// focus.
uiaValue nodeProperty(const AccessNode& n, int propertyId, std::uint64_t focus) {
  namespace p = uiaProp;
  switch (propertyId) {
    case p::ControlType:
      return controlTypeOf(n.Role);
    case p::LocalizedControlType:
      return localizedControlType(n);
    case p::Name:
      return text(n.Label);
    case p::AcceleratorKey:
      return text(n.KeyShortcuts);
    case p::HasKeyboardFocus:
      return n.ID == focus;
    case p::IsKeyboardFocusable:
      return has(n, platform::kAccessFocusable);
    case p::IsEnabled:
      return !has(n, platform::kAccessDisabled);
    case p::HelpText:
      // The placeholder takes the place of the description here; the description can still be read
      // through FullDescription.
      return text(n.Placeholder.empty() ? n.Description : n.Placeholder);
    case p::IsPassword:
      return has(n, platform::kAccessPassword);
    case p::IsOffscreen:
      return has(n, platform::kAccessOffScreen);
    case p::Orientation:
      return orientation(n);
    case p::FrameworkId:
      return text("Zemi");
    case p::ItemStatus:
      return text(sortName(n));
    case p::AriaRole:
      return ariaRole(n);
    case p::AriaProperties:
      return text(ariaProperties(n));
    case p::IsDataValidForForm:
      return !has(n, platform::kAccessInvalid);
    case p::LiveSetting:
      return liveSetting(n);
    case p::PositionInSet:
      return positive(n.PosInSet);
    case p::SizeOfSet:
      return positive(n.SetSize);
    case p::Level:
      // A heading's level is reported through HeadingLevel instead, so the two properties never
      // both carry it.
      return n.Role == AccessRole::Heading ? uiaValue{} : positive(n.Level);
    case p::LandmarkType:
      return landmarkType(n);
    case p::LocalizedLandmarkType:
      return localizedLandmarkType(n);
    case p::FullDescription:
      return text(n.Description);
    case p::HeadingLevel:
      return headingLevel(n);
    case p::IsDialog:
      return is(n, {13, 37});
    default:
      return {};
  }
}

// Returns the ids in the node's own order, without looking them up or removing duplicates. Any
// other property gives an empty list.
std::vector<std::uint64_t> relatedIds(const AccessNode& n, int propertyId) {
  std::vector<std::uint64_t> ids;
  if (propertyId == uiaProp::ControllerFor) {
    ids = n.Controls;
    // Error messages count as related only while the node is invalid, so a message attached in
    // advance is not reported too early. They follow the controlled nodes.
    if (has(n, platform::kAccessInvalid)) ids.insert(ids.end(), n.ErrorMessage.begin(), n.ErrorMessage.end());
  } else if (propertyId == uiaProp::DescribedBy) {
    ids = n.DescribedBy;
  }
  return ids;
}

std::int32_t uiaOut32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX));
}

std::int32_t toggleState(const AccessNode& n) {
  // Mixed (2) is tested before on, so a node with both states is reported as mixed.
  if (has(n, platform::kAccessMixed)) return 2;
  return has(n, platform::kAccessOn) ? 1 : 0;
}

std::int32_t expandCollapseState(const AccessNode& n) {
  if (has(n, platform::kAccessExpanded)) return 1;
  // 3 marks a leaf, which only a tree item can be; any other node that is not expanded reports 0,
  // collapsed. The expanded state wins even if the item is not marked as having children.
  if (n.Role == AccessRole::TreeItem && !has(n, platform::kAccessHasChildren)) return 3;
  return 0;
}

double rangeValue(const AccessNode& n) { return n.Now < n.Min ? n.Min : n.Now; }

// Without a positive step, a hundredth of the range: 0 to 50 gives 0.5.
double smallChange(const AccessNode& n) { return n.Step > 0 ? n.Step : (n.Max - n.Min) / 100; }

// A tenth of the range, but never less than the small change. For 0 to 50 that is 5, or 20 when
// the step is 20.
double largeChange(const AccessNode& n) { return std::max(smallChange(n), (n.Max - n.Min) / 10); }

// Compares the runs in order and field by field. A field added to the run type must be added here
// too, or a change in it alone will pass as no change.
bool sameRuns(const std::vector<platform::AccessTextRun>& a, const std::vector<platform::AccessTextRun>& b) {
  auto same = [](const platform::AccessTextRun& x, const platform::AccessTextRun& y) {
    return x.Start == y.Start && x.End == y.End && x.Family == y.Family && x.Size == y.Size &&
           x.Weight == y.Weight && x.Italic == y.Italic && x.Underline == y.Underline &&
           x.Strikethrough == y.Strikethrough && x.Color == y.Color && x.Background == y.Background &&
           x.Link == y.Link && x.Heading == y.Heading;
  };
  // Passing both ends makes lists of different length unequal and keeps the comparison from
  // reading past the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

}  // namespace zemi::windows::pure
