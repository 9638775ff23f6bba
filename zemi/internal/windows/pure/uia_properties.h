#pragma once
// What an accessibility element says about its node to UI Automation,
// computed from the node alone: control types, ARIA names, landmarks, the
// scalar property values, the states the patterns report, and which
// pattern is served by which interface slot. The Windows side turns the
// answers into VARIANTs and adds what needs the element tree (the element
// arrays of ControllerFor and DescribedBy).
//
// Thread rule: any thread; the tables are constant.

#include "zemi/internal/platform/surface.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zemi::windows::pure {

// ---- ids of UI Automation --------------------------------------------------

namespace uiaProp {
inline constexpr int ControlType = 30003, LocalizedControlType = 30004, Name = 30005, AcceleratorKey = 30006,
                     HasKeyboardFocus = 30008, IsKeyboardFocusable = 30009, IsEnabled = 30010,
                     HelpText = 30013, IsPassword = 30019, IsOffscreen = 30022, Orientation = 30023,
                     FrameworkId = 30024, ItemStatus = 30026, ValueValue = 30045, RangeValueValue = 30047,
                     ExpandCollapseState = 30070, IsSelected = 30079, ToggleState = 30086, AriaRole = 30101,
                     AriaProperties = 30102, IsDataValidForForm = 30103, ControllerFor = 30104,
                     DescribedBy = 30105, LiveSetting = 30135, PositionInSet = 30152, SizeOfSet = 30153,
                     Level = 30154, LandmarkType = 30157, LocalizedLandmarkType = 30158,
                     FullDescription = 30159, HeadingLevel = 30173, IsDialog = 30174;
}  // namespace uiaProp

namespace uiaEvent {
inline constexpr int ElementAddedToSelection = 20010, ElementRemovedFromSelection = 20011,
                     ElementSelected = 20012, TextSelectionChanged = 20014, TextChanged = 20015;
}  // namespace uiaEvent

// ---- tables ----------------------------------------------------------------

inline constexpr std::size_t uiaRoles = 62;  // AccessRole 0 … 61

// The control type id of each role.
extern const std::array<std::int32_t, uiaRoles> controlTypes;
// The ARIA role name of the roles that have one, else empty.
extern const std::array<std::string_view, uiaRoles> ariaRoleNames;
// The landmark name shown for the landmark roles (main, banner, content
// information, complementary), else empty.
extern const std::array<std::string_view, uiaRoles> landmarkNames;

struct patternSlotEntry {
  int pattern;
  int slot;
};
// UI Automation pattern id → interface slot of the element.
extern const std::array<patternSlotEntry, 13> patternSlots;

// The table entries of a role; 0 or empty for a number outside the table.
std::int32_t controlTypeOf(platform::AccessRole role);
std::string_view ariaRoleNameOf(platform::AccessRole role);
std::string_view landmarkNameOf(platform::AccessRole role);
// The slot of a pattern id, or -1 for a pattern no element serves.
int patternSlotOf(int patternId);

// ---- values ----------------------------------------------------------------

// The node's ARIA attributes as UI Automation's "name=value;…" text: busy,
// current, autocomplete, haspopup and sort, in that order, those that apply.
std::string ariaProperties(const platform::AccessNode& n);

// One property as the node answers it: nothing (UI Automation takes its
// default), a 32-bit integer, a boolean or a text.
using uiaValue = std::variant<std::monostate, std::int32_t, bool, std::string>;
// `focus` is the tree's focused node ID. ControllerFor and DescribedBy are
// lists of elements and answer nothing here (see relatedIds).
uiaValue nodeProperty(const platform::AccessNode& n, int propertyId, std::uint64_t focus);
// The node IDs whose elements ControllerFor and DescribedBy list, in order;
// empty for every other property.
std::vector<std::uint64_t> relatedIds(const platform::AccessNode& n, int propertyId);

// A 64-bit count or index as a 32-bit output: clamped to 0 … 2^31 − 1.
std::int32_t uiaOut32(std::int64_t v);

// The toggle state: 2 indeterminate (mixed), 1 on, 0 off.
std::int32_t toggleState(const platform::AccessNode& n);
// The expand-collapse state: 1 expanded, 3 a tree item without children, 0 collapsed.
std::int32_t expandCollapseState(const platform::AccessNode& n);

// The range value: Now, read as Min when below it.
double rangeValue(const platform::AccessNode& n);
// Step when above 0, else a hundredth of the range.
double smallChange(const platform::AccessNode& n);
// The larger of the small change and a tenth of the range.
double largeChange(const platform::AccessNode& n);

// Whether two lists of text runs are the same in every field of every run.
bool sameRuns(const std::vector<platform::AccessTextRun>& a, const std::vector<platform::AccessTextRun>& b);

}  // namespace zemi::windows::pure
