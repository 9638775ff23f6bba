/*
 * Compares the generated scripts character for character, partly with examples from the shared
 * wire table and partly with literals written here. The table supplies both the inputs and the
 * expected text, so a change in key order or escaping fails even if the script would still run.
 * The zoom arithmetic is checked on the records as well as through the encoded text.
 */
#include "zemi/internal/bridge/bridge.h"

#include "testing/bridge/wire_examples.h"

#include <gtest/gtest.h>

namespace zemi::bridge {
namespace {

namespace wire = ::testing::bridge;

TEST(BridgeScript, WrapsTheProgramWithItsConfiguration) {
  const base::json::Value& e = wire::wireTable()["bridgeScript"];
  const base::json::Value& f = e["fit"];
  const FitContent fit{f["minWidth"].get<double>(), f["minHeight"].get<double>(), f["maxWidth"].get<double>(),
                       f["maxHeight"].get<double>()};
  const std::string script = Script(e["platform"], e["windowId"], e["version"], e["secret"], e["locale"], e["dir"], fit);
  // The middle part comes from Program itself, so editing the program does not break this; the
  // wrapper and the configuration must match the table.
  EXPECT_EQ(script, e["head"].get<std::string>() + std::string(Program()) + e["middle"].get<std::string>() +
                        e["config"].get<std::string>() + e["tail"].get<std::string>());
  // A script element's end tag inside a text must not end the element.
  EXPECT_EQ(script.find("</script>"), std::string::npos);
}

TEST(BridgeScript, LeavesFitOutWhenAbsent) {
  const std::string script = Script("win32", 1, "0.8.3", "S", "en", "ltr", std::nullopt);
  // Comparing the end alone keeps the program's text out of it; the configuration must close right
  // after "dir".
  EXPECT_TRUE(script.ends_with(
      "})({\"platform\":\"win32\",\"windowId\":1,\"version\":\"0.8.3\",\"secret\":\"S\",\"locale\":\"en\",\"dir\":\"ltr\"});"))
      << script.substr(script.size() - 120);
}

TEST(BridgeScript, ProgramIsEmbeddedWhole) {
  const std::string_view program = Program();
  EXPECT_NE(program.find("window.__zemi"), std::string_view::npos);
  EXPECT_TRUE(program.ends_with("\n"));  // a last line comment cannot swallow the call
}

TEST(TitleBarScript, InPageUnits) {
  const wire::WireExample e = wire::wireExample("scripts", "title bar");
  const platform::TitleBar bar{e.fields["height"].get<int64_t>(), e.fields["left"].get<int64_t>(),
                               e.fields["right"].get<int64_t>()};
  EXPECT_EQ(TitleBarScript(bar, e.fields["zoom"].get<double>()), e.text);
  // A zoom factor that is not above 0 counts as 1.
  for (const double zoom : {0.0, -2.0, std::nan("")}) {
    // 30, 4 and 90 must come out undivided for all three factors.
    EXPECT_EQ(TitleBarScript({30, 4, 90}, zoom),
              "window.__zemi&&window.__zemi.receive({\"t\":\"event\",\"n\":\"zemi:title-bar\",\"p\":{\"height\":30,"
              "\"left\":4,\"right\":90}});")
        << zoom;
  }
}

TEST(FitContentLimits, DividedByZoom) {
  EXPECT_EQ(inPageUnits(FitContent{200, 100, 800, 600}, 2), (FitContent{100, 50, 400, 300}));
  EXPECT_EQ(inPageUnits(FitContent{200, 100, 800, 600}, 0), (FitContent{200, 100, 800, 600}));
  // 300 / 1.5 = 200 and 900 / 1.5 = 600, written without a decimal point; a limit of 0 stays 0.
  EXPECT_EQ(base::json::Encode(toJSON(inPageUnits(FitContent{300, 0, 900, 0}, 1.5))),
            "{\"minWidth\":200,\"minHeight\":0,\"maxWidth\":600,\"maxHeight\":0}");
}

}  // namespace
}  // namespace zemi::bridge
