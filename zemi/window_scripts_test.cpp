/*
 * Checks what a window gives its page and reads back from it, using a fake backend that records
 * installed script sets and evaluated statements. A test makes a window inside inApp, changes a
 * preference, locale or zoom, and compares the recorded text with the expected one. Script sets
 * are recorded as soon as the change is made, while events wait in the outbox until ready releases
 * them and the backend has been pumped. Tests that count deliveries therefore call ready first and
 * take their starting counts after it. Many expected texts come from the shared wire examples.
 */
#include "zemi/window_scripts.h"

#include "testing/bridge/wire_examples.h"
#include "zemi/window_fixture.h"

namespace zemi {
namespace {

namespace wire = ::testing::bridge;

// The helpers build the exact text of a delivery, so expectations cover punctuation and key order
// as well as values.
class ScriptsTest : public WindowFixture {
 protected:
  // What the page was sent, one entry per evaluation.
  const std::vector<std::string>& sent(const std::shared_ptr<Window>& w) { return fakeOf(w).page.evals; }
  // The outbox's delivery of one batch of message texts.
  static std::string batch(const std::vector<std::string>& texts) {
    // Texts are joined by commas inside one array: batch({a, b}) gives __zemi.receive([a,b]), a
    // single evaluation for both.
    std::string out = "__zemi.receive([";
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + texts[i];
    return out + "])";
  }
  // The payload is inserted as JSON text, so it may be an object or a bare value: a payload of
  // false ends the event in "p":false}. The name is not escaped and must not need it.
  static std::string event(const std::string& name, const std::string& payload) {
    return "{\"t\":\"event\",\"n\":\"" + name + "\",\"p\":" + payload + "}";
  }
  // Releases what the page was holding, as its dom-ready notice does.
  static void ready(const std::shared_ptr<Window>& w) { w->domReady(); }
  // The preferences the system reports in the wire examples.
  void examplePreferences() {
    // The first three bytes reach the page as "#0078d4"; the fourth, 255, does not appear in that
    // text. Setting the fields sends nothing, so callers follow up with ThemeChanged.
    backend->theme->preferences.Accent = {0x00, 0x78, 0xd4, 255};
    backend->theme->preferences.ReduceMotion = true;
    backend->theme->preferences.TextScale = 1.25;
  }
  // The configuration inside a bridge script, as JSON.
  static base::json::Value configOf(const std::string& script) {
    // The script ends in a call that passes the configuration. The last "})(" is taken, so the
    // same characters earlier in the function body do no harm. The length leaves out the 3
    // characters of the marker and the 2 that close the call, hence 5.
    const size_t open = script.rfind("})(");
    base::Result<base::json::Value> v = base::json::Parse(script.substr(open + 3, script.size() - open - 5));
    return v.ok() ? *v : base::json::Value();
  }
};

TEST_F(ScriptsTest, NewWindowScriptsInOrder) {
  inApp([&] {
    examplePreferences();
    // Taken up before the window exists, so the preferences are already in its first scripts and
    // need no reinstall.
    backend->handler()->ThemeChanged();
    WindowOptions o;
    o.Page.PreloadScript = "window.preloaded = 1";
    o.Page.PreloadAllFrames = true;
    const std::shared_ptr<Window> w = NewWindow(o);
    const std::vector<platform::UserScript>& scripts = madeWith().UserScripts;
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_TRUE(scripts[0].Source.starts_with("(function(__ZEMI_CONFIG__){\n"));
    const base::json::Value config = configOf(scripts[0].Source);
    EXPECT_EQ(config["windowId"], w->ID());
    EXPECT_EQ(config["secret"], w->secret());
    EXPECT_EQ(config["locale"], "en");
    EXPECT_EQ(config["dir"], "ltr");
    EXPECT_EQ(config["version"], "0.8.3");
    // Without FitContent the key is absent altogether, not present with empty limits.
    EXPECT_FALSE(config.contains("fit"));
    EXPECT_EQ(scripts[1].Source, wire::wireExample("scripts", "preferences").text);
    // PreloadAllFrames reaches the preload script alone; the loop below checks that the first two
    // scripts stay at document start in the main frame.
    EXPECT_EQ(scripts[2], (platform::UserScript{"window.preloaded = 1", false, true}));
    for (int i = 0; i < 2; ++i) {
      EXPECT_FALSE(scripts[i].AtDocumentEnd || scripts[i].AllFrames) << i;
    }
  });
}

TEST_F(ScriptsTest, PreferencesReachPagesOnlyWhenTheyChange) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    ready(w);
    // Both counts are taken after ready, because releasing the outbox can itself add an
    // evaluation.
    const size_t installs = fakeOf(w).page.user_script_sets.size();
    const size_t sends = sent(w).size();
    backend->handler()->ThemeChanged();  // nothing changed
    EXPECT_EQ(fakeOf(w).page.user_script_sets.size(), installs);

