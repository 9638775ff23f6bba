// Page operations of real windows over the stand-in runtime: what reaches
// the web view, what comes back, and what a window without one answers.
#include "zemi/internal/windows/webview_fixture.h"

#include "zemi/internal/windows/webview_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zemi::windows::webviewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class PageOps : public webViewTest {
 protected:
  // Opens a window and records its handler and view in the fixture. A second call in one test
  // replaces both, so later reads through page and view concern the newest window only.
  std::shared_ptr<window> ready(std::shared_ptr<platform::WindowOptions> o = options()) {
    page = std::make_shared<pageHandler>();
    std::shared_ptr<window> w = openReady(page, std::move(o));
    view = newestView();
    return w;
  }
  std::string navigations() const { return runtime().read(view, "Navigations"); }
  std::shared_ptr<pageHandler> page;
  int view = 0;
};

// A base that cannot serve a document sends the HTML through NavigateToString and leaves htmlFor
// empty. A real base stores the HTML under its address, filters that address and navigates to it,
// so relative addresses resolve there.
TEST_F(PageOps, LoadHTMLServesTheDocumentAtARealBaseOnly) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  for (const char* base : {"", "about:blank", "ABOUT:srcdoc"}) {
    w->LoadHTML("<p>text</p>", base);
    EXPECT_THAT(navigations(), HasSubstr("NavigateToString\t<p>text</p>")) << base;
    EXPECT_TRUE(w->htmlFor.empty()) << base;
  }

  const std::string base = "https://tidebox.example/app/";
  w->LoadHTML("<p>served</p>", base);
  EXPECT_THAT(navigations(), HasSubstr("Navigate\t" + base));
  // An ordinary web address needs a filter of its own before the runtime raises
  // WebResourceRequested for it; custom schemes have theirs already.
  EXPECT_THAT(runtime().read(view, "Filters"), HasSubstr(base + "\t0"));
  runtime().runNavigation(view, base.c_str(), 0, "");
  // Passes only when a navigation was recorded and its last entry has Unasked set: LoadHTML left
  // this address in programmatic, so the navigation counts as the program's.
  EXPECT_FALSE(page->navigations.empty() || !page->navigations.back().Unasked);

  // The document is answered from memory; its subresources are not.
  int document = runtime().fire(view, "WebResourceRequested", "Request.Uri=" + base + "\nResourceContext=1");
  auto answered = runtime().eventResult(document);
  EXPECT_EQ(answered["Response.StatusCode"], "200");
  EXPECT_EQ(answered["Response.ReasonPhrase"], "OK");
  EXPECT_EQ(answered["Response.Headers"], "Content-Type: text/html; charset=utf-8\r\n");
  EXPECT_EQ(answered["Response.Content"], "<p>served</p>");
  // The same address asked for as an image (context 3) rather than a document (context 1) gets no
  // response from memory.
  int image = runtime().fire(view, "WebResourceRequested", "Request.Uri=" + base + "\nResourceContext=3");
  EXPECT_EQ(runtime().eventResult(image).count("Response.StatusCode"), 0u);
  // Here the context matches but the address lies below the base, which shows that the stored HTML
  // answers for its exact address alone.
  int other = runtime().fire(view, "WebResourceRequested",
                             "Request.Uri=https://tidebox.example/app/x.css\nResourceContext=1");
  EXPECT_EQ(runtime().eventResult(other).count("Response.StatusCode"), 0u);

  // The next navigation not started by LoadHTML forgets it.
  runtime().runNavigation(view, "https://tidebox.example/elsewhere", 0, "");
  EXPECT_TRUE(w->htmlFor.empty());
}

