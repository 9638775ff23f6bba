// The page's events of real windows over the stand-in runtime: what the
// framework is told, and what goes back on the event's arguments.
#include "zemi/internal/windows/webview_fixture.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace zemi::windows::webviewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Contains;

// Every test starts from a window whose web view is ready and has already committed kPage, with
// that first navigation wiped from the handler's main lists. Tests then drive the page through
// runtime() by the number in view and read the outcome from page, the recording handler, or from
// the event's arguments.
class PageEvents : public webViewTest {
 protected:
  // The base set-up has to run first, since it makes the backend that openReady creates the window
  // from. openReady pumps messages until the web view is ready or has failed, so newestView() then
  // names this window's view.
  void SetUp() override {
    webViewTest::SetUp();
    page = std::make_shared<pageHandler>();
    w = openReady(page);
    ASSERT_TRUE(w);
    view = newestView();
    // A committed page, so that its messages count.
    ASSERT_EQ(runtime().runNavigation(view, kPage, 0, ""), S_OK);
    // The navigation above went through the handler like any other. Without these clears, tests
    // that compare a whole list, such as ElementsAre("WillNavigate"), would also see the set-up's
    // entries.
    page->calls.clear();
    page->navigations.clear();
    page->started.clear();
    page->committed.clear();
    page->failures.clear();
  }
  static constexpr const char* kPage = "http://127.0.0.1:8080/index.html";
  std::shared_ptr<pageHandler> page;
  std::shared_ptr<window> w;
  int view = 0;
};

// Each case runs one navigation and checks how it is classed. A load by the program, a reload and
// a move through history count as unasked; a clicked link does not, and carries the user's
// initiative instead.
TEST_F(PageEvents, NavigationsSayWhoAskedForThem) {
  struct Case {
    const char* name;
    std::function<void()> start;
    bool unasked, userInitiated, reload;
  } cases[] = {
      {"the program's own load",
       [&] {
         // LoadURL only announces the address here; the navigation itself is run by hand on the
         // next line. The size check further down holds the pair to exactly one reported
         // navigation.
         w->LoadURL("http://127.0.0.1:8080/a");
         runtime().runNavigation(view, "http://127.0.0.1:8080/a", 0, "NavigationKind=2");
       },
       true, false, false},
      {"a link the user clicked",
       [&] { runtime().runNavigation(view, "http://127.0.0.1:8080/b", 0, "IsUserInitiated=1\nNavigationKind=2"); },
       false, true, false},
      {"a reload", [&] { runtime().runNavigation(view, kPage, 0, "NavigationKind=0"); }, true, false, true},
      {"going back", [&] { runtime().runNavigation(view, kPage, 0, "NavigationKind=1"); }, true, false, false},
  };
  for (const Case& c : cases) {
    page->navigations.clear();
    c.start();
    ASSERT_EQ(page->navigations.size(), 1u) << c.name;
    const platform::Navigation& n = page->navigations.front();
    EXPECT_TRUE(n.IsMainFrame) << c.name;
    EXPECT_EQ(n.Unasked, c.unasked) << c.name;
    EXPECT_EQ(n.UserInitiated, c.userInitiated) << c.name;
    EXPECT_EQ(n.Reload, c.reload) << c.name;
    // The address noted for the program's load must not outlive its navigation, or a later one by
    // the page to the same address would pass as the program's.
    EXPECT_EQ(w->programmatic, "") << c.name;
  }
  // A runtime that cannot tell the kind: neither a reload nor unasked.
  runtime().setInterfaceAbsent("ICoreWebView2NavigationStartingEventArgs3", TRUE);
  // The fields below are those of the reload case, which gave true for both flags. With the
  // interface gone the same event must give false for both, so a missing kind is never read as a
  // reload.
  page->navigations.clear();
  runtime().runNavigation(view, kPage, 0, "NavigationKind=0");
  ASSERT_EQ(page->navigations.size(), 1u);
  EXPECT_FALSE(page->navigations[0].Unasked);
  EXPECT_FALSE(page->navigations[0].Reload);
}

