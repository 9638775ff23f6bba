/*
 * Pins the dialog rules to exact values by calling them as plain functions with made-up options
 * and registry entries, so no dialog opens and no registry is read. The first half covers file
 * dialogs: flags, labels, default paths, and the way from registry entries through MIME lookups to
 * type-list patterns. The second half covers message boxes, where the task dialog and the classic
 * box turn a press into a button index by separate rules. The tests share no state; sampleTable
 * builds a fresh table per call.
 */
#include "zemi/internal/windows/pure/dialogs.h"

#include <gmock/gmock.h>

namespace zemi::windows::pure {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FileDialogFlags, OpenPicksFoldersOrFilesAndSaveAlwaysAsksBeforeOverwriting) {
  platform::OpenDialogOptions files;
  // Default options pick files: 0x1000 (file must exist) + 0x800 (path must exist) + 0x40 (file
  // system only).
  EXPECT_EQ(openDialogFlags(files), 0x1840u);
  platform::OpenDialogOptions both;
  both.OpenFiles = both.OpenDirectories = true;  // folders only: the dialog cannot pick both
  // Picking folders sets 0x20 and drops the file-must-exist bit 0x1000, leaving 0x800 + 0x40 +
  // 0x20.
  EXPECT_EQ(openDialogFlags(both), 0x860u);
  platform::OpenDialogOptions many;
  many.Multiple = many.ShowHiddenFiles = true;
  many.CreateDirectories = many.TreatPackagesAsDirectories = true;  // not read
  // The file default 0x1840 plus 0x200 for several files and 0x10000000 for hidden ones.
  EXPECT_EQ(openDialogFlags(many), 0x10001A40u);

  platform::SaveDialogOptions save;
  // 0x800 + 0x40 + 0x2. A save may name a new file, so the file-must-exist bit stays out.
  EXPECT_EQ(saveDialogFlags(save), 0x842u);
  save.ShowHiddenFiles = true;
  EXPECT_EQ(saveDialogFlags(save), 0x10000842u);
}

TEST(FileDialogSetUp, LabelsLoseTheirMarksAndTheDefaultPathSplitsUnlessAFolder) {
  EXPECT_EQ(okButtonLabel("_Open"), "Open");
  EXPECT_EQ(okButtonLabel("Save_ as_"), "Save as");
  // The caller's flag decides, not the look of the path: the same text with false would split at
  // its last separator.
  EXPECT_EQ(defaultLocation("C:\\Music\\Albums", true), (dialogLocation{"C:\\Music\\Albums", ""}));
  EXPECT_EQ(defaultLocation("C:\\Music\\new list.m3u", false), (dialogLocation{"C:\\Music", "new list.m3u"}));
  // Forward slashes count as separators too, and the folder comes back with backslashes.
  EXPECT_EQ(defaultLocation("D:/Drop/cover.png", false), (dialogLocation{"D:\\Drop", "cover.png"}));
}

TEST(MimeTypes, OnlyExtensionsWithATypeAreKeptLowerCase) {
  EXPECT_EQ(mimeEntry(".PNG", "Image/PNG", ""), (mimeExtension{".png", "image/png", ""}));
  EXPECT_EQ(mimeEntry(".Jpg", "", "Image"), (mimeExtension{".jpg", "", "image"}));
  EXPECT_EQ(mimeEntry(".", "text/plain", "text"), std::nullopt);
  EXPECT_EQ(mimeEntry("txtfile", "text/plain", "text"), std::nullopt);
  EXPECT_EQ(mimeEntry(".bin", "", ""), std::nullopt);
}

// Row order matters, because the lookups below expect their results in it: .heic has to come
// between .png and .svg.
mimeTypes sampleTable() {
  return {{
      {".png", "image/png", "image"},
      {".txt", "text/plain", "text"},
      {".heic", "", "image"},  // known only as a perceived type
      {".svg", "image/svg+xml", ""},
      {".imagex", "imagery/x", ""},  // "image" is only a prefix of its family
      {".log", "text/plain", ""},
  }};
}

TEST(MimeTypes, LookupsMatchInRegistryOrder) {
  mimeTypes table = sampleTable();
  struct Case {
    const char* type;
    std::vector<std::string> want;
  } cases[] = {
      {"image/*", {".png", ".heic", ".svg"}},
      {"  IMAGE/*\t", {".png", ".heic", ".svg"}},
      {"text/plain", {".txt", ".log"}},
      {"image/png", {".png"}},
      {"image", {}},
      {"*/*", {".*"}},
      {"*", {".*"}},
      {"/*", {}},
      {"audio/*", {}},
  };
  // The type is trimmed and lower-cased before matching. "image" without a slash is compared as an
  // exact content type, so it finds nothing, and ".imagex" shows that a family has to match up to
  // its slash.
  for (const Case& c : cases) EXPECT_EQ(table.extensions(c.type), c.want) << c.type;
}

