#include "zemi/window.h"

#include "zemi/pagemessage.h"
#include "zemi/sessionstate.h"
#include "zemi/window_fixture.h"

#include <atomic>
#include <thread>

namespace zemi {
namespace {

using Calls = std::vector<std::string>;

class PageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    env_.emplace("ZEMI_ENV", std::nullopt);
    devURL_.emplace("ZEMI_DEV_URL", std::nullopt);
  }
  void TearDown() override {
    devURL_.reset();
    env_.reset();
    WindowFixture::TearDown();
  }
  // The backend reports a committed navigation to the address.
  void commit(const std::shared_ptr<Window>& w, const std::string& url) {
    fakeOf(w).handler->NavigationCommitted(url);
  }
  // What the page was sent, one entry per evaluation.
  const std::vector<std::string>& sent(const std::shared_ptr<Window>& w) { return fakeOf(w).page.evals; }
  // A reply as the bridge makes it, for the page load of `generation`.
  static message reply(int id, uint64_t generation) {
    return message{"{\"t\":\"reply\",\"id\":" + std::to_string(id) + ",\"k\":\"k\",\"ok\":true,\"v\":", "null", "}",
                   generation};
  }
  static std::string receive(const std::vector<std::string>& parts) {
    std::string out = "__zemi.receive([";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
    return out + "])";
  }
  static std::string replyText(int id) {
    return "{\"t\":\"reply\",\"id\":" + std::to_string(id) + ",\"k\":\"k\",\"ok\":true,\"v\":null}";
  }
  static std::string eventText(const std::string& name, const std::string& payload) {
    return "{\"t\":\"event\",\"n\":\"" + name + "\",\"p\":" + payload + "}";
  }
  // What every page hears once its DOM is ready, after what was held.
  static std::string localeText() { return eventText("zemi:locale", R"({"locale":"en","dir":"ltr"})"); }

  std::optional<ScopedEnv> env_, devURL_;
};

// ---- Trust ------------------------------------------------------------------------------

TEST_F(PageTest, TrustOfAddresses) {
  inApp([&] {
    WindowOptions o;
    o.Page.TrustedOrigins = {"http://127.0.0.1:28099/", "https://media.example:8443"};
    const std::shared_ptr<Window> w = NewWindow(o);
    WindowOptions star;
    star.Page.TrustedOrigins = {"*"};
    const std::shared_ptr<Window> all = NewWindow(star);
    WindowOptions refused = star;
    refused.Page.Untrusted = true;
    const std::shared_ptr<Window> none = NewWindow(refused);

    struct {
      std::string address;
      bool trusted, byStar;
    } rows[] = {
        {"http://127.0.0.1:28099/any/path?q=1", true, true},
        {"https://media.example:8443/library", true, true},
        {"HTTPS://MEDIA.EXAMPLE:8443/x", true, true},          // letter case of an origin aside
        {"https://media.example:8444/", false, true},          // another port
        {"https://media.example/", false, true},
        {"https://media.example:8443@evil.example/", false, true},   // user information before the host
        {"https://evil.example\\@media.example:8443/", false, true}, // "\" ends the authority
        {"http://localhost:5173/", true, true},
        {"http://[::1]:5173/", true, true},
        {"http://LOCALHOST:5173/", false, true},  // loopback names count only as written
        {"blob:https://media.example:8443/3f2a", false, true},
        {"about:blank", true, true},
        {"file:///srv/page.html", true, true},
        {"zemi://localhost/index.html", true, true},
        {"https://evil.example/", false, true},
        {"not a url at all", false, false},
    };
    for (const auto& row : rows) {
      EXPECT_EQ(w->isTrusted(row.address), row.trusted) << row.address;
      EXPECT_EQ(all->isTrusted(row.address), row.byStar) << row.address;
      EXPECT_FALSE(none->isTrusted(row.address)) << row.address;
    }

    {
      ScopedEnv production("ZEMI_ENV", "production");
      EXPECT_FALSE(w->isTrusted("http://localhost:5173/"));
      EXPECT_FALSE(w->isTrusted("http://[::1]:5173/"));
      EXPECT_TRUE(w->isTrusted("http://127.0.0.1:28099/"));  // by its entry
    }
    {
      ScopedEnv dev("ZEMI_DEV_URL", "http://devbox.example:5173/");
      EXPECT_TRUE(w->isTrusted("http://DEVBOX.example:5173/app"));
      ScopedEnv production("ZEMI_ENV", "production");
      EXPECT_FALSE(w->isTrusted("http://devbox.example:5173/app"));  // no development server in production
    }

    // Trust follows each commit.
    EXPECT_FALSE(w->trusted());
    commit(w, "https://media.example:8443/");
    EXPECT_TRUE(w->trusted());
    commit(w, "https://evil.example/");
    EXPECT_FALSE(w->trusted());
  });
}

