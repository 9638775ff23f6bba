#include "zemi/internal/windows/uia_text.h"

#include "zemi/internal/windows/fake_com_test.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/uia_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using platform::AccessTextRun;

// The slots of ITextProvider and ITextRangeProvider as the platform numbers
// them, so a method in a wrong place answers for the wrong call.
enum txtProviderSlot : int {
  txtGetSelection = 3,
  txtGetVisibleRanges,
  txtRangeFromChild,
  txtRangeFromPoint,
  txtGetDocumentRange,
  txtGetSupportedTextSelection
};
enum txtRangeSlot : int {
  rngClone = 3,
  rngCompare,
  rngCompareEndpoints,
  rngExpandToEnclosingUnit,
  rngFindAttribute,
  rngFindText,
  rngGetAttributeValue,
  rngGetBoundingRectangles,
  rngGetEnclosingElement,
  rngGetText,
  rngMove,
  rngMoveEndpointByUnit,
  rngMoveEndpointByRange,
  rngSelect,
  rngAddToSelection,
  rngRemoveFromSelection,
  rngScrollIntoView,
  rngGetChildren
};

// Calls slot k of a COM object with exactly these argument types.
template <typename... A>
HRESULT txtCall(void* object, int slot, A... args) {
  return fakecom::slotOf<HRESULT(WINAPI*)(void*, A...)>(object, slot)(object, args...);
}
ULONG txtRelease(void* object) { return fakecom::slotOf<ULONG(WINAPI*)(void*)>(object, 2)(object); }

// A text field of a surface, built by hand, with the content's requests
// recorded.
struct txtField {
  uiaTree tree;
  uiaElement* e = nullptr;
  void* text = nullptr;  // its ITextProvider, with a reference
  std::vector<platform::SurfaceEvent> sent;

  explicit txtField(std::string value, std::vector<AccessTextRun> runs = {}) {
    tree.root = newElement(&tree, true);
    tree.send = [this](const platform::SurfaceEvent& ev) {
      sent.push_back(ev);
      return true;
    };
    e = newElement(&tree);
    e->parent = tree.root;
    e->n.ID = 0x500000007;
    e->n.Role = platform::AccessRole::TextField;
    e->n.Value = std::move(value);
    e->n.TextRuns = std::move(runs);
    e->n.Bounds = {10, 20, 30, 40};
    EXPECT_EQ(uiaQueryInterface(&e->ifaces[0], uiaSlotIIDs[slotText], &text), S_OK);
  }
  ~txtField() {
    if (text) txtRelease(text);
    releaseElement(e);
    releaseElement(tree.root);
    EXPECT_TRUE(liveRanges().empty()) << "a range was not released";
  }

  // A range from a provider method that gives one.
  void* range(int slot) {
    void* r = nullptr;
    EXPECT_EQ(txtCall(text, slot, &r), S_OK);
    return r;
  }
};

// The one range of an array, with a reference of its own; the array goes.
void* txtOnlyRange(SAFEARRAY* a) {
  EXPECT_TRUE(a);
  if (!a) return nullptr;
  EXPECT_TRUE(a->fFeatures & FADF_UNKNOWN);
  EXPECT_EQ(a->rgsabound[0].cElements, 1u);
  auto* unknown = static_cast<IUnknown**>(a->pvData)[0];
  void* r = nullptr;
  EXPECT_EQ(unknown->QueryInterface(iidITextRangeProvider, &r), S_OK);
  EXPECT_EQ(r, static_cast<void*>(unknown));  // one object: the range itself
  sys::SafeArrayDestroy(a);                   // releases the array's reference
  return r;
}

textRange& txtOf(void* r) { return *static_cast<textRange*>(r); }

std::u16string txtText(void* r, int maxLength = -1) {
  BSTR s = nullptr;
  EXPECT_EQ(txtCall(r, rngGetText, maxLength, &s), S_OK);
  std::u16string out(reinterpret_cast<const char16_t*>(s), sys::SysStringLen(s));
  sys::SysFreeString(s);
  return out;
}

