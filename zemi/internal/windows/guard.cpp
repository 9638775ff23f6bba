/*
 * Logs an exception's text and aborts; rethrowing recovers its type, and one not derived from
 * std::exception is logged as unknown.
 */
#include "zemi/internal/windows/guard.h"

#include "base/log/log.h"

#include <cstdlib>
#include <stdexcept>

namespace zemi::windows {

void abortOnException(std::string_view where, std::exception_ptr e) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  base::log::Printf("zemi: exception in {}: {}", where, what);
  std::abort();
}

}  // namespace zemi::windows
