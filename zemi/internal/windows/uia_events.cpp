#include "zemi/internal/windows/uia.h"

namespace zemi::windows {

uiaEventSink& uiaEvents() {
  static auto* sink = new uiaEventSink{
      [] { return false; },
      [](void*, int) {},
      [](void*, int, const VARIANT&, const VARIANT&) {},
      [](void*, int, const int*, int) {},
  };
  return *sink;
}

}  // namespace zemi::windows