TEST(UiaText, TheProviderHandsOutRanges) {
  txtField f("héllo", {});
  f.e->n.SelStart = 1;
  f.e->n.SelEnd = 3;
  SAFEARRAY* a = nullptr;
  ASSERT_EQ(txtCall(f.text, txtGetSelection, &a), S_OK);
  void* sel = txtOnlyRange(a);
  EXPECT_EQ(txtText(sel), u"él");
  ASSERT_EQ(txtCall(f.text, txtGetVisibleRanges, &a), S_OK);
  void* visible = txtOnlyRange(a);
  EXPECT_EQ(txtText(visible), u"héllo");
  void* doc = f.range(txtGetDocumentRange);
  EXPECT_EQ(txtOf(doc).end, 5);
  void* child = nullptr;
  ASSERT_EQ(txtCall(f.text, txtRangeFromChild, static_cast<void*>(f.tree.root), &child), S_OK);
  EXPECT_EQ(txtOf(child).start, 0);
  EXPECT_EQ(txtOf(child).end, 0);
  void* atPoint = nullptr;
  ASSERT_EQ(txtCall(f.text, txtRangeFromPoint, uiaPoint{1e6, -3.5}, &atPoint), S_OK);
  EXPECT_EQ(txtOf(atPoint).start, 3);  // the caret
  EXPECT_EQ(txtOf(atPoint).end, 3);
  int supported = 0;
  EXPECT_EQ(txtCall(f.text, txtGetSupportedTextSelection, &supported), S_OK);
  EXPECT_EQ(supported, 1);

  // A selection given backward is a caret at its start.
  f.e->n.SelStart = 5;
  f.e->n.SelEnd = 2;
  ASSERT_EQ(txtCall(f.text, txtGetSelection, &a), S_OK);
  void* backward = txtOnlyRange(a);
  EXPECT_EQ(txtOf(backward).start, 5);
  EXPECT_EQ(txtOf(backward).end, 5);

  // Each range holds its element: six ranges, the field's own reference
  // and the provider pointer's.
  EXPECT_EQ(f.e->refs, 2 + 6);
  for (void* r : {sel, visible, doc, child, atPoint, backward}) txtRelease(r);
  EXPECT_EQ(f.e->refs, 2);
}

