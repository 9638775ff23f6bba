#pragma once
// The modifier keys held at this moment, as accelerator modifiers, for
// looking a pressed chord up in a window's accelerator table. The native
// surface's own key events order their bits differently: the two sets are
// never mixed.
//
// Thread rule: the thread whose input is asked about (the UI thread): the
// system keeps key state per thread.

#include "zemi/internal/accelerator/accelerator.h"

namespace zemi::windows {

// Ctrl, Alt, Shift, and either Windows key, held now.
accelerator::Modifiers currentModifiers();

}  // namespace zemi::windows
