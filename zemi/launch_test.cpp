/*
 * Feeds the argument filters tables of argument lists and compares each result with the exact list
 * expected, order included. The URL cases are pure text, while the document cases need real files
 * in a temporary folder, because fileArgs asks the file system about each path. The scheme test
 * then calls handlesScheme directly for letter case, empty items and partial names.
 */
#include "zemi/launch.h"

#include "base/filepath/filepath.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zemi {
namespace {

using Args = std::vector<std::string>;

// "C:\docs\a.txt" and "c:x" drop out because a scheme needs two characters, "1http:x" because it
// starts with a digit, "ht tp:x" because of its space, and ":x" because nothing precedes the
// colon.
TEST(LaunchArgs, UrlArguments) {
  const struct {
    std::string declared;
    Args args;
    Args want;
  } cases[] = {
      {"", {"mailto:x", "https://a.test/"}, {}},
      {"mailto",
       {"C:\\docs\\a.txt", "c:x", "mailto:x", "MAILTO:Y", "https://a.test/"},
       {"mailto:x", "MAILTO:Y"}},
      {"https,,Mailto",
       {"mailto:x", "https://a.test/", "1http:x", "ht tp:x"},
       {"mailto:x", "https://a.test/"}},
      {"tidebox+v1", {"tidebox+v1:open", "--flag", ":x"}, {"tidebox+v1:open"}},
  };
  for (const auto& c : cases) EXPECT_EQ(urlArgs(c.args, c.declared), c.want) << c.declared;
}

// "file://HOST" and the path with forward slashes, each space as %20.
std::string fileURL(std::string_view path, std::string_view host = "localhost") {
  std::string slashed = base::filepath::ToSlash(path);
  // A Windows path such as "C:/a" needs the extra slash to give "/C:/a"; a POSIX path already
  // starts with one.
  if (!slashed.starts_with('/')) slashed.insert(0, "/");
  std::string out = "file://" + std::string(host);
  for (char c : slashed) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

TEST(LaunchArgs, DocumentArguments) {
  testing_support::TempDir dir;
  const std::string relative = base::filepath::Join({"notes", "a.txt"});
  const std::string present = dir.WriteFile("notes/a.txt");
  const std::string upper = dir.WriteFile("NOTES.TXT");
  const std::string spaced = dir.WriteFile("with space.txt");
  // The folder carries a declared extension, so only the regular-file check can keep it out.
  dir.MakeDir("x.txt");
  // Never created, so this path passes the extension test and then fails Stat.
  const std::string absentRelative = base::filepath::Join({"notes", "b.txt"});

  const struct {
    std::string name;
    std::string declared;
    Args args;
    Args want;
  } cases[] = {
      {"empty settings", "", {relative, upper}, {}},
      {"relative, present and absent", "txt", {relative, absentRelative}, {present}},
      {"absolute, folder named x.txt, other types",
       "txt",
       {upper, dir.Join("x.txt"), dir.Join("notes")},
       {upper}},
      {"upper-case argument", "md,txt", {"NOTES.TXT"}, {upper}},
      {"upper-case declaration never matches", "TXT", {relative, "NOTES.TXT"}, {}},
      {"file URL, percent-decoded", "txt", {fileURL(spaced)}, {spaced}},
      {"file URL of another host", "txt", {fileURL(present, "server")}, {}},
      {"file URL with user information", "txt", {fileURL(present, "user@localhost"), fileURL(present, "@")}, {}},
      {"file URL with a NUL", "txt", {fileURL(present) + "%00.txt"}, {}},
      {"URL and file from one argument", "txt", {"file:" + relative}, {}},
  };
  // The temporary folder is the base, so a matching relative argument comes back as an absolute
  // path inside it.
  for (const auto& c : cases) EXPECT_EQ(fileArgs(c.args, dir.Path(), c.declared), c.want) << c.name;
}

TEST(LaunchArgs, HandlesScheme) {
  EXPECT_TRUE(handlesScheme("MailTo", "x,mailto"));
  // The empty scheme equals the empty item between the commas, so this holds only because empty
  // items are skipped.
  EXPECT_FALSE(handlesScheme("", "x,,y"));
  EXPECT_FALSE(handlesScheme("mail", "mailto"));
}

}  // namespace
}  // namespace zemi
