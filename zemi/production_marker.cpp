// The production marker of one program. The framework's library carries an
// empty one; a program that ships compiles this file itself with
// ZEMI_PRODUCTION set (zemi_production_marker in CMake), and the linker
// then takes the program's definition and never pulls the library's.
// Nothing else may live in this file, or the library's copy would come
// along with it.

#include "zemi/process.h"

#ifndef ZEMI_PRODUCTION
#define ZEMI_PRODUCTION ""
#endif

namespace zemi {

const char* productionMarker() { return ZEMI_PRODUCTION; }

}  // namespace zemi
