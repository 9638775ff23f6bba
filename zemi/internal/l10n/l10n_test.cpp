/*
 * Checks the embedded English message file from two sides: as raw JSON, and through the catalog
 * built from it. The first test fixes the file's keys, their order and its exact layout, and
 * parses each message. The second compares chosen texts with the file and, where they take no
 * arguments, with what the catalog formats. The last covers fallback between locales, missing keys
 * and missing arguments. They share the one catalog of the process and only read from it, so their
 * order does not matter.
 */
#include "zemi/internal/l10n/l10n.h"

#include "base/json/json.h"
#include "zemi/i18n/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace zemi::l10n {
namespace {

// Every key of the framework's message file, in file order.
constexpr const char* kKeys =
    "previousMonth nextMonth undo cut copy paste delete selectAll find search clear removeToken "
    "saturation hex divider developerTools elements more codeEditor goToDefinition toggleComment "
    "selection transform folding selectNextOccurrence selectAllOccurrences expandSelection "
    "splitIntoLines upperCase lowerCase titleCase snakeCase kebabCase camelCase pascalCase sortLines "
    "reverseLines uniqueLines joinLines trimTrailingWhitespace fold unfold foldAll unfoldAll expandUp "
    "expandDown expandAll expand unmodifiedLines revert keep hunkAction line newText oldText invalid "
    "noResults matches matchesMore matchCase matchWholeWord useRegularExpression findInSelection "
    "previousMatch nextMatch replace replaceAll close goToLine lineRange currentLine completions "
    "menuUndo menuRedo menuCut menuCopy menuPaste menuPasteAndMatchStyle menuDelete menuSelectAll "
    "menuReload menuForceReload menuToggleDevTools menuActualSize menuZoomIn menuZoomOut "
    "menuToggleFullScreen menuMinimize menuZoom menuBringAllToFront menuClose menuCloseWindow menuNew "
    "menuOpen menuOpenRecent menuSave menuSaveAs menuDuplicate menuRename menuMoveTo menuRevert "
    "menuRevertToSaved menuQuitApp menuAbout menuHide menuQuit menuExit menuHideOthers menuShowAll "
    "menuServices menuStartSpeaking menuStopSpeaking menuFile menuEdit menuView menuFormat menuWindow "
    "menuHelp menuBold menuItalic menuUnderline menuStrikethrough menuAlignLeft menuCenter "
    "menuAlignRight noMatches previous next done colorValue hours minutes dayPeriod richText copyCode "
    "copied copyAsMarkdown image menuSpeech menuClearRecent untitled untitledNumbered cancel save "
    "saveEllipsis saveAs saveAnyway saveAll dontSave deleteDocument revertDocument replaceFile rename "
    "renameTo moveTo move reviewChanges discardChanges keepNewDocument keepNewDocumentDetail "
    "saveChanges changesLost readOnly readOnlyDetail changedOnDisk changedOnDiskDetail alreadyExists "
    "alreadyExistsDetail revertQuestion revertDetail reviewBeforeQuitting reviewBeforeQuittingDetail "
    "saveManyChanges documentFailed colorName ok open selectFolder clearTerminal clipboardRead "
    "clipboardReadAllow clipboardReadDeny clipboardReadEmpty decimalInvalid decimalWhole "
    "decimalPlaces decimalAtLeast decimalAtMost desktopShortcut selected";

// A fresh copy of the file's text; value() takes it for granted that the path exists in the
// embedded file system.
std::string messageFile() { return embeddedFiles()->Read("messages/en.json").value(); }

// A key added, removed or moved in the file needs the same change in kKeys, and an addition or
// removal also needs a new count below.
TEST(MessageFile, KeysOrderIndentAndMessages) {
  const std::string text = messageFile();
  auto doc = base::json::Parse(text);
  ASSERT_TRUE(doc.ok()) << doc.error().Text();
  std::vector<std::string> want;
  std::istringstream in(kKeys);
  // Splits at white space, which is why each line of kKeys but the last ends in a space: without
  // it the adjoining literals would run together, as in removeTokensaturation.
  for (std::string k; in >> k;) want.push_back(k);
  std::vector<std::string> have;
  // Relies on the parsed object keeping the file's order. Sorted keys would not match the list,
  // which starts with previousMonth before nextMonth.
  for (const auto& [key, value] : doc->items()) {
    have.push_back(key);
    // Ends the test at a value that is not a string, since the next step takes the value as one.
    ASSERT_TRUE(value.is_string()) << key;
    auto m = i18n::parseMessage(value.get<std::string>());
    // Carries on after a bad message, so one run reports them all. The streamed part is evaluated
    // only on failure, so error() is not asked of a message that parsed.
    EXPECT_TRUE(m.ok()) << key << ": " << m.error().Text();
  }
  // The comparison below would still pass if a key were dropped from both the file and kKeys; the
  // fixed count catches that.
  EXPECT_EQ(have.size(), 190u);
  EXPECT_EQ(have, want);
  // Two-space indent, one member a line, a final line feed.
  EXPECT_EQ(base::json::EncodeIndent(*doc, 2) + "\n", text);
}

// Pins the wording of a selection of messages, written as they stand in the file with their
// placeholders. Keys left out, such as previousMonth, are covered only by the test above.
TEST(FrameworkCatalog, TheProgramsTexts) {
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"removeToken", "Remove {token}"},
      {"expand", "Expand {what}"},
      {"unmodifiedLines", "{n, plural, one {# unmodified line} other {# unmodified lines}}"},
      {"hunkAction", "{action} change"},
      {"line", "Line {n, number, ::group-off}"},
      {"matches", "{current} of {total}"},
      {"matchesMore", "{current} of {total}+"},
      {"lineRange", "Line 1 to {lines, number, ::group-off}, then :column"},
      {"currentLine", "Current line {line, number, ::group-off} of {lines, number, ::group-off}, column {column, number, ::group-off}"},
      {"menuUndo", "Undo"},
      {"menuRedo", "Redo"},
      {"menuCut", "Cut"},
      {"menuCopy", "Copy"},
      {"menuPaste", "Paste"},
      {"menuPasteAndMatchStyle", "Paste and Match Style"},
      {"menuDelete", "Delete"},
      {"menuSelectAll", "Select All"},
      {"menuReload", "Reload"},
      {"menuForceReload", "Force Reload"},
      {"menuToggleDevTools", "Toggle Developer Tools"},
      {"menuActualSize", "Actual Size"},
      {"menuZoomIn", "Zoom In"},
      {"menuZoomOut", "Zoom Out"},
      {"menuToggleFullScreen", "Toggle Full Screen"},
      {"menuMinimize", "Minimize"},
      {"menuZoom", "Zoom"},
      {"menuBringAllToFront", "Bring All to Front"},
      {"menuClose", "Close"},
      {"menuCloseWindow", "Close Window"},
      {"menuNew", "New"},
      {"menuOpen", "Open…"},
      {"menuOpenRecent", "Open Recent"},
      {"menuSave", "Save"},
      {"menuSaveAs", "Save As…"},
      {"menuDuplicate", "Duplicate"},
      {"menuRename", "Rename…"},
      {"menuMoveTo", "Move To…"},
      {"menuRevert", "Revert"},
      {"menuQuitApp", "Quit {app}"},
      {"menuAbout", "About {app}"},
      {"menuHide", "Hide {app}"},
      {"menuExit", "Exit"},
      {"menuHideOthers", "Hide Others"},
      {"menuShowAll", "Show All"},
      {"menuServices", "Services"},
      {"menuStartSpeaking", "Start Speaking"},
      {"menuStopSpeaking", "Stop Speaking"},
      {"menuFile", "File"},
      {"menuEdit", "Edit"},
      {"menuView", "View"},
      {"menuFormat", "Format"},
      {"menuWindow", "Window"},
      {"menuHelp", "Help"},
      {"menuBold", "Bold"},
      {"menuItalic", "Italic"},
      {"menuUnderline", "Underline"},
      {"menuStrikethrough", "Strikethrough"},
      {"menuAlignLeft", "Align Left"},
      {"menuCenter", "Center"},
      {"menuAlignRight", "Align Right"},
      {"colorValue", "{saturation, number, percent} saturation, {brightness, number, percent} brightness"},
      {"menuClearRecent", "Clear Menu"},
      {"untitledNumbered", "Untitled {n, number, ::group-off}"},
      {"cancel", "Cancel"},
      {"save", "Save"},
      {"keepNewDocument", "Do you want to keep this new document “{name}”?"},
      {"saveChanges", "Do you want to save the changes made to the document “{name}”?"},
      {"readOnly", "The document “{name}” can’t be saved because its file is read-only."},
      {"changedOnDisk", "The file “{name}” has been changed by another application."},
      {"alreadyExists", "An item named “{name}” already exists in this location. Do you want to replace it?"},
      {"revertQuestion", "Do you want to revert “{name}” to the last saved version?"},
      {"reviewBeforeQuitting", "You have {n} {app} documents with unsaved changes. Do you want to review these changes before quitting?"},
      {"saveManyChanges", "Do you want to save the changes to the following {n} documents?"},
      {"documentFailed", "{action, select, opened {The document “{name}” could not be opened.} renamed {The document “{name}” could not be renamed.} moved {The document “{name}” could not be moved.} reverted {The document “{name}” could not be reverted.} other {The document “{name}” could not be saved.}}"},
      {"colorName", "{color, select, red {Red} orange {Orange} yellow {Yellow} green {Green} teal {Teal} blue {Blue} indigo {Indigo} purple {Purple} pink {Pink} brown {Brown} gray {Gray} black {Black} other {{color}}}"},
      {"ok", "OK"},
      {"open", "Open"},
      {"selectFolder", "Select Folder"},
      {"decimalPlaces", "{n, plural, one {Use at most # decimal place} other {Use at most # decimal places}}"},
      {"decimalAtLeast", "Enter {min} or more"},
      {"decimalAtMost", "Enter {max} or less"},
  };
  auto doc = base::json::Parse(messageFile());
  ASSERT_TRUE(doc.ok());
  for (const auto& c : cases) {
    EXPECT_EQ((*doc)[c.key].get<std::string>(), c.text) << c.key;
    // A brace marks a placeholder, plural or select, whose formatted result depends on arguments
    // not given here. So "Undo" is checked both in the file and through the catalog, but "Remove
    // {token}" only in the file.
    if (!std::strchr(c.text, '{')) {
      EXPECT_EQ(FrameworkCatalog().Format("en", c.key), c.text) << c.key;
    }
  }
}