// These calls run at once because the web view is ready. The comparison is exact, so an extra or
// reordered call fails the test.
TEST_F(PageOps, LoadsAndHistoryReachTheWebView) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  // The second argument is unused. The path becomes a file address: backslashes turn into slashes
  // and the space into %20.
  w->LoadFile("C:\\a b\\x.html", "ignored");
  w->Reload(false);
  w->StopLoading();
  w->GoBack();
  w->GoForward();
  EXPECT_EQ(navigations(),
            "Navigate\tfile:///C:/a%20b/x.html\nReload\t\nStop\t\nGoBack\t\nGoForward\t\n");
  // Reloading past the cache goes through the DevTools protocol instead of Reload, so it is looked
  // for in the journal and not among the navigations.
  w->Reload(true);
  EXPECT_THAT(runtime().journal(), HasSubstr("Page.reload"));
  EXPECT_THAT(runtime().journal(), HasSubstr(R"({"ignoreCache":true})"));
}

// navigateAs sets programmatic before it calls Navigate and puts the old value back on a refusal.
// Without that, the address of a load that never started would remain as an expected navigation.
TEST_F(PageOps, ALoadTheRuntimeRefusesAtOnceLeavesTheNextNavigationTheUsers) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  runtime().failCall("WebView.Navigate", E_INVALIDARG, 1);
  w->LoadURL("http://unresolvable/");
  EXPECT_EQ(w->programmatic, "");
  runtime().runNavigation(view, "http://127.0.0.1:8080/", 0, "IsUserInitiated=1\nNavigationKind=2");
  ASSERT_FALSE(page->navigations.empty());
  EXPECT_FALSE(page->navigations.back().Unasked);
}

TEST_F(PageOps, OperationsIssuedBeforeTheWebViewWaitAndGettersAnswerFromTheWindow) {
  // Must precede open: holding the controller keeps the window without a web view, so the calls
  // below meet the waiting state.
  runtime().hold("controller", TRUE);
  auto o = options();
  o->UserAgent = "Tidebox/1";
  page = std::make_shared<pageHandler>();
  std::shared_ptr<window> w = open(page, o);
  ASSERT_TRUE(w);
  w->LoadURL("http://127.0.0.1:8080/");
  w->SetZoom(1.5);
  // Muting does not queue. It sets the window's field, and with no web view there is nothing to
  // apply it to yet.
  w->SetAudioMuted(true);
  // Starts as true so that the false below proves the callback ran. PictureInPictureActive answers
  // at once when the window is not ready, instead of waiting in the queue.
  bool pip = true;
  w->PictureInPictureActive([&](bool on) { pip = on; });
  EXPECT_FALSE(pip);
  EXPECT_FALSE(w->CanGoBack());
  EXPECT_EQ(w->URL(), "");
  EXPECT_EQ(w->ProcessID(), 0);
  EXPECT_EQ(w->GPUProcessID(), 0);
  // Without settings to ask, the getter returns the agent from the options.
  EXPECT_EQ(w->UserAgent(), "Tidebox/1");
  EXPECT_EQ(w->Zoom(), 1.5);
  EXPECT_TRUE(w->IsAudioMuted());
  EXPECT_FALSE(w->IsLoading());

  ASSERT_TRUE(pumpUntil([] { return runtime().held("controller") >= 0; }));
  runtime().answer(runtime().held("controller"), S_OK, nullptr);
  // The queued operations and the view number can be checked only once the window is ready.
  ASSERT_TRUE(pumpUntil([&] { return w->ready; }));
  view = newestView();
  EXPECT_EQ(navigations(), "Navigate\thttp://127.0.0.1:8080/\n");
  EXPECT_EQ(runtime().read(view, "ZoomFactor"), "1.5");
  // The mute asked for before the web view existed has been applied to it by the time the window
  // is ready.
  EXPECT_EQ(runtime().read(view, "IsMuted"), "1");
  EXPECT_EQ(w->UserAgent(), "Tidebox/1");
}

