#pragma once
// The methods of slots 0, 1, 2 and 11 (uia_provider.cpp), callable
// directly by tests and the other groups. Each takes the interface pointer
// of its slot; every element answers uiaNotAvailable once dead, except
// where UI Automation expects an answer all the same (the options, the
// host provider and the embedded roots).

#include "zemi/internal/windows/uia.h"

namespace zemi::windows {


// IRawElementProviderSimple
HRESULT WINAPI uiaProviderOptions(uiaIface* self, int* out);
HRESULT WINAPI uiaPatternProvider(uiaIface* self, int patternId, IUnknown** out);
HRESULT WINAPI uiaPropertyValue(uiaIface* self, int propertyId, VARIANT* out);
HRESULT WINAPI uiaHostProvider(uiaIface* self, void** out);
// IRawElementProviderFragment
HRESULT WINAPI uiaNavigate(uiaIface* self, int direction, void** out);
HRESULT WINAPI uiaRuntimeId(uiaIface* self, SAFEARRAY** out);
HRESULT WINAPI uiaBoundingRectangle(uiaIface* self, uiaRect* out);
HRESULT WINAPI uiaEmbeddedFragmentRoots(uiaIface* self, SAFEARRAY** out);
HRESULT WINAPI uiaSetFocus(uiaIface* self);
HRESULT WINAPI uiaFragmentRoot(uiaIface* self, void** out);
// IRawElementProviderFragmentRoot
HRESULT WINAPI uiaElementFromPoint(uiaIface* self, double x, double y, void** out);
HRESULT WINAPI uiaFocus(uiaIface* self, void** out);
// IRawElementProviderHwndOverride
HRESULT WINAPI uiaOverrideProvider(uiaIface* self, HWND hwnd, void** out);

}  // namespace zemi::windows
