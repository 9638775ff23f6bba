// The web view host of real windows over the stand-in runtime beside this
// program: creation and its retries, set-up, the ready queue, document
// scripts, DevTools calls and the page's menu accelerators.
#include "zemi/internal/windows/webview_host.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/bridge/bridge.h"
#include "zemi/internal/schemehost/open_script.h"
#include "zemi/internal/windows/accelerator.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/pure/webview_host.h"
#include "zemi/internal/windows/standin_client.h"
#include "zemi/internal/windows/stores.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zemi::windows {
namespace {

using platform::WindowOptions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;

constexpr HRESULT kFailed = E_FAIL;
// The literal is larger than a signed 32-bit value can hold, so it is cast to HRESULT. The result
// is negative, which is what makes it count as a failure.
constexpr HRESULT kInvalidState = static_cast<HRESULT>(0x8007139F);

using testing::pumpUntil;

const standin::test::Loader& standin() { return testing::loaderStandin(); }

// What these tests read of the stand-in beyond the shared client.
struct runtimeView {
  // The held calls, one {id, call, view, argument} per line.
  std::vector<std::vector<std::string>> pending() const {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(standin().pending());
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream cells(line);
      // Reading up to each tab yields no empty last field: a line that ends in a tab after its
      // third cell gives three fields, not four. A test that reads the argument, field 3, has to
      // know that the call carries one.
      for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
      rows.push_back(fields);
    }
    return rows;
  }
  // The journal's calls (a line each, "Kind.Method" and what it was
  // given, and a line of its own for a completion) whose name starts with
  // `prefix`, without what they were given.
  std::vector<std::string> calls(const std::string& prefix) const {
    std::vector<std::string> found;
    std::istringstream lines(standin().journal());
    for (std::string line; std::getline(lines, line);) {
      // A line without a space is all name: find gives npos and substr then takes the whole line.
      // The compare below starts at the end of the name, which is still a valid position when
      // nothing follows it.
      const std::string name = line.substr(0, line.find(' '));
      const bool completion = line.compare(name.size(), 11, " completed:") == 0;
      // rfind from position 0 can match only at the start, so this is a starts-with test. An empty
      // prefix matches each call, which the set-up test uses to walk the whole journal.
      if (!completion && name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
  }
  // How many times `call` was made.
  int count(const std::string& call) const {
    int n = 0;
    // calls() matches by prefix, so a longer method name that begins with `call` is found too; the
    // comparison keeps it out of the count.
    for (const std::string& name : calls(call)) n += name == call;
    return n;
  }
};

const runtimeView& runtime() {
  static const runtimeView instance;
  return instance;
}

class WebViewHost : public ::testing::Test {
 protected:
  // Tests stand in for the menus' seams; the real ones come back after.
  const decltype(menuRoleOf) savedRoleOf = menuRoleOf;
  const decltype(runMenuCommand) savedRun = runMenuCommand;
  void SetUp() override {
    standin().reset();
    // Taken before the backend exists. The last test compares with this number instead of zero, so
    // handlers that were already alive when the test began do not count against it.
    baseHandlers = liveHandlers();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    backend->durations.retryMs = kRetryMs;
  }
  void TearDown() override {
    // Many tests close their windows themselves, hence the check of `closed`; an entry is null
    // when the made window was not of type `window`. Closing comes before the pump, so what it
    // leaves in the message queue is still dispatched while the backend exists.
    for (auto& w : windows) {
      if (w && !w->closed) w->Close();
    }
    windows.clear();
    pump();
    menuRoleOf = savedRoleOf;
    runMenuCommand = savedRun;
    EXPECT_EQ(standin().faults(), "");
  }

  // Each call makes a new object, so a test can change its options, or open several windows,
  // without one window's settings reaching another.
  static std::shared_ptr<WindowOptions> options() {
    auto o = std::make_shared<WindowOptions>();
    o->Title = "Page";
    o->X = 10, o->Y = 10, o->Width = 300, o->Height = 200;
    return o;
  }
  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded and
  // null returned. Callers therefore assert the window before they use it.
  std::shared_ptr<window> open(std::shared_ptr<WindowOptions> o = options()) {
    auto made = backend->NewWindow(std::move(o), std::make_shared<RecordingWindowHandler>());
    EXPECT_TRUE(made.ok()) << made.error().Text();
    if (!made.ok()) return nullptr;
    windows.push_back(std::dynamic_pointer_cast<window>(*made));
    return windows.back();
  }
  // Dispatches what is already in this thread's queue and returns without waiting. For something
  // that is still to come, such as a completion or a timer, the tests use pumpUntil.
  static void pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  // Waits for either outcome, so a failed creation is reported with its own error instead of as a
  // wait that ran out. The window is returned even then, with the test already marked as failed.
  std::shared_ptr<window> openReady(std::shared_ptr<WindowOptions> o = options()) {
    std::shared_ptr<window> w = open(std::move(o));
    if (w) {
      EXPECT_TRUE(pumpUntil([&] { return w->ready || w->webViewErr; }));
    }
    if (w && w->webViewErr) ADD_FAILURE() << w->webViewErr->Text();
    return w;
  }

  // The retry test derives its expected waits from this value: 40 ms before the second attempt and
  // 80 ms before the third.
  static constexpr UINT kRetryMs = 40;
  size_t baseHandlers = 0;
  std::shared_ptr<Backend> backend;
  std::vector<std::shared_ptr<window>> windows;
};

TEST_F(WebViewHost, CallsIssuedBeforeTheWebViewRunInOrderOnceItIsSetUp) {
  // Holding the controller's completion keeps the window in the state where creation has been
  // asked for but no web view exists. The test leaves that state when it answers the held call.
  standin().hold("controller", TRUE);
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  std::vector<std::string> ran;
  for (const char* name : {"first", "second", "third"}) {
    w->withWebViewOr(
        [&, name] {
          EXPECT_NE(w->controller, nullptr);
          ran.push_back(name);
        },
        [&](const base::Error& err) { ran.push_back(err.Text()); });
  }
  // Without this wait, an empty `ran` could merely mean that the creation had not been asked for
  // yet. The check has to be made while the creation is known to be out.
  ASSERT_TRUE(pumpUntil([] { return !runtime().pending().empty(); }));
  EXPECT_THAT(ran, IsEmpty());
  EXPECT_FALSE(w->ready);

  // Only controller creation is held here, so the first row is that call, and its first field is
  // the id that answer() takes.
  ASSERT_EQ(standin().answer(std::stoi(runtime().pending()[0][0]), S_OK, nullptr), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return w->ready; }));
  EXPECT_THAT(ran, ElementsAre("first", "second", "third"));
  // Once ready, a call runs at once.
  w->withWebViewOr([&] { ran.push_back("now"); }, nullptr);
  EXPECT_EQ(ran.back(), "now");
}