TEST(UiaText, RangesAnswerAsTheirOwnObjects) {
  txtField f("abc");
  void* doc = f.range(txtGetDocumentRange);
  void* p = nullptr;
  EXPECT_EQ(txtCall(doc, 0, &iidIUnknown, &p), S_OK);
  EXPECT_EQ(p, doc);
  txtRelease(p);
  EXPECT_EQ(txtCall(doc, 0, &uiaSlotIIDs[slotText], &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  void* copy = nullptr;
  ASSERT_EQ(txtCall(doc, rngClone, &copy), S_OK);
  EXPECT_NE(copy, doc);
  BOOL same = FALSE;
  EXPECT_EQ(txtCall(doc, rngCompare, copy, &same), S_OK);
  EXPECT_TRUE(same);
  int moved = 0;
  EXPECT_EQ(txtCall(copy, rngMoveEndpointByUnit, 1, int{pure::unitCharacter}, -1, &moved), S_OK);
  EXPECT_EQ(moved, -1);
  EXPECT_EQ(txtCall(doc, rngCompare, copy, &same), S_OK);
  EXPECT_FALSE(same);
  int order = 0;
  EXPECT_EQ(txtCall(doc, rngCompareEndpoints, 1, copy, 1, &order), S_OK);
  EXPECT_EQ(order, 1);
  EXPECT_EQ(txtCall(copy, rngMoveEndpointByRange, 0, doc, 1), S_OK);  // the start past the end drags it along
  EXPECT_EQ(txtOf(copy).start, 3);
  EXPECT_EQ(txtOf(copy).end, 3);

  // "x\ny": one line forward, then nothing further.
  f.e->n.Value = "x\ny";
  void* line = f.range(txtGetDocumentRange);
  EXPECT_EQ(txtCall(line, rngExpandToEnclosingUnit, int{pure::unitLine}), S_OK);
  EXPECT_EQ(txtText(line), u"x\n");
  EXPECT_EQ(txtCall(line, rngMove, int{pure::unitLine}, 1, &moved), S_OK);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(txtText(line), u"y");
  EXPECT_EQ(txtCall(line, rngMove, int{pure::unitLine}, 1, &moved), S_OK);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(txtCall(line, rngMove, -1, 1, &moved), E_INVALIDARG);

  SAFEARRAY* children = nullptr;
  EXPECT_EQ(txtCall(line, rngGetChildren, &children), S_OK);
  ASSERT_TRUE(children);
  EXPECT_EQ(children->rgsabound[0].cElements, 0u);
  sys::SafeArrayDestroy(children);
  void* element = nullptr;
  EXPECT_EQ(txtCall(line, rngGetEnclosingElement, &element), S_OK);
  EXPECT_EQ(element, f.e->slot(slotSimple));
  releaseElement(uiaOf(element));  // the slot-0 table is another group's
  for (void* r : {doc, copy, line}) txtRelease(r);
}

TEST(UiaText, TextIsReadFromTheCurrentValue) {
  txtField f("a\xF0\x9F\x98\x80z");  // a, U+1F600, z
  void* doc = f.range(txtGetDocumentRange);
  int moved = 0;
  ASSERT_EQ(txtCall(doc, rngMoveEndpointByUnit, 0, int{pure::unitCharacter}, 1, &moved), S_OK);
  ASSERT_EQ(txtCall(doc, rngMoveEndpointByUnit, 1, int{pure::unitCharacter}, -1, &moved), S_OK);
  EXPECT_EQ(txtText(doc, 1), u"\uFFFD");  // half the surrogate pair
  EXPECT_EQ(txtText(doc, -1), u"\U0001F600");
  EXPECT_EQ(txtText(doc, 2), u"\U0001F600");

  // A shorter value clamps the range before it is read; the positions
  // are not moved otherwise.
  f.e->n.Value = "q";
  EXPECT_EQ(txtText(doc), u"");
  EXPECT_EQ(txtOf(doc).start, 1);
  f.e->n.Value = "xyzw";
  EXPECT_EQ(txtText(doc), u"");  // clamped to 1 … 1 before
  EXPECT_EQ(f.e->runesOf, "xyzw");
  // An unchanged value is not decoded again: a mark left in the decoded
  // text stays until the value changes.
  f.e->n.Value = "a value";
  EXPECT_EQ(txtText(doc), u"");
  f.e->textRunes[2] = U'V';
  EXPECT_EQ(txtCall(doc, rngMove, int{pure::unitWord}, 1, &moved), S_OK);  // a caret, one word on
  EXPECT_EQ(txtCall(doc, rngExpandToEnclosingUnit, int{pure::unitWord}), S_OK);
  EXPECT_EQ(txtText(doc), u"Value");
  f.e->n.Value = "a vague";
  EXPECT_EQ(txtText(doc), u"vague");
  f.e->n.Value = "xyzw";

  BSTR needle = bstr("Z");
  void* found = nullptr;
  void* all = f.range(txtGetDocumentRange);
  EXPECT_EQ(txtCall(all, rngFindText, needle, FALSE, TRUE, &found), S_OK);
  ASSERT_TRUE(found);
  EXPECT_EQ(txtOf(found).start, 2);
  txtRelease(found);
  EXPECT_EQ(txtCall(all, rngFindText, needle, FALSE, FALSE, &found), S_OK);
  EXPECT_EQ(found, nullptr);
  sys::SysFreeString(needle);
  for (void* r : {doc, all}) txtRelease(r);
}

AccessTextRun txtRun(std::int64_t start, std::int64_t end, std::int64_t weight, float size = 0) {
  AccessTextRun r;
  r.Start = start;
  r.End = end;
  r.Weight = weight;
  r.Size = size;
  return r;
}

VARIANT txtAttribute(void* range, int id) {
  VARIANT v;
  v.vt = 0xFFFF;  // what the caller had there does not matter
  EXPECT_EQ(txtCall(range, rngGetAttributeValue, id, &v), S_OK);
  return v;
}

// The markers are the system's own objects, told apart by identity.
TEST(UiaText, AttributesWithTheReservedMarkers) {
  IUnknown *mixed = nullptr, *unsupported = nullptr;
  ASSERT_EQ(sys::UiaGetReservedMixedAttributeValue(&mixed), S_OK);
  ASSERT_EQ(sys::UiaGetReservedNotSupportedValue(&unsupported), S_OK);
  ASSERT_TRUE(mixed && unsupported);
  ASSERT_NE(mixed, unsupported);

  txtField f("abcdef", {txtRun(0, 3, 400), txtRun(3, 6, 700, 20)});
  void* doc = f.range(txtGetDocumentRange);
  VARIANT v = txtAttribute(doc, pure::attrFontWeight);
  EXPECT_EQ(v.vt, VT_UNKNOWN);
  EXPECT_EQ(v.punkVal, mixed);
  v = txtAttribute(doc, 40004);  // culture: not known here
  EXPECT_EQ(v.vt, VT_UNKNOWN);
  EXPECT_EQ(v.punkVal, unsupported);
  v = txtAttribute(doc, pure::attrBackgroundColor);  // no background given
  EXPECT_EQ(v.punkVal, unsupported);
  v = txtAttribute(doc, pure::attrFontName);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(bstrString(v.bstrVal), "Segoe UI");
  sys::VariantClear(&v);
  f.e->n.States = platform::kAccessReadOnly;
  v = txtAttribute(doc, pure::attrIsReadOnly);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);

  // A caret at the end has its last character's format.
  int moved = 0;
  ASSERT_EQ(txtCall(doc, rngMoveEndpointByUnit, 0, int{pure::unitDocument}, 1, &moved), S_OK);
  v = txtAttribute(doc, pure::attrFontWeight);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 700);

  // The value searched for travels by value: a double comes through intact.
  void* all = f.range(txtGetDocumentRange);
  VARIANT size;
  size.vt = VT_R8;
  size.dblVal = 15;
  void* found = nullptr;
  ASSERT_EQ(txtCall(all, rngFindAttribute, int{pure::attrFontSize}, size, FALSE, &found), S_OK);
  ASSERT_TRUE(found);
  EXPECT_EQ(txtOf(found).start, 3);
  EXPECT_EQ(txtOf(found).end, 6);
  txtRelease(found);
  VARIANT weight;
  weight.vt = VT_I4;
  weight.llVal = 0;
  weight.lVal = 400;
  ASSERT_EQ(txtCall(all, rngFindAttribute, int{pure::attrFontWeight}, weight, TRUE, &found), S_OK);
  ASSERT_TRUE(found);
  EXPECT_EQ(txtOf(found).end, 3);
  txtRelease(found);
  weight.lVal = 500;
  ASSERT_EQ(txtCall(all, rngFindAttribute, int{pure::attrFontWeight}, weight, FALSE, &found), S_OK);
  EXPECT_EQ(found, nullptr);
  for (void* r : {doc, all}) txtRelease(r);
}

