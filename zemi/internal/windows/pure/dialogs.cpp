/*
 * Turns the framework's dialog options into flags, filter patterns and button styles for the
 * system dialogs, and turns their answers back into button indexes. File filters join the given
 * extensions with those looked up in a table of MIME types, whose entries `mimeEntry` lowercases
 * so that lookups can compare plain text. Message boxes come in two forms, a task dialog with
 * numbered buttons and a legacy box with fixed answers; both fall back to the caller's cancel
 * index.
 */
#include "zemi/internal/windows/pure/dialogs.h"

#include "base/filepath/filepath.h"
#include "base/unicode/unicode.h"

#include <algorithm>

namespace zemi::windows::pure {

std::uint32_t openDialogFlags(const platform::OpenDialogOptions& opts) {
  std::uint32_t flags = kFosForceFileSystem | kFosPathMustExist;
  // Picking folders takes the place of requiring an existing file; the two are never set together
  // here.
  flags |= opts.OpenDirectories ? kFosPickFolders : kFosFileMustExist;
  if (opts.Multiple) flags |= kFosAllowMultiSelect;
  if (opts.ShowHiddenFiles) flags |= kFosForceShowHidden;
  return flags;
}

std::uint32_t saveDialogFlags(const platform::SaveDialogOptions& opts) {
  std::uint32_t flags = kFosOverwritePrompt | kFosForceFileSystem | kFosPathMustExist;
  if (opts.ShowHiddenFiles) flags |= kFosForceShowHidden;
  return flags;
}

std::string okButtonLabel(std::string_view label) {
  std::string out(label);
  std::erase(out, '_');
  return out;
}

dialogLocation defaultLocation(std::string_view path, bool isDirectory) {
  using base::filepath::Style;
  if (isDirectory) return {std::string(path), ""};
  return {base::filepath::Dir(path, Style::Windows), base::filepath::Base(path, Style::Windows)};
}

std::optional<mimeExtension> mimeEntry(std::string_view keyName, std::string_view contentType,
                                       std::string_view perceived) {
  // A lone "." names no extension, so at least one character has to follow it.
  if (keyName.size() < 2 || keyName[0] != '.') return std::nullopt;
  if (contentType.empty() && perceived.empty()) return std::nullopt;
  return mimeExtension{base::unicode::ToLower(keyName), base::unicode::ToLower(contentType),
                       base::unicode::ToLower(perceived)};
}

std::vector<std::string> mimeTypes::extensions(std::string_view mimeType) const {
  std::string type = base::unicode::ToLower(base::unicode::TrimSpace(mimeType));
  if (type == "*/*" || type == "*") return {".*"};
  std::vector<std::string> out;
  // "/*" names no family: it can only match exactly, which nothing does.
  if (type.size() > 2 && type.ends_with("/*")) {
    std::string family = type.substr(0, type.size() - 2);
    std::string prefix = family + "/";
    for (const mimeExtension& e : exts) {
      if (e.contentType.starts_with(prefix) || e.perceived == family) out.push_back(e.ext);
    }
    return out;
  }
  for (const mimeExtension& e : exts) {
    if (e.contentType == type) out.push_back(e.ext);
  }
  return out;
}

namespace {

std::string extensionPattern(std::string_view ext) {
  if (ext == "*") return "*.*";
  // With or without its dot, "png" gives "*.png".
  if (ext.starts_with('.')) ext.remove_prefix(1);
  return "*." + std::string(ext);
}

}  // namespace

std::vector<filterText> filterTexts(const std::vector<platform::FileFilter>& filters,
                                    const std::function<mimeTypes()>& readTable) {
  std::optional<mimeTypes> table;  // read at the first filter that needs it
  std::vector<filterText> out;
  for (const platform::FileFilter& f : filters) {
    std::vector<std::string> patterns;
    for (const std::string& ext : f.Extensions) patterns.push_back(extensionPattern(ext));
    for (const std::string& type : f.MIMETypes) {
      // The table is kept for later filters. Without a reader an empty one stands in, so MIME
      // types other than the full wildcard add nothing.
      if (!table) table = readTable ? readTable() : mimeTypes{};
      for (const std::string& ext : table->extensions(type)) {
        std::string pattern = "*" + ext;
        if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
          patterns.push_back(pattern);
      }
    }
    // A filter without patterns is left out, so positions in the result can differ from those in
    // `filters`.
    if (patterns.empty()) continue;
    filterText t{f.Name, patterns[0]};
    for (size_t i = 1; i < patterns.size(); ++i) t.Spec += ";" + patterns[i];
    out.push_back(std::move(t));
  }
  return out;
}

// ---- message boxes

std::vector<std::string> messageBoxButtons(const std::vector<std::string>& buttons) {
  if (buttons.empty()) return {"OK"};
  return buttons;
}

std::uint32_t taskDialogFlags(bool hasOwner, bool checked) {
  std::uint32_t flags = kTdfAllowDialogCancellation | kTdfSizeToContent;
  if (hasOwner) flags |= kTdfPositionRelativeToWindow;
  if (checked) flags |= kTdfVerificationFlagChecked;
  return flags;
}

std::uint16_t taskDialogIcon(std::string_view type) {
  if (type == "info" || type == "question") return 0xFFFD;  // information
  if (type == "error") return 0xFFFE;
  if (type == "warning") return 0xFFFF;
  return 0;
}

std::int64_t taskDialogResponse(bool succeeded, int pressed, std::size_t buttons, std::int64_t cancelID) {
  // The lower bound is tested first because a smaller number would turn into a huge one in the
  // unsigned cast.
  if (succeeded && pressed >= kFirstButtonID &&
      static_cast<std::size_t>(pressed - kFirstButtonID) < buttons) {
    return pressed - kFirstButtonID;
  }
  return cancelID;
}

std::uint32_t legacyStyle(std::size_t buttons, std::string_view type) {
  std::uint32_t style = buttons == 2 ? 0x1 : buttons == 3 ? 0x3 : 0x0;  // OK/Cancel, Yes/No/Cancel, OK
  if (type == "info" || type == "question") style |= 0x40;
  if (type == "error") style |= 0x10;
  if (type == "warning") style |= 0x30;
  return style;
}

std::string legacyText(std::string_view message, std::string_view detail) {
  std::string text(message);
  if (!detail.empty()) text += "\n\n" + std::string(detail);
  return text;
}

std::int64_t legacyResponse(int answer, std::size_t buttons, std::int64_t cancelID) {
  switch (answer) {
    case 1:  // OK
    case 6:  // Yes
      return 0;
    case 7:  // No
      return 1;
    case 2:  // Cancel: the last button when there is more than one
      // With three buttons Cancel gives index 2 and with two it gives 1; a single button has no
      // such partner, so the caller's index is used.
      return buttons >= 2 ? static_cast<std::int64_t>(buttons) - 1 : cancelID;
    default:
      return cancelID;
  }
}

}  // namespace zemi::windows::pure
