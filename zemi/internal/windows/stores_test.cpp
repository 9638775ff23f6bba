// Data stores and cookie requests against the stand-in runtime beside this
// program: hidden cookie views, pages held back by earlier requests, and
// the closing of hidden views once nothing would be lost.
#include "zemi/internal/windows/stores.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/standin_client.h"
#include "zemi/internal/windows/webview2.h"
#include "zemi/internal/windows/window.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <sstream>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::fakebackend::RecordingAppHandler;
using ::testing::fakebackend::RecordingWindowHandler;
using testing::loaderStandin;
using testing::pumpQueued;
using testing::pumpUntil;

// The two cookies differ mainly in their fifth field: kPersistent carries a positive expiry and
// kSession carries -1. The closing tests depend on this, since a hidden view may close over the
// first cookie but is kept for the second.
const std::string kPersistent = "theme\tdark\tmedia.example\t/\t1900000000\t0\t0\t0\n";
const std::string kSession = "sid\tabc\tmedia.example\t/\t-1\t1\t1\t1\n";

// What one request ended with.
struct outcome {
  // Set by the completion whether it succeeds or fails. An empty `err` means success only once
  // this is true, so tests wait for it first.
  bool done = false;
  std::vector<std::string> names;  // the cookies listed
  std::string err;                 // empty: success
};

class Stores : public ::testing::Test {
 protected:
  void SetUp() override {
    loaderStandin().reset();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    // A short interval lets the checks of kept hidden views come round while a test is pumping
    // messages.
    backend->durations.cookieCheckMs = 10;
  }
  // The order matters: windows close and their references go first, then queued work runs while
  // the backend still exists, and only then is the backend released. The count of live runtime
  // objects can fall to zero only after that, and late answers may still be on their way, hence
  // the pumping.
  void TearDown() override {
    for (auto& w : windows) {
      if (!w->closed) w->Close();
    }
    windows.clear();
    pumpQueued();
    backend.reset();
    // The runtime lets go of what it lent once its late answers are out.
    EXPECT_TRUE(pumpUntil([] { return loaderStandin().liveObjects() == 0; })) << loaderStandin().liveObjects();
    EXPECT_EQ(loaderStandin().faults(), "");
  }

  // The cast to the concrete type gives tests the profile name and the cookieStore, which the
  // platform interface does not offer.
  std::shared_ptr<dataStore> newStore(const std::string& id, bool ephemeral = false) {
    auto made = backend->App()->NewDataStore({id, ephemeral, "D:\\ignored", "E:\\ignored"});
    EXPECT_TRUE(made.ok());
    return std::dynamic_pointer_cast<dataStore>(made.value());
  }
  // A request that lists the cookies of url ("" for all) and finishes with them.
  std::shared_ptr<outcome> list(const std::shared_ptr<platform::DataStore>& store, const std::string& url = "") {
    // Both callbacks hold this record by shared pointer, so an answer that arrives after the
    // caller has returned still has somewhere to write.
    auto out = std::make_shared<outcome>();
    withCookieManager(
        *backend, store,
        [out](ICoreWebView2CookieList*, base::Status err) {
          out->done = true;
          if (!err.ok()) out->err = err.error().Text();
        },
        [out, url](const std::shared_ptr<cookieRequest>& r) {
          enumerate(r, url, [r, out](ICoreWebView2CookieList* cookies) {
            // A name that cannot be read stops the walk, and that error becomes the outcome of the
            // request. Names gathered before it stay in the record.
            base::Status st = cookieEach(cookies, [&](ICoreWebView2Cookie* c) {
              LPWSTR name = nullptr;
              if (HRESULT hr = c->get_Name(&name); FAILED(hr)) return base::Status(hresultError("get_Name", hr));
              std::string text;
              // Narrowing each unit to a char is enough because the cookie names used here are
              // plain ASCII.
              for (const wchar_t* p = name; p && *p; ++p) text += static_cast<char>(*p);
              // get_Name allocates the string for its caller, so it is freed here once copied.
              CoTaskMemFree(name);
              out->names.push_back(text);
              return base::Status();
            });
            // The request is finished here with the result of the walk. The step then returns
            // success, because an error from it would make enumerate finish the request as well.
            finish(r, cookies, st);
            return base::Status();
          });
        });
    return out;
  }
  // A null store opens the window on the default profile. The result is cast to the concrete
  // window so that tests can look at `ready`.
  std::shared_ptr<window> open(std::shared_ptr<platform::DataStore> store = nullptr) {
    auto o = std::make_shared<platform::WindowOptions>();
    o->Width = 300, o->Height = 200;
    o->DataStore = std::move(store);
    auto made = backend->NewWindow(o, std::make_shared<RecordingWindowHandler>());
    EXPECT_TRUE(made.ok()) << made.error().Text();
    windows.push_back(std::dynamic_pointer_cast<window>(made.value()));
    return windows.back();
  }
  // The stand-in's number of the view whose parent is hwnd, -1 when none.
  static int viewWithParent(HWND hwnd) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
    for (int v = 0; v < loaderStandin().views(); ++v) {
      if (loaderStandin().read(v, "ParentWindow") == text) return v;
    }
    return -1;
  }
  // Answers the first held GetCookies with the profile's cookies.
  static void answerGetCookies() {
    int id = testing::held("GetCookies");
    // A negative id means that no GetCookies call is being held. Tests pump until one is, or know
    // from an earlier step that more are queued.
    ASSERT_GE(id, 0);
    ASSERT_EQ(loaderStandin().answer(id, S_OK, nullptr), S_OK);
  }

  std::shared_ptr<Backend> backend;
  std::vector<std::shared_ptr<window>> windows;
};