    examplePreferences();
    backend->handler()->ThemeChanged();
    ASSERT_EQ(fakeOf(w).page.user_script_sets.size(), installs + 1);
    // Index 1 is the preferences script, in the same order as at creation: a reinstall hands over
    // the whole set, not just the changed script.
    EXPECT_EQ(fakeOf(w).page.user_script_sets.back()[1].Source, wire::wireExample("scripts", "preferences").text);
    // The new scripts are in place before this pump; the event for the current document needs it.
    backend->Pump();
    ASSERT_EQ(sent(w).size(), sends + 1);
    EXPECT_EQ(sent(w).back(), batch({event("zemi:preferences",
                                           "{\"accent\":\"#0078d4\",\"reduceMotion\":true,\"reduceTransparency\":"
                                           "false,\"highContrast\":false,\"textScale\":1.25}")}));
  });
}

TEST_F(ScriptsTest, TitleBarOnlyForPagesThatDrawIt) {
  inApp([&] {
    WindowOptions drawn;
    drawn.TitleBarStyle = "hidden";
    drawn.TitleBarHeight = 40;
    drawn.Page.ZoomFactor = 2;
    const std::shared_ptr<Window> w = NewWindow(drawn);
    const std::shared_ptr<Window> plain = NewWindow({});
    fakeOf(w).page.zoom = 2;
    sendTitleBar(*w);
    sendTitleBar(*plain);
    ready(w);
    ready(plain);
    const std::string p = wire::wireExample("scripts", "title bar").text;
    // The example is a whole batch with one event. The payload starts after the 5 characters of
    // ,"p": and ends before the 3 characters }]) that close the event, the array and the call.
    const std::string payload = p.substr(p.find(",\"p\":") + 5, p.size() - p.find(",\"p\":") - 5 - 3);
    ASSERT_FALSE(sent(w).empty());
    // Searched for rather than compared whole, since ready may deliver other held events in the
    // same batch.
    EXPECT_NE(sent(w).back().find(event("zemi:title-bar", payload)), std::string::npos) << sent(w).back();
    for (const std::string& s : sent(plain)) EXPECT_EQ(s.find("zemi:title-bar"), std::string::npos) << s;
  });
}

TEST_F(ScriptsTest, ZoomRewritesFitLimitsInPageUnits) {
  inApp([&] {
    WindowOptions o;
    o.FitContent = true;
    o.MinWidth = 200;
    o.MinHeight = 100;
    o.MaxWidth = 800;
    o.MaxHeight = 600;
    const std::shared_ptr<Window> w = NewWindow(o);
    EXPECT_EQ(configOf(madeWith().UserScripts[0].Source)["fit"],
              base::json::Parse("{\"minWidth\":200,\"minHeight\":100,\"maxWidth\":800,\"maxHeight\":600}").value());
    ready(w);
    // The page has to report a size once, so that there is a fit to apply again when the zoom
    // changes.
    fitContentSize(*w, 300, 150, 0, 0);
    backend->Pump();
    const size_t sends = sent(w).size();

    w->Page()->SetZoomFactor(2);
    ASSERT_FALSE(fakeOf(w).page.user_script_sets.empty());
    // Page units are the limits divided by the zoom: at zoom 2, 200 becomes 100, 100 becomes 50,
    // 800 becomes 400 and 600 becomes 300. They are also written into the bridge script, so that
    // the next document starts with them.
    EXPECT_EQ(configOf(fakeOf(w).page.user_script_sets.back()[0].Source)["fit"],
              base::json::Parse("{\"minWidth\":100,\"minHeight\":50,\"maxWidth\":400,\"maxHeight\":300}").value());
    backend->Pump();
    ASSERT_EQ(sent(w).size(), sends + 1);
    // This is the one delivery: the window draws no title bar of its own, so the zoom change
    // brings no title-bar event.
    EXPECT_EQ(sent(w).back(),
              batch({event("zemi:fit-content", "{\"minWidth\":100,\"minHeight\":50,\"maxWidth\":400,\"maxHeight\":300}")}));
    ASSERT_TRUE(w->fit && w->fit->told);
    // Unlike the limits sent to the page, the kept content width is not divided and remains the
    // reported 300.
    EXPECT_EQ(w->fit->content.Width, 300);

    // A page that reports no zoom counts as unzoomed.
    fakeOf(w).page.zoom = 0;
    // The fake's zoom was set directly, so the change has to be announced by hand. A zoom of 0 is
    // replaced by 1 instead of being divided by, which brings back the original limits, 200 by 100
    // up to 800 by 600.
    zoomChanged(*w);
    backend->Pump();
    EXPECT_EQ(sent(w).back(),
              batch({event("zemi:fit-content", "{\"minWidth\":200,\"minHeight\":100,\"maxWidth\":800,\"maxHeight\":600}")}));
  });
}

