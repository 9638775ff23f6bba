// The client's own checks, against an object whose count the test can
// read and make misbehave: a client that missed these faults would pass
// every provider.
#include "testing/uia/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <oleauto.h>
#include <windows.h>

#include <cstring>

namespace uiaclient {
namespace {

// Never freed (it lives on the test's stack), so a count that falls too far
// shows as a number instead of a crash.
struct countedObject : IUnknown {
  std::int32_t refs = 1;
  bool leaveOutputUnset = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (leaveOutputUnset) return E_NOINTERFACE;
    if (std::memcmp(&iid, &iidUnknown, sizeof(GUID)) == 0) {
      *out = this;
      ++refs;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }

  // A provider's method handing the object out, with its reference or not.
  IUnknown* handOut(bool counted = true) {
    if (counted) AddRef();
    return this;
  }
};

TEST(UiaClient, TakesAndGivesBackEachReferenceOnce) {
  countedObject object;
  client c;
  {
    held<IUnknown> first = c.take(object.handOut());
    held<IUnknown> second = c.take(object.handOut());
    EXPECT_EQ(c.holding(), 2);
    EXPECT_EQ(c.holding(&object), 2);
    EXPECT_EQ(object.refs, 3);
    EXPECT_EQ(c.identity(second.get()), &object);
  }
  EXPECT_EQ(object.refs, 1);
  EXPECT_EQ(c.holding(), 0);
  EXPECT_EQ(c.lastCount(&object), 1);  // the provider still has its own
  EXPECT_THAT(c.faults(), testing::IsEmpty());
}

TEST(UiaClient, APointerHandedOutWithoutItsReferenceShows) {
  countedObject object;
  object.refs = 0;  // the provider's own is gone: only the client's remain
  client c;
  {
    held<IUnknown> counted = c.take(object.handOut());
    held<IUnknown> uncounted = c.take(object.handOut(false));
    uncounted.reset();  // answers 0 while the client still holds one
  }                     // and then below 0
  EXPECT_EQ(c.holding(), 0);
  EXPECT_THAT(c.faults(), testing::ElementsAre(testing::HasSubstr("still holds 1"), testing::HasSubstr("below 0")));
}

TEST(UiaClient, OutputsLeftUnsetShow) {
  countedObject object;
  client c;
  held<IUnknown> out;
  {
    auto unset = c.out(out);  // a method that answers without storing
  }
  EXPECT_FALSE(out);
  object.leaveOutputUnset = true;
  held<IUnknown> queried;
  EXPECT_EQ(c.queryIID(&object, iidUnknown, queried), E_NOINTERFACE);
  EXPECT_FALSE(queried);
  EXPECT_THAT(c.faults(), testing::ElementsAre(testing::HasSubstr("output unset"), testing::HasSubstr("output unset")));
}

TEST(UiaClient, ArraysAreTakenOverAndChecked) {
  countedObject object;
  client c;
  SAFEARRAY* a = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(a, &i, object.handOut(false));  // the array counts its own
  EXPECT_EQ(object.refs, 3);
  {
    heldArray<IUnknown> items = c.takeArray<IUnknown>(a);  // destroyed: only the client's remain
    EXPECT_TRUE(items.present);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items.items[1].get(), &object);
    EXPECT_EQ(object.refs, 3);
  }
  EXPECT_EQ(object.refs, 1);
  EXPECT_FALSE(c.takeArray<IUnknown>(nullptr).present);

  SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 3);
  for (LONG i = 0; i < 3; ++i) {
    int v = 10 * i + 3;
    SafeArrayPutElement(numbers, &i, &v);
  }
  EXPECT_EQ(c.ints(numbers), (std::vector<int>{3, 13, 23}));
  EXPECT_THAT(c.faults(), testing::IsEmpty());

  // Numbers where elements belong, and the other way round.
  EXPECT_THAT(c.takeArray<IUnknown>(SafeArrayCreateVector(VT_I4, 0, 1)).items, testing::IsEmpty());
  EXPECT_THAT(c.doubles(SafeArrayCreateVector(VT_UNKNOWN, 0, 0)), testing::IsEmpty());
  EXPECT_EQ(c.faults().size(), 2u);
}

TEST(UiaClient, TheRecorderKeepsWhatWasRaised) {
  recorder rec;
  int provider = 0;
  VARIANT before, after;
  VariantInit(&before);
  before.vt = VT_BSTR;
  before.bstrVal = SysAllocString(L"Play");
  VariantInit(&after);
  after.vt = VT_BSTR;
  after.bstrVal = SysAllocString(L"Pause");
  rec.propertyChanged(&provider, 30005, before, after);
  VariantClear(&before);  // the recorder keeps copies
  VariantClear(&after);
  const int runtimeId[] = {3, 7, 5};
  rec.structureChanged(&provider, 0, runtimeId, 3);
  rec.structureChanged(&provider, 2, nullptr, 0);
  rec.automationEvent(&provider, 20005);

  ASSERT_EQ(rec.events.size(), 4u);
  const event& name = rec.events[0];
  EXPECT_EQ(name.kind, event::property);
  EXPECT_EQ(name.provider, &provider);
  EXPECT_EQ(name.before.text(), "Play");
  EXPECT_EQ(name.after.text(), "Pause");
  auto structure = rec.of(event::structure);
  ASSERT_EQ(structure.size(), 2u);
  EXPECT_EQ(structure[0]->runtimeId, (std::vector<int>{3, 7, 5}));
  EXPECT_THAT(structure[1]->runtimeId, testing::IsEmpty());
  EXPECT_EQ(rec.of(event::automation)[0]->id, 20005);
}

}  // namespace
}  // namespace uiaclient