// Formats through locales that have no messages of their own, then tries the edge cases of lookup
// and of arguments.
TEST(FrameworkCatalog, EveryLocaleShowsEnglish) {
  i18n::Catalog& c = FrameworkCatalog();
  EXPECT_EQ(c.Source(), "en");
  EXPECT_EQ(c.Namespace(), "zemi");
  EXPECT_EQ(c.Languages(), (std::vector<std::string>{"en"}));
  // Two other languages, an empty locale and a regional form of English all end at the same
  // English text.
  for (const char* locale : {"fr-FR", "zh-TW", "", "en-US"}) {
    EXPECT_EQ(c.Format(locale, "menuSelectAll"), "Select All") << locale;
  }
  // An unknown key is no error: the key itself comes back as the text.
  EXPECT_EQ(c.Format("fr-FR", "noSuchKey"), "noSuchKey");
  // The pseudo-locale accents the letters, pads the text with an extra word and puts it in
  // brackets, so that clipped or untranslated text stands out on screen.
  EXPECT_EQ(c.Format("en-XA", "menuSelectAll"), "[Šéļéçţ Åļļ one]");
  EXPECT_EQ(c.Format("de", "menuAbout", {{"app", "Tidebox"}}), "About Tidebox");
  // An argument that is not given leaves its placeholder in the text instead of failing or leaving
  // a gap.
  EXPECT_EQ(c.Format("de", "menuAbout"), "About {app}");
  // A zero byte in an argument has to survive. The expected string is built with its length, six
  // characters of "About " and the zero byte, because a plain literal would end at that byte.
  EXPECT_EQ(c.Format("en", "menuAbout", {{"app", std::string(1, '\0')}}), std::string("About \0", 7));
  // 1 selects the `one` branch, and # in it becomes the number.
  EXPECT_EQ(c.Format("en", "unmodifiedLines", {{"n", 1}}), "1 unmodified line");
  // The group-off option keeps line numbers free of separators: 12345, not 12,345.
  EXPECT_EQ(c.Format("en", "line", {{"n", 12345}}), "Line 12345");
  // A second call gives the same object, not an equal copy, so the catalog is built once.
  EXPECT_EQ(&c, &FrameworkCatalog());
}

}  // namespace
}  // namespace zemi::l10n
