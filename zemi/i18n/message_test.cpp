/*
 * Checks the parser through a compact printed form of its trees, and its failures through the
 * exact message and byte offset. Tables of sources drive the two main tests: one compares each
 * tree with its expected picture, the other each error with its parts. The remaining tests cover
 * what a table shows poorly: the nesting limit, names beyond ASCII, and the argument and case
 * listings gathered from a deeply nested message.
 */
#include "zemi/i18n/message.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi::i18n {
namespace {

// A compact picture of a tree: 'text', {name}, #, {name type style},
// {name type offset:N key[...] key[...]}.
std::string dump(const std::vector<node>& nodes) {
  // Indexed by nodeKind. The first three are empty because text, simple and sign have branches of
  // their own in the switch.
  static const char* kTypes[] = {"", "", "", "number", "date", "time", "plural", "selectordinal", "select"};
  std::string out;
  for (const node& n : nodes) {
    switch (n.kind) {
      case nodeKind::text:
        out += "'" + n.text + "'";
        break;
      case nodeKind::sign:
        out += "#";
        break;
      case nodeKind::simple:
        out += "{" + n.text + "}";
        break;
      default:
        out += "{" + n.text + " " + kTypes[int(n.kind)];
        // Style and offset are printed only when set, so a tree without them stays short, and an
        // explicit "offset:0" looks the same as none.
        if (!n.style.empty()) out += " " + n.style;
        if (n.offset != 0) out += " offset:" + std::to_string(n.offset);
        for (const msgCase& c : n.cases) out += " " + c.key + "[" + dump(c.nodes) + "]";
        out += "}";
    }
  }
  return out;
}

// A message and the picture dump should give of it. Text is put between apostrophes without
// escaping, so "''#''" means the text '#' with its own apostrophes.
struct treeCase {
  const char* source;
  const char* tree;
};

TEST(ParseMessage, Trees) {
  // Several rows differ by context alone: "#" is a sign in a plural case, but text at the top
  // level and in a select nested in a plural. Likewise "'#'" loses its apostrophes only inside the
  // plural. An unclosed quote runs to the end and is no error.
  const treeCase cases[] = {
      {"Hello {name}!", "'Hello '{name}'!'"},
      {"{n, plural, one {# file} other {# files}}", "{n plural one[#' file'] other[#' files']}"},
      {"# files", "'# files'"},
      {"{n, plural, other {{g, select, other {#}}}}", "{n plural other[{g select other['#']}]}"},
      {"It''s", "'It's'"},
      {"'{literal}'", "'{literal}'"},
      {"{n, plural, other {'#'}}", "{n plural other['#']}"},
      {"'#'", "''#''"},
      {"'{open", "'{open'"},
      {"end'", "'end''"},
      {"'{a''b}' c", "'{a'b} c'"},
      {"{0}{12}{_x}{名}", "{0}{12}{_x}{名}"},
      {"{ n }", "{n}"},
      {"{n, plural, offset:1 other {#}}", "{n plural offset:1 other[#]}"},
      {"{n, plural, =0 {none} =1.0 {x} other {y}}", "{n plural =0['none'] =1.0['x'] other['y']}"},
      {"{n, number}", "{n number}"},
      {"{n, number, ::group-off }", "{n number ::group-off}"},
      {"{n, number, '{'x }", "{n number '{'x}"},
      {"{d, date, {a} b}", "{d date {a} b}"},
      {"{t, time}", "{t time}"},
      {"{k, selectordinal, one {#st} other {#th}}", "{k selectordinal one[#'st'] other[#'th']}"},
      {"", ""},
  };
  for (const treeCase& c : cases) {
    auto m = parseMessage(c.source);
    // Must be an ASSERT, since the lines after it read the parsed message.
    ASSERT_TRUE(m.ok()) << c.source << ": " << m.error().Text();
    EXPECT_EQ(dump(m->nodes()), c.tree) << c.source;
    EXPECT_EQ(m->String(), c.source);
  }
}

// The offset is the byte at which the parser stopped, which is often after the faulty word: "{01}"
// gives 3, as the name is judged once it has been read.
struct errorCase {
  const char* source;
  const char* err;
  int64_t offset;
};

TEST(ParseMessage, Errors) {
  // The row with 16 offset digits marks the limit of 15: the digits start at byte 19 and are all
  // read before the check, so it stops at 35.
  const errorCase cases[] = {
      {"a}", "unmatched }", 1},
      {"{}", "an argument has no name", 1},
      {"{-x}", "an argument has no name", 1},
      {"{01}", "\"01\" is not an argument name", 3},
      {"{1a}", "\"1a\" is not an argument name", 3},
      {"{n", "unclosed argument {n", 2},
      {"{n x}", "expected , or } after the argument name \"n\"", 3},
      {"{n,}", "the argument \"n\" has no type", 3},
      {"{n, foo}", "unknown argument type \"foo\" (want number, date, time, plural, selectordinal or select)", 7},
      {"{n, number, }", "the number argument \"n\" has an empty style", 12},
      {"{n, number x}", "unclosed argument {n, number", 11},
      {"{n, number, ::group-off", "unclosed style", 23},
      {"{n, number, 'x}", "unclosed quote in a style", 15},
      {"{n, plural {x}}", "expected , after plural", 11},
      {"{n, plural, offset:}", "offset: needs a number", 19},
      {"{n, plural, offset:1234567890123456 other {#}}", "offset: needs a number", 35},
      {"{n, plural, one {x}", "unclosed plural argument \"n\"", 19},
      {"{n, plural, one {x}}", "the plural argument \"n\" has no other case", 20},
      {"{n, plural, =1.5.2 {x} other {y}}", "=1.5.2 is not a number", 18},
      {"{n, plural, =.5 {x} other {y}}", "=.5 is not a number", 15},
      {"{n, plural, =5. {x} other {y}}", "=5. is not a number", 15},
      {"{s, select, =1 {x} other {y}}", "expected a case of the select argument \"s\"", 12},
      {"{n, plural, several {x} other {y}}", "\"several\" is not a plural category (zero, one, two, few, many, other)", 19},
      {"{n, plural, other {a} other {b}}", "the plural argument \"n\" has the case other twice", 27},
      {"{n, plural, other x}", "expected { after the case other", 18},
      {"{n, plural, other {x", "unclosed case other", 20},
      {"{n, select, a {x} other {y}}}", "unmatched }", 28},
  };
  for (const errorCase& c : cases) {
    SyntaxError e;
    auto m = parseMessage(c.source, &e);
    ASSERT_FALSE(m.ok()) << c.source;
    EXPECT_EQ(e.Err, c.err) << c.source;
    EXPECT_EQ(e.Offset, c.offset) << c.source;
    EXPECT_EQ(e.Message, c.source);
    // The returned error and the detail must tell the same story.
    EXPECT_EQ(m.error().Text(), e.Error());
  }
}

TEST(ParseMessage, ErrorTextQuotesTheMessage) {
  SyntaxError e;
  auto m = parseMessage("{n, plural, one {x}}", &e);
  ASSERT_FALSE(m.ok());
  // The closing brace is consumed before the missing "other" is noticed, so the offset equals the
  // length of the source.
  EXPECT_EQ(e.Offset, 20);
  EXPECT_EQ(e.Error(), "i18n: the plural argument \"n\" has no other case at offset 20 of \"{n, plural, one {x}}\"");
  EXPECT_EQ(m.error().Kind(), base::ErrorKind::Invalid);
}

// Builds plurals nested the given number of times around an empty body; nested(1) is "{n, plural,
// other {}}". Each opening part is 19 bytes long.
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; i++) s += "{n, plural, other {";
  for (int i = 0; i < depth; i++) s += "}}";
  return s;
}