TEST_F(WebViewHost, QueuedCallsWaitForTheCookieRequestsMadeBeforeTheSetUp) {
  standin().hold("GetCookies", TRUE);
  std::vector<std::string> order;
  // The first callback hears the end of the request. The second starts the enumeration, whose own
  // callback finishes the request with the list. With GetCookies held, the request stays open
  // until the test answers it.
  withCookieManager(
      *backend, nullptr, [&](ICoreWebView2CookieList*, base::Status) { order.push_back("cookies"); },
      [](const std::shared_ptr<cookieRequest>& r) {
        enumerate(r, "", [r](ICoreWebView2CookieList* list) {
          finish(r, list, {});
          return base::Status();
        });
      });
  // Looks the call up by name, since its place among the held calls is not fixed by this test, and
  // gives -1 while it is not there. That lets the same function serve as the wait's condition and
  // as the source of the id.
  const auto heldCookies = [] {
    for (const auto& row : runtime().pending()) {
      if (row.size() > 1 && row[1] == "GetCookies") return std::stoi(row[0]);
    }
    return -1;
  };
  ASSERT_TRUE(pumpUntil([&] { return heldCookies() >= 0; }));

  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  w->withWebViewOr([&] { order.push_back("queued"); }, nullptr);
  // The controller exists before the window is ready. Pumping once more gives the queued call a
  // chance to run too early, and `ready` must still be false because the cookie request is
  // unanswered.
  ASSERT_TRUE(pumpUntil([&] { return w->controller != nullptr; }));
  pump();
  EXPECT_FALSE(w->ready);
  EXPECT_THAT(order, IsEmpty());

  standin().answer(heldCookies(), S_OK, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return w->ready; }));
  EXPECT_THAT(order, ElementsAre("cookies", "queued"));
}

