#pragma once
// The page of the main window: one self-contained HTML text made of the
// document with its style sheet and script placed inside it. The local
// media server answers it at "/"; the main window loads it directly when
// the server has no address.

#include <string>
#include <string_view>

namespace desktop::ui {

// The page text, assembled on first use (from any thread, once) and
// read-only afterwards.
const std::string& IndexHTML();

// Places the style sheet at the first "/*__EMBED_STYLES_CSS__*/" of the
// document, then the script at the first "/*__EMBED_APP_JS__*/" of the
// result; later occurrences stay as they are.
std::string AssembleIndexHTML(std::string_view document, std::string_view styles, std::string_view script);

namespace assets {
// The embedded asset files, as stored.
std::string_view IndexDocument();
std::string_view StyleSheet();
std::string_view Script();
}  // namespace assets

}  // namespace desktop::ui
