/*
 * Holds the pure property functions to fixed answers for small hand-built accessibility nodes.
 * Nodes come from propsNode, or from propsWith when fields beyond role and states matter, and go
 * straight into the function under test. Roles are mostly plain numbers, so the tests also tie the
 * numbering of the enum to the order of the tables. Property answers are compared as text through
 * shown, which keeps the type of an answer visible. The tests share no state and can run in any
 * order.
 */
#include "zemi/internal/windows/pure/uia_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zemi::windows::pure {
namespace {

using platform::AccessNode;
using platform::AccessRole;

// The role is an int so that a test can walk the table by number. Fields other than role and
// states keep their defaults, so a row states only what its answer depends on.
AccessNode propsNode(int role, platform::AccessStates states = 0) {
  AccessNode n;
  n.Role = static_cast<AccessRole>(role);
  n.States = states;
  return n;
}

// The change runs after role and states are set, so it sees them and could override them. It edits
// a local node that is returned by value, so rows cannot affect each other.
template <typename F>
AccessNode propsWith(int role, platform::AccessStates states, F change) {
  AccessNode n = propsNode(role, states);
  change(n);
  return n;
}

// The type is part of the text: integer 1 becomes "i4 1" while a true boolean becomes "true", and
// an empty string prints as a pair of quotes, not as "(nothing)". An answer of the right value but
// the wrong type therefore fails, and the failure message can be read.
std::string shown(const uiaValue& v) {
  // std::visit needs a call that fits each alternative of uiaValue, so a new alternative needs an
  // overload here too.
  struct {
    std::string operator()(std::monostate) const { return "(nothing)"; }
    std::string operator()(std::int32_t i) const { return "i4 " + std::to_string(i); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
  } show;
  return std::visit(show, v);
}

TEST(UiaTables, EveryRoleHasAControlTypeAndNothingOutsideTheTable) {
  // Zero is the answer for a role outside the table, so a zero inside it would mean a role that
  // was left out.
  for (int r = 0; r < 62; ++r) EXPECT_NE(controlTypeOf(static_cast<AccessRole>(r)), 0) << "role " << r;
  // 62 is the first number past the last entry, which checks the bound exactly; 255 and 200 lie
  // well beyond it.
  EXPECT_EQ(controlTypeOf(static_cast<AccessRole>(62)), 0);
  EXPECT_EQ(controlTypeOf(static_cast<AccessRole>(255)), 0);
  EXPECT_EQ(ariaRoleNameOf(static_cast<AccessRole>(200)), "");
  EXPECT_EQ(landmarkNameOf(static_cast<AccessRole>(200)), "");
  // The loop above would still pass if the table were shifted by one entry. These named roles pin
  // single entries to their enum values and catch that.
  EXPECT_EQ(controlTypeOf(AccessRole::Group), 50026);
  EXPECT_EQ(controlTypeOf(AccessRole::DisclosureButton), 50000);
  EXPECT_EQ(controlTypeOf(AccessRole::EditableComboBox), 50003);
  EXPECT_EQ(controlTypeOf(AccessRole::TabPanel), 50033);
  EXPECT_EQ(controlTypeOf(AccessRole::SeparatorLine), 50038);
  EXPECT_EQ(controlTypeOf(AccessRole::Complementary), 50026);
}

TEST(UiaTables, PatternsMapToTheirSlotsAndOthersToNone) {
  // The thirteen ids with a slot match the thirteen entries of patternSlots. 10004, 10011 and
  // 10016 are gaps between served ids, so the lookup cannot be an offset from 10000; they must
  // give -1 just as 0 does.
  const std::pair<int, int> cases[] = {{10000, 3},  {10001, 9},  {10002, 7},  {10003, 6},  {10005, 8},
                                       {10006, 13}, {10007, 14}, {10010, 5},  {10012, 15}, {10013, 16},
                                       {10014, 12}, {10015, 4},  {10017, 10}, {10004, -1}, {10011, -1},
                                       {10016, -1}, {0, -1}};
  for (auto [pattern, slot] : cases) EXPECT_EQ(patternSlotOf(pattern), slot) << pattern;
}

TEST(AriaProperties, JoinsThePairsThatApplyInOrder) {
  struct {
    const char* what;
    AccessNode node;
    const char* want;
  } cases[] = {
      {"none", propsNode(2), ""},
      {"current and autocomplete",
       propsWith(9, 0,
                 [](AccessNode& n) {
                   // Neither busy nor a popup is set here, so the text starts with the second kind
                   // of pair. Separators stand only between pairs, with none in front or at the
                   // end.
                   n.Current = platform::AccessCurrent::Page;
                   n.AutoComplete = platform::AccessAutoComplete::Both;
                 }),
       "current=page;autocomplete=both"},
      {"busy with a menu",
       propsWith(2, platform::kAccessBusy, [](AccessNode& n) { n.HasPopup = platform::AccessPopup::Menu; }),
       "busy=true;haspopup=menu"},
      {"all five",
       propsWith(24, platform::kAccessBusy | platform::kAccessSortedDescending,
                 [](AccessNode& n) {
                   // Busy and the sort order come from state bits and the other three from fields,
                   // yet the text keeps one fixed order: busy leads and sort closes it.
                   n.Current = platform::AccessCurrent::Time;
                   n.AutoComplete = platform::AccessAutoComplete::Inline;
                   n.HasPopup = platform::AccessPopup::Dialog;
                 }),
       "busy=true;current=time;autocomplete=inline;haspopup=dialog;sort=descending"},
      {"ascending wins over other",
       propsNode(24, platform::kAccessSortedAscending | platform::kAccessSortedOther), "sort=ascending"},
      {"values out of range say nothing",
       propsWith(2, 0,
                 [](AccessNode& n) {
                   // For a number without a name the whole pair is dropped, so no "current=" with
                   // an empty value appears.
                   n.Current = static_cast<platform::AccessCurrent>(7);
                   n.HasPopup = static_cast<platform::AccessPopup>(9);
                 }),
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ariaProperties(c.node), c.want) << c.what;
}

// Roles and states against every property the provider answers.
TEST(NodeProperty, RolesAndStatesAgainstEveryProperty) {
  namespace p = uiaProp;
  // A default-constructed variant holds its first alternative, monostate, which is the "no answer"
  // case.
  const uiaValue none;
  // The focused row gives its node ID 7 and the unfocused one ID 8. The answer comes from
  // comparing IDs, not from a state bit.
  const std::uint64_t focus = 7;
  // Building the std::string explicitly leaves no doubt about the alternative, since a char
  // pointer can also convert to bool.
  auto str = [](const char* s) { return uiaValue{std::string(s)}; };
  auto i4 = [](std::int32_t i) { return uiaValue{i}; };
  struct row {
    const char* what;
    AccessNode node;
    int property;
    uiaValue want;
  };
  // Many rows come in pairs, one where a property applies and a neighbour where it does not,
  // because "no answer" differs from zero or false. Heading levels count up from 80050: level 2
  // gives 80052, level 9 gives 80059, and level 12 is held at 80059. A set size of 2^62 is clamped
  // to INT32_MAX, but -4 gives no answer. The clamp alone would turn -4 into 0, so the sign has to
  // be checked before it.
  const row rows[] = {
      {"edit", propsNode(9), p::ControlType, i4(50004)},
      {"search box type", propsNode(9, platform::kAccessSearch), p::LocalizedControlType, str("search box")},
      {"search box role", propsNode(9, platform::kAccessSearch), p::AriaRole, str("searchbox")},
      {"plain edit type", propsNode(9), p::LocalizedControlType, none},
      {"plain edit role", propsNode(9), p::AriaRole, none},
      {"role description wins",
       propsWith(9, platform::kAccessSearch, [](AccessNode& n) { n.RoleDescription = "finder"; }),
       p::LocalizedControlType, str("finder")},
      {"switch", propsNode(6), p::LocalizedControlType, str("toggle switch")},
      {"alert dialog", propsNode(37), p::LocalizedControlType, str("alert dialog")},
      {"log", propsNode(45), p::LocalizedControlType, str("log")},
      {"row header", propsNode(49), p::LocalizedControlType, str("row header")},
      {"row header's ARIA role", propsNode(49), p::AriaRole, str("rowheader")},
      {"tab panel", propsNode(57), p::LocalizedControlType, str("tab panel")},
      {"content info", propsNode(60), p::LocalizedControlType, str("content information")},
      {"button has no local type", propsNode(2), p::LocalizedControlType, none},
      {"label", propsWith(2, 0, [](AccessNode& n) { n.Label = "Play"; }), p::Name, str("Play")},
      {"no label", propsNode(2), p::Name, none},
      {"shortcut", propsWith(2, 0, [](AccessNode& n) { n.KeyShortcuts = "Ctrl+P"; }), p::AcceleratorKey,
       str("Ctrl+P")},
      {"focused", propsWith(2, 0, [](AccessNode& n) { n.ID = 7; }), p::HasKeyboardFocus, true},
      {"not focused", propsWith(2, 0, [](AccessNode& n) { n.ID = 8; }), p::HasKeyboardFocus, false},
      {"focusable", propsNode(2, platform::kAccessFocusable), p::IsKeyboardFocusable, true},
      {"not focusable", propsNode(2), p::IsKeyboardFocusable, false},
      {"enabled", propsNode(2), p::IsEnabled, true},
      {"disabled", propsNode(2, platform::kAccessDisabled), p::IsEnabled, false},
      {"placeholder before description",
       propsWith(9, 0,
                 [](AccessNode& n) {
                   // Both fields are set, so this row shows the precedence; the next row leaves
                   // the placeholder out and gets the description instead.
                   n.Placeholder = "Search";
                   n.Description = "Finds songs";
                 }),
       p::HelpText, str("Search")},
      {"description as help", propsWith(9, 0, [](AccessNode& n) { n.Description = "Finds songs"; }),
       p::HelpText, str("Finds songs")},
      {"password", propsNode(9, platform::kAccessPassword), p::IsPassword, true},
      {"off screen", propsNode(2, platform::kAccessOffScreen), p::IsOffscreen, true},
      {"vertical wins", propsNode(7, platform::kAccessVertical | platform::kAccessHorizontal), p::Orientation,
       i4(2)},
      {"horizontal", propsNode(29, platform::kAccessHorizontal), p::Orientation, i4(1)},
      {"a slider is horizontal", propsNode(7), p::Orientation, i4(1)},
      {"a separator line too", propsNode(48), p::Orientation, i4(1)},
      {"no orientation", propsNode(29), p::Orientation, none},
      {"framework", propsNode(0), p::FrameworkId, str("Zemi")},
      {"sorted", propsNode(24, platform::kAccessSortedDescending), p::ItemStatus, str("descending")},
      {"unsorted", propsNode(24), p::ItemStatus, none},
      {"ARIA properties", propsNode(2, platform::kAccessBusy), p::AriaProperties, str("busy=true")},
      {"no ARIA properties", propsNode(2), p::AriaProperties, none},
      {"valid", propsNode(9), p::IsDataValidForForm, true},
      {"invalid", propsNode(9, platform::kAccessInvalid), p::IsDataValidForForm, false},
      {"alert is assertive", propsNode(47), p::LiveSetting, i4(2)},
      {"assertive announcer", propsWith(1, 0, [](AccessNode& n) { n.ID = platform::kAnnouncerAssertiveID; }),
       p::LiveSetting, i4(2)},
      {"status is polite", propsNode(20), p::LiveSetting, i4(1)},
      {"log is polite", propsNode(45), p::LiveSetting, i4(1)},
      {"polite announcer", propsWith(1, 0, [](AccessNode& n) { n.ID = platform::kAnnouncerPoliteID; }),
       p::LiveSetting, i4(1)},
      {"timer has no live setting", propsNode(46), p::LiveSetting, none},
      {"position", propsWith(27, 0, [](AccessNode& n) { n.PosInSet = 3; }), p::PositionInSet, i4(3)},
      {"no position", propsNode(27), p::PositionInSet, none},
      {"set size clamped", propsWith(27, 0, [](AccessNode& n) { n.SetSize = std::int64_t{1} << 62; }),
       p::SizeOfSet, i4(INT32_MAX)},
      {"negative set size", propsWith(27, 0, [](AccessNode& n) { n.SetSize = -4; }), p::SizeOfSet, none},
      {"tree item level", propsWith(26, 0, [](AccessNode& n) { n.Level = 2; }), p::Level, i4(2)},
      {"heading has no level", propsWith(43, 0, [](AccessNode& n) { n.Level = 2; }), p::Level, none},
      {"heading 2", propsWith(43, 0, [](AccessNode& n) { n.Level = 2; }), p::HeadingLevel, i4(80052)},
      {"heading 9", propsWith(43, 0, [](AccessNode& n) { n.Level = 9; }), p::HeadingLevel, i4(80059)},
      {"heading 12", propsWith(43, 0, [](AccessNode& n) { n.Level = 12; }), p::HeadingLevel, i4(80059)},
      {"heading without level", propsNode(43), p::HeadingLevel, none},
      {"level of a non-heading", propsWith(26, 0, [](AccessNode& n) { n.Level = 2; }), p::HeadingLevel, none},
      {"heading", propsNode(43), p::LocalizedControlType, str("heading")},
      {"region landmark", propsNode(44), p::LandmarkType, i4(80000)},
      {"region's landmark name", propsNode(44), p::LocalizedLandmarkType, str("region")},
      {"region's type", propsNode(44), p::LocalizedControlType, str("region")},
      {"region's role", propsNode(44), p::AriaRole, str("region")},
      {"main landmark", propsNode(58), p::LandmarkType, i4(80002)},
      {"main has no landmark name", propsNode(58), p::LocalizedLandmarkType, none},
      {"main's type", propsNode(58), p::LocalizedControlType, str("main")},
      {"navigation", propsNode(52), p::LandmarkType, i4(80003)},
      {"search", propsNode(50), p::LandmarkType, i4(80004)},
      {"banner", propsNode(59), p::LocalizedLandmarkType, str("banner")},
      {"complementary", propsNode(61), p::LandmarkType, i4(80000)},
      {"article is no landmark", propsNode(51), p::LandmarkType, none},
      {"full description", propsWith(2, 0, [](AccessNode& n) { n.Description = "More"; }), p::FullDescription,
       str("More")},
      {"dialog", propsNode(13), p::IsDialog, true},
      {"alert dialog is a dialog", propsNode(37), p::IsDialog, true},
      {"a button is not", propsNode(2), p::IsDialog, false},
      {"element lists are not scalar", propsWith(2, 0, [](AccessNode& n) { n.Controls = {1}; }),
       p::ControllerFor, none},
      {"unlisted property", propsNode(2), 30001, none},
  };
  for (const row& r : rows) {
    // Comparing the rendered texts makes a failure print both answers with their types, and the
    // row's label tells which case it was.
    EXPECT_EQ(shown(nodeProperty(r.node, r.property, focus)), shown(r.want)) << r.what;
  }
}

TEST(NodeProperty, RelatedElementsAreControlsThenErrorsOfInvalidInput) {
  AccessNode n = propsNode(9);
  // The error IDs are in place from the start, so the first expectation shows that they are held
  // back while the input is not marked invalid.
  n.Controls = {4};
  n.ErrorMessage = {5, 6};
  n.DescribedBy = {8, 9};
  EXPECT_EQ(relatedIds(n, uiaProp::ControllerFor), (std::vector<std::uint64_t>{4}));
  // Only the state changes, and the list grows from {4} to {4, 5, 6}: controls first, then the
  // errors in their own order.
  n.States = platform::kAccessInvalid;
  EXPECT_EQ(relatedIds(n, uiaProp::ControllerFor), (std::vector<std::uint64_t>{4, 5, 6}));
  EXPECT_EQ(relatedIds(n, uiaProp::DescribedBy), (std::vector<std::uint64_t>{8, 9}));
  // A scalar property has no element list, even on a node whose lists are filled.
  EXPECT_TRUE(relatedIds(n, uiaProp::Name).empty());
}

TEST(RangeValues, SmallAndLargeChangesAndTheFloor) {
  AccessNode n = propsNode(7);
  n.Min = 0;
  n.Max = 50;
  // Without a step, the small change is 50 / 100 = 0.5. The large change is the greater of 0.5 and
  // 50 / 10 = 5.
  EXPECT_EQ(smallChange(n), 0.5);
  EXPECT_EQ(largeChange(n), 5);
  // The step replaces the hundredth of the range. As 10 is also more than the tenth, 5, both
  // changes become 10.
  n.Step = 10;
  EXPECT_EQ(smallChange(n), 10);
  EXPECT_EQ(largeChange(n), 10);  // never below the small change
  n.Now = -3;
  EXPECT_EQ(rangeValue(n), 0);  // below the minimum reads as the minimum
  n.Now = 80;
  EXPECT_EQ(rangeValue(n), 80);  // and nothing caps it above
  // NaN is not below the minimum, so the floor lets it through. The check uses isnan because NaN
  // never equals itself and EXPECT_EQ would fail.
  n.Now = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(rangeValue(n)));
}

TEST(PatternStates, ToggleAndExpandCollapse) {
  EXPECT_EQ(toggleState(propsNode(4)), 0);
  EXPECT_EQ(toggleState(propsNode(4, platform::kAccessOn)), 1);
  // Both bits may be set together; mixed must be tested before on, or this node would read as 1.
  EXPECT_EQ(toggleState(propsNode(4, platform::kAccessOn | platform::kAccessMixed)), 2);
  // This node has no children flag either, yet it reads as collapsed: the leaf answer is kept for
  // tree items.
  EXPECT_EQ(expandCollapseState(propsNode(16)), 0);
  EXPECT_EQ(expandCollapseState(propsNode(16, platform::kAccessExpanded)), 1);
  EXPECT_EQ(expandCollapseState(propsNode(26)), 3);  // a leaf
  EXPECT_EQ(expandCollapseState(propsNode(26, platform::kAccessHasChildren)), 0);
  // Expanded is decided before the leaf case, so it holds even without the children flag.
  EXPECT_EQ(expandCollapseState(propsNode(26, platform::kAccessExpanded)), 1);
}

TEST(PatternStates, RunsDifferInLengthOrAnyField) {
  std::vector<platform::AccessTextRun> a(2), b(2);
  EXPECT_TRUE(sameRuns(a, b));
  // The difference sits in one channel of a nested color in the last run, so a comparison that
  // stops early or skips nested fields fails here.
  b[1].Background.A = 1;
  EXPECT_FALSE(sameRuns(a, b));
  // Copying a back removes the previous difference, so each expectation tests exactly one.
  b = a;
  b[0].Link = "x";
  EXPECT_FALSE(sameRuns(a, b));
  b = a;
  // The remaining run equals its counterpart, so only the check of the lengths can tell the lists
  // apart.
  b.pop_back();
  EXPECT_FALSE(sameRuns(a, b));
}

TEST(UiaOut32, ClampsToTheNonNegativeInt32Range) {
  EXPECT_EQ(uiaOut32(-1), 0);
  EXPECT_EQ(uiaOut32(5), 5);
  // A plain cast to 32 bits would turn this into -1, so the value has to be clamped before it is
  // narrowed.
  EXPECT_EQ(uiaOut32(INT64_MAX), INT32_MAX);
  EXPECT_EQ(uiaOut32(INT64_MIN), 0);
}

}  // namespace
}  // namespace zemi::windows::pure
