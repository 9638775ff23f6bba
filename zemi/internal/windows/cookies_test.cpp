// The application controller's cookie and browsing-data operations against
// the stand-in runtime beside this program, on the default profile's
// hidden cookie view: conversions both ways, writes and deletes that the
// store shows late, never, or in another case, and the browsing-data kinds.
#include "zemi/internal/windows/cookies.h"

#include "testing/fakebackend/fixture.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/standin_client.h"

#include <gmock/gmock.h>

#include <chrono>
#include <optional>
#include <sstream>

namespace zemi::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::loaderStandin;
using testing::pumpQueued;
using testing::pumpUntil;
using ::testing::fakebackend::RecordingAppHandler;

// A change the first re-read shows never waits for the deadline: the
// tests give up soon on one that does not show, but for the one that
// waits for late reads.
constexpr std::int64_t kShortNs = 50'000'000;
// The first factor is 64-bit, so the product, 60'000'000'000, does not overflow an int. It is long
// enough that a slow machine does not cut short the wait for late reads.
constexpr std::int64_t kLongNs = std::int64_t{60} * 1'000'000'000;

class Cookies : public ::testing::Test {
 protected:
  void SetUp() override {
    loaderStandin().reset();
    backend = std::make_shared<Backend>();
    ASSERT_TRUE(backend->Init(std::make_shared<RecordingAppHandler>(), {"Test", "", ""}).ok());
    // Read afresh by each write or delete when it starts to wait, so a test can lengthen it later
    // on the same backend.
    backend->durations.cookieSettleNs = kShortNs;
    app = backend->App();
  }
  // The order matters: the controller goes first, the work it leaves queued is pumped while the
  // fixture still holds the backend, then the backend goes. After that the count of live engine
  // objects must fall to zero, which is how a missing Release in the code under test shows up in
  // any test here.
  void TearDown() override {
    app.reset();
    pumpQueued();
    backend.reset();
    EXPECT_TRUE(pumpUntil([] { return loaderStandin().liveObjects() == 0; }))
        << loaderStandin().liveObjects();
    EXPECT_EQ(loaderStandin().faults(), "");
  }

 public:
  // The error text an operation ends with; "" for success.
  std::string run(const std::function<void(platform::DoneFunc)>& op) {
    // Empty until the completion runs, which may be inside op or during the pump.
    std::optional<base::Status> out;
    op([&](base::Status st) { out = std::move(st); });
    EXPECT_TRUE(pumpUntil([&] { return out.has_value(); }));
    // A distinct text, since an empty one would pass for success.
    if (!out) return "(not done)";
    return out->ok() ? "" : out->error().Text();
  }
  // A listing's cookies with its outcome.
  struct listing {
    std::vector<platform::Cookie> cookies;
    base::Status status;
    bool ok() const { return status.ok(); }
  };
  listing list(const std::string& url = "") {
    std::optional<listing> out;
    app->ListCookies(nullptr, url, [&](std::vector<platform::Cookie> cookies, base::Status st) {
      out = listing{std::move(cookies), std::move(st)};
    });
    EXPECT_TRUE(pumpUntil([&] { return out.has_value(); }));
    return out ? std::move(*out) : listing{{}, base::Error("(not done)")};
  }
  std::string set(const platform::Cookie& c) {
    return run([&](platform::DoneFunc done) { app->SetCookie(nullptr, c, std::move(done)); });
  }
  std::string remove(const platform::CookieKey& k) {
    return run([&](platform::DoneFunc done) { app->DeleteCookie(nullptr, k, std::move(done)); });
  }
  std::string clear() {
    return run([&](platform::DoneFunc done) { app->ClearCookies(nullptr, std::move(done)); });
  }
  std::string clearData(platform::SiteData kinds) {
    return run([&](platform::DoneFunc done) { app->ClearBrowsingData(nullptr, kinds, std::move(done)); });
  }
  static std::string stored() { return loaderStandin().read(-1, "Cookies."); }
  // Journal lines that begin with call.
  static std::vector<std::string> calls(const std::string& call) {
    std::vector<std::string> found;
    std::istringstream journal(loaderStandin().journal());
    for (std::string line; std::getline(journal, line);) {
      // A prefix match: "Profile.ClearBrowsingData" also finds "Profile.ClearBrowsingDataAll",
      // which the kinds test relies on.
      if (line.rfind(call, 0) == 0) found.push_back(line);
    }
    return found;
  }
  static platform::Instant at(std::int64_t unixSeconds) {
    return platform::Instant(std::chrono::seconds(unixSeconds));
  }

