// The stand-in loaded as the host loads a loader: the copy beside this
// program, its functions looked up by name and called through the
// signatures the host uses.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "testing/webview2/test_support.h"

namespace standin::test {
namespace {

// Checks both version queries, then the comparison over valid and malformed versions.
TEST_F(Standin, AnswersItsVersionAndComparesVersions) {
  LPWSTR version = nullptr;
  ASSERT_EQ(ld.version(nullptr, &version), S_OK);
  EXPECT_EQ(taken(version), L"120.0.2210.91");
  Options options(L"en", L"");
  ASSERT_EQ(ld.versionWithOptions(nullptr, &options, &version), S_OK);
  EXPECT_EQ(taken(version), L"120.0.2210.91");
  EXPECT_EQ(options.refs, 1);

  struct Case {
    const wchar_t *a, *b;
    HRESULT hr;
    int result;
  };
  for (const Case& c : {Case{L"120.0.1", L"121.0.0", S_OK, -1}, Case{L"121", L"121.0.0.0", S_OK, 0},
                        Case{L"121.0.10", L"121.0.9", S_OK, 1}, Case{L"121.x", L"121", E_INVALIDARG, 0},
                        Case{L"", L"1", E_INVALIDARG, 0}, Case{L"1..2", L"1", E_INVALIDARG, 0}}) {
    int result = 0;
    EXPECT_EQ(ld.compare(c.a, c.b, &result), c.hr) << static_cast<const void*>(c.a);
    // The result is compared only after a successful call; for refused input just the code
    // matters.
    if (c.hr == S_OK) {
      EXPECT_EQ(result, c.result);
    }
  }
}

// Follows one creation from the call to the last release, with the journal line it leaves.
TEST_F(Standin, EnvironmentCompletesLaterOnTheCallingThread) {
  EnvironmentHandler handler;
  Options options(L"en-GB", L"--disable-renderer-backgrounding");
  ASSERT_EQ(ld.createWithOptions(nullptr, L"C:\\users\\me\\App\\WebView2", &options, &handler), S_OK);
  // Checked before any message is pumped, since a completion inside the call would already show
  // here.
  EXPECT_EQ(handler.calls, 0) << "completed inside the call";
  EXPECT_EQ(options.refs, 1) << "options read and let go of";

  ASSERT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
  EXPECT_EQ(handler.code, S_OK);
  EXPECT_EQ(handler.thread, GetCurrentThreadId());
  ASSERT_NE(handler.result, nullptr);
  EXPECT_EQ(handler.refs, 1) << "the stand-in let go of the handler";

  ICoreWebView2Environment10* latest = nullptr;
  // Asks for the highest level, which a new environment answers after a reset.
  ASSERT_EQ(handler.result->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(&latest)), S_OK);
  LPWSTR text = nullptr;
  ASSERT_EQ(latest->get_BrowserVersionString(&text), S_OK);
  EXPECT_EQ(taken(text), L"120.0.2210.91");
  ASSERT_EQ(latest->get_UserDataFolder(&text), S_OK);
  EXPECT_EQ(taken(text), L"C:\\users\\me\\App\\WebView2");
  // Starts non-null, so the null seen afterwards proves that the refused query cleared it.
  void* other = &other;
  EXPECT_EQ(latest->QueryInterface(IID_ICoreWebView2EnvironmentOptions, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  // The handler's result and `latest` are two references to one object, hence 1.
  EXPECT_EQ(ld.liveObjects(), 1);
  latest->Release();
  handler.result->Release();
  // Cleared because the handler's destructor would otherwise release the environment a second
  // time.
  handler.result = nullptr;
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_EQ(ld.faults(), "");
  std::string journal = ld.journal();
  // The target version is the one Options always answers; the other values come from the arguments
  // above.
  EXPECT_NE(journal.find("CreateCoreWebView2EnvironmentWithOptions browserFolder=(null) "
                         "userDataFolder=C:\\users\\me\\App\\WebView2 language=en-GB "
                         "args=--disable-renderer-backgrounding target=86.0.616.0"),
            std::string::npos)
      << journal;
}

// The two further entry points complete like the main one. A single pump waits for both, so the
// test does not depend on which comes first, and the handlers' destructors release the
// environments.
TEST_F(Standin, EveryEntryCreatesAnEnvironment) {
  EnvironmentHandler plain, internal;
  ASSERT_EQ(ld.create(&plain), S_OK);
  ASSERT_EQ(ld.internal(TRUE, 0, L"C:\\data", nullptr, &internal), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return plain.calls == 1 && internal.calls == 1; }));
  EXPECT_NE(plain.result, nullptr);
  EXPECT_NE(internal.result, nullptr);
  EXPECT_NE(ld.journal().find("CreateWebViewEnvironmentWithOptionsInternal first=1 fixed=0 "
                              "userDataFolder=C:\\data options=none"),
            std::string::npos)
      << ld.journal();
}

// At level 9 the interface numbered 10 is refused while 9 still answers. The environment is made
// after the level is set.
TEST_F(Standin, AnswersOnlyTheEnvironmentLevelsSet) {
  ASSERT_EQ(ld.setEnvironmentLevel(9), S_OK);
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);
  void* asked = &asked;
  EXPECT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment10, &asked), E_NOINTERFACE);
  EXPECT_EQ(asked, nullptr);
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment9, &asked), S_OK);
  static_cast<IUnknown*>(asked)->Release();
  environment->Release();
  // Levels run from 1 to 10, so 11 is the first one refused at the top.
  EXPECT_EQ(ld.setEnvironmentLevel(11), E_INVALIDARG);
  EXPECT_EQ(ld.liveObjects(), 0);
}