TEST_F(WebViewHost, AQueuedCallThatClosesTheWindowFailsTheRest) {
  standin().hold("controller", TRUE);
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  std::vector<std::string> ran;
  // The name is recorded before Close, so the list starts with it even if the calls still waiting
  // are failed from inside Close.
  w->withWebViewOr([&] { ran.push_back("closes"), w->Close(); }, nullptr);
  w->withWebViewOr([&] { ran.push_back("never"); },
                   [&](const base::Error& err) { ran.push_back(err.Text()); });
  w->withWebViewOr([&] { ran.push_back("never"); }, nullptr);  // no failure callback: dropped
  ASSERT_TRUE(pumpUntil([] { return !runtime().pending().empty(); }));
  standin().answer(std::stoi(runtime().pending()[0][0]), S_OK, nullptr);
  // Waits for `closed`, not `ready`, because the window goes while its queue is being run. Running
  // the queue has to notice this after each call: the second call gets the error instead of
  // running, and the third, without a failure callback, leaves no trace.
  ASSERT_TRUE(pumpUntil([&] { return w->closed; }));
  EXPECT_THAT(ran, ElementsAre("closes", kErrWindowDestroyed));
  EXPECT_THAT(w->pending, IsEmpty());
  w->withWebViewOr([] { FAIL() << "ran on a closed window"; },
                   [&](const base::Error& err) { ran.push_back("after: " + err.Text()); });
  EXPECT_EQ(ran.back(), std::string("after: ") + kErrWindowDestroyed);
}

// The waits the windows ask of their web view retry timer; the timer itself
// is the system's.
std::vector<UINT> retryWaits;
// A plain function, since a system timer call's replacement cannot capture anything; this is why
// the waits live in a variable outside the test. It passes the request on to the system's
// SetTimer, so the retries really happen, and other timer ids go through unrecorded.
UINT_PTR WINAPI recordRetryWait(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (id == webViewRetryTimer) retryWaits.push_back(elapse);
  return ::SetTimer(hwnd, id, elapse, proc);
}

TEST_F(WebViewHost, FailedCreationsRetryTwiceWithDoublingWaitsThenFailForGood) {
  sysHook timerHook(sys::SetTimer, recordRetryWait);
  struct Case {
    const char* name;
    HRESULT code;
    int failures;
    int attempts;  // creations asked of the runtime
    bool ready;
  } cases[] = {
      {"two failures, then made", kFailed, 2, 3, true},
      {"three failures are final", kFailed, 3, 3, false},
      {"an invalid state is final at once", kInvalidState, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin().reset();
    // The last argument chooses where the failure shows: TRUE fails the creation in its
    // completion, FALSE fails the call that starts it, as the test of a failed start does.
    standin().failCreation("controller", c.code, c.failures, TRUE);
    retryWaits.clear();
    std::vector<std::string> failures;
    std::shared_ptr<window> w = open();
    ASSERT_TRUE(w);
    // Queued once, before the attempts are over. The list must later hold exactly one error, which
    // shows that failures still to be retried are not reported to waiting calls.
    w->withWebViewOr([] {}, [&](const base::Error& err) { failures.push_back(err.Text()); });
    ASSERT_TRUE(pumpUntil([&] { return w->ready || w->webViewErr; }));
    pump();
    EXPECT_EQ(w->ready, c.ready);
    EXPECT_EQ(runtime().count("Environment.CreateCoreWebView2Controller"), c.attempts);
    if (!c.ready) {
      const std::string want = hresultError("creating the WebView2 controller", c.code).Text();
      ASSERT_TRUE(w->webViewErr);
      EXPECT_EQ(w->webViewErr->Text(), want);
      EXPECT_THAT(failures, ElementsAre(want));
      // Later operations fail with it at once.
      w->withWebViewOr([] {}, [&](const base::Error& err) { failures.push_back(err.Text()); });
      EXPECT_EQ(failures.size(), 2u);
    }
    // The waits before the attempts after the first: the first wait, then
    // twice that.
    const std::vector<UINT> waits =
        c.attempts == 3 ? std::vector<UINT>{kRetryMs, 2 * kRetryMs} : std::vector<UINT>{};
    EXPECT_EQ(retryWaits, waits);
    w->Close();
  }
}

TEST_F(WebViewHost, AFailedEnvironmentOrAStoreWithoutProfilesFailsTheWindowWithoutACreation) {
  // The environment fails in its completion (the application has no
  // language nor arguments to try again without).
  standin().failCreation("environment", kFailed, 1, TRUE);
  std::vector<std::string> failures;
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  w->withWebViewOr([] {}, [&](const base::Error& err) { failures.push_back(err.Text()); });
  ASSERT_TRUE(pumpUntil([&] { return w->webViewErr.has_value(); }));
  ASSERT_TRUE(backend->envErr);
  EXPECT_THAT(failures, ElementsAre(backend->envErr->Text()));

  // An environment without profiles makes no web view of a data store.
  w->Close();
  // The environment's error is kept in the backend, so the second half needs a new one. The old
  // window is let go first.
  windows.clear();
  standin().reset();
  backend = std::make_shared<Backend>();
  ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
  standin().setEnvironmentLevel(9);
  auto store = backend->App()->NewDataStore({"work", false, "", ""});
  ASSERT_TRUE(store.ok());
  auto o = options();
  o->DataStore = *store;
  w = open(o);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pumpUntil([&] { return w->webViewErr.has_value(); }));
  EXPECT_EQ(w->webViewErr->Text(), kErrNoProfiles);
  // The reset above emptied the journal, so this counts the second half alone: the store is
  // refused before a controller is asked for.
  EXPECT_EQ(runtime().count("Environment.CreateCoreWebView2Controller"), 0);
}

