// The provider interfaces of UI Automation as a client calls them: IIDs,
// parents and methods in slot order, declared from the platform's published
// interface tables and apart from the product's own provider, so that a
// wrong slot or signature on either side shows when the two meet.
//
// Arguments travel as the tables give them. `double`, `UiaPoint` and
// `VARIANT` go by value; the 64-bit calling convention then puts a double in
// the floating-point register of its position and passes the two records as
// a pointer to a copy, as the system's client does.
#pragma once

#include <oaidl.h>
#include <unknwn.h>

#include <cstdint>

namespace uiaclient {

// A GUID from its registry text, read at compile time.
namespace detail {
// Builds GUID constants from their registry text at compile time and declares the abstract
// interfaces through which a test calls a provider. Each interface derives directly from IUnknown
// and carries its IID as `id`, which `client::query` passes to QueryInterface before it casts the
// answer to that type. The compiler numbers the virtual slots by declaration order, so that order
// is part of the binary contract, and so is every parameter type. Pattern ids choose what
// GetPatternProvider answers, and the pattern's own interface is then queried from that answer.
constexpr std::uint32_t hexDigit(char c) {
  // Both letter cases count from 10, so 'C' and 'c' give 12. Reaching the throw is not a constant
  // expression, so a mistyped digit in an IID stops the build instead of giving a wrong GUID.
  return c >= '0' && c <= '9' ? std::uint32_t(c - '0')
         : c >= 'a' && c <= 'f' ? std::uint32_t(c - 'a' + 10)
         : c >= 'A' && c <= 'F' ? std::uint32_t(c - 'A' + 10)
                                : throw "not a hexadecimal digit";
}
constexpr std::uint32_t hexAt(const char* s, int from, int digits) {
  std::uint32_t v = 0;
  // Each step moves the digits so far up by four bits: "D6DD" goes 13, 214, 3437, 55005, which is
  // 0xD6DD. Eight digits fill the 32 bits exactly.
  for (int i = 0; i < digits; ++i) v = v * 16 + hexDigit(s[from + i]);
  return v;
}
}  // namespace detail

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"
consteval GUID iid(const char (&s)[37]) {
  // The parameter type takes exactly 36 characters and the terminator, so a literal of another
  // length does not compile. The dashes at 8, 13, 18 and 23 are stepped over by the offsets below.
  GUID g{};
  g.Data1 = detail::hexAt(s, 0, 8);
  g.Data2 = static_cast<unsigned short>(detail::hexAt(s, 9, 4));
  g.Data3 = static_cast<unsigned short>(detail::hexAt(s, 14, 4));
  // Data1 to Data3 are numbers in the machine's byte order, but Data4 is a run of bytes in text
  // order. The fourth group is therefore read as two pairs and not as one 16-bit value.
  g.Data4[0] = static_cast<unsigned char>(detail::hexAt(s, 19, 2));
  g.Data4[1] = static_cast<unsigned char>(detail::hexAt(s, 21, 2));
  // The last group starts at 24: i = 0 reads characters 24 and 25 into Data4[2], and i = 5 reads
  // 34 and 35 into Data4[7].
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(detail::hexAt(s, 24 + 2 * i, 2));
  return g;
}

// IUnknown comes from the platform header and has no `id` member for `client::query` to use, so
// its IID stands alone and goes through `queryIID`.
inline constexpr GUID iidUnknown = iid("00000000-0000-0000-C000-000000000046");

// The third and fourth values are extents, not the right and bottom edges a Win32 RECT holds.
struct UiaRect {
  double left, top, width, height;
};
struct UiaPoint {
  double x, y;
};
// A provider writes a whole UiaRect through the caller's pointer, so a size that differed between
// the two sides would overwrite memory next to it.
static_assert(sizeof(UiaRect) == 32 && sizeof(UiaPoint) == 16);

// The interfaces name one another in their signatures, a fragment its root and a root its
// fragments. Only pointers are passed, so incomplete types are enough here.
struct IRawElementProviderSimple;
struct IRawElementProviderFragment;
struct IRawElementProviderFragmentRoot;
struct ITextRangeProvider;

#define UIAC_METHOD virtual HRESULT STDMETHODCALLTYPE

// Enumerations travel as 32-bit integers: ProviderOptions, NavigateDirection,
// ToggleState, ExpandCollapseState, RowOrColumnMajor, SupportedTextSelection,
// TextUnit, TextPatternRangeEndpoint.

struct IRawElementProviderSimple : IUnknown {
  static constexpr GUID id = iid("D6DD68D1-86FD-4332-8666-9ABEDEA2D24C");
  UIAC_METHOD get_ProviderOptions(int* options) = 0;
  // The answer is typed as a plain IUnknown. Query it for the pattern's own interface, since a
  // cast could land on another vtable of an object that implements several.
  UIAC_METHOD GetPatternProvider(int patternId, IUnknown** provider) = 0;
  UIAC_METHOD GetPropertyValue(int propertyId, VARIANT* value) = 0;
  UIAC_METHOD get_HostRawElementProvider(IRawElementProviderSimple** host) = 0;
};

struct IRawElementProviderFragment : IUnknown {
  static constexpr GUID id = iid("F7063DA8-8359-439C-9297-BBC5299A7D87");
  UIAC_METHOD Navigate(int direction, IRawElementProviderFragment** found) = 0;
  // An array of VT_I4, which `client::ints` takes over; `takeArray` is for interface pointers.
  UIAC_METHOD GetRuntimeId(SAFEARRAY** runtimeId) = 0;
  UIAC_METHOD get_BoundingRectangle(UiaRect* rect) = 0;
  UIAC_METHOD GetEmbeddedFragmentRoots(SAFEARRAY** roots) = 0;
  UIAC_METHOD SetFocus() = 0;
  UIAC_METHOD get_FragmentRoot(IRawElementProviderFragmentRoot** root) = 0;
};

struct IRawElementProviderFragmentRoot : IUnknown {
  static constexpr GUID id = iid("620CE2A5-AB8F-40A9-86CB-DE3C75599B58");
  // In the 64-bit convention `this` takes the first position, so x travels in XMM1, y in XMM2 and
  // `found` in R9.
  UIAC_METHOD ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** found) = 0;
  UIAC_METHOD GetFocus(IRawElementProviderFragment** focused) = 0;
};