TEST_F(ScriptsTest, LocaleAndActiveEventsHeldUntilReady) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const size_t installs = fakeOf(w).page.user_script_sets.size();
    sendActive(*w, false);
    pagesLocaleChanged("ar");
    backend->Pump();
    EXPECT_TRUE(sent(w).empty());
    // The reinstall does not wait for the page: a document loaded now would start in the new
    // locale although the event is still held.
    EXPECT_EQ(fakeOf(w).page.user_script_sets.size(), installs + 1);
    ready(w);
    ASSERT_FALSE(sent(w).empty());
    const std::string& delivered = sent(w).back();
    // Held events keep the order of the calls, active state before locale. Looking for the two
    // side by side allows for other events around them.
    EXPECT_NE(delivered.find(event("zemi:window-active", "false") + "," +
                             event("zemi:locale", "{\"locale\":\"ar\",\"dir\":\"rtl\"}")),
              std::string::npos)
        << delivered;

    base::Result<message> de = localeEvent("de");
    ASSERT_TRUE(de.ok());
    // A message is kept in three pieces; joined in this order they are the text the page receives.
    EXPECT_EQ(de->head + de->value + de->tail, wire::wireExample("toPage", "event").text);
  });
}

TEST_F(ScriptsTest, FindInPageSendsTheFindStatementAndReadsItsAnswer) {
  for (const wire::WireExample& e : wire::wireExamples("scripts")) {
    if (e.kind != "find") continue;
    // The fields are filled by position, MatchCase, Backward, FindNext, which differs from the
    // order of the keys in the statement.
    const FindOptions options{e.fields["matchCase"].get<bool>(), e.fields["backward"].get<bool>(),
                              e.fields["next"].get<bool>()};
    EXPECT_EQ(findScript(e.fields["text"].get<std::string>(), options), e.text) << e.name;
  }
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    std::vector<std::string> bodies;
    // Stands in for the page: it answers with an envelope, either "ok" true and a value in "v", or
    // "ok" false and an error text in "e". Any search text other than tide takes the failing path.
    backend->evaluator = [&](fake::FakeWindow*, const std::string& body) -> base::Result<std::string> {
      bodies.push_back(body);
      if (body.find("window.__zemi.find(\"tide\"") != std::string::npos) return std::string("{\"ok\":true,\"v\":{\"matches\":4,\"active\":2}}");
      return std::string("{\"ok\":false,\"e\":\"window.__zemi is undefined\"}");
    };
    base::Result<FindResult> found = w->Page()->FindInPage("tide", {false, false, true});
    ASSERT_TRUE(found.ok()) << found.error().Text();
    EXPECT_EQ(*found, (FindResult{4, 2}));
    base::Result<FindResult> failed = w->Page()->FindInPage("other", {});
    ASSERT_FALSE(failed.ok());
    // The error of the evaluation is kept and the find puts its own context in front, which is why
    // "zemi:" appears twice.
    EXPECT_EQ(failed.error().Text(), "zemi: finding in the page: zemi: javascript error: window.__zemi is undefined");

    w->Page()->StopFindInPage();
    EXPECT_EQ(sent(w).back(), wire::wireExample("scripts", "stop find").text);
  });
}

