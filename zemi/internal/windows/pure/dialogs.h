#pragma once
// The rules of the native dialogs that need no system call: which options
// a file dialog gets, how file filters become the patterns its type list
// shows (MIME types through the registry's file-type table), where a
// default path opens, and how a message box's buttons and answers map to
// the task dialog's and the classic box's.

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemi::windows::pure {

// File dialog option bits, named as the system names them.
inline constexpr std::uint32_t kFosOverwritePrompt = 0x2, kFosPickFolders = 0x20, kFosForceFileSystem = 0x40,
                               kFosAllowMultiSelect = 0x200, kFosPathMustExist = 0x800,
                               kFosFileMustExist = 0x1000, kFosForceShowHidden = 0x10000000;

// The bits added to the dialog's own options. The open dialog picks
// folders or files, never both: OpenFiles is not read.
std::uint32_t openDialogFlags(const platform::OpenDialogOptions& opts);
std::uint32_t saveDialogFlags(const platform::SaveDialogOptions& opts);

// A button label without its mnemonic marks: every "_" goes.
std::string okButtonLabel(std::string_view label);

// Where a dialog opens for its default path: an existing folder is the
// folder itself, anything else names a file in its parent folder.
struct dialogLocation {
  std::string folder, fileName;
  bool operator==(const dialogLocation&) const = default;
};
dialogLocation defaultLocation(std::string_view path, bool isDirectory);

// One registered file extension, every text lower case.
struct mimeExtension {
  std::string ext;          // with its leading dot
  std::string contentType;  // "Content Type"
  std::string perceived;    // "PerceivedType"
  bool operator==(const mimeExtension&) const = default;
};
// The entry for a key of the file-type table: only names of more than one
// character that begin with "." are extensions, and only those with a
// content or perceived type are kept.
std::optional<mimeExtension> mimeEntry(std::string_view keyName, std::string_view contentType,
                                       std::string_view perceived);

// The file-type table in registry order.
struct mimeTypes {
  std::vector<mimeExtension> exts;
  // The extensions of a MIME type, in registry order: "*" and "*/*" give
  // ".*"; "image/*" those whose content type is "image/..." or whose
  // perceived type is "image"; any other type the exact content type's.
  std::vector<std::string> extensions(std::string_view mimeType) const;
};

// A filter as the dialog's type list shows it: patterns joined by ";".
struct filterText {
  std::string Name, Spec;
  bool operator==(const filterText&) const = default;
};
// The filters in order, each with at least one pattern; those without
// are left out. `readTable` is called once, at the first filter that
// names MIME types.
std::vector<filterText> filterTexts(const std::vector<platform::FileFilter>& filters,
                                    const std::function<mimeTypes()>& readTable);

// ---- message boxes

// The buttons shown: the given ones, or a single "OK".
std::vector<std::string> messageBoxButtons(const std::vector<std::string>& buttons);

// Task dialog flags, named as the system names them.
inline constexpr std::uint32_t kTdfAllowDialogCancellation = 0x8, kTdfVerificationFlagChecked = 0x100,
                               kTdfPositionRelativeToWindow = 0x1000, kTdfSizeToContent = 0x1000000;
std::uint32_t taskDialogFlags(bool hasOwner, bool checked);
// The main icon's resource number by message type; 0 for none.
std::uint16_t taskDialogIcon(std::string_view type);
// Task dialog button i has the id 100 + i.
inline constexpr int kFirstButtonID = 100;
// The chosen button's index: the pressed id's when the dialog succeeded
// with one of the buttons, else cancelID.
std::int64_t taskDialogResponse(bool succeeded, int pressed, std::size_t buttons, std::int64_t cancelID);

// The classic box: the style by button count and type, its text, and the
// index its answer stands for.
std::uint32_t legacyStyle(std::size_t buttons, std::string_view type);
std::string legacyText(std::string_view message, std::string_view detail);
std::int64_t legacyResponse(int answer, std::size_t buttons, std::int64_t cancelID);

}  // namespace zemi::windows::pure