  std::shared_ptr<Backend> backend;
  std::shared_ptr<platform::AppController> app;
};

TEST_F(Cookies, AListingReadsEveryCookieAsThePlatformHasIt) {
  // Tab-separated fields: name, value, domain, path, expiry, two flags, the session flag and the
  // same-site kind, which may be left off. odd is a session cookie, so its -1 is not taken for an
  // expiry; far carries the last second the conversion accepts.
  ASSERT_EQ(loaderStandin().setCookies("",
                                       "sid\tabc\tMedia.EXAMPLE\t/\t1900000000\t1\t1\t1\t0\n"
                                       "theme\tdark\t.example\t/music\t1900000000.75\t0\t0\t0\t2\n"
                                       "plain\tv\tmedia.example\t/\t1800000000\t0\t0\t0\n"
                                       "odd\tx\tmedia.example\t/\t-1\t0\t0\t1\t7\n"
                                       "far\tz\tmedia.example\t/\t253402300799\t0\t0\t0\n"),
            S_OK);
  auto all = list();
  ASSERT_TRUE(all.ok()) << all.status.error().Text();
  ASSERT_EQ(all.cookies.size(), 5u);
  const auto& c = all.cookies;
  // A session cookie keeps the zero instant whatever the engine's expiry.
  EXPECT_EQ(c[0].Name, "sid");
  EXPECT_EQ(c[0].Value, "abc");
  EXPECT_EQ(c[0].Domain, "media.example");
  EXPECT_EQ(c[0].Expires, platform::Instant{});
  EXPECT_TRUE(c[0].Secure);
  EXPECT_TRUE(c[0].HTTPOnly);
  EXPECT_EQ(c[0].SameSite, "none");
  // The leading dot stays: lower-casing is the sole change made to a domain.
  EXPECT_EQ(c[1].Domain, ".example");
  EXPECT_EQ(c[1].Path, "/music");
  EXPECT_EQ(c[1].Expires, at(1900000000));  // the fraction dropped
  EXPECT_FALSE(c[1].Secure);
  EXPECT_FALSE(c[1].HTTPOnly);
  EXPECT_EQ(c[1].SameSite, "strict");
  EXPECT_EQ(c[2].SameSite, "lax");
  EXPECT_EQ(c[2].Expires, at(1800000000));
  EXPECT_EQ(c[3].SameSite, "");  // a kind we do not know
  // Past the instants' range: the latest second they hold.
  EXPECT_EQ(c[4].Expires, std::chrono::floor<std::chrono::seconds>(platform::Instant::max()));

  auto some = list("https://www.example/music/");
  ASSERT_TRUE(some.ok());
  ASSERT_EQ(some.cookies.size(), 1u);
  EXPECT_EQ(some.cookies[0].Name, "theme");
  EXPECT_THAT(
      calls("CookieManager.GetCookies"),
      ElementsAre("CookieManager.GetCookies ", "CookieManager.GetCookies https://www.example/music/"));
}

TEST_F(Cookies, AnUnreadableCookieEndsTheListingWithTheCookiesReadBeforeIt) {
  struct {
    const char* what;
    // 253402300800 is one second past the last accepted expiry. Infinity and NaN have to be
    // refused before the cast to an integer, which is undefined for them.
    std::string expires;      // of a persistent cookie
    const char* failingCall;  // or null
    std::string err;
  } const cases[] = {
      {"beyond the year 9999", "253402300800", nullptr, "zemi: cookies: invalid native expiration"},
      {"before 1970", "-5", nullptr, "zemi: cookies: invalid native expiration"},
      {"infinite", "inf", nullptr, "zemi: cookies: invalid native expiration"},
      {"not a number", "nan", nullptr, "zemi: cookies: invalid native expiration"},
      {"a string property", "1", "Cookie.get_Path",
       "zemi: cookies: string property failed (HRESULT 0x80004005)"},
      {"a flag", "1", "Cookie.get_SameSite", "zemi: cookies: property failed (HRESULT 0x80004005)"},
      {"the expiry", "1", "Cookie.get_Expires", "zemi: cookies: get_Expires failed (HRESULT 0x80004005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first cookie's expiry of 1 is in range, so with a bad expiry the walk breaks on the
    // second cookie.
    const std::string lines =
        "good\t1\tmedia.example\t/\t1\t0\t0\t0\nbad\t2\tmedia.example\t/\t" + c.expires + "\t0\t0\t0\n";
    ASSERT_EQ(loaderStandin().setCookies("", lines.c_str()), S_OK);
    if (c.failingCall) {
      ASSERT_EQ(loaderStandin().failCall(c.failingCall, E_FAIL, 1), S_OK);
    }
    auto r = list();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status.error().Text(), c.err);
    // A failing call fails the first cookie's read; a bad expiry is the
    // second cookie's, and the first comes with the error.
    if (c.failingCall) {
      EXPECT_THAT(r.cookies, IsEmpty());
    } else {
      ASSERT_EQ(r.cookies.size(), 1u);
      EXPECT_EQ(r.cookies[0].Name, "good");
    }
  }
  // A listing the engine refuses has read nothing.
  ASSERT_EQ(loaderStandin().failCall("CookieManager.GetCookies", E_FAIL, 1), S_OK);
  // The completion still runs, with an error and an empty list.
  auto refused = list();
  EXPECT_FALSE(refused.ok());
  EXPECT_THAT(refused.cookies, IsEmpty());
}

