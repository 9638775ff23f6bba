/*
 * Checks evaluation from script to value against a fake page that gives canned answers. SetUp
 * builds an evalHost over the fixture's own state: the window, the alive flag that decides whether
 * a step gets a page, and the list of close listeners. Scripts run inside a started application,
 * on the UI thread or from a task, while the last test hands JSON text straight to the decoder.
 */
#include "zemi/evaluate.h"

#include "base/task/task.h"
#include "zemi/app_fixture.h"
#include "zemi/mainloop.h"

#include <gtest/gtest.h>

#include <string>

namespace zemi {
namespace {

namespace fb = ::testing::fakebackend;

// The script has to fill whole lines of the body, so a trimmed script and the one given are told
// apart: "const x = 3; return x" is not found where the line ends in "x;".
bool bodyHolds(const std::string& body, const std::string& script) {
  return body.find("\n" + script + "\n") != std::string::npos;
}

// Evaluation against a fake window whose page answers a few scripts the way
// a browser would.
class EvalTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    window = std::static_pointer_cast<fb::FakeWindow>(
        *backend->NewWindow(nullptr, std::make_shared<fb::RecordingWindowHandler>()));
    host.onPage = [this](const std::function<void(std::shared_ptr<platform::Page>)>& step) {
      onMain([&] { step(alive ? window : nullptr); });
    };
    host.onClosed = [this](std::function<void()> fn) { return closed.add(std::move(fn)); };
    // An Error returned here is the page refusing the body, while an answer with "ok":false comes
    // from a script that ran and threw.
    backend->evaluator = [this](fb::FakeWindow*, const std::string& body) -> base::Result<std::string> {
      // This text marks a body that runs the script as statements.
      const bool statements = body.find("await(async()=>{") != std::string::npos;
      if (bodyHolds(body, "undefined")) return std::string("{\"ok\":true}");
      if (bodyHolds(body, "1+1")) return std::string("{\"ok\":true,\"v\":2}");
      if (bodyHolds(body, "throw new Error('boom')")) return std::string("{\"ok\":false,\"e\":\"boom\"}");
      if (bodyHolds(body, "const x = 3; return x")) {  // as an expression, trimmed
        return base::Error("SyntaxError: Unexpected token 'const'");
      }
      if (bodyHolds(body, "const x = 3; return x;")) {  // as statements, as given
        if (!statements) return base::Error("SyntaxError: Unexpected token 'const'");
        return std::string("{\"ok\":true,\"v\":3}");
      }
      // The window closes while the script is still running, and a valid answer follows. The
      // caller must report the close, because it came first.
      if (bodyHolds(body, "closeMe()")) {
        alive = false;
        fire(closed);
        return std::string("{\"ok\":true,\"v\":1}");
      }
      if (bodyHolds(body, "oddAnswer()")) return std::string("not json");
      return base::Error("ReferenceError: nothing is defined");
    };
  }

  // Runs `fn` on the UI thread once the application is ready, then quits.
  void onReady(const std::function<void()>& fn) {
    // A fatal assertion inside `fn` returns from `fn` alone, so Quit is still reached and the run
    // ends.
    ASSERT_TRUE(run([&] {
                  fn();
                  App().Quit();
                }).ok());
  }

  base::Result<std::string> eval(const std::string& script,
                                 const base::task::Context& ctx = base::task::Context::Background()) {
    return evalScript(host, ctx, script);
  }

  std::shared_ptr<fb::FakeWindow> window;
  bool alive = true;
  listeners<> closed;
  evalHost host;
};