struct IRawElementProviderHwndOverride : IUnknown {
  static constexpr GUID id = iid("1D5DF27C-8947-4425-B8D9-79787BB460B8");
  UIAC_METHOD GetOverrideProviderForHwnd(HWND hwnd, IRawElementProviderSimple** provider) = 0;
};

struct IInvokeProvider : IUnknown {
  static constexpr GUID id = iid("54FCB24B-E18E-47A2-B4D3-ECCBE77599A2");
  UIAC_METHOD Invoke() = 0;
};

struct IToggleProvider : IUnknown {
  static constexpr GUID id = iid("56D00BD0-C4F4-433C-A836-1A52A57E0892");
  UIAC_METHOD Toggle() = 0;
  UIAC_METHOD get_ToggleState(int* state) = 0;
};

struct IValueProvider : IUnknown {
  static constexpr GUID id = iid("C7935180-6FB3-4201-B174-7DF73ADBF64A");
  UIAC_METHOD SetValue(LPCWSTR value) = 0;
  UIAC_METHOD get_Value(BSTR* value) = 0;
  // BOOL is 32 bits wide. A one-byte bool behind this pointer would have its neighbours
  // overwritten.
  UIAC_METHOD get_IsReadOnly(BOOL* readOnly) = 0;
};

struct IRangeValueProvider : IUnknown {
  static constexpr GUID id = iid("36DC7AEF-33E6-4691-AFE1-2BE7274B3D33");
  UIAC_METHOD SetValue(double value) = 0;
  UIAC_METHOD get_Value(double* value) = 0;
  UIAC_METHOD get_IsReadOnly(BOOL* readOnly) = 0;
  // The four getters from here on share one signature, so swapping two of them would still compile
  // and would silently exchange their answers.
  UIAC_METHOD get_Maximum(double* value) = 0;
  UIAC_METHOD get_Minimum(double* value) = 0;
  UIAC_METHOD get_LargeChange(double* value) = 0;
  UIAC_METHOD get_SmallChange(double* value) = 0;
};