TEST_F(Standin, MissingRuntimeFailsAtOnce) {
  ld.setRuntimeMissing(TRUE);
  wchar_t sentinel[] = L"x";
  // Points at real text beforehand, so the null check below shows that the failing query wrote to
  // it.
  LPWSTR version = sentinel;
  EXPECT_EQ(ld.version(nullptr, &version), kRuntimeMissing);
  EXPECT_EQ(version, nullptr);
  EnvironmentHandler handler;
  EXPECT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler), kRuntimeMissing);
  // Gives a wrongly queued completion the chance to arrive before the calls are counted.
  pumpQueued();
  EXPECT_EQ(handler.calls, 0);
  EXPECT_EQ(handler.refs, 1);
  EXPECT_EQ(ld.liveObjects(), 0);
}

TEST_F(Standin, CreationFailsAsConfigured) {
  // Two failures returned at once, then a creation that succeeds.
  ASSERT_EQ(ld.failCreation("environment", kCreationFailed, 2, FALSE), S_OK);
  // Each attempt uses up one of the two failures, so the creation after the loop succeeds without
  // the test clearing anything.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EnvironmentHandler handler;
    EXPECT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler), kCreationFailed);
    EXPECT_EQ(handler.refs, 1);
  }
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);
  environment->Release();

  // A failure that arrives through the completion.
  ASSERT_EQ(ld.failCreation("environment", E_ACCESSDENIED, 1, TRUE), S_OK);
  EnvironmentHandler handler;
  // The call itself reports success here; the failure reaches the handler as its code, with no
  // environment.
  ASSERT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
  EXPECT_EQ(handler.code, E_ACCESSDENIED);
  EXPECT_EQ(handler.result, nullptr);
  EXPECT_EQ(handler.refs, 1);
  EXPECT_EQ(ld.liveObjects(), 0);

  // Only "environment" and "controller" name something that can fail, and S_OK is no failure.
  EXPECT_EQ(ld.failCreation("window", kCreationFailed, 1, FALSE), E_INVALIDARG);
  EXPECT_EQ(ld.failCreation("environment", S_OK, 1, FALSE), E_INVALIDARG);
}

// A held creation waits past any pumping until it is answered by its id, and each answer reaches
// the handler of its own request.
TEST_F(Standin, HeldEnvironmentWaitsForTheTest) {
  ASSERT_EQ(ld.hold("environment", TRUE), S_OK);
  EnvironmentHandler first, second;
  ASSERT_EQ(ld.createWithOptions(nullptr, L"C:\\data", nullptr, &first), S_OK);
  ASSERT_EQ(ld.createWithOptions(nullptr, L"C:\\other", nullptr, &second), S_OK);
  pumpQueued();
  EXPECT_EQ(first.calls + second.calls, 0);
  // Each line holds id, kind, view and detail between tabs; the view is -1 as no view is involved.
  // Backslashes come out doubled, so C:\data is listed with two of them.
  EXPECT_EQ(ld.pending(), "1\tenvironment\t-1\tC:\\\\data\n2\tenvironment\t-1\tC:\\\\other\n");
  ASSERT_EQ(ld.answer(1, kCreationFailed, nullptr), S_OK);
  // Nothing is pumped in between: the answer calls the handler before it returns.
  EXPECT_EQ(first.code, kCreationFailed);
  EXPECT_EQ(first.result, nullptr);
  ASSERT_EQ(ld.answer(2, S_OK, nullptr), S_OK);
  ASSERT_NE(second.result, nullptr);
  // One reference each, the handlers' own, so both were let go of.
  EXPECT_EQ(first.refs + second.refs, 2);
}

