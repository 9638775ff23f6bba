#pragma once
// Fixtures for tests of the accessibility elements: a provider's tree built
// by hand, element by element, as an update would leave it; and the
// client's event recorder installed as the elements' events sink. Calls go
// through the client (testing/uia), never through our own tables.

#include "zemi/internal/windows/uia.h"

#include "testing/uia/client.h"

#include <cstdint>
#include <vector>

namespace zemi::windows {

// A tree of elements without a surface. Every element starts with its own
// reference; the fixture disconnects and releases them when it goes, so a
// client still holding one sees a dead element, and liveElements empties
// once the client lets go too.
class uiaHandTree {
 public:
  uiaHandTree() { tree.root = identified(newElement(&tree, true)); }
  uiaHandTree(const uiaHandTree&) = delete;
  uiaHandTree& operator=(const uiaHandTree&) = delete;
  ~uiaHandTree() {
    for (uiaElement* e : tree.order) kill(e);
    kill(tree.root);
    for (uiaElement* e : tree.order) releaseElement(e);
    releaseElement(tree.root);
  }

  uiaElement* root() const { return tree.root; }
  // A new element for node under parent (the root when null), last among
  // its siblings and in the snapshot's order; its ID is the next free one
  // unless the node has one.
  uiaElement* add(uiaElement* parent, platform::AccessNode node) {
    uiaElement* e = identified(newElement(&tree));
    if (node.ID == 0) node.ID = ++lastID_;
    node.Parent = -1;
    e->parent = parent ? parent : tree.root;
    if (e->parent != tree.root) {
      for (size_t i = 0; i < tree.order.size(); ++i) {
        if (tree.order[i] == e->parent) node.Parent = static_cast<std::int64_t>(i);
      }
    }
    e->n = std::move(node);
    e->parent->children.push_back(e);
    tree.nodes[e->n.ID] = e;
    tree.order.push_back(e);
    return e;
  }
  uiaElement* add(uiaElement* parent, platform::AccessRole role) {
    platform::AccessNode n;
    n.Role = role;
    return add(parent, std::move(n));
  }
  // Disconnected, as when its node leaves the snapshot: its methods answer
  // UIA_E_ELEMENTNOTAVAILABLE from now on.
  static void kill(uiaElement* e) { e->dead = true; }

  uiaTree tree;

 private:
  // Where the provider's own slot-0 table is not built, the element's
  // identity still answers IUnknown, so a client can hold and give back
  // what it is handed.
  static uiaElement* identified(uiaElement* e) {
    static const std::array<const void*, 3> unknownOnly = {
        reinterpret_cast<const void*>(&uiaQueryInterface), reinterpret_cast<const void*>(&uiaAddRef),
        reinterpret_cast<const void*>(&uiaRelease)};
    if (!e->ifaces[slotSimple].vtbl) e->ifaces[slotSimple].vtbl = unknownOnly.data();
    return e;
  }

  std::uint64_t lastID_ = 0;
};

// The element's slot-0 pointer as the client takes it.
inline IUnknown* uiaUnknown(uiaElement* e) { return static_cast<IUnknown*>(e->slot(slotSimple)); }

// The client's recorder as the events sink while the fixture lives.
class uiaRecordedEvents {
 public:
  uiaRecordedEvents() : saved_(uiaEvents()) {
    uiaEvents() = uiaEventSink{
        [this] { return rec.clientsListening(); },
        [this](void* simple, int eventId) { rec.automationEvent(simple, eventId); },
        [this](void* simple, int propertyId, const VARIANT& before, const VARIANT& after) {
          rec.propertyChanged(simple, propertyId, before, after);
        },
        [this](void* simple, int changeType, const int* runtimeId, int length) {
          rec.structureChanged(simple, changeType, runtimeId, length);
        },
    };
  }
  uiaRecordedEvents(const uiaRecordedEvents&) = delete;
  uiaRecordedEvents& operator=(const uiaRecordedEvents&) = delete;
  ~uiaRecordedEvents() { uiaEvents() = saved_; }

  uiaclient::recorder rec;

 private:
  uiaEventSink saved_;
};

}  // namespace zemi::windows