TEST_F(WebViewHost, AFailedStartCountsAsAnAttempt) {
  standin().failCreation("controller", kInvalidState, 1, FALSE);
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  ASSERT_TRUE(pumpUntil([&] { return w->webViewErr.has_value(); }));
  EXPECT_EQ(w->webViewFails, 1);
  // A call that fails to start gets no completion, so the flag has to be cleared on this path as
  // well. Otherwise the window would look as if a creation were still out.
  EXPECT_FALSE(w->creating);
}

TEST_F(WebViewHost, SetUpAppliesTheSettingsAndRegistersEveryHandler) {
  auto o = options();
  // Swipe navigation is off while the other two are on, so the table below shows that both values
  // of an option reach the settings.
  o->DevTools = true, o->PinchZoom = true, o->SwipeNavigation = false;
  std::shared_ptr<window> w = openReady(o);
  ASSERT_TRUE(w);
  const struct {
    const char* name;
    const char* want;
  } settings[] = {
      {"Settings.IsScriptEnabled", "1"},
      {"Settings.IsWebMessageEnabled", "1"},
      {"Settings.AreDefaultScriptDialogsEnabled", "1"},
      {"Settings.IsStatusBarEnabled", "0"},
      {"Settings.AreDevToolsEnabled", "1"},
      {"Settings.AreBrowserAcceleratorKeysEnabled", "1"},
      {"Settings.AreDefaultContextMenusEnabled", "1"},
      {"Settings.IsZoomControlEnabled", "1"},
      {"Settings.IsPinchZoomEnabled", "1"},
      {"Settings.IsSwipeNavigationEnabled", "0"},
      {"IsVisible", "1"},
  };
  for (const auto& s : settings) EXPECT_EQ(standin().read(0, s.name), s.want) << s.name;
  // Every handler, in the order the page's events expect.
  std::vector<std::string> added;
  for (const std::string& name : runtime().calls("")) {
    if (name.find(".add_") != std::string::npos) added.push_back(name);
  }
  // The match is exact in both order and number. A handler that is added, removed or moved in the
  // set-up has to be changed here too.
  EXPECT_THAT(added,
              ElementsAre("WebView.add_NavigationStarting", "WebView.add_ContentLoading",
                          "WebView.add_NavigationCompleted", "WebView.add_DocumentTitleChanged",
                          "WebView.add_WebMessageReceived", "WebView.add_NewWindowRequested",
                          "WebView.add_PermissionRequested", "WebView.add_BasicAuthenticationRequested",
                          "WebView.add_ServerCertificateErrorDetected", "WebView.add_DownloadStarting",
                          "WebView.add_IsDocumentPlayingAudioChanged", "WebView.add_IsMutedChanged",
                          "WebView.add_WindowCloseRequested", "WebView.add_ProcessFailed",
                          "WebView.add_WebResourceRequested", "Controller.add_AcceleratorKeyPressed",
                          "WebView.add_ContextMenuRequested"));
  RECT client{};
  ::GetClientRect(w->hwnd, &client);
  // A client rectangle starts at 0,0, so its right and bottom are also its width and height.
  EXPECT_EQ(standin().read(0, "Bounds"),
            "0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
  // Size changes follow.
  ::SetWindowPos(w->hwnd, nullptr, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetClientRect(w->hwnd, &client);
  EXPECT_EQ(standin().read(0, "Bounds"),
            "0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
  // So do moves and the focus.
  bool handled = false;
  // The message is handed straight to the window, which does not move. The resize above was made
  // with SWP_NOMOVE, so the single notification comes from this call.
  w->message(WM_MOVE, 0, MAKELPARAM(30, 40), handled);
  EXPECT_EQ(runtime().count("Controller.NotifyParentWindowPositionChanged"), 1);
  w->message(WM_SETFOCUS, 0, 0, handled);
  EXPECT_EQ(standin().read(0, "Focus"), "0\n");
}

TEST_F(WebViewHost, AnOlderRuntimeLacksTheOptionalSettingsAndEvents) {
  for (const char* name : {"ICoreWebView2Settings3", "ICoreWebView2Settings4", "ICoreWebView2Settings5",
                           "ICoreWebView2Settings6", "ICoreWebView2_4", "ICoreWebView2_5", "ICoreWebView2_6",
                           "ICoreWebView2_7", "ICoreWebView2_8", "ICoreWebView2_9", "ICoreWebView2_10",
                           "ICoreWebView2_11", "ICoreWebView2_12", "ICoreWebView2_13", "ICoreWebView2_14"}) {
    EXPECT_EQ(standin().setAbsent(name, TRUE), S_OK) << name;
  }
  auto o = options();
  o->DevTools = true, o->PinchZoom = true, o->SwipeNavigation = true;
  std::shared_ptr<window> w = openReady(o);
  ASSERT_TRUE(w);
  // The options ask for these features, so a count of zero comes from the missing interfaces and
  // not from an option that is off. The window still gets ready: what is optional is skipped, not
  // treated as a failure.
  EXPECT_EQ(runtime().count("Settings.put_AreBrowserAcceleratorKeysEnabled"), 0);
  EXPECT_EQ(runtime().count("Settings.put_IsPinchZoomEnabled"), 0);
  EXPECT_EQ(runtime().count("Settings.put_IsSwipeNavigationEnabled"), 0);
  for (const char* event : {"BasicAuthenticationRequested", "ServerCertificateErrorDetected",
                            "DownloadStarting", "IsDocumentPlayingAudioChanged", "IsMutedChanged"}) {
    EXPECT_EQ(standin().read(0, (std::string("Handlers.") + event).c_str()), "0") << event;
  }
  EXPECT_EQ(standin().read(0, "Handlers.WebResourceRequested"), "1");
  EXPECT_TRUE(w->ready);
}

TEST_F(WebViewHost, ACreatedControllerWithoutItsWebViewIsClosedAndTheAttemptFails) {
  for (const char* call : {"Controller.get_CoreWebView2", "WebView.get_Settings"}) {
    SCOPED_TRACE(call);
    standin().reset();
    // The code matters: an invalid state is final at once. With an ordinary failure the attempt
    // would be retried, the single failure would be used up, and the second attempt would succeed.
    standin().failCall(call, kInvalidState, 1);
    std::shared_ptr<window> w = open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(pumpUntil([&] { return w->webViewErr.has_value(); }));
    EXPECT_EQ(w->controller, nullptr);
    EXPECT_EQ(standin().read(0, "Closed"), "1");
    w->Close();
  }
}

TEST_F(WebViewHost, TheOptionsZoomIsPutOnlyWhenItChangesSomething) {
  // Both 0 and 1 leave the page at its normal size, and the window then records 1.0. The three
  // values are exact in binary, so comparing them with == is sound.
  for (double zoom : {0.0, 1.0, 1.25}) {
    SCOPED_TRACE(zoom);
    standin().reset();
    auto o = options();
    o->Zoom = zoom;
    std::shared_ptr<window> w = openReady(o);
    ASSERT_TRUE(w);
    EXPECT_EQ(runtime().count("Controller.put_ZoomFactor"), zoom == 1.25 ? 1 : 0);
    EXPECT_EQ(w->zoom, zoom == 1.25 ? 1.25 : 1.0);
    w->Close();
  }
}

TEST_F(WebViewHost, EachSchemeGetsItsTwoServedFilters) {
  auto o = options();
  o->Schemes = {"app", "media"};
  std::shared_ptr<window> w = openReady(o);
  ASSERT_TRUE(w);
  // A scheme needs two patterns because the one with the leading wildcard requires a dot before
  // the name: it matches a.app.localhost but not app.localhost itself.
  EXPECT_EQ(standin().read(0, "Filters"),
            "http://app.localhost/*\t0\nhttp://*.app.localhost/*\t0\n"
            "http://media.localhost/*\t0\nhttp://*.media.localhost/*\t0\n");
}

TEST_F(WebViewHost, DocumentScriptsAreWrappedAndReplacedScriptsNeverStay) {
  auto o = options();
  o->UserScripts = {{"one()", true, false}, {"two()", false, true}};
  standin().hold("AddScriptToExecuteOnDocumentCreated", TRUE);
  // The window gets ready although both script calls are held, so readiness does not wait for
  // scripts to be registered.
  std::shared_ptr<window> w = openReady(o);
  ASSERT_TRUE(w);
  auto held = runtime().pending();
  ASSERT_EQ(held.size(), 2u);
  // The stand-in writes a script's line breaks as \n.
  std::string wrapped = pure::wrapUserScript("one()", true, false);
  // Each line break becomes two characters and the search goes on after them. For a, line break,
  // b, the match is at 1, the text grows to four characters and the search resumes at 3, the b.
  for (size_t at = 0; (at = wrapped.find('\n', at)) != std::string::npos; at += 2)
    wrapped.replace(at, 1, "\\n");
  EXPECT_EQ(held[0][3], wrapped);
  EXPECT_EQ(held[1][3], "two()");

  // The first lands before the replacement, the second after it.
  standin().answer(std::stoi(held[0][0]), S_OK, nullptr);
  ASSERT_EQ(w->scriptIDs.size(), 1u);
  // Only the first script has an id by now, so only it can be removed at once. The second is still
  // on its way to the runtime and has to be dealt with when its completion arrives.
  w->SetUserScripts({{"three()", false, true}});
  EXPECT_THAT(w->scriptIDs, IsEmpty());
  EXPECT_EQ(runtime().count("WebView.RemoveScriptToExecuteOnDocumentCreated"), 1);
  standin().answer(std::stoi(held[1][0]), S_OK, nullptr);
  // The late completion belongs to a script that was replaced in the meantime, so its id is used
  // to remove it and is not stored. Otherwise two() would go on running in every new document
  // beside three().
  EXPECT_EQ(runtime().count("WebView.RemoveScriptToExecuteOnDocumentCreated"), 2);
  held = runtime().pending();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0][3], "three()");
  standin().answer(std::stoi(held[0][0]), S_OK, nullptr);
  EXPECT_EQ(w->scriptIDs.size(), 1u);
  // Only the replacement is left in the runtime.
  const std::string scripts = standin().read(0, "Scripts");
  EXPECT_THAT(scripts, HasSubstr("three()"));
  EXPECT_EQ(scripts.find("one()"), std::string::npos);
  EXPECT_EQ(scripts.find("two()"), std::string::npos);
  EXPECT_EQ(w->opts->UserScripts.size(), 1u);
}

TEST_F(WebViewHost, AHiddenTitleBarAddsItsGeometryToTheTopFrame) {
  auto o = options();
  o->TitleBarStyle = "hidden";
  o->Zoom = 1.25;
  o->UserScripts = {{"one()", false, true}};
  standin().hold("AddScriptToExecuteOnDocumentCreated", TRUE);
  std::shared_ptr<window> w = openReady(o);
  ASSERT_TRUE(w && w->caption);
  ASSERT_EQ(w->TitleBar(), (platform::TitleBar{32, 0, 46}));  // only a close button
  auto held = runtime().pending();
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0][3], "one()");
  // With both flags false the wrapper limits the script to the top frame, in the form the next
  // test spells out. The user's scripts are added first and the title bar's after them.
  std::string bar = pure::wrapUserScript(bridge::TitleBarScript({32, 0, 46}, 1.25), false, false);
  for (size_t at = 0; (at = bar.find('\n', at)) != std::string::npos; at += 2) bar.replace(at, 1, "\\n");
  EXPECT_EQ(held[1][3], bar);
}