// Only the navigation at the address the program loaded is the program's:
// a load that starts none of its own (a move within the document) or
// one the page's own navigation overtakes lends the page nothing.
TEST_F(PageEvents, TheProgramsOwnNavigationIsTheOneAtTheAddressItLoaded) {
  struct Case {
    const char* name;
    std::function<void()> load;
    // The addresses run in order after a single load, so what one navigation leaves behind is seen
    // by the next. In the second case the foreign address comes first and is not unasked, yet the
    // program's address after it still is.
    std::vector<std::pair<std::string, bool>> started;  // reported address, unasked
  } cases[] = {
      {"a move within the document, then the page's own navigation",
       [&] { w->LoadURL(std::string(kPage) + "#lyrics"); },
       {{"http://elsewhere.example/", false}}},
      {"the page's own navigation overtakes the program's",
       [&] { w->LoadURL("http://127.0.0.1:8080/a"); },
       {{"http://elsewhere.example/", false}, {"http://127.0.0.1:8080/a", true}}},
      {"the address as the browser writes it", [&] { w->LoadURL("HTTP://127.0.0.1:8080"); },
       {{"http://127.0.0.1:8080/", true}, {"http://127.0.0.1:8080/", false}}},
      {"a document given as text", [&] { w->LoadHTML("<p>Tidebox</p>", ""); }, {{"about:blank", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called once per case, before the inner loop. In the third case the first navigation to the
    // address uses up the program's claim, so the same address a second time is expected as the
    // page's own.
    c.load();
    for (const auto& [uri, unasked] : c.started) {
      // Cleared after the load and before each run, so the size check counts the navigation run
      // here and nothing the load itself might have reported.
      page->navigations.clear();
      runtime().runNavigation(view, uri.c_str(), 0, "NavigationKind=2");
      ASSERT_EQ(page->navigations.size(), 1u) << uri;
      EXPECT_EQ(page->navigations.front().Unasked, unasked) << uri;
    }
  }
}

TEST_F(PageEvents, ARefusedNavigationIsCancelledAndReportsNothingMore) {
  page->will_navigate = false;
  ASSERT_EQ(runtime().runNavigation(view, "http://elsewhere.example/", 0, ""), S_OK);
  EXPECT_THAT(page->calls, ElementsAre("WillNavigate"));
  EXPECT_FALSE(w->loading);
  EXPECT_EQ(w->URL(), kPage);
}

TEST_F(PageEvents, CompletionsReportLoadsAndFailuresButNotStops) {
  struct Case {
    int status;
    // Only the number of entries is compared, against the count of "LoadFinished" in the handler's
    // calls, because a navigation records other calls there too.
    std::vector<std::string> finished;
    std::vector<std::string> failures;
  } cases[] = {
      {0, {"LoadFinished"}, {}},
      {6, {}, {std::string(kPage) + "|6|navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS 6)"}},
      {14, {}, {}},
  };
  // The three statuses cover the three outcomes: 0 reports a finished load, 6 a failure whose text
  // carries the number, and 14 is the stop, which reports neither. In all of them loading must end
  // up false, also when the handler hears nothing.
  for (const Case& c : cases) {
    page->calls.clear();
    page->failures.clear();
    runtime().runNavigation(view, kPage, c.status, "");
    EXPECT_EQ(page->failures, c.failures) << c.status;
    EXPECT_EQ(std::count(page->calls.begin(), page->calls.end(), "LoadFinished"),
              static_cast<long>(c.finished.size()))
        << c.status;
    EXPECT_FALSE(w->loading) << c.status;
  }
}

// The title list is not cleared in the set-up, so the exact match also shows that opening the
// window and loading the first page reported no title.
TEST_F(PageEvents, TitleAndCommit) {
  runtime().fire(view, "DocumentTitleChanged", "DocumentTitle=Tidebox");
  EXPECT_THAT(page->titles, ElementsAre("Tidebox"));
  runtime().runNavigation(view, "http://127.0.0.1:8080/next", 0, "");
  EXPECT_THAT(page->committed, ElementsAre("http://127.0.0.1:8080/next"));
}

// The sender is matched by origin, not by full address: /other on port 8080 is delivered although
// kPage is /index.html, while port 9999 is dropped as another origin. A message that has only a
// JSON form is dropped even when the page itself sent it.
TEST_F(PageEvents, PageMessagesOnlyAsStringsFromTheCommittedPage) {
  struct Case {
    const char* name;
    std::string fields;
    bool delivered;
  } cases[] = {
      {"a string from the page", std::string("Source=") + kPage + "\nWebMessageAsString=secret{\"t\":\"call\"}", true},
      {"from another document of the same origin", "Source=http://127.0.0.1:8080/other\nWebMessageAsString=x", true},
      {"a JSON object", std::string("Source=") + kPage + "\nWebMessageAsJson={\"t\":\"call\"}", false},
      {"from the page before", "Source=http://127.0.0.1:9999/\nWebMessageAsString=late", false},
  };
  for (const Case& c : cases) {
    page->messages.clear();
    runtime().fire(view, "WebMessageReceived", c.fields);
    EXPECT_EQ(page->messages.size(), c.delivered ? 1u : 0u) << c.name;
  }
}

TEST_F(PageEvents, FilesPostedWithAMessageAreKeptUntilTaken) {
  // The trailing line feed ends the message field, so that File fields can be appended directly
  // and the bare text still serves as a message without files.
  const std::string from = std::string("Source=") + kPage + "\nWebMessageAsString=drop\n";
  // Paths are escaped because a backslash in field text starts an escape: C:\music\a.mp3 sent raw
  // would be read as C:musica.mp3. The empty File field between the two paths must leave no entry
  // in the list.
  runtime().fire(view, "WebMessageReceived",
                 from + "File=" + pageStandin::escape("C:\\music\\a.mp3") + "\nFile=\nFile=" + pageStandin::escape("C:\\music\\b.flac"));
  runtime().fire(view, "WebMessageReceived", from);  // no files: the list stays
  // The first read returns both paths in posted order and empties the list, which is what the
  // second read checks.
  EXPECT_THAT(w->DroppedFiles(), ElementsAre("C:\\music\\a.mp3", "C:\\music\\b.flac"));
  EXPECT_THAT(w->DroppedFiles(), IsEmpty());
}

TEST_F(PageEvents, NewWindowsAdoptTheRequestOrLoadItThemselves) {
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {
      {"refused by the framework", false},
      {"adopted", true},
  };
  for (const Case& c : cases) {
    std::shared_ptr<window> opened;
    // Runs inside the fire call below, while the event is still being handled. Returning null
    // refuses the request; otherwise the new window is handed back before its web view exists,
    // which is why the event has to be deferred.
    page->openWindow = [&]() -> std::shared_ptr<platform::Window> {
      if (!c.opens) return nullptr;
      opened = open(std::make_shared<pageHandler>());
      return opened;
    };
    int id = runtime().fire(view, "NewWindowRequested", "Uri=http://127.0.0.1:8080/popup\nIsUserInitiated=1");
    ASSERT_FALSE(page->newWindows.empty()) << c.name;
    const platform::NewWindowRequest& req = page->newWindows.back();
    EXPECT_EQ(req.URL, "http://127.0.0.1:8080/popup") << c.name;
    EXPECT_TRUE(req.UserInitiated) << c.name;
    EXPECT_EQ(req.Width, 0) << c.name;
    if (opened) {
      // The new window's web view arrives only through the thread's messages. The request cannot
      // be completed with a NewWindow before that, so the event's result is read after this wait.
      ASSERT_TRUE(pumpUntil([&] { return opened->ready; })) << c.name;
    }
    pump();
    std::map<std::string, std::string> result = runtime().eventResult(id);
    EXPECT_EQ(result["Handled"], "1") << c.name;
    if (!c.opens) {
      // A refusal is settled within the event itself: it is marked handled and no deferral is
      // taken that would need completing later.
      EXPECT_EQ(result["Deferral"], "none") << c.name;
      continue;
    }
    EXPECT_EQ(result["Deferral"], "completed") << c.name;
    // The event must carry the opened window's own view, and that view must have been told to
    // navigate nowhere: the runtime brings the requested page into it, and a load of its own would
    // compete with that.
    EXPECT_EQ(result["NewWindow"], std::to_string(newestView())) << c.name;
    EXPECT_EQ(runtime().read(newestView(), "Navigations"), "") << c.name;
    opened->Close();
  }
}

TEST_F(PageEvents, ANewWindowThatClosesBeforeItsWebViewCompletesTheRequest) {
  // Holding the controller keeps the new window in the state between creation and having a web
  // view, the only time in which closing it could leave the request's deferral open.
  runtime().hold("controller", TRUE);
  std::shared_ptr<window> opened;
  page->openWindow = [&]() -> std::shared_ptr<platform::Window> {
    opened = open(std::make_shared<pageHandler>());
    return opened;
  };
  int id = runtime().fire(view, "NewWindowRequested", "Uri=http://127.0.0.1:8080/popup");
  EXPECT_EQ(runtime().eventResult(id)["Deferral"], "held");
  ASSERT_TRUE(opened);
  opened->Close();
  ASSERT_TRUE(pumpUntil([&] { return opened->closed; }));
  // Nothing but the close can have completed the deferral, since the controller's creation is
  // still held at this point.
  EXPECT_EQ(runtime().eventResult(id)["Deferral"], "completed");
  runtime().hold("controller", FALSE);
  // The held creation is answered with a failure and no controller, until held returns a negative
  // number. An unanswered one would keep its completion handler alive, and the tear-down compares
  // the count of live handlers with the one at the start.
  for (int id; (id = runtime().held("controller")) >= 0;) runtime().answer(id, E_ABORT, nullptr);
}

TEST_F(PageEvents, PermissionsOfTheTableAskTheFrameworkWithTheOrigin) {
  struct Case {
    int kind;
    bool allow;
    std::vector<std::string> asked;
    const char* state;  // put on the event, "" for none
  } cases[] = {
      {2, true, {"camera|https://media.example:8443"}, "1"},
      {1, false, {"microphone|https://media.example:8443"}, "2"},
      {4, true, {"notifications|https://media.example:8443"}, "1"},
      {9, true, {}, ""},  // autoplay: the web view's own answer
  };
  for (const Case& c : cases) {
    page->permissions.clear();
    page->allow = c.allow;
    int id = runtime().fire(view, "PermissionRequested",
                            "Uri=https://media.example:8443/room?x=1\nPermissionKind=" + std::to_string(c.kind));
    EXPECT_EQ(page->permissions, c.asked) << c.kind;
    auto result = runtime().eventResult(id);
    // An allowed request puts 1 and a denied one 2. For a kind outside the table no State may be
    // put at all, even though allow is true in that case.
    EXPECT_EQ(result.count("State") ? result["State"] : "", c.state) << c.kind;
  }
}

// Walks through four downloads in turn: refused, broken off, completed, and one whose path the
// runtime rejects. The later steps build on the file and the list of finished downloads that the
// earlier ones left.
TEST_F(PageEvents, ADownloadReplacesTheFileOnlyOnceItIsWhole) {
  const std::string song = "http://127.0.0.1:8080/song.mp3";
  // saveTo is still empty here, which the window takes as a refusal. Only the last element of the
  // runtime's proposed path is offered to the handler as a name.
  int refused = runtime().fire(view, "DownloadStarting",
                               "DownloadOperation.Uri=" + song + "\n"
                               "ResultFilePath=" + pageStandin::escape("C:\\Users\\me\\Downloads\\song.mp3"));
  EXPECT_THAT(page->downloads, ElementsAre(song + "|song.mp3"));
  auto result = runtime().eventResult(refused);
  EXPECT_EQ(result["Handled"], "1");
  EXPECT_EQ(result["Cancel"], "1");

  testing_support::TempDir dir;
  const std::string target = dir.WriteFile("song.mp3", "old");
  page->saveTo = target;
  const auto start = [&] {
    return runtime().eventResult(runtime().fire(view, "DownloadStarting", "DownloadOperation.Uri=" + song));
  };
  // A file that cannot be read gives a visible marker, so a lost target shows up as a mismatch
  // instead of stopping the test.
  const auto contents = [&] { return base::fs::ReadFile(target).value_or("(missing)"); };
  const auto names = [&] {
    std::vector<std::string> out;
    auto entries = base::fs::ReadDir(dir.Path());
    for (const auto& entry : entries.value_or({})) out.push_back(entry.name);
    return out;
  };

  // Written beside the file, under another name of the same type; the old
  // file outlives a download that breaks off.
  result = start();
  // Kept to be compared with the next download's path: each download must get a fresh partial
  // name.
  const std::string part = result["ResultFilePath"];
  EXPECT_EQ(base::filepath::Dir(part), dir.Path());
  EXPECT_EQ(base::filepath::Ext(part), ".mp3");
  EXPECT_NE(part, target);
  EXPECT_EQ(result.count("Cancel"), 0u);
  EXPECT_EQ(contents(), "old");
  // While the download runs, its first bytes go to the partial file, and the target must still
  // read "old".
  runtime().fire(view, "DownloadStateChanged", "State=0\nBody=ne");
  EXPECT_EQ(contents(), "old");
  runtime().fire(view, "DownloadStateChanged", "State=1\nInterruptReason=12");
  EXPECT_EQ(contents(), "old");
  EXPECT_THAT(names(), ElementsAre("song.mp3")) << "what the runtime left of it is gone";
  EXPECT_THAT(page->downloadsDone, ElementsAre(song + "|" + target + "|zemi: download interrupted (reason 12)"));

  // A whole one takes the old file's place.
  result = start();
  EXPECT_NE(result["ResultFilePath"], part);
  runtime().fire(view, "DownloadStateChanged", "State=2\nBody=new");
  EXPECT_EQ(contents(), "new");
  EXPECT_THAT(names(), ElementsAre("song.mp3"));
  // The empty text after the last bar stands for success; the handler adds an error's text there
  // otherwise.
  EXPECT_EQ(page->downloadsDone.back(), song + "|" + target + "|");

  // A path the runtime will not take: cancelled, and the error is the
  // answer, not the path it did not use.
  runtime().failCall("DownloadStartingEventArgs.put_ResultFilePath", E_ACCESSDENIED, 1);
  result = start();
  EXPECT_EQ(result["Cancel"], "1");
  EXPECT_EQ(page->downloadsDone.back(), song + "|" + target + "|zemi: put_ResultFilePath failed (HRESULT 0x80070005)");
  // One entry each for the interrupted, the completed and the rejected download. The refused one
  // at the top adds none, as the handler never gave it a path.
  EXPECT_EQ(page->downloadsDone.size(), 3u);
  EXPECT_EQ(contents(), "new");
}

TEST_F(PageEvents, SoundClosingAndFailedProcesses) {
  runtime().fire(view, "IsDocumentPlayingAudioChanged", "IsDocumentPlayingAudio=1");
  EXPECT_THAT(page->audible, ElementsAre(true));
  runtime().fire(view, "WindowCloseRequested");
  EXPECT_THAT(page->calls, Contains("ClosedByPage"));
  // Six kinds are fired but four reasons are expected, in firing order, so two kinds must stay
  // silent towards the handler.
  for (int kind : {0, 1, 2, 3, 4, 6}) runtime().fire(view, "ProcessFailed", "ProcessFailedKind=" + std::to_string(kind));
  EXPECT_THAT(page->gone, ElementsAre("browser-exited", "crashed", "unresponsive", "crashed"));
}

TEST_F(PageEvents, BasicAuthenticationAnswers) {
  struct Case {
    const char* name;
    const char* uri;
    platform::AuthResponse answer;
    bool asked;
    // Compared as a whole map, so a field put by mistake fails the case just as a missing one
    // does. That is why Deferral and Handlers, which eventResult adds, are erased first.
    std::map<std::string, std::string> put;  // on the event, beside Deferral and Handlers
  } cases[] = {
      {"the web view's own prompt", "https://nas.local/share", {true, "", ""}, true, {}},
      {"cancelled", "https://nas.local/share", {false, "", ""}, true, {{"Cancel", "1"}}},
      {"answered", "http://nas.local:8080/share", {false, "me", "pw"}, true,
       {{"Response.UserName", "me"}, {"Response.Password", "pw"}}},
      {"an address that does not parse", "http://nas.local:port/", {false, "me", "pw"}, false, {}},
  };
  // The answer's flag decides first: true leaves the prompt to the web view. With false, empty
  // credentials cancel and filled ones are put on the response. The last case offers credentials
  // too, yet an unparsable port means nobody is asked and nothing is put.
  for (const Case& c : cases) {
    page->auths.clear();
    page->authAnswer = c.answer;
    int id = runtime().fire(view, "BasicAuthenticationRequested",
                            std::string("Uri=") + c.uri + "\nChallenge=Basic realm=\"Home \\\"NAS\\\"\"");
    ASSERT_EQ(page->auths.size(), c.asked ? 1u : 0u) << c.name;
    auto result = runtime().eventResult(id);
    result.erase("Deferral");
    result.erase("Handlers");
    EXPECT_EQ(result, c.put) << c.name;
  }
  page->authAnswer = {true, "", ""};
  runtime().fire(view, "BasicAuthenticationRequested", "Uri=https://nas.local/share\nChallenge=Basic realm=\"Home\"");
  // One entry without a clear beforehand, because the last case of the loop emptied the list and
  // asked nothing. The address names no port, so 443 comes from the https scheme.
  ASSERT_EQ(page->auths.size(), 1u);
  EXPECT_EQ(page->auths[0].Host, "nas.local");
  EXPECT_EQ(page->auths[0].Port, 443);
  EXPECT_EQ(page->auths[0].Scheme, "basic");
  EXPECT_EQ(page->auths[0].Realm, "Home");
  EXPECT_FALSE(page->auths[0].IsProxy);
}

TEST_F(PageEvents, CertificateErrorsGoToTheHandlerWhenThereIsOne) {
  const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIBCgIBAQ==\n-----END CERTIFICATE-----\n";
  struct Case {
    const char* name;
    bool handles, proceed;
    std::string fields;
    bool asked;
    // Only an allowed certificate puts an action, "0". The first case sets proceed to true without
    // a handler, to show that proceed counts for nothing unless the handler says it takes
    // certificate errors.
    const char* action;  // "" when none is put
  } cases[] = {
      {"no handler: the error page", false, true, "ErrorStatus=2\nRequestUri=https://nas.local:8443/", false, ""},
      {"refused: the error page", true, false, "ErrorStatus=2\nRequestUri=https://nas.local:8443/", true, ""},
      {"allowed", true, true, "ErrorStatus=2\nRequestUri=https://nas.local:8443/", true, "0"},
      {"an address that does not parse", true, true, "ErrorStatus=2\nRequestUri=https://nas local/", false, ""},
  };
  for (const Case& c : cases) {
    page->certificates.clear();
    page->handlesCertificates = c.handles;
    page->proceed = c.proceed;
    // The PEM text spans several lines while fields are separated by line feeds, so it must be
    // escaped to arrive as one field.
    int id = runtime().fire(view, "ServerCertificateErrorDetected",
                            c.fields + "\nServerCertificate.Pem=" + pageStandin::escape(pem));
    ASSERT_EQ(page->certificates.size(), c.asked ? 1u : 0u) << c.name;
    auto result = runtime().eventResult(id);
    EXPECT_EQ(result.count("Action") ? result["Action"] : "", c.action) << c.name;
    if (!c.asked) continue;
    const platform::CertificateError& e = page->certificates[0];
    EXPECT_EQ(e.URL, "https://nas.local:8443/") << c.name;
    EXPECT_EQ(e.Host, "nas.local") << c.name;
    EXPECT_EQ(e.Error, "the certificate expired") << c.name;
    // The handler gets the decoded bytes, not the PEM text: the body's 12 base64 characters with
    // two of padding give 12 * 3 / 4 - 2 = 7 bytes.
    EXPECT_EQ(e.Certificate, std::string("\x30\x82\x01\x0a\x02\x01\x01", 7)) << c.name;
  }
  page->certificates.clear();
  // The last case left the handler taking errors, so this event is asked as well. An unreadable
  // certificate does not suppress the question; its bytes are just empty, and a status without a
  // text of its own gets the general one.
  runtime().fire(view, "ServerCertificateErrorDetected",
                 "ErrorStatus=9\nRequestUri=https://nas.local/\nServerCertificate.Pem=not a certificate");
  ASSERT_EQ(page->certificates.size(), 1u);
  EXPECT_EQ(page->certificates[0].Error, "the certificate does not verify");
  EXPECT_EQ(page->certificates[0].Certificate, "");
}

}  // namespace
}  // namespace zemi::windows::webviewtest