// ---- Loading and navigation -----------------------------------------------------------------

TEST_F(PageTest, LoadURLResolvesBareNames) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    auto lastLoad = [&] { return fakeOf(w).page.loads.back().target; };
    ASSERT_TRUE(w->Page()->LoadURL("index.html").ok());
    EXPECT_EQ(lastLoad(), "zemi://localhost/index.html");
    {
      ScopedEnv dev("ZEMI_DEV_URL", "http://localhost:5173/");
      ASSERT_TRUE(w->Page()->LoadURL("index.html").ok());
      EXPECT_EQ(lastLoad(), "http://localhost:5173/index.html");
      ScopedEnv production("ZEMI_ENV", "production");
      ASSERT_TRUE(w->Page()->LoadURL("index.html").ok());
      EXPECT_EQ(lastLoad(), "zemi://localhost/index.html");
    }
    ASSERT_TRUE(w->Page()->LoadURL("HTTPS://Media.Example/a?b#c").ok());
    EXPECT_EQ(lastLoad(), "HTTPS://Media.Example/a?b#c");
    const size_t loads = fakeOf(w).page.loads.size();
    EXPECT_FALSE(w->Page()->LoadURL("http://[::1").ok());
    EXPECT_EQ(fakeOf(w).page.loads.size(), loads);  // nothing loaded

    const base::Status missing = w->Page()->LoadFile("no-such-page.html");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().Text(), "zemi: file \"no-such-page.html\" not found");
  });
}

TEST_F(PageTest, WillNavigateDecisions) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    Calls asked;
    bool veto = true;
    const Remover remove = w->Page()->OnWillNavigate([&](NavigateEvent& e) {
      asked.push_back(e.URL + (e.UserInitiated ? " by user" : ""));
      if (veto) e.PreventDefault();
    });
    EXPECT_FALSE(n.Navigate("https://a.example/"));
    EXPECT_TRUE(n.Navigate("https://frame.example/", true, false));  // a sub-frame is allowed
    ASSERT_TRUE(w->Page()->LoadURL("https://b.example/").ok());       // the program's own load
    ASSERT_TRUE(backend->PumpUntil([&] { return n.page.url == "https://b.example/"; }));
    EXPECT_EQ(asked, (Calls{"https://a.example/ by user"}));
    veto = false;
    EXPECT_TRUE(n.Navigate("https://c.example/", false));
    remove();

    WindowOptions o;
    o.Page.Untrusted = true;
    const std::shared_ptr<Window> u = NewWindow(o);
    fake::FakeWindow& un = fakeOf(u);
    commit(u, "https://site.example/start");
    EXPECT_TRUE(un.Navigate("https://site.example/next"));
    EXPECT_FALSE(un.Navigate("https://other.example/"));
    u->Page()->OnWillNavigate([](NavigateEvent&) {});  // a listener decides instead
    EXPECT_TRUE(un.Navigate("https://other.example/"));
  });
}

TEST_F(PageTest, CommitEffectsInOrder) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const pageContext before = w->pageContext();
    w->queueEvent("test:held", base::json::Value(1));  // for the page being replaced
    int navigated = 0;
    w->Page()->OnDidNavigate([&](const std::string& url) {
      ++navigated;
      EXPECT_EQ(url, "http://localhost:8080/");
      EXPECT_TRUE(w->trusted());
      EXPECT_TRUE(before.ctx.Done());
      const pageContext now = w->pageContext();
      EXPECT_FALSE(now.ctx.Done());
      EXPECT_EQ(now.generation, before.generation + 1);
      EXPECT_EQ(now.page, w->Page());
      EXPECT_EQ(now.window.lock(), w);
    });
    int colours = 0;
    w->Page()->OnThemeColorChanged([&](platform::Color, bool) { ++colours; });
    w->setThemeColor({1, 2, 3, 255}, true);
    EXPECT_EQ(colours, 1);
    ASSERT_TRUE(fakeOf(w).Navigate("http://localhost:8080/"));  // commits, then finishes
    EXPECT_EQ(navigated, 1);
    EXPECT_EQ(colours, 2);  // the new page reported none before it finished
    EXPECT_FALSE(w->Page()->ThemeColor().second);
    w->domReady();
    EXPECT_EQ(sent(w), Calls{receive({localeText()})});  // the old page's event died with it
  });
}