TEST_F(ScriptsTest, FindInPageTakesOnlyCountsItsResultHoldsExactly) {
  // The page's answer is outside input: a page can write any value there.
  struct Case {
    std::string answer;
    std::optional<FindResult> want;  // none: refused as an unexpected eval result
  };
  // 0 of 0 and 4 of 4 are the edges still accepted. Refused are 9223372036854775808, one more than
  // int64_t can hold, the fraction 2.5, a negative active, 3 of 2, a number in quotes, a missing
  // key and an array. A key given twice is refused too, in the value as in the envelope, rather
  // than letting one of the two win.
  const Case cases[] = {
      {R"({"ok":true,"v":{"matches":0,"active":0}})", FindResult{0, 0}},
      {R"({"ok":true,"v":{"matches":4,"active":4}})", FindResult{4, 4}},
      {R"({"ok":true,"v":{"matches":1e300,"active":-7}})", std::nullopt},
      {R"({"ok":true,"v":{"matches":9223372036854775808,"active":1}})", std::nullopt},
      {R"({"ok":true,"v":{"matches":2.5,"active":1}})", std::nullopt},
      {R"({"ok":true,"v":{"matches":4,"active":-1}})", std::nullopt},
      {R"({"ok":true,"v":{"matches":2,"active":3}})", std::nullopt},
      {R"({"ok":true,"v":{"matches":"4","active":1}})", std::nullopt},
      {R"({"ok":true,"v":{"matches":4}})", std::nullopt},
      {R"({"ok":true,"v":[4,1]})", std::nullopt},
      {R"({"ok":true,"v":{"matches":4,"active":1,"active":2}})", std::nullopt},
      {R"({"ok":true,"ok":false,"v":{"matches":4,"active":1}})", std::nullopt},
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.answer);
      backend->evaluator = [&](fake::FakeWindow*, const std::string&) -> base::Result<std::string> { return c.answer; };
      base::Result<FindResult> found = w->Page()->FindInPage("tide", {});
      if (c.want) {
        ASSERT_TRUE(found.ok()) << found.error().Text();
        EXPECT_EQ(*found, *c.want);
      } else {
        ASSERT_FALSE(found.ok());
        // rfind from position 0 matches at the start or not at all, so this is a prefix test; what
        // follows the opening quote is left open.
        EXPECT_EQ(found.error().Text().rfind("zemi: finding in the page: zemi: unexpected eval result \"", 0), 0u)
            << found.error().Text();
      }
    }
  });
}

TEST_F(ScriptsTest, EvalWrapsScriptsAsThePageRunsThem) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (const wire::WireExample& e : wire::wireExamples("eval")) {
      SCOPED_TRACE(e.name);
      std::vector<std::string> bodies;
      backend->evaluator = [&](fake::FakeWindow*, const std::string& body) -> base::Result<std::string> {
        bodies.push_back(body);
        // An example with a retry has its first form rejected as a syntax error, as happens when a
        // statement such as const stands where an expression is expected. Eval must then send the
        // second form and succeed with its answer.
        if (bodies.size() == 1 && e.fields.contains("retry")) return base::Error("SyntaxError: Unexpected token 'const'");
        return std::string("{\"ok\":true,\"v\":1}");
      };
      ASSERT_TRUE(w->Page()->Eval(e.fields["script"].get<std::string>()).ok());
      ASSERT_FALSE(bodies.empty());
      EXPECT_EQ(bodies[0], e.fields["body"].get<std::string>());
      if (e.fields.contains("retry")) {
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[1], e.fields["retry"].get<std::string>());
      }
    }
  });
}

TEST_F(ScriptsTest, ContextTargetIsKept) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    ContextTarget target;
    target.LinkURL = "https://example.com/song";
    target.X = 12;
    setContextTarget(*w, target);
    ASSERT_TRUE(w->scripts.contextTarget.has_value());
    // Compared as a whole, so the fields that were not set must come back with their defaults as
    // well.
    EXPECT_EQ(*w->scripts.contextTarget, target);
  });
}

}  // namespace
}  // namespace zemi