TEST_F(Cookies, ASetCookieIsWrittenWithItsPropertiesAndSettlesOnARead) {
  // No same-site name gives kind 1, lax, and so does Strict with a capital; the zero instant gives
  // -1 with the session flag set. The 900 ms in the second case must not survive into the stored
  // line.
  struct {
    platform::Cookie cookie;
    std::string line;  // as the store keeps it
  } const cases[] = {
      {{"sid", "abc", "media.example", "/", {}, false, false, ""},
       "sid\tabc\tmedia.example\t/\t-1\t0\t0\t1\t1\n"},
      {{"theme", "dark", "media.example", "/music", at(1900000000) + std::chrono::milliseconds(900), true,
        true, "strict"},
       "theme\tdark\tmedia.example\t/music\t1900000000\t1\t1\t0\t2\n"},
      {{"x", "1", "media.example", "/", at(1800000000), true, false, "none"},
       "x\t1\tmedia.example\t/\t1800000000\t0\t1\t0\t0\n"},
      {{"y", "2", "media.example", "/", at(1800000000), false, false, "Strict"},
       "y\t2\tmedia.example\t/\t1800000000\t0\t0\t0\t1\n"},  // the kinds' names exactly, else lax
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie.Name);
    loaderStandin().reset();
    EXPECT_EQ(set(c.cookie), "");
    // Compares the whole store, so a stray second cookie would fail it too.
    EXPECT_EQ(stored(), c.line);
  }
}

TEST_F(Cookies, AWriteTheStoreShowsLateIsWaitedForAndOneItNeverShowsFails) {
  const platform::Cookie cookie{"sid", "abc", "media.example", "/", {}, false, false, ""};
  // The write stays hidden from three reads; the long wait set next keeps the deadline out of the
  // result on a slow machine.
  ASSERT_EQ(loaderStandin().setCookieWrites(3, FALSE, FALSE), S_OK);
  backend->durations.cookieSettleNs = kLongNs;
  EXPECT_EQ(set(cookie), "");
  EXPECT_EQ(calls("CookieManager.GetCookies").size(), 4u);  // three reads missed it

  loaderStandin().reset();
  // -1 keeps the write hidden for good, so set ends by its deadline.
  ASSERT_EQ(loaderStandin().setCookieWrites(-1, FALSE, FALSE), S_OK);
  backend->durations.cookieSettleNs = kShortNs;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(set(cookie), "zemi: cookies: the engine did not keep the cookie");
  // The test's clock starts before the deadline is computed, so the elapsed time cannot be under
  // the 50 ms of kShortNs.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  EXPECT_GE(calls("CookieManager.GetCookies").size(), 2u);  // read again until the deadline
  EXPECT_EQ(stored(), "");
}

