#include "base/secrets/secrets.h"

namespace base::secrets {

// No product runs here: one store for the whole process, kept in memory.
Store& System() {
  static Store* const store = NewMemoryStore().release();
  return *store;
}

}  // namespace base::secrets
