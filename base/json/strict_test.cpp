/*
 * Checks the strict JSON functions against tables of texts, with the result or fault each must
 * give. The decoder's tests cover refused texts, error wording, exact values, surrogate escapes
 * and the array kept raw; the last two tests cover reading members and encoding. Cases within a
 * table are independent, but a failed ASSERT ends its whole test, so the later cases of that table
 * do not run. Messages carry the case's name or text to show which one failed.
 */
#include "base/json/strict.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base::json {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives arrays inside arrays, so the depth is exactly the argument: Nested(2) is "[[]]".
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Forty members, then the first one again: the duplicate is found by the
// set that large objects switch to.
std::string LargeObjectWithDuplicate() {
  std::string text = "{";
  // Each member ends in a comma, so the closing piece can follow directly: the text ends with
  // "m39":39,"m0":1}.
  for (int i = 0; i < 40; ++i) text += fmt::format("\"m{}\":{},", i, i);
  return text + "\"m0\":1}";
}

TEST(DecodeStrict, RefusesWhatCouldBeReadTwoWays) {
  struct Case {
    std::string name;
    std::string text;
    std::string fault;
  };
  // Offsets count bytes from 0. In {"a":1,"a":2} the second name's opening quote is byte 7, and in
  // the invalid string the bracket, quote and letter take bytes 0 to 2, which puts the bad byte at
  // 3.
  const Case cases[] = {
      {"duplicate member", R"({"a":1,"a":2})", "duplicate member name at offset 7"},
      {"nested duplicate", R"({"x":[{"b":1,"b":2}]})", "duplicate member name"},
      {"duplicate in a large object", LargeObjectWithDuplicate(), "duplicate member name"},
      {"invalid byte in a string", "[\"a\xFF\"]", "invalid UTF-8 at offset 3"},
      {"invalid byte in a name", "{\"\xC3\":1}", "invalid UTF-8"},
      {"overlong form", "\"\xC0\xAF\"", "invalid UTF-8"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "invalid UTF-8"},
      {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid UTF-8"},
      {"invalid byte outside strings", "[1,\xFF]", "invalid character"},
      {"nesting past the limit", Nested(kStrictMaxDepth + 1), "exceeded max depth"},
      {"raw control character", "\"a\tb\"", "control character in string"},
      {"unknown escape", R"("\x41")", "invalid escape"},
      {"short unicode escape", R"("\u12")", "invalid escape"},
      {"number too large for a double", "[1e400]", "number out of range"},
      {"leading zero", "[01]", "invalid character"},
      {"fraction without digits", "[1.]", "invalid character"},
      {"single quotes", "{'a':1}", "invalid character"},
      {"trailing comma", "[1,]", "invalid character"},
      {"second value", "{} {}", "text after the value"},
      {"byte order mark", "\xEF\xBB\xBF{}", "invalid character at offset 0"},
      {"empty text", "  ", "unexpected end of input"},
      {"cut short", R"({"a":[1,)", "unexpected end of input"},
  };
  for (const Case& c : cases) {
    Result<Value> v = DecodeStrict(c.text);
    // Must be an ASSERT, because the next lines read the error, which exists only on failure.
    ASSERT_FALSE(v.ok()) << c.name;
    EXPECT_THAT(v.error().Text(), HasSubstr(c.fault)) << c.name;
    EXPECT_EQ(v.error().Kind(), ErrorKind::Invalid) << c.name;
  }
}

TEST(DecodeStrict, ErrorsNeverRepeatInputText) {
  // The word sits next to the fault, in the repeated name, in the string with the bad byte, or is
  // itself the fault: the places an error text would be most tempted to quote.
  const char* const cases[] = {
      R"({"m":"Login","a":["hunter2" x]})",
      R"({"hunter2":1,"hunter2":2})",
      "[\"hunter2\xFF\"]",
      R"({"a":hunter2})",
  };
  for (const char* c : cases) {
    Result<Value> v = DecodeStrict(c);
    ASSERT_FALSE(v.ok()) << c;
    // Searches for the word without its digit, so a quotation cut one character short is caught
    // too.
    EXPECT_THAT(v.error().Text(), Not(HasSubstr("hunter"))) << c;
  }
}

TEST(DecodeStrict, ReadsValuesExactly) {
  // "big" is 2^64-1, the largest unsigned value, and "huge" is one more, so it has to become a
  // double. "tiny" is too small for a double and reads as 0, whereas a number too large is
  // refused.
  Result<Value> v = DecodeStrict(R"( {"t":"call","id":7,"neg":-3,"big":18446744073709551615,
      "huge":18446744073709551616,"f":1.5,"e":1e2,"tiny":1e-400,"s":"a\"\\\/\b\f\n\r\t\u00e9",
      "o":{"x":[true,false,null]},"Unknown":{}} )");
  ASSERT_TRUE(v.ok()) << v.error().Text();
  EXPECT_EQ((*v)["id"], 7);
  EXPECT_TRUE((*v)["id"].is_number_unsigned());
  EXPECT_TRUE((*v)["neg"].is_number_integer());
  EXPECT_EQ((*v)["neg"].get<int64_t>(), -3);
  EXPECT_EQ((*v)["big"].get<uint64_t>(), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE((*v)["huge"].is_number_float());
  EXPECT_TRUE((*v)["e"].is_number_float());
  EXPECT_EQ((*v)["tiny"].get<double>(), 0.0);
  EXPECT_EQ((*v)["s"], "a\"\\/\b\f\n\r\t\xC3\xA9");
  EXPECT_EQ(Encode((*v)["o"]), R"({"x":[true,false,null]})");
  // The first 19 characters end at the comma after the id. Sorting members by name would put
  // others in front of "t".
  EXPECT_EQ(Encode(*v).substr(0, 19), R"({"t":"call","id":7,)");  // order kept

  // The deepest nesting still accepted; one level more is refused in the table of faults above.
  EXPECT_TRUE(DecodeStrict(Nested(kStrictMaxDepth)).ok());
}

TEST(DecodeStrict, LoneSurrogateEscapeBecomesReplacement) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    Result<Value> v = DecodeStrict(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().Text();
    EXPECT_EQ(v->get<std::string>(), c.want) << c.text;
  }
}