TEST_F(PageTest, TitleAndTheReadyToShowOnce) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    int ready = 0;
    w->OnReadyToShow([&] { ++ready; });
    bool veto = false;
    w->Page()->OnPageTitleUpdated([&](TitleEvent& e) {
      if (veto) e.PreventDefault();
    });
    const std::string before = w->Title();
    fakeOf(w).PageTitle("");
    EXPECT_EQ(w->Title(), before);  // an empty title changes nothing
    w->SetDocumentEdited(true);
    fakeOf(w).PageTitle("Library");
    EXPECT_EQ(fakeOf(w).title, "*Library");
    EXPECT_EQ(w->Title(), "Library");
    veto = true;
    fakeOf(w).PageTitle("Kept off");
    EXPECT_EQ(w->Title(), "Library");

    ASSERT_TRUE(fakeOf(w).Navigate("https://a.example/"));
    w->domReady();
    ASSERT_TRUE(fakeOf(w).Navigate("https://b.example/"));
    EXPECT_EQ(ready, 1);
    LoadError failed;
    w->Page()->OnDidFailLoad([&](const LoadError& e) { failed = e; });
    fakeOf(w).FailLoad("https://c.example/", -105, "NAME_NOT_RESOLVED");
    EXPECT_EQ(failed.URL, "https://c.example/");
    EXPECT_EQ(failed.Code, -105);
    EXPECT_EQ(failed.Description, "NAME_NOT_RESOLVED");
  });
}

TEST_F(PageTest, AReloadOfShownHTMLShowsTheTextAgain) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    fake::FakeWindow& n = fakeOf(w);
    w->Page()->LoadHTML("<p>Tidebox</p>", "https://app.example/");
    ASSERT_TRUE(backend->PumpUntil([&] { return n.page.url == "https://app.example/"; }));
    n.Reload(false);
    ASSERT_TRUE(backend->PumpUntil([&] { return n.page.loads.size() == 2; }));
    EXPECT_EQ(n.page.loads[1].kind, fake::Load::HTML);
    EXPECT_EQ(n.page.loads[1].target, "<p>Tidebox</p>");
    EXPECT_EQ(n.page.loads[1].base, "https://app.example/");
    backend->Pump();  // the reloaded text commits and is shown again
    n.Reload(false);
    ASSERT_TRUE(backend->PumpUntil([&] { return n.page.loads.size() == 3; }));

    ASSERT_TRUE(n.Navigate("https://elsewhere.example/"));  // the page moved on
    n.Reload(false);
    backend->Pump();
    EXPECT_EQ(n.page.loads.size(), 3u);
  });
}

TEST_F(PageTest, NewWindowsFromThePage) {
  inApp([&] {
    const std::shared_ptr<Window> opener = NewWindow({});
    const std::shared_ptr<platform::WindowHandler> h = fakeOf(opener).handler;
    platform::NewWindowRequest request;
    request.URL = "https://media.example/player";
    request.Width = 640;
    request.Height = 480;
    request.Native = 77;

    // No handler: http(s) goes to the system browser, nothing opens here.
    EXPECT_EQ(h->NewWindow(request), nullptr);
    WindowOptions untrustedOptions;
    untrustedOptions.Page.Untrusted = true;
    const std::shared_ptr<Window> untrusted = NewWindow(untrustedOptions);
    platform::NewWindowRequest fromUntrusted = request;
    fromUntrusted.URL = "https://untrusted.example/";
    EXPECT_EQ(fakeOf(untrusted).handler->NewWindow(fromUntrusted), nullptr);
    platform::NewWindowRequest mail = request;
    mail.URL = "mailto:someone@example.com";
    EXPECT_EQ(h->NewWindow(mail), nullptr);
    ASSERT_TRUE(backend->PumpUntil([&] { return !backend->shell->Calls().empty(); }));
    EXPECT_EQ(backend->shell->Calls(), (Calls{"OpenExternal https://media.example/player"}));

    const size_t windows = backend->windows.size();
    WindowOpenRequest seen;
    bool refuse = true;
    opener->Page()->SetWindowOpenHandler([&](const WindowOpenRequest& r) -> std::optional<WindowOptions> {
      seen = r;
      if (refuse) return std::nullopt;
      WindowOptions o;
      o.URL = "https://ignored.example/";
      o.BackgroundColor = "no colour";  // logged and dropped
      return o;
    });
    EXPECT_EQ(h->NewWindow(request), nullptr);
    EXPECT_EQ(backend->windows.size(), windows);
    refuse = false;
    const std::shared_ptr<platform::Window> made = h->NewWindow(request);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, backend->windows.back());
    EXPECT_EQ(seen.URL, "https://media.example/player");
    const platform::WindowOptions& o = *backend->windows.back()->options;
    EXPECT_EQ(o.Width, 640);
    EXPECT_EQ(o.Height, 480);
    EXPECT_EQ(o.Native, 77u);
    EXPECT_FALSE(o.BackgroundColor.has_value());
    EXPECT_TRUE(backend->windows.back()->page.loads.empty());  // the request brings the page
    EXPECT_EQ(Windows().size(), 3u);
  });
}