TEST_F(EvalTest, ValuesErrorsAndStatements) {
  onReady([&] {
    base::Result<std::string> undefinedValue = eval("undefined");
    ASSERT_TRUE(undefinedValue.ok());
    EXPECT_EQ(*undefinedValue, "");

    base::Result<std::string> two = eval("1+1; \n\t");  // the trailing ";" and blanks go
    ASSERT_TRUE(two.ok()) << two.error().Text();
    EXPECT_EQ(*two, "2");

    base::Result<std::string> thrown = eval("throw new Error('boom')");
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error().Text(), "zemi: javascript error: boom");
    ASSERT_TRUE(asEvalError(thrown.error()));
    EXPECT_EQ(asEvalError(thrown.error())->Message, "boom");

    // Not an expression: asked again as the body of a function.
    base::Result<std::string> statements = eval("const x = 3; return x;");
    ASSERT_TRUE(statements.ok()) << statements.error().Text();
    EXPECT_EQ(*statements, "3");
    // The first three scripts took one body each, and the last took two, as an expression and then
    // as statements: 3 + 2 = 5.
    EXPECT_EQ(window->page.async_bodies.size(), 5u);

    base::Result<std::string> odd = eval("oddAnswer()");
    ASSERT_FALSE(odd.ok());
    EXPECT_TRUE(odd.error().Text().starts_with("zemi: unexpected eval result \"not json\": ")) << odd.error().Text();
    EXPECT_FALSE(asEvalError(odd.error()));

    // The page's refusal reaches the caller with its text unchanged, without the prefix that a
    // thrown exception gets.
    base::Result<std::string> refused = eval("missing()");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().Text(), "ReferenceError: nothing is defined");
  });
}

TEST_F(EvalTest, TheFirstEndWins) {
  onReady([&] {
    base::Result<std::string> closing = eval("closeMe()");
    ASSERT_FALSE(closing.ok());
    EXPECT_EQ(closing.error().Text(), "zemi: window has been destroyed");
    EXPECT_EQ(closed.len(), 0u);  // the close listener is gone again

    // alive is still false after closeMe(), so the step gets no page and the count of bodies must
    // not move.
    const size_t asked = window->page.async_bodies.size();
    base::Result<std::string> gone = eval("1+1");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().Text(), "zemi: window has been destroyed");
    EXPECT_EQ(window->page.async_bodies.size(), asked);  // never asked

    // With the window alive again, the canceled context is the only reason left for "1+1" to fail.
    alive = true;
    auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
    cancel();
    base::Result<std::string> canceled = eval("1+1", ctx);
    ASSERT_FALSE(canceled.ok());
    EXPECT_TRUE(canceled.error().Is(base::ErrorKind::Canceled)) << canceled.error().Text();

    host.content = true;
    base::Result<std::string> content = eval("1+1");
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().Text(), "zemi: the window shows Content, not a web page");
    host.content = false;

    p->loopStopped = true;
    base::Result<std::string> stopped = eval("1+1");
    // Reset before the assertions, since a fatal one would leave the lambda with the flag still
    // set when Quit runs.
    p->loopStopped = false;
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().Text(), "zemi: the event loop has stopped");
  });
}

TEST_F(EvalTest, FromAnotherThread) {
  std::optional<base::Result<std::string>> got;
  // The task may still be inside Quit when Run returns: the fixture's
  // backend outlives it.
  base::task::Event quit;
  ASSERT_TRUE(run([&] {
                base::task::Go([&] {
                  got.emplace(eval("1+1"));
                  App().Quit();
                  quit.Set();
                });
              }).ok());
  // Without this wait the test could return while the task has yet to call Set on the local event.
  ASSERT_TRUE(quit.WaitFor(std::chrono::seconds(10)));
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->ok()) << got->error().Text();
  EXPECT_EQ(**got, "2");
}

// The Result tells whether the text was valid and the optional inside it whether there was a
// value, so "" succeeds with none while "{" fails. Whole numbers must come back as doubles too: 1
// as 1.0 and -2 as -2.0.
TEST(EvalValue, NumbersAreRealAndUndefinedIsNone) {
  base::Result<std::optional<base::json::Value>> none = decodeEvalValue("");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  base::Result<std::optional<base::json::Value>> v = decodeEvalValue("{\"a\":[1,\"x\",null,true],\"b\":-2}");
  ASSERT_TRUE(v.ok());
  const base::json::Value& value = **v;
  EXPECT_TRUE(value["a"][0].is_number_float());
  EXPECT_EQ(value["a"][0].get<double>(), 1.0);
  EXPECT_EQ(value["a"][1], "x");
  EXPECT_TRUE(value["a"][2].is_null());
  EXPECT_TRUE(value["b"].is_number_float());
  EXPECT_EQ(value["b"].get<double>(), -2.0);

  EXPECT_FALSE(decodeEvalValue("{").ok());
}

}  // namespace
}  // namespace zemi