// A named store puts its id behind "zemi-", so an empty id gives just "zemi-". An ephemeral store
// ignores its id and takes the next number, 1 and then 2 here.
TEST_F(Stores, ProfilesAreNamedByIdOrNumberedWhenEphemeral) {
  auto work = newStore("work");
  auto first = newStore("ignored", true);
  auto second = newStore("", true);
  auto bare = newStore("");
  EXPECT_EQ(work->profile, "zemi-work");
  EXPECT_FALSE(work->isPrivate);
  EXPECT_EQ(first->profile, "zemi-private-1");
  EXPECT_EQ(second->profile, "zemi-private-2");
  EXPECT_TRUE(second->isPrivate);
  EXPECT_EQ(bare->profile, "zemi-");
  // The backend lists its stores in the order they were made, named and ephemeral ones together.
  EXPECT_THAT(backend->stores, ElementsAre(work, first, second, bare));
  EXPECT_EQ(loaderStandin().views(), 0);  // nothing reaches the runtime yet
}

// The session cookie also matters for the last expectation: it keeps the check that follows the
// requests from closing the view before `webview` is looked at.
TEST_F(Stores, ConcurrentRequestsShareOneHiddenNeverNavigatedViewOfTheProfile) {
  ASSERT_EQ(loaderStandin().setCookies("zemi-music", (kPersistent + kSession).c_str()), S_OK);
  auto music = newStore("music");
  // Both requests start before any message is pumped, so the second arrives while the view for the
  // first is still being made and has to wait for the same one.
  auto a = list(music), b = list(music, "https://media.example/");
  ASSERT_TRUE(pumpUntil([&] { return a->done && b->done; }));
  EXPECT_EQ(a->err, "");
  EXPECT_THAT(a->names, ElementsAre("theme", "sid"));
  EXPECT_EQ(b->err, "");
  ASSERT_EQ(loaderStandin().views(), 1);
  EXPECT_EQ(viewWithParent(backend->appHwnd), 0);
  EXPECT_EQ(loaderStandin().read(0, "IsVisible"), "0");
  EXPECT_EQ(loaderStandin().read(0, "Options.ProfileName"), "zemi-music");
  EXPECT_EQ(loaderStandin().read(0, "Options.IsInPrivateModeEnabled"), "0");  // left at the default
  EXPECT_EQ(loaderStandin().read(0, "Navigations"), "");
  EXPECT_NE(music->cookies.webview, nullptr);
}

TEST_F(Stores, AnEphemeralStoreRunsInPrivate) {
  auto secret = newStore("x", true);
  auto r = list(secret);
  ASSERT_TRUE(pumpUntil([&] { return r->done; }));
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(loaderStandin().read(0, "Options.ProfileName"), "zemi-private-1");
  EXPECT_EQ(loaderStandin().read(0, "Options.IsInPrivateModeEnabled"), "1");
}

// At environment level 9 hasProfiles() is false. A request on a data store then ends with
// kErrNoProfiles, while one on the default store still lists its cookie.
TEST_F(Stores, WithoutProfilesADataStoreFailsAndTheDefaultStoreWorks) {
  ASSERT_EQ(loaderStandin().setEnvironmentLevel(9), S_OK);
  ASSERT_EQ(loaderStandin().setCookies("", kPersistent.c_str()), S_OK);
  auto music = newStore("music");
  auto session = list(music);
  auto plain = list(nullptr);
  ASSERT_TRUE(pumpUntil([&] { return session->done && plain->done; }));
  EXPECT_EQ(session->err, "zemi: sessions need a newer WebView2 Runtime (profiles, 1.0.1185 or newer)");
  EXPECT_EQ(plain->err, "");
  EXPECT_THAT(plain->names, ElementsAre("theme"));
  EXPECT_FALSE(backend->hasProfiles());
}