TEST_F(WebViewHost, AWindowWithSchemesAddsTheOpenScriptToEveryFrame) {
  auto o = options();
  o->Schemes = {"app", "media"};
  o->UserScripts = {{"one()", false, false}};
  standin().hold("AddScriptToExecuteOnDocumentCreated", TRUE);
  std::shared_ptr<window> w = openReady(o);
  ASSERT_TRUE(w);
  auto held = runtime().pending();
  ASSERT_EQ(held.size(), 2u);
  // Written out instead of built with wrapUserScript, so a change to the wrapper's text shows up
  // here.
  EXPECT_EQ(held[0][3], "if(window===window.top){\\none()\\n}");
  // Not wrapped: every frame, at document creation.
  std::string open = schemehost::OpenScript({"app", "media"});
  for (size_t at = 0; (at = open.find('\n', at)) != std::string::npos; at += 2) open.replace(at, 1, "\\n");
  EXPECT_EQ(held[1][3], open);
}

TEST_F(WebViewHost, DevToolsCallsAnswerTheirOwnCallback) {
  std::shared_ptr<window> w = openReady();
  ASSERT_TRUE(w);
  standin().setReply("CallDevToolsProtocolMethod", S_OK, R"({"ok":1})");
  std::vector<std::string> got;
  const auto record = [&](base::Result<std::string> r) {
    got.push_back(r.ok() ? *r : "error: " + r.error().Text());
  };
  w->devtools("Page.enable", "{}", record);
  ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got[0], R"({"ok":1})");

  standin().setReply("CallDevToolsProtocolMethod", kFailed, nullptr);
  w->devtools("Page.reload", "{}", record);
  ASSERT_TRUE(pumpUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[1], "error: " + hresultError("Page.reload", kFailed).Text());

  // Here the call itself fails, where the reply above failed in its completion. The callback is
  // checked without pumping, so it has to run before devtools returns.
  standin().failCall("WebView.CallDevToolsProtocolMethod", E_INVALIDARG, 1);
  w->devtools("Page.stop", "{}", record);
  EXPECT_EQ(got.at(2), "error: " + hresultError("Page.stop", E_INVALIDARG).Text());

  // A call still out when the window goes fails once, and its late answer
  // is dropped.
  standin().hold("CallDevToolsProtocolMethod", TRUE);
  w->devtools("Page.print", "{}", record);
  // A call without a callback is tracked like the others. Closing the window has to drop it
  // without trying to report the error to anyone.
  w->devtools("Page.crash", "{}", nullptr);
  ASSERT_EQ(runtime().pending().size(), 2u);
  const auto held = runtime().pending();
  w->Close();
  EXPECT_EQ(got.at(3), std::string("error: ") + kErrWindowDestroyed);
  EXPECT_THAT(w->calls, IsEmpty());
  // The list of held calls was copied before Close. Answering both afterwards must reach no
  // callback, so the count stays at four: one success and three errors.
  for (const auto& row : held) standin().answer(std::stoi(row[0]), S_OK, "{}");
  EXPECT_EQ(got.size(), 4u);
}

