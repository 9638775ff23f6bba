// The bridge end to end on the fake backend: a message from the page goes
// in through the window handler, and what the page is sent comes out as
// the fake's Eval texts.

#include "zemi/window_bridge.h"

#include "base/log/log.h"
#include "base/task/task.h"
#include "testing/bridge/wire_examples.h"
#include "zemi/bind.h"
#include "zemi/window_fixture.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace zemi {
namespace {

namespace wire = ::testing::bridge;
using ::testing::HasSubstr;
using ::testing::Not;
using Calls = std::vector<std::string>;

constexpr char kToken[] = "tok-1";

// The methods the tests call from the page, with the shapes page-facing
// methods have; `wake` runs the test's loop once a waiting method starts or ends.
struct Calc {
  std::atomic<int> runs{0}, started{0}, finished{0};
  std::atomic<int> calls{0}, answered{0};  // the page's calls, and those whose task has ended
  std::function<void()> wake;

  int64_t Three() { return ++runs, 3; }
  void Nothing() { ++runs; }
  base::Status Fails() { return ++runs, base::Error("disk full"); }
  double NaN() { return ++runs, std::nan(""); }
  std::string Separators() { return ++runs, "a\u2028b\u2029c"; }
  // Evaluates in the calling page from the call's own task.
  base::Result<double> Evaluate(const pageContext& ctx) {
    ++runs;
    base::Result<std::optional<Value>> v = ctx.page->Eval("1+1");
    if (!v.ok()) return v.error();
    return v->value_or(Value(0)).get<double>();
  }
  // Runs until its page goes away or the page closes its stream.
  std::string Watch(const pageContext& ctx, Channel<int64_t>) { return waitForEnd(ctx); }
  std::string Wait(const pageContext& ctx) { return waitForEnd(ctx); }

  std::string waitForEnd(const pageContext& ctx) {
    ++runs;
    ++started;
    if (wake) wake();
    const bool ended = ctx.ctx.WaitFor(std::chrono::seconds(20));
    ++finished;
    if (wake) wake();
    return ended ? "ended" : "still running";
  }
};

}  // namespace

template <>
struct bindable<Calc> {
  static constexpr std::string_view typeName = "Calc";
  static std::vector<methodOf<Calc>> methods() {
    return {{"Three", &Calc::Three},   {"Nothing", &Calc::Nothing},       {"Fails", &Calc::Fails},
            {"NaN", &Calc::NaN},       {"Separators", &Calc::Separators}, {"Evaluate", &Calc::Evaluate},
            {"Watch", &Calc::Watch},   {"Wait", &Calc::Wait}};
  }
};

namespace {

class BridgeTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    env_.emplace("ZEMI_ENV", std::nullopt);
    calc = std::make_shared<Calc>();
    // A method still waiting when a test fails must not reach into the
    // fixture once it is gone: the counters live in `calc`.
    calc->wake = [b = backend] { b->Post([] {}); };
    p->startCall = [c = calc, b = backend](std::function<void()> work) {
      ++c->calls;
      base::task::Go([c, b, work = std::move(work)] {
        work();
        ++c->answered;
        b->Post([] {});
      });
    };
    BindAs("", calc);
  }
  void TearDown() override {
    env_.reset();
    WindowFixture::TearDown();
  }

  // A window on a page whose origin is trusted, its DOM not yet ready.
  std::shared_ptr<Window> trustedWindow(WindowOptions options = {}) {
    options.Page.TrustedOrigins = {"https://app.example"};
    const std::shared_ptr<Window> w = NewWindow(options);
    fakeOf(w).handler->NavigationCommitted("https://app.example/");
    return w;
  }
  // The page sends `text` after the window's secret.
  void send(const std::shared_ptr<Window>& w, const std::string& text) {
    fakeOf(w).SendMessage(w->secret() + text);
  }
  static std::string callText(int64_t id, const std::string& name, const std::string& args = "[]") {
    return "{\"t\":\"call\",\"id\":" + std::to_string(id) + ",\"k\":\"" + kToken + "\",\"m\":\"" + name +
           "\",\"a\":" + args + "}";
  }
  const Calls& sent(const std::shared_ptr<Window>& w) { return fakeOf(w).page.evals; }
  // Runs the loop until the page has been sent `n` evaluations.
  bool waitSent(const std::shared_ptr<Window>& w, size_t n) {
    return backend->PumpUntil([&] { return sent(w).size() >= n; });
  }
  // Runs the loop until every call the page made has been answered (or its
  // answer dropped) and what was queued has gone out: only then does what the
  // page was sent show that nothing else is coming.
  bool allAnswered() {
    const bool ended = backend->PumpUntil([&] { return calc->answered == calc->calls; });
    backend->Pump();
    return ended;
  }
  static std::string receive(const Calls& parts) {
    std::string out = "__zemi.receive([";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
    return out + "])";
  }
  static std::string reply(const std::string& name) {
    return wire::withToken(wire::wireExample("toPage", name).text, kToken);
  }

  std::shared_ptr<Calc> calc;
  std::optional<ScopedEnv> env_;
};