// Each fault strikes once. When creation fails later, both requests are already waiting and share
// the error. When it fails at once, the first request is over before the second starts, so the
// second makes a view of its own and succeeds.
TEST_F(Stores, AHiddenViewThatCannotBeMadeFailsItsWaitersAndTheNextRequestTriesAgain) {
  struct {
    const char* what;
    std::function<void()> fault;
    std::string err;
    bool shared;  // the second request waits for the same creation
  } const cases[] = {
      {"creation fails later", [] { loaderStandin().failCreation("controller", E_FAIL, 1, TRUE); },
       "zemi: cookies: creating a WebView2 controller failed (HRESULT 0x80004005)", true},
      {"creation fails at once", [] { loaderStandin().failCreation("controller", E_ACCESSDENIED, 1, FALSE); },
       "zemi: cookies: CreateCoreWebView2Controller failed (HRESULT 0x80070005)", false},
      {"no web view", [] { loaderStandin().failCall("Controller.get_CoreWebView2", E_FAIL, 1); },
       "zemi: cookies: get_CoreWebView2 failed (HRESULT 0x80004005)", true},
      {"success without a web view", [] { loaderStandin().failCall("Controller.get_CoreWebView2", S_OK, 1); },
       "zemi: cookies: get_CoreWebView2 failed (HRESULT 0x80004003)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto store = newStore(c.what);  // a store of its own, without a view
    c.fault();
    auto a = list(store), b = list(store);
    ASSERT_TRUE(pumpUntil([&] { return a->done && b->done; }));
    EXPECT_EQ(a->err, c.err);
    EXPECT_EQ(b->err, c.shared ? c.err : "");
    EXPECT_FALSE(store->cookies.creating);
    EXPECT_THAT(store->cookies.requests, IsEmpty());
    // In the case that fails at once the second request has made a view, so only the shared cases
    // must end without a controller.
    if (c.shared) {
      EXPECT_EQ(store->cookies.controller, nullptr);
    }
    // A further request succeeds only if the failure cleared the `creating` mark and the list of
    // waiters. Otherwise it would wait for a view that nobody is making.
    auto again = list(store);
    ASSERT_TRUE(pumpUntil([&] { return again->done; }));
    EXPECT_EQ(again->err, "");
  }
}

TEST_F(Stores, WithoutTheSecondWebViewInterfaceRequestsAreUnsupported) {
  ASSERT_EQ(loaderStandin().setInterfaceAbsent("ICoreWebView2_2", TRUE), S_OK);
  // The completion reads the error without asking whether there is one, as this request is bound
  // to fail.
  std::optional<base::Error> err;
  withCookieManager(
      *backend, nullptr, [&](ICoreWebView2CookieList*, base::Status st) { err = st.error(); },
      [](const std::shared_ptr<cookieRequest>&) { FAIL() << "ran without a cookie manager"; });
  ASSERT_TRUE(pumpUntil([&] { return err.has_value(); }));
  EXPECT_TRUE(err->Is(base::ErrorKind::Unsupported));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(err->Text().rfind("zemi: cookies: requires WebView2 ICoreWebView2_2 (SDK 1.0.705.50+): ", 0), 0u);
}

// Requests 0 to 2 are finished and 3 and 4 are pending when the page is set up, so the store's
// `next` is 5 and the page waits for numbers below 5. The request made afterwards gets number 5
// and must not delay it.
TEST_F(Stores, APageWaitsForTheRequestsMadeBeforeItsSetUpAndNoLaterOnes) {
  for (int i = 0; i < 3; ++i) {  // requests 0 to 2, finished
    auto r = list(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return r->done; }));
  }
  // With answers held back, the test decides when each request ends and can look at the page in
  // between.
  ASSERT_EQ(loaderStandin().hold("GetCookies", TRUE), S_OK);
  auto third = list(nullptr), fourth = list(nullptr);
  ASSERT_TRUE(pumpUntil([] { return testing::held("GetCookies") >= 0; }));
  auto w = open();
  ASSERT_TRUE(pumpUntil([&] { return !backend->cookies.held.empty(); }));
  EXPECT_EQ(backend->cookies.held[0].before, 5u);
  auto fifth = list(nullptr);  // the page is not ready: it runs on the hidden view
  EXPECT_FALSE(w->ready);

  answerGetCookies();  // request 3
  ASSERT_TRUE(pumpUntil([&] { return third->done; }));
  // Running the queued work gives a page that was released too early the chance to become ready,
  // which the next line would then notice.
  pumpQueued();
  EXPECT_FALSE(w->ready);
  answerGetCookies();  // request 4
  ASSERT_TRUE(pumpUntil([&] { return fourth->done; }));
  // The page is ready as soon as request 4 ends, although request 5 is still pending on the hidden
  // view.
  EXPECT_TRUE(w->ready);
  EXPECT_FALSE(fifth->done);
  answerGetCookies();  // request 5
  ASSERT_TRUE(pumpUntil([&] { return fifth->done; }));
}

