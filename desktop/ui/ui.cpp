/*
 * Builds the main window's page by swapping two marker comments for the embedded assets, then
 * caches it.
 */
#include "desktop/ui/ui.h"

namespace desktop::ui {
namespace {

void ReplaceFirst(std::string& text, std::string_view placeholder, std::string_view with) {
  const size_t at = text.find(placeholder);
  // A missing placeholder leaves the text unchanged, with no error.
  if (at != std::string::npos) text.replace(at, placeholder.size(), with);
}

}  // namespace

std::string AssembleIndexHTML(std::string_view document, std::string_view styles, std::string_view script) {
  std::string page(document);
  ReplaceFirst(page, "/*__EMBED_STYLES_CSS__*/", styles);
  // This search also covers the inserted styles, so a script marker inside them would match first
  // if it came earlier.
  ReplaceFirst(page, "/*__EMBED_APP_JS__*/", script);
  return page;
}

const std::string& IndexHTML() {
  static const std::string page =
      AssembleIndexHTML(assets::IndexDocument(), assets::StyleSheet(), assets::Script());
  return page;
}

}  // namespace desktop::ui
