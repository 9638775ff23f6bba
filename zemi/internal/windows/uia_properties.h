#pragma once
// What an element says about its node and what it does when a client acts
// on it: property values, the events of a changed node, and the access
// actions the control patterns send to the content. The content performs an
// action and gives a new snapshot; an element never changes its node itself.
//
// Thread rule: UI thread only.

#include "zemi/internal/windows/uia.h"

#include <string>
#include <vector>

namespace zemi::windows {

// Fills `out` for GetPropertyValue. It stays VT_EMPTY for the root and for
// every property the node does not answer, so UI Automation applies its
// default or the host window's value.
void property(uiaElement& e, int propertyId, VARIANT* out);

// Raises the property-change and pattern events of one element whose node
// changed from `previous` to the one it holds now. Called by the tree's
// update, only while clients listen, once every element holds its new node.
void notifyChanges(uiaElement& e, const platform::AccessNode& previous);

// Sends an access action for the element's node to the content: a kind-24
// SurfaceEvent with the node's ID; the caller fills the action and its
// arguments (Text, From, To). Answers uiaNotAvailable for a dead element,
// uiaNotEnabled for a disabled one (which may still take focus), else S_OK
// whatever the content did.
HRESULT act(uiaElement& e, platform::SurfaceEvent request);
HRESULT act(uiaElement& e, platform::AccessActionKind kind, std::string text = {});

// The nearest ancestor below the root that serves the Selection slot, or null.
uiaElement* container(const uiaElement& e);
// In tree order, the selected selection items whose container is c.
std::vector<uiaElement*> chosen(const uiaElement& c);

// RangeValue's SetValue: steps the value up or down toward `value`; the
// content steps by its own step.
HRESULT setRangeValue(uiaElement& e, double value);

}  // namespace zemi::windows