TEST_F(Standin, RefusesCallersOutsideASingleThreadedApartment) {
  EnvironmentHandler handler;
  auto create = [&] { return ld.createWithOptions(nullptr, L"C:\\data", nullptr, &handler); };
  // With `false` the thread never enters an apartment, and the apartment kind given goes unused.
  EXPECT_EQ(onThread(COINIT_APARTMENTTHREADED, false, create), CO_E_NOTINITIALIZED);
  EXPECT_EQ(onThread(COINIT_MULTITHREADED, true, create), RPC_E_CHANGED_MODE);
  EXPECT_EQ(handler.refs, 1);
  std::string faults = ld.faults();
  EXPECT_NE(faults.find("outside any apartment"), std::string::npos) << faults;
  EXPECT_NE(faults.find("outside a single-threaded apartment"), std::string::npos) << faults;
}

TEST_F(Standin, FlagsOffThreadCallsAndReleasesBelowZero) {
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);
  LPWSTR version = nullptr;
  // The worker has a valid apartment of its own, so the refusal comes from the thread being
  // another than the one that made the environment.
  EXPECT_EQ(onThread(COINIT_APARTMENTTHREADED, true, [&] { return environment->get_BrowserVersionString(&version); }),
            RPC_E_WRONG_THREAD);
  EXPECT_EQ(version, nullptr);
  EXPECT_NE(ld.faults().find("off-thread call: Environment.get_BrowserVersionString"), std::string::npos)
      << ld.faults();

  // The last reference goes here, yet the object stays in memory until the reset, which is what
  // allows the extra release below.
  EXPECT_EQ(environment->Release(), 0u);
  EXPECT_EQ(ld.liveObjects(), 0);
  environment->Release();  // one too many: recorded, not freed twice
  EXPECT_NE(ld.faults().find("reference count below 0: Environment"), std::string::npos) << ld.faults();
}

// Runs controller creation through success, a failure delivered later, a failure at once, a
// handler that refuses its interface and a null window.
TEST_F(Standin, ControllerCreationCompletesLaterOrFailsAsConfigured) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ICoreWebView2Environment* environment = makeEnvironment();
  ASSERT_NE(environment, nullptr);

  // A controller comes later, on this thread.
  ControllerHandler pending;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(window, &pending), S_OK);
  EXPECT_EQ(pending.calls, 0);
  ASSERT_TRUE(pumpUntil([&] { return pending.calls == 1; }));
  EXPECT_EQ(pending.code, S_OK);
  EXPECT_EQ(pending.thread, GetCurrentThreadId());
  ASSERT_NE(pending.result, nullptr);
  pending.result->Release();
  pending.result = nullptr;

  ASSERT_EQ(ld.failCreation("controller", kCreationFailed, 1, TRUE), S_OK);
  ControllerHandler failing;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(window, &failing), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return failing.calls == 1; }));
  EXPECT_EQ(failing.code, kCreationFailed);
  EXPECT_EQ(failing.result, nullptr);

  // Set for one call only, so `atOnce` has to come first. The two calls after it fail for their
  // own reasons.
  ASSERT_EQ(ld.failCreation("controller", E_ABORT, 1, FALSE), S_OK);
  ControllerHandler atOnce, refusing, orphan;
  EXPECT_EQ(environment->CreateCoreWebView2Controller(window, &atOnce), E_ABORT);
  refusing.refuseEveryInterface();
  EXPECT_EQ(environment->CreateCoreWebView2Controller(window, &refusing), E_NOINTERFACE);
  EXPECT_EQ(environment->CreateCoreWebView2Controller(nullptr, &orphan), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  // All three calls failed at once, so none of their handlers may be called later either.
  pumpQueued();
  EXPECT_EQ(atOnce.calls + refusing.calls + orphan.calls, 0);
  // Whatever the path, each handler must be back to the one reference it started with.
  for (const ControllerHandler* h : {&pending, &failing, &atOnce, &refusing, &orphan}) {
    EXPECT_EQ(h->refs, 1);
  }

  environment->Release();
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_NE(ld.faults().find("handler refuses its own interface"), std::string::npos);
  DestroyWindow(window);
}

}  // namespace
}  // namespace standin::test