TEST(UiaText, SameVariantComparesTheValues) {
  auto of = [](VARTYPE vt, LONGLONG word) {
    VARIANT v;
    v.vt = vt;
    v.llVal = word;
    return v;
  };
  EXPECT_TRUE(sameVariant(of(VT_I4, 0x100000007), of(VT_I4, 7)));  // only the low 32 bits count
  EXPECT_TRUE(sameVariant(of(VT_BOOL, 1), of(VT_BOOL, 0xFFFF)));   // any truth is true
  EXPECT_FALSE(sameVariant(of(VT_BOOL, 0), of(VT_BOOL, 1)));
  EXPECT_FALSE(sameVariant(of(VT_I4, 1), of(VT_I8, 1)));
  VARIANT a = of(VT_BSTR, 0), b = of(VT_BSTR, 0);
  a.bstrVal = bstr("Georgia");
  b.bstrVal = bstr("Georgia");
  EXPECT_TRUE(sameVariant(a, b));  // by the texts, not the pointers
  sys::VariantClear(&b);
  b.vt = VT_BSTR;
  b.bstrVal = bstr(std::string_view("Georgia\0x", 9));
  EXPECT_FALSE(sameVariant(a, b));  // by their lengths, not up to a NUL
  sys::VariantClear(&a);
  sys::VariantClear(&b);
}