TEST_F(Cookies, AMixedCaseDomainIsSetAndDeletedWhetherOrNotTheEngineKeepsItsCase) {
  for (BOOL keepCase : {FALSE, TRUE}) {
    SCOPED_TRACE(keepCase ? "case kept" : "lower-cased");
    loaderStandin().reset();
    ASSERT_EQ(loaderStandin().setCookieWrites(0, FALSE, keepCase), S_OK);
    // Works in both rounds because the wanted cookie and the one read back are both lower-cased
    // before they are compared.
    EXPECT_EQ(set({"sid", "abc", "Media.EXAMPLE", "/", {}, false, false, ""}), "");
    EXPECT_THAT(stored(), HasSubstr(keepCase ? "\tMedia.EXAMPLE\t" : "\tmedia.example\t"));
    auto listed = list();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.cookies.size(), 1u);
    EXPECT_EQ(listed.cookies[0].Domain, "media.example");

    EXPECT_EQ(remove({"sid", "Media.EXAMPLE", "/"}), "");
    EXPECT_EQ(stored(), "");
    // The domain goes to the engine lower-cased in both rounds, even when the store holds
    // Media.EXAMPLE.
    EXPECT_THAT(calls("CookieManager.DeleteCookiesWithDomainAndPath"),
                ElementsAre("CookieManager.DeleteCookiesWithDomainAndPath sid media.example /"));
  }
}

TEST_F(Cookies, ADeleteMatchesNameDomainAndPathAndWaitsUntilTheCookieIsGone) {
  const std::string kept = "sid\tabc\tmedia.example\t/music\t-1\t0\t0\t1\t1\n";
  // Name and path are compared with their case. A key that matches nothing ends in success without
  // a delete call, while an ignored delete must run into the deadline and leave the store
  // unchanged.
  struct {
    const char* what;
    platform::CookieKey key;
    bool ignoreDeletes;
    std::string err;
    bool called;  // the engine was asked to delete
    std::string left;
  } const cases[] = {
      {"the cookie", {"sid", "media.example", "/music"}, false, "", true, ""},
      {"another path", {"sid", "media.example", "/"}, false, "", false, kept},
      {"another name", {"SID", "media.example", "/music"}, false, "", false, kept},
      {"a delete the engine ignores",
       {"sid", "media.example", "/music"},
       true,
       "zemi: cookies: the cookie is still there",
       true,
       kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loaderStandin().reset();
    ASSERT_EQ(loaderStandin().setCookies("", kept.c_str()), S_OK);
    ASSERT_EQ(loaderStandin().setCookieWrites(0, c.ignoreDeletes, FALSE), S_OK);
    EXPECT_EQ(remove(c.key), c.err);
    EXPECT_EQ(calls("CookieManager.DeleteCookiesWithDomainAndPath").size(), c.called ? 1u : 0u);
    EXPECT_EQ(stored(), c.left);
  }
}

TEST_F(Cookies, ClearingDeletesAllAndWaitsOnlyForTheCookiesSeenFirst) {
  ASSERT_EQ(loaderStandin().setCookies(
                "", "a\t1\tmedia.example\t/\t-1\t0\t0\t1\nb\t2\tother.test\t/\t-1\t0\t0\t1\n"),
            S_OK);
  // Held reads wait for the test's answer, which lets it change the store between the first
  // listing and the re-read.
  ASSERT_EQ(loaderStandin().hold("GetCookies", TRUE), S_OK);
  std::optional<base::Status> out;
  app->ClearCookies(nullptr, [&](base::Status st) { out = std::move(st); });
  ASSERT_TRUE(pumpUntil([] { return testing::held("GetCookies") >= 0; }));
  ASSERT_EQ(loaderStandin().answer(testing::held("GetCookies"), S_OK, nullptr), S_OK);  // sees a and b
  // Checked without pumping: answering the read runs its callback, which calls the engine at once.
  EXPECT_EQ(calls("CookieManager.DeleteAllCookies").size(), 1u);
  // Someone else's cookie, written after the clear looked, does not hold it up.
  const std::string late = "c\t3\tmedia.example\t/\t-1\t0\t0\t1\t1\n";
  ASSERT_EQ(loaderStandin().setCookies("", late.c_str()), S_OK);
  // This is settle's re-read. It sees c but neither a nor b, and c was not in the first listing,
  // so the clear is done.
  ASSERT_TRUE(pumpUntil([] { return testing::held("GetCookies") >= 0; }));
  ASSERT_EQ(loaderStandin().answer(testing::held("GetCookies"), S_OK, nullptr), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return out.has_value(); }));
  EXPECT_TRUE(out->ok());
  EXPECT_EQ(stored(), late);

  loaderStandin().reset();  // an empty store is still cleared, and done after one read
  EXPECT_EQ(clear(), "");
  EXPECT_EQ(calls("CookieManager.DeleteAllCookies").size(), 1u);
  EXPECT_EQ(calls("CookieManager.GetCookies").size(), 1u);

  loaderStandin().reset();
  ASSERT_EQ(loaderStandin().setCookies("", "a\t1\tmedia.example\t/\t-1\t0\t0\t1\n"), S_OK);
  // With deletes ignored, a stays listed and the wait runs out.
  ASSERT_EQ(loaderStandin().setCookieWrites(0, TRUE, FALSE), S_OK);
  EXPECT_EQ(clear(), "zemi: cookies: cookies are still there");
}