TEST_F(WebViewHost, ThePagesBackgroundFollowsTheWindowsOnceItsWebViewIsReady) {
  standin().hold("controller", TRUE);
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  w->SetBackgroundColor({10, 20, 30, 128});  // before the web view: waits for it
  ASSERT_TRUE(pumpUntil([] { return !runtime().pending().empty(); }));
  standin().answer(std::stoi(runtime().pending()[0][0]), S_OK, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return w->ready; }));
  EXPECT_EQ(standin().read(0, "DefaultBackgroundColor"), "255,10,20,30");
  EXPECT_EQ(runtime().count("Controller.put_DefaultBackgroundColor"), 2);  // set-up's and the queued one
  w->SetBackgroundColor({0, 0, 0, 0});
  EXPECT_EQ(standin().read(0, "DefaultBackgroundColor"), "0,0,0,0");
  w->SetVibrancy("mica");
  // The earlier two, one for the transparent colour and one for the vibrancy: changing the
  // window's material puts the page's background again.
  EXPECT_EQ(runtime().count("Controller.put_DefaultBackgroundColor"), 4);
}

TEST_F(WebViewHost, ThePageFollowsTheThemeThroughItsProfileElseThroughEmulatedMedia) {
  struct Case {
    const char* theme;
    bool profiles;
    const char* scheme;  // put on the profile
    const char* media;   // else the emulated scheme's name
  } cases[] = {
      {"dark", true, "2", nullptr},     {"light", true, "1", nullptr},  {"system", true, "0", nullptr},
      {"dark", false, nullptr, "dark"}, {"system", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + (c.profiles ? " with profiles" : " without"));
    standin().reset();
    if (!c.profiles) standin().setAbsent("ICoreWebView2_13", TRUE);
    // Set before the window opens, since the theme is applied while its web view is set up. The
    // backend is shared by all the cases, so each one sets its own theme.
    backend->themeSource = c.theme;
    std::shared_ptr<window> w = openReady();
    ASSERT_TRUE(w);
    const std::string journal = standin().journal();
    if (c.scheme) {
      EXPECT_EQ(standin().read(0, "Profile.PreferredColorScheme"), c.scheme);
      EXPECT_EQ(runtime().count("WebView.CallDevToolsProtocolMethod"), 0);
    } else {
      EXPECT_THAT(journal, HasSubstr(std::string("Emulation.setEmulatedMedia\t{\"features\":[{\"name\":"
                                                 "\"prefers-color-scheme\",\"value\":\"") +
                                     c.media + "\"}]}"));
    }
    w->Close();
  }
}

