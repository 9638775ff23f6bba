#include "zemi/internal/windows/pure/webview_host.h"

namespace zemi::windows::pure {

std::string wrapUserScript(std::string_view source, bool atDocumentEnd, bool allFrames) {
  std::string script(source);
  if (atDocumentEnd) {
    script = "document.readyState===\"loading\"?document.addEventListener(\"DOMContentLoaded\",()=>{\n" +
             script + "\n},{once:true}):(()=>{\n" + script + "\n})();";
  }
  if (!allFrames) script = "if(window===window.top){\n" + script + "\n}";
  return script;
}

bool editingChord(std::uint32_t vk, std::uint8_t mods) {
  constexpr std::uint32_t kDelete = 0x2E;
  switch (mods) {
    case 0:
      return vk == kDelete;
    case kAccelCtrl:
      return vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Y' || vk == 'Z' || vk == 'A';
    case kAccelCtrl | kAccelShift:
      return vk == 'Z' || vk == 'V';
    default:
      return false;
  }
}

bool acceleratorKind(std::int32_t kind) { return kind == 0 || kind == 2; }

std::chrono::milliseconds retryDelay(int fails, std::chrono::milliseconds first,
                                     std::chrono::milliseconds longest) {
  const int shift = fails < 1 ? 0 : (fails - 1 > 6 ? 6 : fails - 1);
  const std::chrono::milliseconds delay = first * (1 << shift);
  return delay > longest ? longest : delay;
}

}  // namespace zemi::windows::pure