// After its element is disconnected a range still knows its positions
// and its element, but reads nothing.
TEST(UiaText, ADisconnectedElementsRanges) {
  txtField f("abc");
  void* doc = f.range(txtGetDocumentRange);
  void* copy = nullptr;
  ASSERT_EQ(txtCall(doc, rngClone, &copy), S_OK);
  f.e->dead = true;

  SAFEARRAY* a = nullptr;
  void* r = nullptr;
  int supported = 0;
  EXPECT_EQ(txtCall(f.text, txtGetSelection, &a), uiaNotAvailable);
  EXPECT_EQ(txtCall(f.text, txtGetVisibleRanges, &a), uiaNotAvailable);
  EXPECT_EQ(txtCall(f.text, txtGetDocumentRange, &r), uiaNotAvailable);
  EXPECT_EQ(txtCall(f.text, txtRangeFromChild, static_cast<void*>(nullptr), &r), uiaNotAvailable);
  EXPECT_EQ(txtCall(f.text, txtRangeFromPoint, uiaPoint{}, &r), uiaNotAvailable);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(txtCall(f.text, txtGetSupportedTextSelection, &supported), S_OK);

  BSTR s = nullptr;
  VARIANT v;
  int moved = 0;
  EXPECT_EQ(txtCall(doc, rngGetText, -1, &s), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngGetAttributeValue, int{pure::attrFontWeight}, &v), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngExpandToEnclosingUnit, 0), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngMove, 0, 1, &moved), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngMoveEndpointByUnit, 0, 0, 1, &moved), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngGetBoundingRectangles, &a), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngSelect), uiaNotAvailable);
  EXPECT_EQ(txtCall(doc, rngScrollIntoView, TRUE), uiaNotAvailable);
  EXPECT_TRUE(f.sent.empty());

  BOOL same = FALSE;
  int order = 9;
  EXPECT_EQ(txtCall(doc, rngCompare, copy, &same), S_OK);
  EXPECT_TRUE(same);
  EXPECT_EQ(txtCall(doc, rngCompareEndpoints, 0, copy, 1, &order), S_OK);
  EXPECT_EQ(order, -3);
  EXPECT_EQ(txtCall(doc, rngMoveEndpointByRange, 1, copy, 0), S_OK);
  void* again = nullptr;
  EXPECT_EQ(txtCall(doc, rngClone, &again), S_OK);
  txtRelease(again);
  EXPECT_EQ(txtCall(doc, rngGetChildren, &a), S_OK);
  sys::SafeArrayDestroy(a);

  // The ranges keep the element alive after the tree let it go.
  uiaElement* e = f.e;
  releaseElement(e);
  f.e = newElement(&f.tree);  // for the fixture's own release
  EXPECT_TRUE(liveElements().count(e));
  txtRelease(f.text);
  f.text = nullptr;
  txtRelease(doc);
  EXPECT_TRUE(liveElements().count(e));
  txtRelease(copy);
  EXPECT_FALSE(liveElements().count(e));
}