TEST_F(WebViewHost, MenuAcceleratorsTakeTheirChordsButLeaveEditingToThePage) {
  std::shared_ptr<window> w = openReady();
  ASSERT_TRUE(w);
  w->accels[{'C', pure::kAccelCtrl}] = 10;  // "copy", an editing role
  w->accels[{'S', pure::kAccelCtrl}] = 11;  // no role
  w->accels[{'K', pure::kAccelCtrl}] = 12;  // "copy" too, but not an editing chord
  menuRoleOf = [](Backend&, std::uint16_t id) { return id == 11 ? std::string() : std::string("copy"); };
  std::vector<int> ran;
  runMenuCommand = [&](Backend&, std::uint16_t id, window& target) {
    EXPECT_EQ(&target, w.get());
    ran.push_back(id);
  };

  // SetKeyboardState changes the calling thread's own key table, and the accelerator handler runs
  // on this same thread. The high bit, 0x80, marks a key as down.
  BYTE keys[256] = {};
  keys[VK_CONTROL] = 0x80;
  ASSERT_TRUE(::SetKeyboardState(keys));
  EXPECT_EQ(currentModifiers(), pure::kAccelCtrl);
  struct Case {
    const char* name;
    char key;
    int kind;
    bool taken;
  } cases[] = {
      {"Ctrl+C of copy stays with the page", 'C', 0, false},
      {"Ctrl+S of a plain item is taken", 'S', 0, true},
      {"Ctrl+K of copy is taken", 'K', 2, true},
      {"a key-up passes", 'S', 1, false},
      {"no accelerator passes", 'Q', 0, false},
  };
  for (const Case& c : cases) {
    ran.clear();
    // to_string takes a char as its integer, so 'C' is sent as 67, which is also that key's
    // virtual key code.
    const std::string fields =
        "VirtualKey=" + std::to_string(c.key) + "\nKeyEventKind=" + std::to_string(c.kind);
    const std::string result = standin().fire(0, "AcceleratorKeyPressed", fields.c_str());
    // Checked first, because an event that could not be fired would also lack Handled=1 and would
    // pass for one left to the page.
    ASSERT_NE(result, "(failed)") << c.name;
    EXPECT_EQ(result.find("Handled=1") != std::string::npos, c.taken) << c.name;
    EXPECT_EQ(ran.size(), c.taken ? 1u : 0u) << c.name;
  }
  // The thread's key table outlives the test, so Ctrl is released again for the tests that follow.
  keys[VK_CONTROL] = 0;
  ::SetKeyboardState(keys);
}