TEST(DecodeStrict, KeepsRawElementsOfOneArrayMember) {
  RawArray a("a");
  Result<Value> v = DecodeStrict(R"({"t":"call","a":[ 1 ,"x\"]" , {"p":[2,{}]},null,[]],"k":"tok"})", &a);
  ASSERT_TRUE(v.ok()) << v.error().Text();
  EXPECT_TRUE(a.present);
  // The escaped quote and the bracket inside the string must not end the element or the array, and
  // the comma inside the object must not split it. The slices point into the literal, which
  // outlives them.
  EXPECT_THAT(a.elements, ElementsAre("1", R"("x\"]")", R"({"p":[2,{}]})", "null", "[]"));
  EXPECT_EQ(Encode(*v), R"({"t":"call","k":"tok"})");

  struct Case {
    std::string text;
    bool ok;
    bool present;
    size_t elements;
  };
  // In the last case the object itself is one level, so an array nested to the full limit inside
  // it goes one too deep. Depth thus counts from the whole text's start, not from the element's.
  const Case cases[] = {
      {R"({"a":[]})", true, true, 0},
      {R"({"a":null})", true, false, 0},
      {R"({"t":"call"})", true, false, 0},
      {R"({"a":[{"b":1,"b":2}]})", true, true, 1},  // left to the argument's own decoding
      {R"({"x":{"a":5}})", true, false, 0},         // only the top-level member is raw
      {R"({"a":5})", false, false, 0},
      {R"({"a":{}})", false, false, 0},
      {R"({"a":[],"a":[]})", false, false, 0},
      {"{\"a\":[\"\xFF\"]}", false, false, 0},
      {"{\"a\":" + Nested(kStrictMaxDepth) + "}", false, false, 0},
  };
  for (const Case& c : cases) {
    RawArray raw("a");
    Result<Value> r = DecodeStrict(c.text, &raw);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    // After a failure the contents of raw are not checked, so the last two columns of the failing
    // cases mean nothing.
    if (!c.ok) continue;
    EXPECT_EQ(raw.present, c.present) << c.text;
    EXPECT_EQ(raw.elements.size(), c.elements) << c.text;
  }
}

TEST(ReadMember, RecordRules) {
  Result<Value> v = DecodeStrict(R"({"id":7,"ID":9,"f":1.5,"e":1e2,"over":9223372036854775808,
      "min":-9223372036854775808,"s":"7","n":null,"b":true,"x":2})");
  ASSERT_TRUE(v.ok());
  int64_t id = 0;
  EXPECT_TRUE(ReadMember(*v, "id", &id).ok());
  EXPECT_EQ(id, 7);
  int64_t min = 0;
  EXPECT_TRUE(ReadMember(*v, "min", &min).ok());
  EXPECT_EQ(min, std::numeric_limits<int64_t>::min());

  // No member of the text has the value 42, so any write to the variable would show.
  int64_t kept = 42;
  EXPECT_TRUE(ReadMember(*v, "Id", &kept).ok());  // names are exact: absent
  EXPECT_TRUE(ReadMember(*v, "n", &kept).ok());   // null leaves the field
  EXPECT_EQ(kept, 42);

  // "e" is 1e2, a whole number, yet its exponent rules it out; "over" is 2^63, one above the
  // largest signed value.
  for (const char* key : {"f", "e", "over", "s", "b"}) {
    Status s = ReadMember(*v, key, &kept);
    ASSERT_FALSE(s.ok()) << key;
    EXPECT_THAT(s.error().Text(), HasSubstr(fmt::format("into member {} (want 64-bit integer)", key)));
  }
  // The failed reads must not have touched the target either.
  EXPECT_EQ(kept, 42);

  double x = 0;
  // The other direction is allowed: an integer member can be read into a double.
  EXPECT_TRUE(ReadMember(*v, "x", &x).ok());
  EXPECT_EQ(x, 2.0);
  std::string s;
  EXPECT_FALSE(ReadMember(*v, "id", &s).ok());
  bool b = false;
  EXPECT_TRUE(ReadMember(*v, "b", &b).ok());
  EXPECT_TRUE(b);
  // A value that is not an object is an error, not an object with the member absent.
  EXPECT_FALSE(ReadMember(Value::array(), "id", &id).ok());
}

TEST(EncodeStrict, FailsOnNonFiniteAndEscapesLineSeparators) {
  Value v = {{"a", {1.5, "\xE2\x80\xA8|\xE2\x80\xA9"}}};
  Result<std::string> ok = EncodeStrict(v);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, R"({"a":[1.5,"\u2028|\u2029"]})");

  struct Case {
    double d;
    std::string text;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    // The number sits inside nested containers, so the failure has to surface from below the top
    // level.
    Value bad = {{"deep", {{{"x", c.d}}}}};
    Result<std::string> r = EncodeStrict(bad);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().Text(), c.text);
  }
}

}  // namespace
}  // namespace base::json
