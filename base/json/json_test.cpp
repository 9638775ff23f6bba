/*
 * Checks parsing, both encoders and the object decoder through their public functions, against
 * exact texts and field values. Many cases sit in tables of input and expected result, with the
 * input streamed into the failure message. MustParse supplies values to the encoder and decoder
 * tests, and DecoderFor binds a Record whose defaults show whether a field was touched. The tests
 * share no state, so each can run alone.
 */
#include "base/json/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base::json {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A text that does not parse marks the test as failed but yields a null value, so the test goes on
// without reading a result that is not there.
Value MustParse(std::string_view text) {
  Result<Value> v = Parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().Text());
  return v.ok() ? *v : Value();
}

TEST(Parse, AcceptsOneValueWithWhiteSpaceAround) {
  // The second row puts each of JSON's four white space characters in front of the value.
  const char* const cases[] = {
      "{}", " \t\r\n[1, 2]\n", "\"text\"", "-12.5e3", "null", "true", "0",
      "{\"a\": {\"b\": [null, false]}}",
  };
  for (const char* c : cases) EXPECT_TRUE(Parse(c).ok()) << c;
}

TEST(Parse, RefusesEverythingElseAndSaysWhere) {
  struct Case {
    std::string in;
    std::string where;  // part of the error text
  };
  const Case cases[] = {
      {"", "end of input"},
      {"   ", "end of input"},
      {"{} x", "line 1, column 4"},
      {"{}{}", "expected end of input"},
      {"[1,]", "line 1, column 4"},
      {"{'a': 1}", "column 2"},
      {"{\n  \"a\": tru\n}", "line 2, column 11"},
      {"{\"a\" 1}", "expected ':'"},
      {"[1e400]", "number overflow"},
      {"\"bad \xFF byte\"", "UTF-8"},
      {"\"raw\ttab\"", "control character"},
      {"\xEF\xBB\xBF{}", "byte order mark"},
  };
  for (const Case& c : cases) {
    Result<Value> v = Parse(c.in);
    // ASSERT ends the test on a wrong success, since the lines below read the error.
    ASSERT_FALSE(v.ok()) << c.in;
    EXPECT_THAT(v.error().Text(), HasSubstr(c.where)) << c.in;
    EXPECT_THAT(v.error().Text(), ::testing::StartsWith("json: ")) << c.in;
    EXPECT_TRUE(v.error().Is(ErrorKind::Invalid));
  }
}

// The three texts break in different ways: a string that never ends, a control character inside a
// string, and a bare word where a value belongs. The position must be told in each case.
TEST(Parse, ErrorDoesNotEchoTheInput) {
  // A damaged settings file must not put its token into a log line.
  for (const char* text : {"{\"token\": \"s3cr3t-value", "{\"token\": \"s3cr3t-value\x01\"}",
                           "{\"token\": s3cr3t}"}) {
    Result<Value> v = Parse(text);
    ASSERT_FALSE(v.ok());
    EXPECT_THAT(v.error().Text(), Not(HasSubstr("s3cr3t"))) << v.error().Text();
    EXPECT_THAT(v.error().Text(), HasSubstr("line 1, column")) << v.error().Text();
  }
  // A number too large says where it is, not what it is.
  Result<Value> v = Parse("{\"a\": 1,\n \"pin\": 31415e9999}");
  ASSERT_FALSE(v.ok());
  // On the second line a space, the quoted key, a colon and a space take 8 bytes, so the number
  // starts at column 9.
  EXPECT_EQ(v.error().Text(), "json: number overflow at line 2, column 9");
}

// Tries both sides of the limit. 10000 levels must parse and encode back to the same text, which
// also drives the encoder's own stack to that depth; one level more is refused at the bracket that
// is too many.
TEST(Parse, NestingLimitAndDeepValuesEncode) {
  const auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
  };
  Result<Value> deep = Parse(nested(10000));
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(Encode(*deep), nested(10000));

  Result<Value> deeper = Parse(nested(10001));
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().Text(), "json: exceeded max depth at line 1, column 10001");
  // Brackets inside strings do not count.
  EXPECT_TRUE(Parse("\"" + std::string(20000, '[') + "\"").ok());
}