TEST_F(PageTest, ThePageClosingItsWindowAsksTheListeners) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const std::shared_ptr<Window> other = NewWindow({});
    bool veto = true;
    w->OnClose([&](CloseEvent& e) {
      if (veto) e.PreventDefault();
    });
    fakeOf(w).CloseByPage();
    EXPECT_FALSE(w->IsDestroyed());
    veto = false;
    fakeOf(w).CloseByPage();
    EXPECT_TRUE(w->IsDestroyed());
  });
}

TEST_F(PageTest, MediaStatesFireOnChangeOnly) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const std::shared_ptr<platform::WindowHandler> h = fakeOf(w).handler;
    Calls events;
    w->Page()->OnAudibleChanged([&](bool on) { events.push_back(on ? "audible" : "silent"); });
    w->Page()->OnCaptureStateChanged(
        [&](int64_t kind, int64_t state) { events.push_back(std::to_string(kind) + "=" + std::to_string(state)); });
    h->AudibleChanged(true);
    h->AudibleChanged(true);
    h->AudibleChanged(false);
    h->CaptureStateChanged(1, 2);
    h->CaptureStateChanged(1, 2);
    h->CaptureStateChanged(3, 1);  // no such kind
    EXPECT_EQ(events, (Calls{"audible", "silent", "1=2"}));
    EXPECT_EQ(w->Page()->CaptureState(3), 0);
    w->Page()->SetCaptureState(0, 3);  // no such state
    w->Page()->SetCaptureState(0, 2);
    EXPECT_EQ(w->Page()->CaptureState(0), 2);
    w->Page()->SetZoomFactor(0);
    w->Page()->SetZoomFactor(-1);
    EXPECT_EQ(w->Page()->ZoomFactor(), 1);
    w->Page()->SetZoomFactor(1.5);
    EXPECT_EQ(w->Page()->ZoomFactor(), 1.5);
    std::string gone;
    w->Page()->OnRenderProcessGone([&](const std::string& why) { gone = why; });
    h->RenderProcessGone("crashed");
    EXPECT_EQ(gone, "crashed");
  });
}

// ---- The outbox ----------------------------------------------------------------------------

TEST_F(PageTest, RepliesFromThreadsGoOutInOneEvaluation) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const uint64_t g = w->pageContext().generation;
    for (int id = 1; id <= 3; ++id) std::thread([&, id] { w->enqueue(false, reply(id, g)); }).join();
    EXPECT_TRUE(sent(w).empty());  // the UI thread has not run yet
    backend->Pump();
    EXPECT_EQ(sent(w), (Calls{receive({replyText(1), replyText(2), replyText(3)})}));
  });
}