TEST(ParseMessage, NestingLimit) {
  // The outermost content is depth 0, so 32 arguments put the innermost body at depth 32, the last
  // one allowed.
  EXPECT_TRUE(parseMessage(nested(32)).ok());
  SyntaxError e;
  ASSERT_FALSE(parseMessage(nested(33), &e).ok());
  EXPECT_EQ(e.Err, "arguments nest too deep");
  // The depth is checked before anything of the body is read, so the parser stands right after the
  // 33rd opening part, at byte 627.
  EXPECT_EQ(e.Offset, 33 * 19);  // the innermost case's content
}

TEST(ParseMessage, NameCharacters) {
  // Pattern white space and syntax beyond ASCII end a word; letters of any
  // script start a name, other characters do not.
  EXPECT_EQ(dump(parseMessage("{\u2028n\u200E}").value().nodes()), "{n}");
  // Shared by the checks below: each failed parse overwrites it, and a successful one leaves it
  // alone.
  SyntaxError e;
  ASSERT_FALSE(parseMessage("{n\u00D7}", &e).ok());  // U+00D7 is syntax
  EXPECT_EQ(e.Err, "expected , or } after the argument name \"n\"");
  EXPECT_TRUE(parseMessage("{\u0436\u0437}").ok());    // Cyrillic
  EXPECT_TRUE(parseMessage("{\U00020000}").ok());      // CJK Extension B, a range in the data
  ASSERT_FALSE(parseMessage("{\u0660}", &e).ok());     // an Arabic-Indic digit is no letter
  EXPECT_EQ(e.Err, "\"\u0660\" is not an argument name");
  // A lone 0xFF byte is not valid UTF-8. It still ends up in the word, fails as a first letter,
  // and is shown escaped in the error.
  ASSERT_FALSE(parseMessage("{\xff}", &e).ok());
  EXPECT_EQ(e.Err, "\"\\xff\" is not an argument name");
}

TEST(Message, ArgsAndCases) {
  auto m = parseMessage(
      "{who} {n, plural, =0 {none} one {{g, select, f {her} other {{who, select, a {x} other {y}}}}} other {#}} "
      "{n, plural, few {a} other {b}} {d, date} {who, number}");
  ASSERT_TRUE(m.ok()) << m.error().Text();
  // "who" appears first without a type, takes "select" from its nested use and keeps it when a
  // number follows. "g" comes after "n" because it sits inside one of its cases.
  const std::vector<Arg> args = {{"who", "select"}, {"n", "plural"}, {"g", "select"}, {"d", "date"}};
  EXPECT_EQ(m->Args(), args);
  // The second plural on "n" adds "few" at the end, while its "other" is already listed.
  EXPECT_EQ(m->Cases("n"), (std::vector<std::string>{"=0", "one", "other", "few"}));
  // These keys are found two levels down, inside a case of "g" within a case of "n".
  EXPECT_EQ(m->Cases("who"), (std::vector<std::string>{"a", "other"}));
  EXPECT_TRUE(m->Cases("d").empty());
}

}  // namespace
}  // namespace zemi::i18n
