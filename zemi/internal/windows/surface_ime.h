#pragma once
// Input-method editing of a native surface: the input method is on only
// while the content's text field is active and allows it, its composition
// and candidate windows follow the caret, the composition is drawn by the
// content (never by the system's composition window), and committed and
// composed text reach the field's TextInputClient or, without one, the
// content as Text and Composition events. Reconversion and document-feed
// requests are answered from the field's text.
//
// Without an input-method context (the null display driver has none)
// every step does nothing.
//
// Thread rule: UI thread only.

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/windows/surface_input.h"
#include "zemi/internal/windows/sys.h"

#include <imm.h>

#include <string>

namespace zemi::windows {

// A new child starts without an input method.
void detachIME(HWND child);
// The content's text field (Surface::SetTextInput).
void setTextInput(SurfaceInput& input, HWND child, const platform::TextInputState& state);
// The composition window at the caret, the candidate list below it.
void placeIME(const SurfaceInput& input, HWND child);
// Commits (CPS_COMPLETE) or drops (CPS_CANCEL) the composition in progress.
void notifyIME(HWND child, DWORD action);
// A composition string of the context (GCS_COMPSTR, GCS_RESULTSTR), UTF-8.
std::string imeString(HIMC context, DWORD index);
// The answer to WM_IME_REQUEST.
LRESULT imeRequest(SurfaceInput& input, WPARAM wParam, LPARAM lParam);
// Delivers a Text or Composition event to the client or to the content.
void composed(SurfaceInput& input, platform::SurfaceEvent event);
// One input-method message of the child; true when handled, with
// `result` its answer.
bool imeMessage(SurfaceInput& input, HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace zemi::windows