struct ISelectionProvider : IUnknown {
  static constexpr GUID id = iid("FB8B03AF-3BDF-48D4-BD36-1A65793BE168");
  // `client::takeArray` casts each element straight to the type it is asked for, without
  // QueryInterface, so the type named in these notes must be the one used.
  UIAC_METHOD GetSelection(SAFEARRAY** selected) = 0;  // of IRawElementProviderSimple*
  UIAC_METHOD get_CanSelectMultiple(BOOL* multiple) = 0;
  UIAC_METHOD get_IsSelectionRequired(BOOL* required) = 0;
};

struct ISelectionItemProvider : IUnknown {
  static constexpr GUID id = iid("2ACAD808-B2D4-452D-A407-91FF1AD167B2");
  UIAC_METHOD Select() = 0;
  UIAC_METHOD AddToSelection() = 0;
  UIAC_METHOD RemoveFromSelection() = 0;
  UIAC_METHOD get_IsSelected(BOOL* selected) = 0;
  UIAC_METHOD get_SelectionContainer(IRawElementProviderSimple** container) = 0;
};

struct IExpandCollapseProvider : IUnknown {
  static constexpr GUID id = iid("D847D3A5-CAB0-4A98-8C32-ECB45C59AD24");
  UIAC_METHOD Expand() = 0;
  UIAC_METHOD Collapse() = 0;
  UIAC_METHOD get_ExpandCollapseState(int* state) = 0;
};

struct IScrollItemProvider : IUnknown {
  static constexpr GUID id = iid("2360C714-4BF1-4B26-BA65-9B21316127EB");
  UIAC_METHOD ScrollIntoView() = 0;
};

struct IGridProvider : IUnknown {
  static constexpr GUID id = iid("B17D6187-0907-464B-A168-0EF17A1572B1");
  UIAC_METHOD GetItem(int row, int column, IRawElementProviderSimple** cell) = 0;
  UIAC_METHOD get_RowCount(int* rows) = 0;
  UIAC_METHOD get_ColumnCount(int* columns) = 0;
};

struct IGridItemProvider : IUnknown {
  static constexpr GUID id = iid("D02541F1-FB81-4D64-AE32-F520F8A6DBD1");
  UIAC_METHOD get_Row(int* row) = 0;
  UIAC_METHOD get_Column(int* column) = 0;
  UIAC_METHOD get_RowSpan(int* span) = 0;
  UIAC_METHOD get_ColumnSpan(int* span) = 0;
  UIAC_METHOD get_ContainingGrid(IRawElementProviderSimple** grid) = 0;
};

struct ITableProvider : IUnknown {
  static constexpr GUID id = iid("9C860395-97B3-490A-B52A-858CC22AF166");
  UIAC_METHOD GetRowHeaders(SAFEARRAY** headers) = 0;     // of IRawElementProviderSimple*
  UIAC_METHOD GetColumnHeaders(SAFEARRAY** headers) = 0;  // of IRawElementProviderSimple*
  UIAC_METHOD get_RowOrColumnMajor(int* major) = 0;
};

struct ITableItemProvider : IUnknown {
  static constexpr GUID id = iid("B9734FA6-771F-4D78-9C90-2517999349CD");
  UIAC_METHOD GetRowHeaderItems(SAFEARRAY** headers) = 0;     // of IRawElementProviderSimple*
  UIAC_METHOD GetColumnHeaderItems(SAFEARRAY** headers) = 0;  // of IRawElementProviderSimple*
};

