#pragma once
// Rules of the web view host that need no system call: how a document
// script is wrapped for when and where it runs, which chords an editing
// command leaves to the page, and how long a failed creation waits.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

// A document script as the runtime is given it: run once the document is
// parsed when atDocumentEnd, and in the top frame only unless allFrames.
std::string wrapUserScript(std::string_view source, bool atDocumentEnd, bool allFrames);

// Accelerator modifiers (Windows key 1, Ctrl 2, Alt 4, Shift 8).
inline constexpr std::uint8_t kAccelWin = 1, kAccelCtrl = 2, kAccelAlt = 4, kAccelShift = 8;

// The standard editing chords (Delete; Ctrl with C, V, X, Y, Z, A;
// Ctrl+Shift with Z, V), which stay with the page when a menu command of
// an editing role is bound to them.
bool editingChord(std::uint32_t vk, std::uint8_t mods);

// Whether a key event of this kind (key down 0, key up 1, system key
// down 2, system key up 3) can be a menu accelerator.
bool acceleratorKind(std::int32_t kind);

// The wait before the next creation attempt after `fails` failures: the
// first wait doubled for each failure before, at most `longest`.
std::chrono::milliseconds retryDelay(int fails, std::chrono::milliseconds first,
                                     std::chrono::milliseconds longest);

// HRESULT_FROM_WIN32(ERROR_INVALID_STATE): a creation that can never
// succeed in this process.
inline constexpr std::uint32_t kCreationInvalidState = 0x8007139F;

}  // namespace zemi::windows::pure