TEST(Encode, RoundTripsAndKeepsKeyOrder) {
  // The text is already in compact form, so encoding must return the same bytes. The largest
  // unsigned 64-bit number would come back rounded if it passed through a double.
  const std::string text =
      "{\"zeta\":1,\"alpha\":[true,false,null],\"mid\":{\"y\":\"\xE4\xB8\xAD\",\"b\":-7},"
      "\"big\":18446744073709551615,\"min\":-9223372036854775808,\"f\":0.25,\"e\":{},\"a\":[]}";
  const Value v = MustParse(text);
  EXPECT_EQ(Encode(v), text);
  // Indented output may differ from the compact form only in white space, so parsing it again must
  // lead back to the same text.
  EXPECT_EQ(Encode(MustParse(EncodeIndent(v))), text);

  // Members added in code keep the order they were added in.
  Value record;
  record["server_url"] = "https://example.test";
  record["user_id"] = 42u;
  record["auto_start"] = false;
  EXPECT_EQ(Encode(record), "{\"server_url\":\"https://example.test\",\"user_id\":42,\"auto_start\":false}");
}

TEST(Encode, IndentedFormatByteForByte) {
  const Value v = MustParse(
      "{\"server_url\":\"https://a.test\",\"user_id\":7,\"shared_folders\":[\"C:\\\\Music\",\"D:\\\\Photos\"],"
      "\"empty_list\":[],\"empty_map\":{},\"nested\":{\"k\":[{\"x\":null}]},\"flag\":true}");
  const std::string want =
      "{\n"
      "  \"server_url\": \"https://a.test\",\n"
      "  \"user_id\": 7,\n"
      "  \"shared_folders\": [\n"
      "    \"C:\\\\Music\",\n"
      "    \"D:\\\\Photos\"\n"
      "  ],\n"
      "  \"empty_list\": [],\n"
      "  \"empty_map\": {},\n"
      "  \"nested\": {\n"
      "    \"k\": [\n"
      "      {\n"
      "        \"x\": null\n"
      "      }\n"
      "    ]\n"
      "  },\n"
      "  \"flag\": true\n"
      "}";
  EXPECT_EQ(EncodeIndent(v), want);
  // The 22 characters are the brace, the line feed, four spaces, the quoted key of 12, the colon,
  // the space, a quote and the "h".
  EXPECT_EQ(EncodeIndent(v, 4).substr(0, 22), "{\n    \"server_url\": \"h");
  EXPECT_EQ(EncodeIndent(Value::object()), "{}");
  EXPECT_EQ(EncodeIndent(Value::array()), "[]");
  EXPECT_EQ(EncodeIndent(Value("x")), "\"x\"");
}

TEST(Encode, StringsAndKeys) {
  struct Case {
    std::string in, want;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // The literal "a\xFF" "b" is split so that the b is not read as a further hex digit. The row
  // with an explicit length of 3 carries a zero byte, at which a plain literal would end.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5", "\"\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8E\xB5\""},  // as is
      {"a\xFF" "b", "\"a" + fffd + "b\""},
      {"\xE4\xB8", "\"" + fffd + fffd + "\""},  // each byte of a cut sequence
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},
      {"line\xE2\x80\xA8" "para\xE2\x80\xA9", "\"line\\u2028para\\u2029\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f\0", 3), "\"\\u0001\\u001f\\u0000\""},
      {"\x7f<>&", "\"\x7f<>&\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(Value(c.in)), c.want) << c.in;
    // Keys go through the same string writer as values, so each row is tried in both places.
    Value obj = Value::object();
    obj[c.in] = 1;
    EXPECT_EQ(Encode(obj), "{" + c.want + ":1}") << c.in;
  }
  // What is written reads back, with the replacement in place.
  EXPECT_EQ(MustParse(Encode(Value("a\xFF\xE2\x80\xA8"))).get<std::string>(), "a" + fffd + "\xE2\x80\xA8");
}

