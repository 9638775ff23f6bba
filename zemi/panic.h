#pragma once
// What the framework logs when an exception escapes code of the program that
// it runs at a boundary (a bound method, a scheme handler): the exception's
// text and what this build can say about where it came from.
//
// Thread rule: any thread; call only inside a catch block.

#include <string>

namespace zemi {

struct caughtPanic {
  std::string value;  // the exception's text
  std::string stack;  // where it came from, as far as this build knows
};

// The exception being handled now.
caughtPanic currentPanic();

}  // namespace zemi