// Each case feeds one raw Runtime.evaluate reply through CallAsyncFunction. A string value comes
// back as it is, a number succeeds with an empty string, and exception details become the error
// even though the protocol call itself succeeded.
TEST_F(PageOps, ScriptResultsComeBackAsTheirStrings) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  struct Case {
    const char* name;
    HRESULT code;
    const char* reply;
    bool ok;
    // The string or the error's text; null where only the failure matters, not its wording.
    const char* want;
  } cases[] = {
      {"a string", S_OK, R"({"result":{"type":"string","value":"{\"ok\":true}"}})", true, R"({"ok":true})"},
      {"a number", S_OK, R"({"result":{"type":"number","value":7}})", true, ""},
      {"a rejected promise", S_OK,
       R"J({"result":{},"exceptionDetails":{"text":"Uncaught (in promise)","exception":{"description":"Error: no disk"}}})J",
       false, "Error: no disk"},
      {"a body that does not parse", S_OK,
       R"({"result":{},"exceptionDetails":{"text":"SyntaxError: Unexpected token"}})", false,
       "SyntaxError: Unexpected token"},
      {"an undecodable result", S_OK, "{not json", false, nullptr},
      {"a failed call", E_FAIL, "null", false, "zemi: Runtime.evaluate failed (HRESULT 0x80004005)"},
  };
  for (const Case& c : cases) {
    runtime().setReply("CallDevToolsProtocolMethod", c.code, c.reply);
    std::optional<base::Result<std::string>> got;
    w->CallAsyncFunction("return 1;", [&](base::Result<std::string> r) { got = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); })) << c.name;
    // Fatal on a mismatch, because the next check dereferences the result or reads its error
    // according to ok().
    ASSERT_EQ(got->ok(), c.ok) << c.name;
    if (c.want) {
      EXPECT_EQ(got->ok() ? **got : got->error().Text(), c.want) << c.name;
    }
  }
  EXPECT_THAT(runtime().journal(), HasSubstr(R"("awaitPromise":true)"));

  // The picture-in-picture test compares the script's answer with the text "true", so the reply
  // carries a string and not a JSON boolean.
  runtime().setReply("CallDevToolsProtocolMethod", S_OK, R"({"result":{"value":"true"}})");
  std::optional<bool> pip;
  w->PictureInPictureActive([&](bool on) { pip = on; });
  ASSERT_TRUE(pumpUntil([&] { return pip.has_value(); }));
  EXPECT_TRUE(*pip);
}

// Eval and Print share ExecuteScript, while picture-in-picture uses Runtime.evaluate. The
// positions in the one journal show that the order of the calls holds across both routes.
TEST_F(PageOps, ScriptsForTheirEffectRunInOrder) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  w->Eval("first()");
  w->Print();
  w->TogglePictureInPicture();
  const std::string journal = runtime().journal();
  const size_t first = journal.find("ExecuteScript first()"), print = journal.find("ExecuteScript window.print()"),
               pip = journal.find("Runtime.evaluate");
  // These checks are fatal because substr below would throw if the position were npos.
  ASSERT_NE(first, std::string::npos) << journal;
  ASSERT_NE(print, std::string::npos) << journal;
  ASSERT_NE(pip, std::string::npos) << journal;
  EXPECT_LT(first, print);
  EXPECT_LT(print, pip);
  EXPECT_THAT(journal.substr(pip), HasSubstr(R"("userGesture":true)"));
  EXPECT_THAT(journal.substr(pip), HasSubstr("requestPictureInPicture"));
}