// The request takes the page's own web view, so it is listed with that page without any pumping
// and the number of views stays the same.
TEST_F(Stores, ARequestRunsOnTheReadyPageOfItsStoreAndFailsWithIt) {
  auto w = open();
  ASSERT_TRUE(pumpUntil([&] { return w->ready; }));
  const int views = loaderStandin().views();
  ASSERT_EQ(loaderStandin().hold("GetCookies", TRUE), S_OK);
  auto r = list(nullptr);
  EXPECT_EQ(loaderStandin().views(), views);  // no hidden view
  ASSERT_EQ(backend->cookies.requests.size(), 1u);
  EXPECT_EQ(backend->cookies.requests[0]->page, w.get());

  // Failing the page's requests completes them inside the call, so the outcome can be checked
  // without pumping.
  backend->failCookieRequests(*w, base::Error("zemi: the page went away"));
  EXPECT_TRUE(r->done);
  EXPECT_EQ(r->err, "zemi: the page went away");
  // The runtime still answers the abandoned call. The request has already finished, so the answer
  // must neither complete it again nor add names.
  answerGetCookies();  // too late: ignored
  pumpQueued();
  EXPECT_THAT(r->names, IsEmpty());
}

// Closing loses session cookies, and in an ephemeral store it loses any cookie. Those two cases
// keep the view and the other two let it go.
TEST_F(Stores, AHiddenViewClosesAfterOneCheckUnlessClosingWouldLoseCookies) {
  struct {
    const char* what;
    bool ephemeral;
    std::string cookies;
    bool closes;
  } const cases[] = {
      {"persistent cookies", false, kPersistent, true},
      {"a session cookie", false, kPersistent + kSession, false},
      {"an ephemeral store with a cookie", true, kPersistent, false},
      {"an empty ephemeral store", true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loaderStandin().reset();
    auto store = newStore(std::string("s") + c.what, c.ephemeral);
    // The profile name is taken from the store because ephemeral names are numbered, and the
    // number moves on from case to case.
    ASSERT_EQ(loaderStandin().setCookies(store->profile.c_str(), c.cookies.c_str()), S_OK);
    auto r = list(store);
    ASSERT_TRUE(pumpUntil([&] { return r->done; }));
    cookieStore& s = store->cookies;
    // The check is one more request, then its verdict is applied.
    ASSERT_TRUE(pumpUntil([&] { return s.checked == s.next && !s.closing; }));
    pumpQueued();
    // The listing is request 0 and the check is request 1, so `next` is 2. The check noted `next`
    // as 1 and `checked` is one more, also 2. The two being equal means that no request has come
    // since the check.
    EXPECT_EQ(s.next, 2u);
    EXPECT_EQ(s.controller == nullptr, c.closes);
    EXPECT_EQ(loaderStandin().read(0, "Closed"), c.closes ? "1" : "0");
    if (!c.closes) {
      store->Close();  // a closed store keeps nothing
      ASSERT_TRUE(pumpUntil([&] { return s.controller == nullptr; }));
    }
    pumpQueued();
    // Neither the timer nor closing the store starts another check, because no request has been
    // made since the last one.
    EXPECT_EQ(s.next, 2u);  // no further check
  }
}

TEST_F(Stores, AKeptHiddenViewClosesOnceAPageOfItsStoreIsReady) {
  ASSERT_EQ(loaderStandin().setCookies("", kSession.c_str()), S_OK);
  auto r = list(nullptr);
  // `checked` and `next` are both 0 before any request, so the comparison means something only
  // together with `done`.
  ASSERT_TRUE(pumpUntil([&] { return r->done && backend->cookies.checked == backend->cookies.next; }));
  pumpQueued();
  ASSERT_NE(backend->cookies.controller, nullptr);
  // A ready page uses the same profile, so the hidden view is no longer needed to keep the session
  // cookie and can close.
  auto w = open();
  ASSERT_TRUE(pumpUntil([&] { return backend->cookies.controller == nullptr; }));
  EXPECT_TRUE(w->ready);
}

// The backend's list keeps the closed store while its request is pending. The test's own pointer
// then lets it look at the store after it has been dropped.
TEST_F(Stores, AClosedStoreIsDroppedOnlyOnceItsViewIsClosedAndItsRequestsAreDone) {
  auto store = newStore("gone");
  ASSERT_EQ(loaderStandin().hold("GetCookies", TRUE), S_OK);
  auto r = list(store);
  ASSERT_TRUE(pumpUntil([] { return testing::held("GetCookies") >= 0; }));
  store->Close();
  store->Close();  // once
  // If closing dropped the store too early, that would happen in this queued work and show in the
  // next expectation.
  pumpQueued();
  EXPECT_THAT(backend->stores, ElementsAre(store));
  answerGetCookies();
  ASSERT_TRUE(pumpUntil([&] { return backend->stores.empty(); }));
  EXPECT_EQ(r->err, "");
  EXPECT_EQ(store->cookies.controller, nullptr);
}

TEST_F(Stores, AListingThatFailsFinishesItsRequestWithTheStep) {
  struct {
    const char* what;
    std::function<void()> fault;
    std::string err;
  } const cases[] = {
      {"the call", [] { loaderStandin().failCall("CookieManager.GetCookies", E_FAIL, 1); },
       "zemi: cookies: GetCookies failed (HRESULT 0x80004005)"},
      {"its answer", [] { loaderStandin().setReply("GetCookies", E_ACCESSDENIED, nullptr); },
       "zemi: cookies: GetCookies completion failed (HRESULT 0x80070005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto warm = list(nullptr);  // the hidden view is there first
    ASSERT_TRUE(pumpUntil([&] { return warm->done; }));
    c.fault();
    auto r = list(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return r->done; }));
    EXPECT_EQ(r->err, c.err);
    EXPECT_THAT(backend->cookies.requests, IsEmpty());
    // A reply set this way lasts until it is replaced, so it is put back before the next case. The
    // failing call counts down by itself.
    loaderStandin().setReply("GetCookies", S_OK, nullptr);
  }
}