TEST_F(Cookies, AFailingEngineCallEndsTheOperationWithItsStep) {
  const platform::Cookie cookie{"sid", "abc", "media.example", "/", at(1900000000), false, false, ""};
  struct {
    const char* call;
    // Takes the fixture as an argument, so one table can hold operations of different kinds.
    std::function<std::string(Cookies&)> op;
    std::string err;
  } const cases[] = {
      {"CookieManager.CreateCookie", [&](Cookies& t) { return t.set(cookie); },
       "zemi: cookies: CreateCookie"},
      {"Cookie.put_Expires", [&](Cookies& t) { return t.set(cookie); }, "zemi: cookies: put_Expires"},
      {"Cookie.put_IsHttpOnly", [&](Cookies& t) { return t.set(cookie); }, "zemi: cookies: property setter"},
      {"Cookie.put_SameSite", [&](Cookies& t) { return t.set(cookie); }, "zemi: cookies: property setter"},
      {"CookieManager.AddOrUpdateCookie", [&](Cookies& t) { return t.set(cookie); },
       "zemi: cookies: AddOrUpdateCookie"},
      {"CookieManager.DeleteCookiesWithDomainAndPath",
       [](Cookies& t) {
         return t.remove({"a", "media.example", "/"});
       },
       "zemi: cookies: DeleteCookiesWithDomainAndPath"},
      {"CookieManager.DeleteAllCookies", [](Cookies& t) { return t.clear(); },
       "zemi: cookies: DeleteAllCookies"},
      {"Profile.ClearBrowsingData", [](Cookies& t) { return t.clearData(platform::kSiteCookies); },
       "zemi: clearing browsing data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    loaderStandin().reset();
    // Cookie a must exist, or remove would find nothing and succeed without reaching the failing
    // call.
    ASSERT_EQ(loaderStandin().setCookies("", "a\t1\tmedia.example\t/\t-1\t0\t0\t1\n"), S_OK);
    ASSERT_EQ(loaderStandin().failCall(c.call, E_ACCESSDENIED, 1), S_OK);
    // 0x80070005 is E_ACCESSDENIED: the engine's code has to come through unchanged behind the
    // name of the step.
    EXPECT_EQ(c.op(*this), c.err + " failed (HRESULT 0x80070005)");
  }
}

TEST_F(Cookies, BrowsingDataKindsMapToTheEnginesAndEveryKindClearsAll) {
  struct {
    // 0x1F holds the five bits of the table without being kSiteAll, so it is built up: cookies
    // 0x40, local storage 0x4, databases 0xA, caches 0x110 and service workers 0x8000 give 0x815E,
    // 33118. The last case has no known bit and still makes a call, with 0.
    platform::SiteData kinds;
    std::string call;
  } const cases[] = {
      {0x1F, "Profile.ClearBrowsingData 33118"},  // 0x815E
      {platform::kSiteAll, "Profile.ClearBrowsingDataAll"},
      {platform::kSiteDatabases | platform::kSiteCaches, "Profile.ClearBrowsingData 282"},  // 0x11A
      {0x80000000u | 0x20, "Profile.ClearBrowsingData 0"},                                  // no kind of ours
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    loaderStandin().reset();
    EXPECT_EQ(clearData(c.kinds), "");
    // Exactly one line, so the call for everything and the call with kinds exclude each other.
    EXPECT_THAT(calls("Profile.ClearBrowsingData"), ElementsAre(c.call));
  }
  // profileOf asks for these one after the other, so the two rounds stop at different steps;
  // teardown then checks that the references taken on the way were released.
  for (const char* absent : {"ICoreWebView2_13", "ICoreWebView2Profile2"}) {
    SCOPED_TRACE(absent);
    loaderStandin().reset();
    ASSERT_EQ(loaderStandin().setInterfaceAbsent(absent, TRUE), S_OK);
    EXPECT_EQ(clearData(platform::kSiteAll), "zemi: clearing browsing data needs a newer WebView2 Runtime");
    EXPECT_THAT(calls("Profile.ClearBrowsingData"), IsEmpty());
  }
}

}  // namespace
}  // namespace zemi::windows