// A capture is filed in the window's calls under an id, and whoever erases that id first gives the
// answer: the completion or the window's clean-up. That keeps the callback to one call.
TEST_F(PageOps, CapturesAnswerOnceEvenWhenTheWindowClosesFirst) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  std::vector<std::string> got;
  // Turns success and failure alike into text, so that one list shows how many answers came, and
  // in which order.
  auto record = [&](base::Result<platform::Bytes> r) { got.push_back(r.ok() ? "bytes:" + std::to_string(r->size()) : r.error().Text()); };

  w->CapturePage(record);
  ASSERT_TRUE(pumpUntil([&] { return got.size() == 1; }));
  EXPECT_NE(got[0], "bytes:0");
  EXPECT_EQ(got[0].rfind("bytes:", 0), 0u) << got[0];

  runtime().failCall("WebView.CapturePreview", E_FAIL, 1);
  w->CapturePage(record);
  // Read without pumping: when CapturePreview is refused at the call, capture removes its entry
  // and reports the error before it returns.
  EXPECT_EQ(got.back(), "zemi: CapturePreview failed (HRESULT 0x80004005)");

  // Holding both completions keeps the capture and the PDF outstanding while the window closes.
  runtime().hold("CapturePreview", TRUE);
  runtime().hold("CallDevToolsProtocolMethod", TRUE);
  got.clear();
  w->CapturePage(record);
  w->PrintToPDF({}, record);
  ASSERT_TRUE(pumpUntil([] { return runtime().held("CallDevToolsProtocolMethod") >= 0; }));
  const int capture = runtime().held("CapturePreview"), pdf = runtime().held("CallDevToolsProtocolMethod");
  ASSERT_GE(capture, 0);
  w->Close();
  ASSERT_TRUE(pumpUntil([&] { return w->closed; }));
  // The clean-up answers both in the order they were issued. The PDF's error carries a prefix
  // because it passes through the DevTools callback, which wraps it.
  EXPECT_THAT(got, ElementsAre(kErrWindowDestroyed, std::string("zemi: printing to PDF: ") + kErrWindowDestroyed));
  // The late completions must add nothing. The test still owns the window, so the capture's
  // completion can lock it, but finds its id already erased and returns.
  runtime().answer(capture, S_OK, nullptr);
  runtime().answer(pdf, S_OK, R"({"data":""})");
  pump();
  EXPECT_EQ(got.size(), 2u);

  // On a closed window they fail at once.
  w->CapturePage(record);
  w->PrintToPDF({}, record);
  w->CallAsyncFunction("return 1", [&](base::Result<std::string> r) { got.push_back(r.error().Text()); });
  // The last three have no prefix, not even the PDF's: the ready queue refuses them before a
  // DevTools call is made, and its error goes to the callback unwrapped.
  EXPECT_THAT(got, ElementsAre(kErrWindowDestroyed, std::string("zemi: printing to PDF: ") + kErrWindowDestroyed,
                               kErrWindowDestroyed, kErrWindowDestroyed, kErrWindowDestroyed));
}

// The reply's data field is base64: "JVBERi0=" decodes to "%PDF-". A character outside that
// alphabet and a reply that is not an object both fail, and a failed call keeps its own text
// behind the printing prefix.
TEST_F(PageOps, PrintedPDFsAreDecoded) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  struct Case {
    HRESULT code;
    const char* reply;
    const char* want;  // the bytes, or the error's text
    bool ok;
  } cases[] = {
      {S_OK, R"({"data":"JVBERi0="})", "%PDF-", true},
      {S_OK, R"({"data":"JVBER!0="})", nullptr, false},
      {S_OK, "[]", nullptr, false},
      {E_FAIL, "null", "zemi: printing to PDF: zemi: Page.printToPDF failed (HRESULT 0x80004005)", false},
  };
  platform::PDFOptions o;
  o.PageWidth = 8.5, o.PageHeight = 11;
  for (const Case& c : cases) {
    runtime().setReply("CallDevToolsProtocolMethod", c.code, c.reply);
    std::optional<base::Result<platform::Bytes>> got;
    w->PrintToPDF(o, [&](base::Result<platform::Bytes> r) { got = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return got.has_value(); })) << c.reply;
    ASSERT_EQ(got->ok(), c.ok) << c.reply;
    if (c.want) {
      EXPECT_EQ(got->ok() ? **got : got->error().Text(), c.want) << c.reply;
    }
  }
  EXPECT_THAT(runtime().journal(), HasSubstr(R"("paperWidth":8.5)"));
}

