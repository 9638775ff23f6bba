#pragma once
// The framework's own catalog: its menu role labels, the labels of native
// dialogs and the Open Recent entries, from the English message file
// embedded in the program (messages/en.json). Only English ships, so every
// locale shows the English texts; the pseudo-locales show them transformed.
//
// Any thread. The catalog is built on first use and lives until exit; a
// message file that does not make a catalog stops the program.

#include "zemi/i18n/catalog.h"

#include <string_view>

namespace zemi::l10n {

// The catalog with source language "en" and namespace "zemi".
i18n::Catalog& FrameworkCatalog();

// The embedded message files by path ("messages/en.json").
std::shared_ptr<const i18n::MemoryFileSystem> embeddedFiles();

}  // namespace zemi::l10n