TEST_F(PageTest, EventsWaitForTheDOMAndNeverReachTheNextPage) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    ASSERT_TRUE(fakeOf(w).Navigate("http://localhost:1/a"));
    const uint64_t pageA = w->pageContext().generation;
    w->queueEvent("test:e", base::json::Value(1));
    w->enqueue(false, reply(1, pageA));
    backend->Pump();
    EXPECT_EQ(sent(w), (Calls{receive({replyText(1)})}));  // the reply at once, the event held
    int readies = 0;
    w->Page()->OnDOMReady([&] { ++readies; });
    w->domReady();
    EXPECT_EQ(sent(w).back(), receive({eventText("test:e", "1"), localeText()}));
    EXPECT_EQ(readies, 1);

    // A's late reply and A's held event, then page B.
    fakeOf(w).page.evals.clear();
    ASSERT_TRUE(fakeOf(w).Navigate("http://localhost:1/b"));
    w->queueEvent("test:e", base::json::Value(2));  // B's, held again
    w->enqueue(false, reply(2, pageA));             // a call of page A finishing late
    w->enqueue(false, reply(3, w->pageContext().generation));
    backend->Pump();
    w->domReady();
    EXPECT_EQ(sent(w), (Calls{receive({replyText(3)}), receive({eventText("test:e", "2"), localeText()})}));
  });
}

TEST_F(PageTest, HeldEventsKeepTheNewest1024) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    for (int i = 0; i < 1025; ++i) w->queueEvent("n", base::json::Value(i));
    w->domReady();
    ASSERT_EQ(sent(w).size(), 1u);
    const std::string& script = sent(w)[0];
    EXPECT_EQ(script.find(eventText("n", "0") + ","), std::string::npos);
    EXPECT_EQ(script.rfind("__zemi.receive([" + eventText("n", "1") + ",", 0), 0u);
    EXPECT_NE(script.find(eventText("n", "1024") + "," + localeText() + "])"), std::string::npos);
  });
}

TEST_F(PageTest, DroppedFilesReachTrustedPagesOnly) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    std::vector<FileDropEvent> drops;
    w->OnFileDrop([&](FileDropEvent& e) { drops.push_back(e); });
    w->filesDropped({}, 1, 1);  // nothing dropped: nothing happens
    commit(w, "http://localhost:28099/");
    w->filesDropped({"/music/a.mp3", "/music/b.flac"}, 10.7, -3.2);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].X, 10);
    EXPECT_EQ(drops[0].Y, -3);
    w->domReady();
    EXPECT_EQ(sent(w), (Calls{receive({eventText("zemi:file-drop",
                                                  "{\"paths\":[\"/music/a.mp3\",\"/music/b.flac\"],\"x\":10,\"y\":-3}"),
                                        localeText()})}));

    commit(w, "https://evil.example/");
    w->filesDropped({"/music/c.mp3"}, 0, 0);
    w->domReady();
    EXPECT_EQ(drops.size(), 2u);
    EXPECT_EQ(sent(w).back(), receive({localeText()}));  // no drop for an untrusted page
  });
}

// ---- Evaluation ----------------------------------------------------------------------------

TEST_F(PageTest, EvalValuesAndErrors) {
  backend->evaluator = [](fake::FakeWindow*, const std::string& body) -> base::Result<std::string> {
    const bool statements = body.find("async()=>") != std::string::npos;
    if (body.find("undefined") != std::string::npos) return std::string("{\"ok\":true}");
    if (body.find("\n1+1\n") != std::string::npos) return std::string("{\"ok\":true,\"v\":2}");
    if (body.find("throw") != std::string::npos) return std::string("{\"ok\":false,\"e\":\"boom\"}");
    if (body.find("const x") != std::string::npos) {
      if (!statements) return base::Error("SyntaxError: Unexpected token 'const'");
      return std::string("{\"ok\":true,\"v\":{\"x\":[1,\"a\",null]}}");
    }
    return std::string("not json");
  };
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    Page& page = *w->Page();
    base::Result<std::optional<Value>> undefinedValue = page.Eval("undefined");
    ASSERT_TRUE(undefinedValue.ok());
    EXPECT_FALSE(undefinedValue->has_value());

    base::Result<std::optional<Value>> two = page.Eval("1+1;");
    ASSERT_TRUE(two.ok() && two->has_value());
    EXPECT_TRUE((*two)->is_number_float());
    EXPECT_EQ((*two)->get<double>(), 2.0);

    base::Result<std::optional<Value>> thrown = page.Eval("throw new Error('boom')");
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error().Text(), "zemi: javascript error: boom");
    ASSERT_TRUE(asEvalError(thrown.error()).has_value());
    EXPECT_EQ(asEvalError(thrown.error())->Message, "boom");

    base::Result<std::optional<Value>> statements = page.Eval("const x = [1, 'a', null];\nreturn {x};");
    ASSERT_TRUE(statements.ok() && statements->has_value());
    const Value& x = (**statements)["x"];
    ASSERT_TRUE(x.is_array() && x.size() == 3);
    EXPECT_TRUE(x[0].is_number_float());
    EXPECT_EQ(x[1], "a");
    EXPECT_TRUE(x[2].is_null());

    base::Result<std::optional<Value>> odd = page.Eval("odd");
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.error().Text().rfind("zemi: unexpected eval result \"not json\": ", 0), 0u);

    base::Result<base::json::Value> typed = EvalAs<base::json::Value>(w->Page(), "1+1");
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ(*typed, base::json::Value(2));
    EXPECT_EQ(EvalAs<FindResult>(nullptr, "1").error().Text(), kContentNotPage);

    // From another thread the caller waits while the UI thread runs on.
    std::atomic<bool> done{false};
    base::Result<std::optional<Value>> fromTask = base::Error("not run");
    std::thread task([&] {
      fromTask = page.Eval("1+1");
      done = true;
      backend->Post([] {});
    });
    ASSERT_TRUE(backend->PumpUntil([&] { return done.load(); }));
    task.join();
    ASSERT_TRUE(fromTask.ok() && fromTask->has_value());
  });
}