TEST_F(PageOps, MuteChangesWithinTheSettlingTimeEndWithTheLastRequest) {
  // Sixty seconds in nanoseconds exceeds 32 bits, so the first factor is 64-bit to make the
  // multiplication so.
  backend->durations.muteSettleNs = std::int64_t{60} * 1'000'000'000;  // no second change settles in this test
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  // The view is not muted yet, so this change is put at once and starts the settling time.
  w->SetAudioMuted(true);
  EXPECT_EQ(runtime().read(view, "IsMuted"), "1");
  w->SetAudioMuted(false);  // within the settling time: only asked for
  EXPECT_EQ(runtime().read(view, "IsMuted"), "1");
  // The event ends the settling time and compares the view's state with the window's. It finds
  // muted where unmuted was asked for last, and applies the difference.
  runtime().fire(view, "IsMutedChanged", "IsMuted=1");  // the first change arrives
  EXPECT_EQ(runtime().read(view, "IsMuted"), "0");
  // Now both agree, so this event puts nothing and the exchange ends.
  runtime().fire(view, "IsMutedChanged", "IsMuted=0");
  EXPECT_EQ(runtime().read(view, "IsMuted"), "0");
  EXPECT_FALSE(w->IsAudioMuted());
}

TEST_F(PageOps, UserAgentsKeepTheSuffix) {
  auto o = options();
  o->UserAgent = "Custom/1";
  o->UserAgentSuffix = "Tidebox/2";
  std::shared_ptr<window> w = ready(o);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->UserAgent(), "Custom/1 Tidebox/2");
  // The suffix comes from the window's options on every change, so callers pass the agent alone.
  w->SetUserAgent("Other/3");
  EXPECT_EQ(w->UserAgent(), "Other/3 Tidebox/2");
  // Back to the runtime's own agent, which this runtime leaves empty:
  // there is nothing to add the suffix to.
  w->SetUserAgent("");
  EXPECT_EQ(w->UserAgent(), "");
  // With the interface absent, setting the agent does nothing and reading it gives an empty
  // string, not the agent from the options.
  runtime().setInterfaceAbsent("ICoreWebView2Settings2", TRUE);
  w->SetUserAgent("Ignored/4");
  EXPECT_EQ(w->UserAgent(), "");
}

// OpenDevTools returns silently when the options do not allow it, leaving the window's flag unset.
// The count covers the whole runtime, so the single call at the end belongs to the second window.
TEST_F(PageOps, DevToolsOpenOnlyWhereAllowed) {
  std::shared_ptr<window> plain = ready();
  ASSERT_TRUE(plain);
  plain->OpenDevTools();
  EXPECT_FALSE(plain->IsDevToolsOpened());
  EXPECT_EQ(runtime().count("OpenDevToolsWindow"), 0);

  auto o = options();
  o->DevTools = true;
  std::shared_ptr<window> allowed = ready(o);
  ASSERT_TRUE(allowed);
  allowed->OpenDevTools();
  EXPECT_TRUE(allowed->IsDevToolsOpened());
  EXPECT_EQ(runtime().count("OpenDevToolsWindow"), 1);
}

TEST_F(PageOps, ProcessIdsAndZoom) {
  std::shared_ptr<window> w = ready();
  ASSERT_TRUE(w);
  // Each row is a process id and its kind, and 4 is the GPU kind. Of the two such rows the first
  // wins, giving 22; with none the answer is 0.
  runtime().setProcesses("10\t0\n11\t1\n22\t4\n23\t4\n");
  EXPECT_EQ(w->GPUProcessID(), 22);
  runtime().setProcesses("10\t0\n");
  EXPECT_EQ(w->GPUProcessID(), 0);
  runtime().write(view, "BrowserProcessId", "4242");
  EXPECT_EQ(w->ProcessID(), 4242);
  w->SetZoom(1.25);
  // The web view is ready, so the factor reaches the controller within the call, while Zoom
  // answers from the window's own field.
  EXPECT_EQ(runtime().read(view, "ZoomFactor"), "1.25");
  EXPECT_EQ(w->Zoom(), 1.25);
}

}  // namespace
}  // namespace zemi::windows::webviewtest