struct ITextProvider : IUnknown {
  static constexpr GUID id = iid("3589C92C-63F3-4367-99BB-ADA653B77CF2");
  UIAC_METHOD GetSelection(SAFEARRAY** ranges) = 0;      // of ITextRangeProvider*
  UIAC_METHOD GetVisibleRanges(SAFEARRAY** ranges) = 0;  // of ITextRangeProvider*
  UIAC_METHOD RangeFromChild(IRawElementProviderSimple* child, ITextRangeProvider** range) = 0;
  UIAC_METHOD RangeFromPoint(UiaPoint point, ITextRangeProvider** range) = 0;
  UIAC_METHOD get_DocumentRange(ITextRangeProvider** range) = 0;
  UIAC_METHOD get_SupportedTextSelection(int* supported) = 0;
};

struct ITextRangeProvider : IUnknown {
  static constexpr GUID id = iid("5347AD7B-C355-46F8-AFF5-909033582F63");
  UIAC_METHOD Clone(ITextRangeProvider** copy) = 0;
  UIAC_METHOD Compare(ITextRangeProvider* range, BOOL* same) = 0;
  UIAC_METHOD CompareEndpoints(int endpoint, ITextRangeProvider* target, int targetEndpoint, int* order) = 0;
  UIAC_METHOD ExpandToEnclosingUnit(int unit) = 0;
  // The VARIANT stays the caller's to clear. `found` is the fifth argument after `this`, so it
  // travels on the stack in the 64-bit convention.
  UIAC_METHOD FindAttribute(int attributeId, VARIANT value, BOOL backward, ITextRangeProvider** found) = 0;
  UIAC_METHOD FindText(BSTR text, BOOL backward, BOOL ignoreCase, ITextRangeProvider** found) = 0;
  UIAC_METHOD GetAttributeValue(int attributeId, VARIANT* value) = 0;
  // Four values in a row describe one rectangle, so two rectangles give 8 elements.
  // `client::doubles` takes the array over.
  UIAC_METHOD GetBoundingRectangles(SAFEARRAY** rects) = 0;  // of double
  UIAC_METHOD GetEnclosingElement(IRawElementProviderSimple** element) = 0;
  UIAC_METHOD GetText(int maxLength, BSTR* text) = 0;
  UIAC_METHOD Move(int unit, int count, int* moved) = 0;
  UIAC_METHOD MoveEndpointByUnit(int endpoint, int unit, int count, int* moved) = 0;
  UIAC_METHOD MoveEndpointByRange(int endpoint, ITextRangeProvider* target, int targetEndpoint) = 0;
  // With IUnknown in slots 0 to 2, this is slot 16, while the Select of ISelectionItemProvider is
  // slot 3. A method added or removed above would shift this one and all that follow.
  UIAC_METHOD Select() = 0;
  UIAC_METHOD AddToSelection() = 0;
  UIAC_METHOD RemoveFromSelection() = 0;
  UIAC_METHOD ScrollIntoView(BOOL alignToTop) = 0;
  UIAC_METHOD GetChildren(SAFEARRAY** children) = 0;  // of IRawElementProviderSimple*
};

#undef UIAC_METHOD

// Result codes a provider answers.
inline constexpr HRESULT elementNotAvailable = static_cast<HRESULT>(0x80040201);  // UIA_E_ELEMENTNOTAVAILABLE
// The literal is unsigned and has its top bit set. The cast makes it a negative HRESULT, which
// FAILED() recognises.
inline constexpr HRESULT invalidOperation = static_cast<HRESULT>(0x80131509);     // UIA_E_INVALIDOPERATION

// Pattern ids, for GetPatternProvider.
enum patternId : int {
  // The numbers have gaps, so each is written out: counting on from 10003 would give
  // expandCollapsePattern 10004 instead of 10005.
  invokePattern = 10000,
  selectionPattern = 10001,
  valuePattern = 10002,
  rangeValuePattern = 10003,
  expandCollapsePattern = 10005,
  gridPattern = 10006,
  gridItemPattern = 10007,
  selectionItemPattern = 10010,
  tablePattern = 10012,
  tableItemPattern = 10013,
  textPattern = 10014,
  togglePattern = 10015,
  scrollItemPattern = 10017,
};

}  // namespace uiaclient