TEST(Encode, Numbers) {
  struct Case {
    double in;
    std::string want;
  };
  // 1e20 with 1e21, and 1e-6 with 1e-7, stand on the two sides of the switch to the exponent form.
  const Case cases[] = {
      {1.0, "1"},
      {-3.0, "-3"},
      {0.0, "0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {123456789.125, "123456789.125"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {2.5e-10, "2.5e-10"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(Value(c.in)), c.want) << c.in;
  // Integers do not take the double path, so the ends of the 64-bit ranges keep each digit.
  EXPECT_EQ(Encode(Value(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(Encode(Value(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
}

// Two fields start with something other than empty, zero or false, which lets a test tell an
// untouched field from one overwritten with nothing.
struct Record {
  std::string server_url = "https://default.test";
  std::string token;
  uint64_t user_id = 0;
  int64_t offset = 0;
  bool auto_start = false;
  bool keep_in_background = true;
  std::vector<std::string> shared_folders;
};

// The decoder holds pointers into `r`, so it must not be used after `r` is gone.
ObjectDecoder DecoderFor(Record& r) {
  ObjectDecoder d;
  d.Field("server_url", &r.server_url)
      .Field("token", &r.token)
      .Field("user_id", &r.user_id)
      .Field("offset", &r.offset)
      .Field("auto_start", &r.auto_start)
      .Field("keep_in_background", &r.keep_in_background)
      .Field("shared_folders", &r.shared_folders);
  return d;
}

// "user_idx" begins like "user_id" but must not match it. It comes last, so a loose comparison
// would replace the number with 9.
TEST(ObjectDecoder, MatchesKeysWithoutCaseAndIgnoresUnknown) {
  Record r;
  const Status s = DecoderFor(r).Decode(MustParse(R"({
    "Server_URL": "https://relay.test",
    "USER_ID": 12345678901234,
    "Offset": -5,
    "Auto_Start": true,
    "keep_in_background": false,
    "shared_folders": ["C:\\Music", "D:\\Photos"],
    "unknown": {"deep": [1, 2]},
    "user_idx": 9
  })"));
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_EQ(r.server_url, "https://relay.test");
  EXPECT_EQ(r.user_id, 12345678901234u);
  EXPECT_EQ(r.offset, -5);
  EXPECT_TRUE(r.auto_start);
  EXPECT_FALSE(r.keep_in_background);
  EXPECT_EQ(r.shared_folders, (std::vector<std::string>{"C:\\Music", "D:\\Photos"}));
}

// "user_id" is repeated in the same spelling, "token" in another letter case; the later value must
// win both times. The null members must leave both the defaults and the list set beforehand.
TEST(ObjectDecoder, NullsLeaveFieldsAndLastDuplicateWins) {
  Record r;
  r.shared_folders = {"keep"};
  const Status s = DecoderFor(r).Decode(MustParse(R"({
    "server_url": null,
    "shared_folders": null,
    "keep_in_background": null,
    "token": "first",
    "TOKEN": "second",
    "user_id": 1,
    "user_id": 2
  })"));
  ASSERT_TRUE(s.ok()) << s.error().Text();
  EXPECT_EQ(r.server_url, "https://default.test");
  EXPECT_EQ(r.shared_folders, std::vector<std::string>{"keep"});
  EXPECT_TRUE(r.keep_in_background);
  EXPECT_EQ(r.token, "second");
  EXPECT_EQ(r.user_id, 2u);
}

// Three members have a wrong type, yet the error names "user_id", the first of them in the text.
// The list must stay empty although its first element is a valid string.
TEST(ObjectDecoder, WrongTypeLeavesThatFieldAndDecodesTheRest) {
  Record r;
  r.user_id = 77;
  const Status s = DecoderFor(r).Decode(MustParse(R"({
    "server_url": "https://relay.test",
    "user_id": "12",
    "auto_start": "yes",
    "token": "abc",
    "shared_folders": ["a", 1]
  })"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "json: cannot decode string into user_id (want unsigned integer)");
  EXPECT_TRUE(s.error().Is(ErrorKind::Invalid));
  EXPECT_EQ(r.user_id, 77u);
  EXPECT_FALSE(r.auto_start);
  EXPECT_TRUE(r.shared_folders.empty());
  EXPECT_EQ(r.server_url, "https://relay.test");
  EXPECT_EQ(r.token, "abc");
}

TEST(ObjectDecoder, NumberRanges) {
  // `u` and `i` count only when their flag is set; otherwise the target must still hold the 99 it
  // started with, a value no row expects.
  struct Case {
    std::string literal;
    bool unsigned_ok;
    uint64_t u;
    bool signed_ok;
    int64_t i;
  };
  // 1.0 and 1e3 are whole in value, but the parser keeps them as floats, so both targets refuse
  // them. The same happens to 18446744073709551616 and -9223372036854775809, which lie one past
  // the 64-bit ranges.
  const Case cases[] = {
      {"5", true, 5, true, 5},
      {"0", true, 0, true, 0},
      {"-1", false, 0, true, -1},
      {"1.5", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"18446744073709551615", true, std::numeric_limits<uint64_t>::max(), false, 0},
      {"18446744073709551616", false, 0, false, 0},
      {"9223372036854775807", true, 9223372036854775807u, true, std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", true, 9223372036854775808u, false, 0},
      {"-9223372036854775808", false, 0, true, std::numeric_limits<int64_t>::min()},
      {"-9223372036854775809", false, 0, false, 0},
      {"true", false, 0, false, 0},
      {"\"5\"", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t u = 99;
    int64_t i = 99;
    // The literal is pasted in twice, and each decoder ignores the other's member as unknown.
    const Value v = MustParse("{\"u\":" + c.literal + ",\"i\":" + c.literal + "}");
    const Status su = ObjectDecoder().Field("u", &u).Decode(v);
    const Status si = ObjectDecoder().Field("i", &i).Decode(v);
    EXPECT_EQ(su.ok(), c.unsigned_ok) << c.literal;
    EXPECT_EQ(u, c.unsigned_ok ? c.u : 99u) << c.literal;
    EXPECT_EQ(si.ok(), c.signed_ok) << c.literal;
    EXPECT_EQ(i, c.signed_ok ? c.i : 99) << c.literal;
  }
  uint64_t u = 0;
  const Status s = ObjectDecoder().Field("user_id", &u).Decode(MustParse("{\"user_id\": -1}"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().Text(), "json: cannot decode number -1 into user_id (want unsigned integer)");
}

TEST(ObjectDecoder, StringLists) {
  struct Case {
    std::string literal;
    bool ok;
    std::vector<std::string> want;
  };
  // The target starts with one entry: success must replace it, even by an empty list, and failure
  // must leave it there.
  const std::vector<std::string> before = {"old"};
  const Case cases[] = {
      {"[]", true, {}},
      {"[\"a\",\"b\"]", true, {"a", "b"}},
      {"[\"a\",null]", true, {"a", ""}},
      {"[\"a\",1]", false, before},
      {"[[\"a\"]]", false, before},
      {"\"a\"", false, before},
      {"{}", false, before},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = before;
    const Status s = ObjectDecoder().Field("list", &list).Decode(MustParse("{\"list\":" + c.literal + "}"));
    EXPECT_EQ(s.ok(), c.ok) << c.literal;
    EXPECT_EQ(list, c.want) << c.literal;
    if (!s.ok()) {
      EXPECT_THAT(s.error().Text(), HasSubstr("into list (want array of strings)"));
    }
  }
}

// The first text has the key in an object inside an array, which must not be searched. Null is an
// error at the top level, unlike a null member.
TEST(ObjectDecoder, TopLevelMustBeAnObject) {
  for (const char* text : {"[{\"token\":\"x\"}]", "\"token\"", "null", "7", "true"}) {
    Record r;
    const Status s = DecoderFor(r).Decode(MustParse(text));
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_THAT(s.error().Text(), HasSubstr("into an object")) << text;
    EXPECT_TRUE(r.token.empty());
  }
}

TEST(ObjectDecoder, RawFields) {
  std::vector<std::string> seen;
  // The callback records what it was given and accepts objects only, so the test sees both what
  // reaches it and how a refusal is reported.
  const auto raw = [&](const Value& v) {
    seen.push_back(Encode(v));
    return v.is_object();
  };
  const Value v = MustParse(R"({"Bounds": {"x": 1}, "other": null, "OTHER": [1]})");
  EXPECT_TRUE(ObjectDecoder().Field("bounds", raw).Decode(v).ok());
  EXPECT_EQ(seen, std::vector<std::string>{"{\"x\":1}"});

  seen.clear();
  const Status s = ObjectDecoder().Field("other", raw).Decode(v);  // null is never handed over
  ASSERT_FALSE(s.ok());
  // A raw field has no type name to show, so the text ends after the key.
  EXPECT_EQ(s.error().Text(), "json: cannot decode array into other");
  EXPECT_EQ(seen, std::vector<std::string>{"[1]"});
}

}  // namespace
}  // namespace base::json
