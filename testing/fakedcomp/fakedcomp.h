#pragma once
// Stand-ins for the system compositor's device and objects and for a
// drawing device with its immediate context. Each is a COM object whose
// method table has the system's slot numbers; only the slots that
// presentation calls are filled, and any other slot ends the test program.
// They record what they were asked, fail a named step when told to, and
// count their live objects.
//
// Thread rule: the test's thread.

#include <unknwn.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing::fakedcomp {

struct comObject;  // one stand-in object (fakedcomp.cpp)

struct FakeDComp {
  FakeDComp();
  ~FakeDComp();
  FakeDComp(const FakeDComp&) = delete;
  FakeDComp& operator=(const FakeDComp&) = delete;

  // A new reference to the composition device.
  IUnknown* Device();

  // Steps by their names ("CreateTargetForHwnd", "CreateVisual", "SetRoot",
  // "CreateSurface", "SetContent", "BeginDraw", "EndDraw", "Commit") answer
  // this instead of S_OK while set.
  std::map<std::string, HRESULT> fail;
  bool lost = false;            // CheckDeviceState reports the device invalid
  IUnknown* texture = nullptr;  // what BeginDraw hands out (AddRef'd)
  POINT offset{0, 0};           // and where in it the update goes

  // Visuals and rectangle clips by number, from 1 in the order made.
  struct visual {
    std::vector<int> children;  // bottom first
    bool transformed = false;
    float transform[6] = {1, 0, 0, 1, 0, 0};  // the last matrix set
    bool rectClipped = false;
    float rect[4] = {0, 0, 0, 0};  // the last clip rectangle: left, top, right, bottom
    int clip = 0;                  // the clip object set; 0 for none
  };
  struct rectangleClip {
    float left = 0, top = 0, right = 0, bottom = 0;
    float radii[8] = {};  // x and y of top-left, top-right, bottom-left, bottom-right
  };
  std::map<int, visual> visuals;
  std::map<int, rectangleClip> clips;
  int root = 0;  // the visual set as the target's root
  // The number of a visual or clip the stand-in made; 0 for anything else.
  int numberOf(const void* object) const;

  // Recorded state.
  HWND targetWindow = nullptr;
  BOOL topmost = FALSE;
  UINT surfaceWidth = 0, surfaceHeight = 0;
  int format = 0, alphaMode = 0;
  bool rooted = false, contentSet = false;
  int surfacesMade = 0, targetsMade = 0, visualsMade = 0, beginDraws = 0, endDraws = 0, commits = 0;
  int clipsMade = 0, removeAlls = 0;
  int live = 0;  // targets, visuals, clips and surfaces not yet released

 private:
  int deviceRefs_ = 0;
  comObject* device_;
};

// A drawing device with or without the removal-event interface, and its
// immediate context, which records UpdateSubresource (slot 48).
struct FakeDevice {
  explicit FakeDevice(bool removalEvents);
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  IUnknown* Device();  // new references
  IUnknown* Context();

  struct update {
    IUnknown* resource;
    UINT subresource;
    bool boxed;
    UINT left, top, front, right, bottom, back;
    UINT rowPitch, depthPitch;
    std::vector<std::uint32_t> firstRow;  // the pixels of its first row
  };
  std::vector<update> updates;
  HANDLE removalEvent = nullptr;  // the registered event, a real one
  DWORD cookie = 0;
  bool unregistered = false;
  int live = 0;  // the device and the context, while referenced

 private:
  comObject* device_;
  comObject* context_;
};

}  // namespace testing::fakedcomp
