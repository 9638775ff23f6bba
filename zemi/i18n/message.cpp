/*
 * Parses a message string into a tree of nodes by recursive descent and answers questions about
 * the finished tree. Text is gathered until a brace opens an argument, and an argument with cases
 * reads each case body as a message of its own. These steps advance one shared byte position, and
 * a false return unwinds the whole descent with the position left where parsing stopped, so it
 * doubles as the error's offset. The argument and case listings walk the same tree later and need
 * no parser.
 */
#include "zemi/i18n/message.h"

#include "base/quote.h"
#include "base/utf/utf.h"

#include <algorithm>
#include <fmt/format.h>

namespace zemi::i18n {
namespace {

// Declared ahead of the include because the included table is made of it. Both ends belong to the
// range.
struct LetterRange {
  char32_t first, last;
};
#include "zemi/i18n/letters.inc"

struct Range {
  char32_t first, last;
};

// Pattern_Syntax beyond ASCII.
constexpr Range kSyntaxRanges[] = {
    {0x00A1, 0x00A7}, {0x00A9, 0x00A9}, {0x00AB, 0x00AC}, {0x00AE, 0x00AE}, {0x00B0, 0x00B1},
    {0x00B6, 0x00B6}, {0x00BB, 0x00BB}, {0x00BF, 0x00BF}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7},
    {0x2010, 0x2027}, {0x2030, 0x203E}, {0x2041, 0x2053}, {0x2055, 0x205E}, {0x2190, 0x245F},
    {0x2500, 0x2775}, {0x2794, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3001, 0x3003}, {0x3008, 0x3020},
    {0x3030, 0x3030}, {0xFD3E, 0xFD3F}, {0xFE45, 0xFE46},
};

// Binary search that needs the ranges sorted by first and not overlapping. It finds the first
// range starting after c and tests the one before it: for 0x00AA that is {0x00A9, 0x00A9}, whose
// last is too small, so the answer is false. A c below the first range has no range before it.
template <typename R, size_t N>
bool inRanges(const R (&ranges)[N], char32_t c) {
  const R* end = ranges + N;
  const R* it = std::upper_bound(ranges, end, c, [](char32_t v, const R& r) { return v < r.first; });
  return it != ranges && c <= (it - 1)->last;
}

// The message itself is depth 0 and each case body adds one, so 32 nested arguments parse and a
// 33rd fails. This bounds the recursion of the parser and of the tree walks below.
constexpr int kMaxDepth = 32;

// In the order of nodeKind from number on: the parser adds an index here to nodeKind::number and
// collectArgs subtracts it again. "plural" has index 3, and 3 + 3 is nodeKind::plural. A
// reordering on one side alone would mislabel arguments.
constexpr std::string_view kTypes[] = {"number", "date", "time", "plural", "selectordinal", "select"};
constexpr std::string_view kCategories[] = {"zero", "one", "two", "few", "many", "other"};

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Scans forward once, since code points are decoded in that direction. The first character that is
// not white space fixes the start and each later one moves the end: "  ab " gives 2 and 4. Text of
// white space alone leaves the start past the end and yields an empty view.
std::string_view trimPatternWhiteSpace(std::string_view text) {
  size_t first = text.size(), end = 0;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    if (!isPatternWhiteSpace(base::utf::DecodeRune(text, pos))) {
      first = std::min(first, at);
      end = pos;
    }
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

class parser {
 public:
  explicit parser(std::string_view source) : s_(source) {}

  bool top(std::vector<node>& nodes) {
    // At depth 0 no case is open, so a "}" that stops content has no partner: "a}" fails at offset
    // 1.
    if (!content(0, false, nodes)) return false;
    return atEnd() || fail("unmatched }");
  }

  size_t offset() const { return pos_; }
  const std::string& error() const { return err_; }

 private:
  // Records the first error; parsing stops at it.
  bool fail(std::string err) {
    err_ = std::move(err);
    return false;
  }

  bool atEnd() const { return pos_ >= s_.size(); }
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  // The code point at the position; `next` is the byte after it.
  char32_t runeAt(size_t& next) const {
    next = pos_;
    return base::utf::DecodeRune(s_, next);
  }

  void skipWhiteSpace() {
    size_t next;
    while (!atEnd() && isPatternWhiteSpace(runeAt(next))) pos_ = next;
  }

  // Takes everything up to white space or syntax, so it may return an empty string, which callers
  // must check. "_" is not syntax and stays in the word, while "-" ends it.
  std::string word() {
    const size_t start = pos_;
    size_t next;
    while (!atEnd()) {
      char32_t c = runeAt(next);
      if (isPatternWhiteSpace(c) || isPatternSyntax(c)) break;
      pos_ = next;
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  // The name must not be empty. All digits means a position, written without leading zeros: "0"
  // and "12" pass, "01" does not. Other names are judged by their first character alone, as word
  // has already ended them at syntax or white space.
  static bool validName(std::string_view name) {
    if (std::all_of(name.begin(), name.end(), isAsciiDigit)) return name.size() == 1 || name[0] != '0';
    size_t next = 0;
    char32_t first = base::utf::DecodeRune(name, next);
    return first == '_' || isLetter(first);
  }

  // Message content up to the end or an unconsumed "}".
  bool content(int depth, bool signs, std::vector<node>& nodes) {
    // signs says whether "#" stands for the number here. It is set by the innermost case, so
    // inside a select nested in a plural "#" is plain text again. A true return means the end or a
    // "}", and the caller decides which of the two it needed.
    if (depth > kMaxDepth) return fail("arguments nest too deep");
    std::string text;
    // Turns the text gathered so far into one node before another kind of node is added, which
    // keeps the order and avoids empty text nodes.
    auto flush = [&] {
      if (text.empty()) return;
      node n;
      n.text = std::move(text);
      nodes.push_back(std::move(n));
      // A moved-from string has no specified content, so it is emptied before it is used again.
      text.clear();
    };
    while (!atEnd() && !at('}')) {
      const char c = s_[pos_];
      if (c == '{') {
        flush();
        node n;
        if (!argument(depth, n)) return false;
        nodes.push_back(std::move(n));
      } else if (c == '#' && signs) {
        flush();
        node n;
        n.kind = nodeKind::sign;
        nodes.push_back(std::move(n));
        pos_++;
      } else if (c == '\'') {
        quote(text, signs);
      } else {
        // Copying single bytes keeps UTF-8 intact, because the bytes of a longer sequence never
        // equal an ASCII character.
        text += c;
        pos_++;
      }
    }
    flush();
    return true;
  }

  // Called at an apostrophe. A doubled one gives a single apostrophe, and one before a character
  // that needs no quoting stands for itself. Otherwise it opens a literal: "'{a''b}' c" adds
  // "{a'b}" and leaves " c" to content.
  void quote(std::string& text, bool signs) {
    pos_++;
    if (at('\'')) {
      text += '\'';
      pos_++;
      return;
    }
    // "#" needs quoting only where it would be a sign, so "'#'" outside a plural keeps both
    // apostrophes.
    if (!(at('{') || at('}') || (signs && at('#')))) {
      text += '\'';
      return;
    }
    // A quoted literal runs to the next lone apostrophe, or to the end.
    for (; !atEnd(); pos_++) {
      if (s_[pos_] != '\'') {
        text += s_[pos_];
      } else if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
        text += '\'';
        // Steps over the first of the pair; the loop's own increment steps over the second.
        pos_++;
      } else {
        pos_++;
        return;
      }
    }
  }

  bool argument(int depth, node& n) {
    pos_++;  // "{"
    skipWhiteSpace();
    n.text = word();
    const std::string& name = n.text;
    if (name.empty()) return fail("an argument has no name");
    if (!validName(name)) return fail(fmt::format("{} is not an argument name", base::Quote(name)));
    skipWhiteSpace();
    // In these format strings a doubled brace prints one brace, so "{{{}" shows "{" and then the
    // name.
    if (atEnd()) return fail(fmt::format("unclosed argument {{{}", name));
    if (at('}')) {
      pos_++;
      n.kind = nodeKind::simple;
      return true;
    }
    if (!at(',')) return fail(fmt::format("expected , or }} after the argument name {}", base::Quote(name)));
    pos_++;
    skipWhiteSpace();
    const std::string type = word();
    skipWhiteSpace();
    if (type.empty()) return fail(fmt::format("the argument {} has no type", base::Quote(name)));
    auto known = std::find(std::begin(kTypes), std::end(kTypes), type);
    if (known == std::end(kTypes)) {
      return fail(fmt::format("unknown argument type {} (want number, date, time, plural, selectordinal or select)",
                              base::Quote(type)));
    }
    // The index in kTypes becomes the kind: "date" is at 1, and 3 + 1 is nodeKind::date.
    n.kind = nodeKind(int(nodeKind::number) + int(known - std::begin(kTypes)));

    if (n.kind == nodeKind::number || n.kind == nodeKind::date || n.kind == nodeKind::time) {
      if (at(',')) {
        pos_++;
        if (!style(n.style)) return false;
        if (n.style.empty()) return fail(fmt::format("the {} argument {} has an empty style", type, base::Quote(name)));
      }
      if (!at('}')) return fail(fmt::format("unclosed argument {{{}, {}", name, type));
      pos_++;
      return true;
    }

    if (!at(',')) return fail(fmt::format("expected , after {}", type));
    pos_++;
    skipWhiteSpace();
    // Compared as raw text because word would stop at the colon. A select has no offset, so there
    // the word is read as a case key.
    if (n.kind != nodeKind::select && s_.substr(pos_, 7) == "offset:") {
      pos_ += 7;
      skipWhiteSpace();
      const size_t start = pos_;
      while (!atEnd() && isAsciiDigit(s_[pos_])) pos_++;
      // At most 15 digits keep the sum below far from the limit of int64_t.
      if (pos_ == start || pos_ - start > 15) return fail("offset: needs a number");
      for (size_t i = start; i < pos_; i++) n.offset = n.offset * 10 + (s_[i] - '0');
    }
    return cases(n, type, depth);
  }

  // Reads cases until the argument's closing brace. "other" is mandatory, in whatever position, so
  // that formatting has a case to fall back on.
  bool cases(node& n, const std::string& type, int depth) {
    const std::string& name = n.text;
    const bool plural = n.kind != nodeKind::select;
    for (;;) {
      skipWhiteSpace();
      if (atEnd()) return fail(fmt::format("unclosed {} argument {}", type, base::Quote(name)));
      if (at('}')) {
        pos_++;
        bool other = std::any_of(n.cases.begin(), n.cases.end(), [](const msgCase& c) { return c.key == "other"; });
        return other || fail(fmt::format("the {} argument {} has no other case", type, base::Quote(name)));
      }
      msgCase c;
      if (plural && at('=')) {
        pos_++;
        const size_t start = pos_;
        while (!atEnd() && (isAsciiDigit(s_[pos_]) || s_[pos_] == '.')) pos_++;
        std::string_view number = s_.substr(start, pos_ - start);
        auto operands = parseOperands(number);
        // A point needs a digit on both sides: "=1.0" passes, "=.5" and "=5." do not.
        if (!operands || number.front() == '.' || number.back() == '.') {
          return fail(fmt::format("={} is not a number", number));
        }
        // The key keeps the number as written, so "=1" and "=1.0" count as different cases and may
        // stand side by side.
        c.key = "=" + std::string(number);
        c.exact = *operands;
      } else {
        c.key = word();
        if (c.key.empty()) return fail(fmt::format("expected a case of the {} argument {}", type, base::Quote(name)));
        if (plural && std::find(std::begin(kCategories), std::end(kCategories), c.key) == std::end(kCategories)) {
          return fail(fmt::format("{} is not a plural category (zero, one, two, few, many, other)", base::Quote(c.key)));
        }
      }
      for (const msgCase& seen : n.cases) {
        if (seen.key == c.key) {
          return fail(fmt::format("the {} argument {} has the case {} twice", type, base::Quote(name), c.key));
        }
      }
      skipWhiteSpace();
      if (!at('{')) return fail(fmt::format("expected {{ after the case {}", c.key));
      pos_++;
      // Plural and selectordinal bodies turn signs on, select bodies turn them off.
      if (!content(depth + 1, plural, c.nodes)) return false;
      if (!at('}')) return fail(fmt::format("unclosed case {}", c.key));
      pos_++;
      n.cases.push_back(std::move(c));
    }
  }

  // The style of a typed argument, up to the "}" that closes it, trimmed.
  bool style(std::string& out) {
    // Stops at the closing brace without consuming it. Inner braces are counted, so "{a} b" is
    // kept whole, and braces between apostrophes are skipped. The apostrophes remain part of the
    // style.
    const size_t start = pos_;
    for (int depth = 0;; pos_++) {
      if (atEnd()) return fail("unclosed style");
      const char c = s_[pos_];
      if (c == '\'') {
        size_t close = s_.find('\'', pos_ + 1);
        if (close == std::string_view::npos) {
          pos_ = s_.size();
          return fail("unclosed quote in a style");
        }
        pos_ = close;
      } else if (c == '{') {
        depth++;
      } else if (c == '}') {
        if (depth == 0) break;
        depth--;
      }
    }
    out = std::string(trimPatternWhiteSpace(s_.substr(start, pos_ - start)));
    return true;
  }

  // A view of the caller's text, which must outlive the parser; the nodes hold their own copies.
  std::string_view s_;
  size_t pos_ = 0;
  std::string err_;
};

bool typed(nodeKind k) { return k >= nodeKind::number; }

// Lists an argument before those nested in its cases. The first typed use settles the kind: {who}
// followed by a select and then a number is reported as "select".
void collectArgs(const std::vector<node>& nodes, std::vector<Arg>& out) {
  for (const node& n : nodes) {
    if (n.kind == nodeKind::text || n.kind == nodeKind::sign) continue;
    std::string kind = typed(n.kind) ? std::string(kTypes[int(n.kind) - int(nodeKind::number)]) : "";
    auto seen = std::find_if(out.begin(), out.end(), [&](const Arg& a) { return a.Name == n.text; });
    if (seen == out.end()) {
      out.push_back({n.text, std::move(kind)});
    } else if (seen->Kind.empty()) {
      seen->Kind = std::move(kind);
    }
    for (const msgCase& c : n.cases) collectArgs(c.nodes, out);
  }
}

// Goes into the cases of every argument, since the wanted name may be nested under another one. A
// text node that happens to equal the name adds nothing, as it has no cases.
void collectCases(const std::vector<node>& nodes, std::string_view name, std::vector<std::string>& out) {
  for (const node& n : nodes) {
    for (const msgCase& c : n.cases) {
      if (n.text == name && std::find(out.begin(), out.end(), c.key) == out.end()) out.push_back(c.key);
    }
    for (const msgCase& c : n.cases) collectCases(c.nodes, name, out);
  }
}

}  // namespace

bool isPatternWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x200E || c == 0x200F || c == 0x2028 ||
         c == 0x2029;
}

// "_" lies between "^" and "`" and is left out, which lets names contain it.
bool isPatternSyntax(char32_t c) {
  if (c < 0x80) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '^') || c == '`' ||
           (c >= '{' && c <= '~');
  }
  return inRanges(kSyntaxRanges, c);
}

bool isLetter(char32_t c) { return inRanges(kLetterRanges, c); }

std::string SyntaxError::Error() const {
  return fmt::format("i18n: {} at offset {} of {}", Err, Offset, base::Quote(Message));
}

base::Result<Message> parseMessage(std::string_view source, SyntaxError* detail) {
  parser p(source);
  Message m;
  if (!p.top(m.nodes_)) {
    SyntaxError e{std::string(source), int64_t(p.offset()), p.error()};
    // The error text is built first, because the parts are then moved into detail.
    base::Error err(e.Error(), base::ErrorKind::Invalid);
    if (detail) *detail = std::move(e);
    return err;
  }
  m.source_ = std::string(source);
  return m;
}

std::vector<Arg> Message::Args() const {
  std::vector<Arg> out;
  collectArgs(nodes_, out);
  return out;
}

std::vector<std::string> Message::Cases(std::string_view name) const {
  std::vector<std::string> out;
  collectCases(nodes_, name, out);
  return out;
}

}  // namespace zemi::i18n