TEST_F(WebViewHost, AControllerThatArrivesAfterTheWindowClosedIsClosed) {
  standin().hold("controller", TRUE);
  std::shared_ptr<window> w = open();
  ASSERT_TRUE(w);
  std::vector<std::string> failed;
  w->withWebViewOr([] {}, [&](const base::Error& err) { failed.push_back(err.Text()); });
  ASSERT_TRUE(pumpUntil([] { return !runtime().pending().empty(); }));
  // Closing fails the waiting call at once, without pumping, while the creation is still out. The
  // controller that arrives later has no window to own it, so its completion has to close it.
  w->Close();
  EXPECT_THAT(failed, ElementsAre(kErrWindowDestroyed));
  standin().answer(std::stoi(runtime().pending()[0][0]), S_OK, nullptr);
  pump();
  EXPECT_EQ(standin().read(0, "Closed"), "1");
  EXPECT_EQ(w->controller, nullptr);
}

TEST_F(WebViewHost, ClosingLetsGoOfEveryRuntimeObjectAndHandler) {
  std::shared_ptr<window> w = openReady();
  ASSERT_TRUE(w);
  const int withWindow = standin().liveObjects();
  // Shows that the count does see the window's objects, so the zero at the end means that they
  // were released.
  EXPECT_GT(withWindow, 0);
  w->Close();
  pump();
  EXPECT_EQ(standin().read(0, "Closed"), "1");
  // The fixture's list, the local pointer and the backend each hold references, so all three go
  // before the counts are read. The pump in between dispatches what their release leaves queued.
  windows.clear();
  w.reset();
  backend.reset();
  pump();
  EXPECT_EQ(standin().liveObjects(), 0);
  EXPECT_EQ(liveHandlers(), baseHandlers);
}

}  // namespace
}  // namespace zemi::windows
