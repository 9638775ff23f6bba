#include "testing/bridge/wire_examples.h"

#include <gtest/gtest.h>

namespace testing::bridge {
namespace {

// Each message's text must carry exactly the values written beside it, in
// the order the bridge writes its keys, or the tests on both sides would
// agree with a wrong table.
TEST(WireExamples, TextsCarryTheirValues) {
  for (const char* section : {"toPage", "fromPage"}) {
    for (const WireExample& e : wireExamples(section)) {
      SCOPED_TRACE(e.name);
      base::Result<base::json::Value> parsed = base::json::Parse(e.text);
      ASSERT_TRUE(parsed.ok()) << parsed.error().Text();
      ASSERT_TRUE(parsed->is_object());
      EXPECT_EQ(parsed->begin().key(), "t");
      EXPECT_EQ((*parsed)["t"], e.kind);
      for (const auto& [key, value] : e.fields.items()) {
        if (key == "name" || key == "kind" || key == "text" || key == "action") continue;
        ASSERT_TRUE(parsed->contains(key)) << key;
        EXPECT_EQ((*parsed)[key], value) << key;
      }
    }
  }
}

TEST(WireExamples, BatchJoinsItsTexts) {
  const base::json::Value& batch = wireTable()["batch"];
  std::string script = "__zemi.receive([";
  for (size_t i = 0; i < batch["texts"].size(); ++i) script += (i ? "," : "") + batch["texts"][i].get<std::string>();
  EXPECT_EQ(script + "])", batch["script"].get<std::string>());
}

TEST(WireExamples, TokenStandInIsReplacedEverywhere) {
  EXPECT_EQ(withToken("{\"k\":\"TOKEN\",\"x\":\"TOKEN\"}", "abTOKEN"), "{\"k\":\"abTOKEN\",\"x\":\"abTOKEN\"}");
  EXPECT_EQ(withToken(wireExample("toPage", "channel end").text, "z1"), "{\"t\":\"chan\",\"c\":1,\"k\":\"z1\",\"end\":true}");
}

}  // namespace
}  // namespace testing::bridge