// A composition controller on the default store needs ICoreWebView2Environment3, and a controller
// on a data store needs ICoreWebView2Environment10, with or without composition.
TEST_F(Stores, ControllersOfAStoreOrAHostNeedTheirEnvironmentInterfaces) {
  auto music = newStore("music");
  auto r = list(nullptr);  // makes the environment
  ASSERT_TRUE(pumpUntil([&] { return r->done; }));
  struct {
    const char* absent;
    platform::DataStore* store;
    bool composition;
  } const cases[] = {
      {"ICoreWebView2Environment3", nullptr, true},
      {"ICoreWebView2Environment10", music.get(), false},
      {"ICoreWebView2Environment10", music.get(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.absent);
    ASSERT_EQ(loaderStandin().setInterfaceAbsent(c.absent, TRUE), S_OK);
    bool called = false;
    HRESULT hr = withHandler(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, [&](std::uintptr_t, std::uintptr_t) { called = true; },
        [&](handler* h) { return backend->createController(c.store, backend->appHwnd, c.composition, h); });
    // The failure comes back as the return value and the handler is not called, so a caller must
    // act on the HRESULT and not wait for a completion.
    EXPECT_EQ(hr, E_NOINTERFACE);
    pumpQueued();
    EXPECT_FALSE(called);
    // The interface is restored so that the next case, and the foreign store below, fail only for
    // their own reason.
    ASSERT_EQ(loaderStandin().setInterfaceAbsent(c.absent, FALSE), S_OK);
  }
  // A store of another backend is no store of this one.
  Backend other;
  // This store is made directly on the second backend, so it is absent from the first one's list
  // and is refused as an invalid argument.
  auto foreign = newDataStore(other, {"x", false, "", ""});
  EXPECT_EQ(withHandler(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                        [](std::uintptr_t, std::uintptr_t) {},
                        [&](handler* h) { return backend->createController(foreign.get(), backend->appHwnd, false, h); }),
            E_INVALIDARG);
}

}  // namespace
}  // namespace zemi::windows