// ---- What is read at all ----------------------------------------------------------------

TEST_F(BridgeTest, OnlyMessagesWithTheSecretAndWithinTheLimitAreRead) {
  inApp([&] {
    WindowOptions untrustedOptions;
    untrustedOptions.Page.Untrusted = true;
    const std::shared_ptr<Window> trusted = trustedWindow();
    const std::shared_ptr<Window> untrusted = NewWindow(untrustedOptions);
    std::vector<bool> colours;
    for (const auto& w : {trusted, untrusted}) {
      w->Page()->OnThemeColorChanged([&](platform::Color, bool present) { colours.push_back(present); });
    }
    // A theme-colour notice padded with an unknown member to `size` bytes,
    // the secret included.
    const auto sized = [](const std::shared_ptr<Window>& w, size_t size, const std::string& colour) {
      const std::string head = w->secret() + R"({"t":"theme-color","v":")" + colour + R"(","pad":")";
      return head + std::string(size - head.size() - 2, 'x') + "\"}";
    };
    const std::string notice = R"({"t":"theme-color","v":"#123456ff"})";

    struct Case {
      std::string name;
      std::shared_ptr<Window> w;
      std::string text;  // the whole message, secret and all
      bool read;
    };
    const std::string wrong(trusted->secret().size(), 'A');
    const Case cases[] = {
        {"no secret", trusted, notice, false},
        {"wrong secret", trusted, wrong + notice, false},
        {"secret cut short", trusted, trusted->secret().substr(1) + notice, false},
        {"the secret alone", trusted, trusted->secret(), false},
        {"another window's secret", trusted, untrusted->secret() + notice, false},
        {"untrusted, 4,096 bytes", untrusted, sized(untrusted, 4096, "#123456ff"), true},
        {"untrusted, 4,097 bytes", untrusted, sized(untrusted, 4097, "#123456ff"), false},
        {"trusted, 4,097 bytes", trusted, sized(trusted, 4097, "#123456ff"), true},
    };
    for (const Case& c : cases) {
      colours.clear();
      fakeOf(c.w).SendMessage(c.text);
      EXPECT_EQ(colours.size(), c.read ? 1u : 0u) << c.name;
      // Back to no colour, so that the next case's colour is a change.
      fakeOf(c.w).SendMessage(c.w->secret() + R"({"t":"theme-color","v":""})");
    }
  });
}

// ---- Calls ---------------------------------------------------------------------------------

TEST_F(BridgeTest, RepliesByteForByte) {
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    struct Case {
      std::string call;
      std::string want;
    };
    const Case cases[] = {
        {callText(7, "Calc.Three"), reply("reply with a value")},
        {callText(8, "Calc.Nothing"), reply("reply of a method without a result")},
        {callText(10, "Calc.Separators"), reply("reply with line and paragraph separators")},
        {callText(11, "DesktopService.Init"), reply("reply with an error")},
        {callText(12, "Calc.Fails"), R"({"t":"reply","id":12,"k":"tok-1","ok":false,"e":"disk full"})"},
        {callText(13, "Calc.NaN"),
         R"({"t":"reply","id":13,"k":"tok-1","ok":false,"e":"cannot encode result: json: unsupported value: NaN"})"},
    };
    for (const Case& c : cases) {
      const size_t before = sent(w).size();
      send(w, c.call);
      ASSERT_TRUE(waitSent(w, before + 1)) << c.call;
      EXPECT_EQ(sent(w).back(), receive({c.want})) << c.call;
    }
  });
}