// A range that is not one of ours is never looked into.
TEST(UiaText, AForeignRange) {
  txtField f("abc");
  static const auto foreignTable = fakecom::table<21>();
  fakecom::object foreign{foreignTable.data()};
  void* doc = f.range(txtGetDocumentRange);
  const size_t callsBefore = fakecom::calls().size();
  BOOL same = TRUE;
  int order = 7;
  EXPECT_EQ(txtCall(doc, rngCompare, static_cast<void*>(&foreign), &same), S_OK);
  EXPECT_FALSE(same);
  EXPECT_EQ(txtCall(doc, rngCompareEndpoints, 0, static_cast<void*>(&foreign), 0, &order), E_INVALIDARG);
  EXPECT_EQ(txtCall(doc, rngMoveEndpointByRange, 0, static_cast<void*>(&foreign), 1), E_INVALIDARG);
  EXPECT_EQ(txtCall(doc, rngCompareEndpoints, 0, static_cast<void*>(nullptr), 0, &order), E_INVALIDARG);
  EXPECT_EQ(txtCall(doc, rngCompareEndpoints, 2, doc, 0, &order), E_INVALIDARG);  // no such endpoint
  EXPECT_EQ(fakecom::calls().size(), callsBefore);
  EXPECT_EQ(foreign.refs, 1);
  txtRelease(doc);
}

TEST(UiaText, SelectingAsksTheContent) {
  txtField f("hello world");
  void* doc = f.range(txtGetDocumentRange);
  int moved = 0;
  ASSERT_EQ(txtCall(doc, rngMoveEndpointByUnit, 0, int{pure::unitWord}, 1, &moved), S_OK);
  EXPECT_EQ(txtCall(doc, rngSelect), S_OK);
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].Kind, platform::SurfaceEventKind::AccessAction);
  EXPECT_EQ(f.sent[0].ID, 0x500000007u);
  EXPECT_EQ(f.sent[0].Action, platform::AccessActionKind::SelectText);
  EXPECT_EQ(f.sent[0].From, 6);
  EXPECT_EQ(f.sent[0].To, 11);
  EXPECT_EQ(txtCall(doc, rngScrollIntoView, FALSE), S_OK);
  ASSERT_EQ(f.sent.size(), 2u);
  EXPECT_EQ(f.sent[1].Action, platform::AccessActionKind::ScrollIntoView);
  EXPECT_EQ(txtCall(doc, rngAddToSelection), uiaInvalidOperation);
  EXPECT_EQ(txtCall(doc, rngRemoveFromSelection), uiaInvalidOperation);

  f.e->n.States = platform::kAccessDisabled;
  EXPECT_EQ(txtCall(doc, rngSelect), uiaNotEnabled);
  EXPECT_EQ(f.sent.size(), 2u);

  SAFEARRAY* a = nullptr;
  ASSERT_EQ(txtCall(doc, rngGetBoundingRectangles, &a), S_OK);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->rgsabound[0].cElements, 4u);
  const double* box = static_cast<const double*>(a->pvData);
  uiaRect want = screenRect(*f.e);
  EXPECT_EQ(box[0], want.left);
  EXPECT_EQ(box[1], want.top);
  EXPECT_EQ(box[2], want.width);
  EXPECT_EQ(box[3], want.height);
  EXPECT_GT(box[3], 0);
  sys::SafeArrayDestroy(a);
  ASSERT_EQ(txtCall(doc, rngMoveEndpointByUnit, 0, int{pure::unitDocument}, 1, &moved), S_OK);
  ASSERT_EQ(txtCall(doc, rngGetBoundingRectangles, &a), S_OK);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rgsabound[0].cElements, 0u);  // an empty range covers nothing
  sys::SafeArrayDestroy(a);
  txtRelease(doc);
}

}  // namespace
}  // namespace zemi::windows