TEST(FileFilters, PatternsFromExtensionsThenMimeTypesWithoutRepeats) {
  // Counts how often the table is asked for, since the real callback would walk the registry.
  int reads = 0;
  auto read = [&] {
    ++reads;
    return sampleTable();
  };
  std::vector<platform::FileFilter> filters = {
      {"Pictures", {"png", ".jpg"}, {}},
      {"All", {"*"}, {}},
      {"Twice", {"png", "png"}, {}},  // duplicates among extensions are kept
      {"Images", {"png"}, {"image/*"}},
      {"Nothing known", {}, {"audio/*"}},
      {"Text", {}, {"text/plain", "TEXT/PLAIN"}},
      {"Empty", {}, {}},
      {"Anything", {}, {"*/*"}},
  };
  EXPECT_THAT(filterTexts(filters, read),
              ElementsAre(filterText{"Pictures", "*.png;*.jpg"}, filterText{"All", "*.*"},
                          filterText{"Twice", "*.png;*.png"}, filterText{"Images", "*.png;*.heic;*.svg"},
                          filterText{"Text", "*.txt;*.log"}, filterText{"Anything", "*.*"}));
  // Four of the filters name MIME types, yet they share one table.
  EXPECT_EQ(reads, 1);  // once per set-up

  reads = 0;
  EXPECT_THAT(filterTexts({{"Pictures", {"png"}, {}}}, read), ElementsAre(filterText{"Pictures", "*.png"}));
  EXPECT_EQ(reads, 0);  // no MIME type, no registry walk
  EXPECT_THAT(filterTexts({}, read), IsEmpty());
}

TEST(MessageBoxRules, TaskDialogConfiguration) {
  EXPECT_THAT(messageBoxButtons({}), ElementsAre("OK"));
  EXPECT_THAT(messageBoxButtons({"Keep", "Delete"}), ElementsAre("Keep", "Delete"));
  EXPECT_EQ(taskDialogFlags(false, false), 0x1000008u);
  // An owner adds 0x1000 and a ticked check box 0x100 to the 0x1000008 that is set without either.
  EXPECT_EQ(taskDialogFlags(true, true), 0x1001108u);
  // Types match case-sensitively, so "Error" gets no icon, and "question" shares the icon of
  // "info" in both kinds of box.
  struct {
    const char* type;
    std::uint16_t icon;
    std::uint32_t legacyIcon;
  } icons[] = {{"info", 0xFFFD, 0x40},  {"question", 0xFFFD, 0x40},
               {"error", 0xFFFE, 0x10}, {"warning", 0xFFFF, 0x30},
               {"other", 0, 0},         {"", 0, 0},
               {"Error", 0, 0}};
  for (const auto& c : icons) {
    EXPECT_EQ(taskDialogIcon(c.type), c.icon) << c.type;
    // One button adds no style bits, which leaves the icon bits alone to compare.
    EXPECT_EQ(legacyStyle(1, c.type), c.legacyIcon) << c.type;
  }
  EXPECT_EQ(legacyText("Delete the playlist?", ""), "Delete the playlist?");
  EXPECT_EQ(legacyText("Delete the playlist?", "Its files stay."), "Delete the playlist?\n\nIts files stay.");
}

TEST(MessageBoxRules, AnswersMapToButtonIndexes) {
  // With three buttons the valid ids are 100 to 102. The cancel value 7 is no index of these
  // boxes, so a fallback can't be mistaken for a button.
  struct {
    bool succeeded;
    int pressed;
    std::size_t buttons;
    std::int64_t want;
  } task[] = {
      {true, 100, 1, 0},  {true, 102, 3, 2}, {true, 103, 3, 7},  // beyond the last button
      {true, 99, 3, 7},   {true, 2, 3, 7},                       // IDCANCEL: Escape or the close box
      {false, 101, 3, 7},                                        // a failed dialog
  };
  for (const auto& c : task) {
    EXPECT_EQ(taskDialogResponse(c.succeeded, c.pressed, c.buttons, 7), c.want)
        << c.pressed << " of " << c.buttons;
  }

  // The classic box has fixed button sets: two buttons use OK/Cancel (1), three use Yes/No/Cancel
  // (3), and other counts fall back to a plain OK (0).
  struct {
    std::size_t buttons;
    std::uint32_t style;
  } styles[] = {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 0}};
  for (const auto& c : styles) EXPECT_EQ(legacyStyle(c.buttons, "other"), c.style) << c.buttons;
  // The warning icon 0x30 combined with the three-button style 3.
  EXPECT_EQ(legacyStyle(3, "warning"), 0x33u);

  // Answers are the system's ids: 1 OK, 2 Cancel, 6 Yes, 7 No. Cancel stands for the last button,
  // index 2 of three or 1 of two; with a single button it gives the cancel value 5.
  struct {
    int answer;
    std::size_t buttons;
    std::int64_t want;
  } legacy[] = {
      {1, 1, 0}, {6, 3, 0}, {7, 3, 1},
      {2, 3, 2}, {2, 2, 1}, {2, 1, 5},  // the only button cannot stand for cancelling
      {3, 3, 5},                        // IDABORT: not a box this backend shows
      {0, 3, 5},                        // the box failed
  };
  for (const auto& c : legacy) EXPECT_EQ(legacyResponse(c.answer, c.buttons, 5), c.want) << c.answer;
}

}  // namespace
}  // namespace zemi::windows::pure