TEST_F(BridgeTest, CallsFromPagesThatMayNotCallAreRefused) {
  inApp([&] {
    WindowOptions untrustedOptions;
    untrustedOptions.Page.Untrusted = true;
    untrustedOptions.Page.TrustedOrigins = {"*"};  // never overrides Untrusted
    const std::shared_ptr<Window> untrusted = NewWindow(untrustedOptions);
    fakeOf(untrusted).handler->NavigationCommitted("https://app.example/");
    send(untrusted, callText(1, "Calc.Three"));
    untrusted->flush();  // answered at once, on the UI thread
    ASSERT_EQ(sent(untrusted).size(), 1u);
    EXPECT_THAT(sent(untrusted)[0], HasSubstr(R"("id":1,"k":"tok-1","ok":false,"e":"zemi: this page is untrusted)"));
    EXPECT_THAT(sent(untrusted)[0], HasSubstr("PageOptions.Untrusted"));

    const std::shared_ptr<Window> stranger = trustedWindow();
    fakeOf(stranger).handler->NavigationCommitted("https://evil.example/");
    send(stranger, callText(2, "Calc.Three"));
    ASSERT_TRUE(waitSent(stranger, 1));
    EXPECT_THAT(sent(stranger)[0], HasSubstr(R"("id":2,"k":"tok-1","ok":false,"e":"zemi: this page is not allowed)"));
    EXPECT_THAT(sent(stranger)[0], HasSubstr("PageOptions.TrustedOrigins"));
    EXPECT_EQ(calc->runs, 0);
  });
}

TEST_F(BridgeTest, OnlyTheExactCallStartIsACall) {
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    const std::string texts[] = {
        R"({ "t":"call","id":1,"k":"tok-1","m":"Calc.Three","a":[]})",  // a space after the brace
        R"({"id":1,"t":"call","k":"tok-1","m":"Calc.Three","a":[]})",   // `t` not first
        R"({"t":"call"})",                                              // a notice of kind "call"
        R"({"t":"call",)",                                              // the start alone
        R"({"t":"unknown"})",
        R"({"t":"drag","t":"drag"})",  // undecodable
    };
    for (const std::string& text : texts) send(w, text);
    // A last call proves the loop ran; it is the only answer.
    send(w, callText(9, "Calc.Three"));
    ASSERT_TRUE(allAnswered());
    EXPECT_EQ(calc->calls, 1);
    EXPECT_EQ(sent(w), (Calls{receive({R"({"t":"reply","id":9,"k":"tok-1","ok":true,"v":3})"})}));
    EXPECT_EQ(calc->runs, 1);
    EXPECT_EQ(fakeOf(w).drags, 0);
  });
}

TEST_F(BridgeTest, AMalformedCallIsLoggedWithoutItsText) {
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    const std::string password = "Tr0ub4dor&3";
    const std::string texts[] = {
        R"({"t":"call","id":1,"k":"tok-1","m":"DesktopService.Login","a":["ann@example.com",")" + password +
            R"("],"id":2})",
        R"({"t":"call","id":1.5,"k":"tok-1","m":"DesktopService.Login","a":["ann@example.com",")" + password +
            R"("]})",
        R"({"t":"call","id":1,"k":"tok-1","m":"DesktopService.Login","a":["ann@example.com",")" + password +
            "\xFF\"]}",
    };
    // Each line wakes the loop, so the test waits for lines, not for time.
    std::mutex mu;
    Calls lines;
    base::log::SetSink([&](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
      backend->Post([] {});
    });
    for (const std::string& text : texts) send(w, text);
    const bool logged = backend->PumpUntil([&] {
      std::lock_guard lock(mu);
      return lines.size() >= 3;
    });
    base::log::SetSink(nullptr);
    ASSERT_TRUE(logged);
    const std::string prefix = "zemi: malformed call from window " + std::to_string(w->ID()) + ": json: ";
    // The calls run on tasks of their own, so their lines come in any order.
    EXPECT_THAT(lines, ::testing::UnorderedElementsAre(
                           prefix + "duplicate member name at offset 96",
                           prefix + "cannot decode number with a fraction or exponent into member id (want 64-bit integer)",
                           prefix + "invalid UTF-8 at offset 93"));
    for (const std::string& line : lines) {
      for (size_t i = 0; i + 3 <= password.size(); ++i) EXPECT_THAT(line, Not(HasSubstr(password.substr(i, 3))));
      EXPECT_THAT(line, Not(HasSubstr("ann@")));
    }
    ASSERT_TRUE(allAnswered());
    EXPECT_EQ(calc->calls, 3);
    EXPECT_TRUE(sent(w).empty());  // no reply: the page's call stays pending
    EXPECT_EQ(calc->runs, 0);
  });
}

// ---- Notices -------------------------------------------------------------------------------

