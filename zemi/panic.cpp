/*
 * Turns the exception being handled into text for a log by throwing it again and catching it by
 * type.
 */
#include "zemi/panic.h"

#include "zemi/bind.h"

#include <cxxabi.h>

#include <exception>
#include <typeinfo>

namespace zemi {

caughtPanic currentPanic() {
  std::string value, type;
  try {
    // With no exception being handled, this would end the process through std::terminate.
    throw;
  } catch (const std::exception& e) {
    value = e.what();
    type = typeText(typeid(e));
  } catch (...) {
    const std::type_info* thrown = abi::__cxa_current_exception_type();
    type = thrown ? typeText(*thrown) : "unknown type";
    value = "an exception of type " + type;
  }
  return {value,
          "(no stack: this build records none for C++ exceptions; the exception was of type " + type + ")"};
}

}  // namespace zemi