TEST_F(PageTest, EvalEndsWithTheWindowTheLoopOrTheContext) {
  std::shared_ptr<Window> w;
  backend->evaluator = [&](fake::FakeWindow*, const std::string&) -> base::Result<std::string> {
    w->destroy();  // closed while the page works on it
    return std::string("{\"ok\":true,\"v\":1}");
  };
  inApp([&] {
    w = NewWindow({});
    const std::shared_ptr<Window> keep = NewWindow({});
    base::Result<std::optional<Value>> closedMidway = w->Page()->Eval("1");
    ASSERT_FALSE(closedMidway.ok());
    EXPECT_EQ(closedMidway.error().Text(), kWindowDestroyed);
    EXPECT_EQ(w->Page()->Eval("1").error().Text(), kWindowDestroyed);  // and after

    auto [ctx, cancel] = base::task::WithCancel(base::task::Context::Background());
    cancel();
    EXPECT_EQ(keep->Page()->EvalContext(ctx, "1").error().Text(), "context canceled");
    EXPECT_TRUE(fakeOf(keep).page.async_bodies.empty());  // the page was never asked

    p->loopStopped = true;
    EXPECT_EQ(keep->Page()->Eval("1").error().Text(), "zemi: the event loop has stopped");
    p->loopStopped = false;
  });
}

TEST_F(PageTest, PageContextsEndWithNavigationAndClose) {
  inApp([&] {
    const std::shared_ptr<Window> w = NewWindow({});
    const pageContext first = w->pageContext();
    ASSERT_TRUE(fakeOf(w).Navigate("https://a.example/"));
    EXPECT_TRUE(first.ctx.Done());
    const pageContext second = w->pageContext();
    EXPECT_FALSE(second.ctx.Done());
    w->Close();
    EXPECT_TRUE(second.ctx.Done());
  });
}

// ---- The first load -------------------------------------------------------------------------

TEST_F(PageTest, TheFirstLoadFromTheSessionBlobOrTheAddress) {
  const std::string other = std::string("zemi-session\x01", 13) + "mac" + '\0' + "https://other.example/" + '\0' + "x";
  struct {
    std::string name, blob, url;
    Calls loads;
  } rows[] = {
      {"no blob", "", "https://a.example/", {"https://a.example/"}},
      {"undecodable", "zemi-session", "https://a.example/", {"https://a.example/"}},
      {"another platform", other, "https://a.example/", {"https://other.example/"}},
      {"restore refused", encodeSessionState("https://saved.example/", "state"), "https://a.example/",
       {"https://saved.example/"}},
      {"empty address", encodeSessionState("", "state"), "", {}},
      {"nothing", "", "", {}},
  };
  inApp([&] {
    for (const auto& row : rows) {
      WindowOptions o;
      o.URL = row.url;
      o.Page.SessionState = row.blob;
      const std::shared_ptr<Window> w = NewWindow(o);
      Calls loads;
      for (const fake::Load& l : fakeOf(w).page.loads) loads.push_back(l.target);
      EXPECT_EQ(loads, row.loads) << row.name;
      w->Destroy();
    }
  });
}

}  // namespace
}  // namespace zemi