TEST_F(BridgeTest, NoticesReachTheWindow) {
  inApp([&] {
    const auto notice = [](const std::string& name) { return wire::wireExample("fromPage", name).text; };
    WindowOptions untrustedOptions;
    untrustedOptions.Page.Untrusted = true;
    const std::shared_ptr<Window> w = trustedWindow();
    const std::shared_ptr<Window> untrusted = NewWindow(untrustedOptions);
    for (const auto& target : {w, untrusted}) {
      send(target, notice("drag"));
      send(target, notice("double click"));
    }
    EXPECT_EQ(fakeOf(w).drags, 1);
    EXPECT_TRUE(fakeOf(w).maximized);
    EXPECT_EQ(fakeOf(untrusted).drags, 0);  // an untrusted page never moves its window
    EXPECT_FALSE(fakeOf(untrusted).maximized);

    std::vector<FileDropEvent> drops;
    w->OnFileDrop([&](FileDropEvent& e) { drops.push_back(e); });
    fakeOf(w).DropFiles({"/music/a.mp3"});
    send(w, notice("drop"));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].Paths, Calls{"/music/a.mp3"});
    EXPECT_EQ(std::make_pair(drops[0].X, drops[0].Y), std::make_pair(int64_t{40}, int64_t{30}));
    EXPECT_TRUE(fakeOf(w).page.dropped.empty());

    std::vector<std::pair<platform::Color, bool>> colours;
    w->Page()->OnThemeColorChanged([&](platform::Color c, bool present) { colours.emplace_back(c, present); });
    send(w, notice("theme colour"));
    send(w, notice("no theme colour"));
    send(w, notice("theme colour"));
    send(w, R"({"t":"theme-color","v":"#12345"})");  // not a colour: none
    EXPECT_EQ(colours, (std::vector<std::pair<platform::Color, bool>>{
                           {{0x12, 0x34, 0x56, 0xFF}, true}, {{}, false}, {{0x12, 0x34, 0x56, 0xFF}, true}, {{}, false}}));

    send(w, notice("context menu on a link"));
    EXPECT_FALSE(w->scripts.contextTarget.has_value());  // kept only for a window that shows context menus
    w->onContextMenu.add([](ContextMenuEvent&) {});
    send(w, notice("context menu on a link"));
    ASSERT_TRUE(w->scripts.contextTarget.has_value());
    EXPECT_EQ(w->scripts.contextTarget->LinkURL, "https://example.com/song");
    EXPECT_EQ(w->scripts.contextTarget->LinkText, "Tide Song");
    EXPECT_EQ(w->scripts.contextTarget->Selection, "Tide");
    EXPECT_FALSE(w->scripts.contextTarget->Editable);
    EXPECT_EQ(std::make_pair(w->scripts.contextTarget->X, w->scripts.contextTarget->Y), std::make_pair(12.0, 34.0));
    send(w, notice("context menu in a text field"));
    EXPECT_TRUE(w->scripts.contextTarget->Editable);
    EXPECT_TRUE(w->scripts.contextTarget->LinkURL.empty());

    send(w, notice("escape"));
    send(w, notice("content size"));
    send(w, R"({"t":"drag","x":"left"})");  // a member of the wrong kind: dropped
    EXPECT_EQ(fakeOf(w).drags, 1);
  });
}

// ---- Delivery ------------------------------------------------------------------------------

TEST_F(BridgeTest, EventsWaitForDOMReadyRepliesDoNot) {
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    int readies = 0;
    w->Page()->OnDOMReady([&] { ++readies; });
    const wire::WireExample event = wire::wireExample("toPage", "event");
    w->queueEvent(event.fields["n"], event.fields["p"]);
    send(w, callText(7, "Calc.Three"));
    ASSERT_TRUE(waitSent(w, 1));
    EXPECT_EQ(sent(w)[0], receive({reply("reply with a value")}));

    // A reply queued but not yet flushed when the DOM is ready goes first.
    w->queueEvent("app:second", base::json::Value(2));
    message queued = encodeReply(8, kToken, base::json::Value());
    queued.generation = w->generation();
    w->enqueue(false, queued);
    send(w, wire::wireExample("fromPage", "document ready").text);
    EXPECT_EQ(readies, 1);
    ASSERT_EQ(sent(w).size(), 2u);  // flushed at once, in one evaluation
    EXPECT_EQ(sent(w)[1], receive({reply("reply of a method without a result"), event.text,
                                   R"({"t":"event","n":"app:second","p":2})",
                                   R"({"t":"event","n":"zemi:locale","p":{"locale":"en","dir":"ltr"}})"}));
  });
}

// ---- Streams -------------------------------------------------------------------------------

TEST_F(BridgeTest, StreamsThePageClosesOrAcknowledges) {
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    const auto fromPage = [](const std::string& name) {
      return wire::withToken(wire::wireExample("fromPage", name).text, kToken);
    };
    // Closed by the page before its call arrived: closed, and the call's
    // context cancelled, as soon as the call registers it.
    send(w, R"({"t":"chan-close","c":5,"k":"tok-1"})");
    send(w, callText(1, "Calc.Watch", "[5]"));
    ASSERT_TRUE(waitSent(w, 1));
    EXPECT_EQ(sent(w)[0], receive({R"({"t":"reply","id":1,"k":"tok-1","ok":true,"v":"ended"})"}));

    // An open stream takes acknowledgements carrying its own token only.
    send(w, callText(2, "Calc.Watch", "[1]"));
    ASSERT_TRUE(backend->PumpUntil([&] { return calc->started == 2; }));
    const std::shared_ptr<channel> stream = w->channel(1, kToken);
    ASSERT_NE(stream, nullptr);
    {
      std::lock_guard lock(stream->mu);
      stream->asks.push_back({2, 100});
    }
    send(w, R"({"t":"chan-ack","c":1,"k":"tok-0","n":2})");
    EXPECT_EQ(stream->taken, 0);
    send(w, fromPage("channel acknowledgement"));
    EXPECT_EQ(stream->taken, 100);

    // Ended twice from the native side, then once more as the method
    // returns: the page is sent one end.
    stream->close(channel::nativeEnd);
    stream->close(channel::nativeEnd);
    EXPECT_EQ(w->channel(1, kToken), nullptr);
    send(w, fromPage("channel closed by the page"));  // not registered now: only remembered
    EXPECT_FALSE(stream->ctx.Done());
    stream->close(channel::pageClosed);  // a closed stream still cancels its call
    ASSERT_TRUE(backend->PumpUntil([&] { return calc->finished == 2; }));
    const auto all = [&] {
      std::string text;
      for (const std::string& e : sent(w)) text += e;
      return text;
    };
    ASSERT_TRUE(backend->PumpUntil([&] { return all().find(R"("id":2)") != std::string::npos; }));
    const std::string end = wire::withToken(wire::wireExample("toPage", "channel end").text, kToken);
    EXPECT_NE(all().find(end), std::string::npos);
    EXPECT_EQ(all().find(end), all().rfind(end));
  });
}

// ---- Calls that outlive their page ----------------------------------------------------------

TEST_F(BridgeTest, AMethodEvaluatesInItsPage) {
  backend->evaluator = [](fake::FakeWindow*, const std::string&) -> base::Result<std::string> {
    return std::string(R"({"ok":true,"v":2})");
  };
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    send(w, callText(1, "Calc.Evaluate"));
    ASSERT_TRUE(waitSent(w, 1));
    EXPECT_EQ(sent(w)[0], receive({R"({"t":"reply","id":1,"k":"tok-1","ok":true,"v":2})"}));
    ASSERT_EQ(fakeOf(w).page.async_bodies.size(), 1u);
    EXPECT_THAT(fakeOf(w).page.async_bodies[0], HasSubstr("await(\n1+1\n)"));

    p->loopStopped = true;
    send(w, callText(2, "Calc.Evaluate"));
    ASSERT_TRUE(waitSent(w, 2));
    p->loopStopped = false;
    EXPECT_EQ(sent(w)[1],
              receive({R"({"t":"reply","id":2,"k":"tok-1","ok":false,"e":"zemi: the event loop has stopped"})"}));
  });
}

TEST_F(BridgeTest, RepliesNeverReachALaterPageOrAClosedWindow) {
  inApp([&] {
    const std::shared_ptr<Window> w = trustedWindow();
    send(w, callText(1, "Calc.Wait"));
    ASSERT_TRUE(backend->PumpUntil([&] { return calc->started == 1; }));
    ASSERT_TRUE(fakeOf(w).Navigate("https://app.example/next"));  // ends the call's context
    ASSERT_TRUE(backend->PumpUntil([&] { return calc->finished == 1; }));
    send(w, callText(2, "Calc.Three"));  // the new page's call
    ASSERT_TRUE(allAnswered());
    EXPECT_EQ(sent(w), (Calls{receive({R"({"t":"reply","id":2,"k":"tok-1","ok":true,"v":3})"})}));

    const std::shared_ptr<Window> closing = trustedWindow();
    fake::FakeWindow& native = fakeOf(closing);
    send(closing, callText(3, "Calc.Wait"));
    ASSERT_TRUE(backend->PumpUntil([&] { return calc->started == 2; }));
    closing->Destroy();
    ASSERT_TRUE(allAnswered());
    EXPECT_TRUE(native.page.evals.empty());
  });
}

}  // namespace

}  // namespace zemi
