// The web view environment against the stand-in runtime: the copy beside
// this program is the loader, and a copy in a folder of its own plays an
// installed, fixed-version runtime.
#include "zemi/internal/windows/environment.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "testing/fakebackend/fixture.h"
#include "testing/support/temp_dir.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/standin_client.h"
#include "zemi/internal/windows/syscalls.h"
#include "zemi/internal/windows/syshook.h"

#include <gmock/gmock.h>

#include <atomic>

namespace zemi::windows {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::fakebackend::RecordingAppHandler;
using testing_support::TempDir;
using testing::loaderStandin;
using testing::programDir;
using testing::pumpUntil;
using testing::standinCopy;

// Expected arguments, compared as exact text: the three switches must stand in this order with
// single spaces. When autoplay is wanted too, it follows these after one more space.
const std::string kThrottling =
    "--disable-background-timer-throttling --disable-renderer-backgrounding --disable-backgrounding-occluded-windows";
const std::string kAutoplay = "--autoplay-policy=no-user-gesture-required";

// Sets an environment variable for one test.
struct variable {
  // The old value is read before the new one is set, and stays an optional so that an unset
  // variable can be told from one set to "". The name is kept as a bare pointer and must outlive
  // the object; the tests pass string literals.
  variable(const char* n, const std::string& value) : name(n), old(base::osinfo::Getenv(n)) {
    base::osinfo::Setenv(name, value);
  }
  // Puts back the value that was there. A variable that was unset is removed rather than set to
  // "", since code that reads it may treat the two differently.
  ~variable() {
    if (old) {
      base::osinfo::Setenv(name, *old);
    } else {
      base::osinfo::Unsetenv(name);
    }
  }
  const char* name;
  std::optional<std::string> old;
};

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loaderStandin().reset();
    savedDir = executableDir;
    appData = std::make_unique<TempDir>();
    localAppData = std::make_unique<variable>("LOCALAPPDATA", appData->Path());
  }
  void TearDown() override {
    // The backend goes first because it holds the environment, which would otherwise count as a
    // live object below. The saved function must come back as well: some tests install a lambda
    // that refers to their own local folders, which are gone by now.
    backend.reset();
    executableDir = savedDir;
    EXPECT_EQ(liveEnvOptions(), 0u);
    EXPECT_EQ(loaderStandin().liveObjects(), 0);
    EXPECT_EQ(loaderStandin().faults(), "");
  }
  // Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function that
  // returns void. A backend whose Init failed is therefore still returned, with the test marked as
  // failed.
  std::shared_ptr<Backend> makeBackend(const std::string& name) {
    auto b = std::make_shared<Backend>();
    EXPECT_TRUE(b->Init(std::make_shared<RecordingAppHandler>(), {name, "", ""}).ok());
    return b;
  }
  // The backend's environment, started with the options and made.
  void startAndWait(const platform::WindowOptions* options) {
    // The result is 0 while creation is pending, 1 once the environment is made and 2 when it
    // failed. The wait ends on either outcome, so a caller that needs success must check for 1
    // itself. A failed assertion here leaves only this helper, not the test that called it.
    ASSERT_TRUE(backend->startEnvironment(options).ok());
    ASSERT_TRUE(pumpUntil([&] { return backend->envResult.load() != 0; }));
  }
  // The journal's lines that create an environment.
  static std::vector<std::string> creations(const std::string& journal) {
    std::vector<std::string> out;
    // Walks the journal line by line. A last line without a newline is still looked at before the
    // loop breaks, and a trailing newline ends the loop without adding an empty line.
    for (size_t at = 0; at < journal.size();) {
      size_t end = journal.find('\n', at);
      std::string line = journal.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // A find result of 0 means the line starts with the name, so a line that only mentions it
      // further on is not counted. Both entry points count: the loader's and the installed
      // runtime's.
      if (line.find("CreateCoreWebView2EnvironmentWithOptions") == 0 ||
          line.find("CreateWebViewEnvironmentWithOptionsInternal") == 0) {
        out.push_back(line);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out;
  }

  std::function<std::string()> savedDir;
  std::unique_ptr<TempDir> appData;
  // Declared after appData because members are destroyed in reverse order: LOCALAPPDATA is
  // restored before the folder it names is removed.
  std::unique_ptr<variable> localAppData;
  std::shared_ptr<Backend> backend;
};

TEST_F(EnvironmentTest, TheBrowserDataFolderIsNamedAfterTheApplication) {
  struct {
    // Characters that a folder name cannot hold each become an underscore, so "My:App?" gives
    // "My_App_". An empty name falls back to "Zemi".
    std::string name, folder;
  } const cases[] = {{"My:App?", "My_App_"}, {"", "Zemi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loaderStandin().reset();
    backend = makeBackend(c.name);
    startAndWait(nullptr);
    const std::string folder = appData->Path() + "\\" + c.folder + "\\WebView2";
    EXPECT_TRUE(base::fs::IsDir(folder));
    EXPECT_THAT(creations(loaderStandin().journal()),
                ElementsAre(HasSubstr("browserFolder=(null) userDataFolder=" + folder + " options=none")));
    EXPECT_EQ(backend->envResult.load(), 1);
    ASSERT_NE(backend->env, nullptr);
    backend.reset();
  }
}

TEST_F(EnvironmentTest, TheFirstPageChoosesTheArgumentsAndLaterOnesAreWarnedOnce) {
  const std::string throttleWarning = "zemi: ThrottlingOff of a page shown after the first one";
  const std::string autoplayWarning = "zemi: AutoplayAllow of a page shown after the first one";
  platform::WindowOptions none, unthrottled, both;
  unthrottled.NoBackgroundThrottling = true;
  both.NoBackgroundThrottling = both.Autoplay = true;
  // Arguments are fixed when the environment is created, so only the first call can choose them.
  // Two later calls ask for both options, yet each option the first call left out is warned about
  // once. With throttling off but no autoplay at first, only the autoplay warning appears, and it
  // appears once.
  struct {
    const char* what;
    const platform::WindowOptions* first;
    std::string args;
    std::vector<std::string> warnings;  // of the second and third windows, both unthrottled with autoplay
  } const cases[] = {
      {"first asks for both", &both, kThrottling + " " + kAutoplay, {}},
      {"first asks for neither", &none, "", {throttleWarning, autoplayWarning}},
      {"first without autoplay", &unthrottled, kThrottling, {autoplayWarning}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    loaderStandin().reset();
    backend = makeBackend("Tidebox");
    base::log::Capture log;
    ASSERT_TRUE(backend->startEnvironment(c.first).ok());
    ASSERT_TRUE(backend->startEnvironment(&both).ok());  // while it is being made
    ASSERT_TRUE(pumpUntil([&] { return backend->envResult.load() != 0; }));
    ASSERT_TRUE(backend->startEnvironment(&both).ok());  // once it is made
    std::vector<std::string> warnings;
    for (const std::string& line : log.Lines()) {
      if (line.find("of a page shown after the first one") != std::string::npos) {
        // Keeps the line only up to the end of the shared phrase, so the comparison does not
        // depend on whatever text follows it.
        warnings.push_back(line.substr(0, line.find(" of a page") + std::string(" of a page shown after the first one").size()));
      }
    }
    EXPECT_EQ(warnings, c.warnings);
    auto made = creations(loaderStandin().journal());
    ASSERT_EQ(made.size(), 1u);
    if (c.args.empty()) {
      EXPECT_THAT(made[0], HasSubstr("options=none"));
    } else {
      EXPECT_THAT(made[0], HasSubstr(" args=" + c.args + " "));
    }
    // The backend remembers what the environment was created with, not what the later calls asked
    // for.
    EXPECT_EQ(backend->envUnthrottled, c.first->NoBackgroundThrottling);
    EXPECT_EQ(backend->envAutoplay, c.first->Autoplay);
    backend.reset();
  }
}

TEST_F(EnvironmentTest, TheFirstPreferredLanguageIsGivenInTheBrowsersForm) {
  backend = makeBackend("Tidebox");
  // Only the first entry counts: "zh-Hant" is passed on as "zh-TW" and "en-GB" is not used. A
  // language alone is enough for an options object to be passed, with its arguments empty.
  backend->languages = {"zh-Hant", "en-GB"};
  startAndWait(nullptr);
  EXPECT_THAT(creations(loaderStandin().journal()), ElementsAre(HasSubstr(" language=zh-TW args= ")));
}

TEST_F(EnvironmentTest, AFailureWithLanguageOrArgumentsIsTriedOnceWithoutBoth) {
  platform::WindowOptions unthrottled;
  unthrottled.NoBackgroundThrottling = true;
  for (BOOL later : {TRUE, FALSE}) {
    SCOPED_TRACE(later ? "failing in its completion" : "failing at once");
    loaderStandin().reset();
    backend = makeBackend("Tidebox");
    backend->languages = {"de-DE"};
    base::log::Capture log;
    // Only one creation is set to fail, so the second attempt succeeds. The last argument chooses
    // where the error shows up, in the completion or as the return value of the call, and both
    // must lead to the same retry.
    ASSERT_EQ(loaderStandin().failCreation("environment", E_ACCESSDENIED, 1, later), S_OK);
    startAndWait(&unthrottled);
    auto made = creations(loaderStandin().journal());
    ASSERT_EQ(made.size(), 2u);
    EXPECT_THAT(made[0], HasSubstr(" language=de-DE args=" + kThrottling));
    EXPECT_THAT(made[1], HasSubstr(" options=none"));
    EXPECT_EQ(backend->envResult.load(), 1);
    EXPECT_FALSE(backend->envUnthrottled);  // the browser runs without them
    EXPECT_THAT(log.Lines(), Contains(HasSubstr("failed (HRESULT 0x80070005); creating it again without its "
                                                "language and arguments")));
    backend.reset();
  }
}

TEST_F(EnvironmentTest, WaitersRunInOrderAndAFailedEnvironmentFailsLaterCallersAtOnce) {
  backend = makeBackend("Tidebox");
  // No language nor arguments: the failure is final.
  ASSERT_EQ(loaderStandin().failCreation("environment", E_FAIL, 1, TRUE), S_OK);
  std::vector<int> ran;
  ASSERT_TRUE(backend->startEnvironment(nullptr).ok());
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(backend->startEnvironment(nullptr).ok());
    // The index is captured by value because the work runs from the message pump, after the loop
    // variable has gone. Each of these calls joins the creation already under way, and none starts
    // another.
    backend->whenEnvironment([&, i] { ran.push_back(i); });
  }
  // The completion arrives only while messages are pumped, so nothing can have run yet.
  EXPECT_TRUE(ran.empty());
  ASSERT_TRUE(pumpUntil([&] { return backend->envResult.load() != 0; }));
  EXPECT_THAT(ran, ElementsAre(1, 2, 3));
  EXPECT_EQ(backend->envResult.load(), 2);
  ASSERT_TRUE(backend->envErr.has_value());
  EXPECT_EQ(backend->envErr->Text(), "zemi: creating the WebView2 environment failed (HRESULT 0x80004005)");
  EXPECT_FALSE(backend->WebViewAvailable());

  // A window after the failure: no new attempt, its work runs at once.
  ASSERT_TRUE(backend->startEnvironment(nullptr).ok());
  backend->whenEnvironment([&] { ran.push_back(4); });
  EXPECT_THAT(ran, ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(creations(loaderStandin().journal()).size(), 1u);
}

TEST_F(EnvironmentTest, ACreationThatCannotStartLeavesTheNextCallerToStartOver) {
  backend = makeBackend("Tidebox");
  // Here the call itself fails, unlike a failure reported in the completion. The error is returned
  // at once and the state goes back to not started with result 0, so the next call makes a new
  // attempt. The journal ends with two creations because the refused one is recorded too.
  loaderStandin().setRuntimeMissing(TRUE);
  base::Status st = backend->startEnvironment(nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "zemi: CreateCoreWebView2EnvironmentWithOptions failed (HRESULT 0x80070002)");
  EXPECT_FALSE(backend->envStarted);
  EXPECT_EQ(backend->envResult.load(), 0);
  loaderStandin().setRuntimeMissing(FALSE);
  startAndWait(nullptr);
  EXPECT_EQ(backend->envResult.load(), 1);
  EXPECT_EQ(creations(loaderStandin().journal()).size(), 2u);
}

TEST_F(EnvironmentTest, WithALoaderTheLoadersVariablesAreLeftToIt) {
  // Both variables are set, yet the backend must still pass its own folder and no options object.
  // Applying them here as well would do the loader's work twice.
  variable folder("WEBVIEW2_USER_DATA_FOLDER", "elsewhere");
  variable args("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--from-the-variable");
  backend = makeBackend("Tidebox");
  startAndWait(nullptr);
  EXPECT_THAT(creations(loaderStandin().journal()),
              ElementsAre(HasSubstr("userDataFolder=" + appData->Path() + "\\Tidebox\\WebView2 options=none")));
}

// A folder laid out as an installed runtime: the browser program (empty)
// and a copy of the stand-in as its client library.
struct fakeRuntime {
  // The files are laid out in a separate method because fatal assertions return from their
  // function with a void value, which a constructor does not allow.
  explicit fakeRuntime(const std::string& root) : folder(root + "\\120.0.2210.91") { lay(); }
  void lay() {
    EXPECT_TRUE(base::fs::MkdirAll(folder + "\\EBWebView\\x64").ok());
    EXPECT_TRUE(base::fs::WriteFile(folder + "\\msedgewebview2.exe", "").ok());
    library = folder + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    auto standin = base::fs::ReadFile(programDir() + "\\WebView2Loader.dll");
    ASSERT_TRUE(standin.ok());
    ASSERT_TRUE(base::fs::WriteFile(library, standin.value()).ok());
  }
  std::string folder, library;
};

TEST_F(EnvironmentTest, WithoutALoaderAFixedVersionRuntimeIsStartedWithTheVariablesApplied) {
  TempDir exe, runtimes;
  fakeRuntime runtime(runtimes.Path());
  // An empty folder takes the place of the program's, so no WebView2Loader.dll is found and the
  // backend has to turn to the runtime.
  executableDir = [&] { return exe.Path(); };  // no loader there
  variable fixed("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.folder);
  variable folder("WEBVIEW2_USER_DATA_FOLDER", "data");
  variable args("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--from-the-variable");
  platform::WindowOptions autoplay;
  autoplay.Autoplay = true;

  backend = makeBackend("Tidebox");
  EXPECT_TRUE(backend->WebViewAvailable());
  startAndWait(&autoplay);
  EXPECT_EQ(backend->envResult.load(), 1);
  EXPECT_TRUE(backend->envAutoplay);
  standinCopy copy(runtime.library);
  // The relative "data" is joined to the program's folder. The application's own arguments come
  // first and those from the variable follow after a space.
  EXPECT_THAT(creations(copy.journal()),
              ElementsAre(HasSubstr("CreateWebViewEnvironmentWithOptionsInternal first=1 fixed=1 userDataFolder=" +
                                    exe.Path() + "\\data language= args=" + kAutoplay + " --from-the-variable ")));
  EXPECT_EQ(creations(loaderStandin().journal()).size(), 0u);
  backend.reset();
  EXPECT_EQ(copy.liveObjects(), 0);
  EXPECT_EQ(copy.faults(), "");
}

TEST_F(EnvironmentTest, WithNeitherLoaderNorRuntimeNoWebViewIsAvailable) {
  TempDir exe, empty;
  executableDir = [&] { return exe.Path(); };
  // Names a folder that holds no runtime. The lookup must report that folder rather than fall back
  // to a runtime installed on the machine, which also keeps the test independent of the machine it
  // runs on.
  variable fixed("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.Path());
  backend = makeBackend("Tidebox");
  EXPECT_FALSE(backend->WebViewAvailable());
  base::Status st = backend->startEnvironment(nullptr);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Text(), "zemi: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=" + empty.Path() +
                                   " holds no WebView2 Runtime: no msedgewebview2.exe, or no "
                                   "EBWebView\\x64\\EmbeddedBrowserWebView.dll");

  // Availability is worked out again on each call: the earlier negative answer must not stick once
  // a loader can be found.
  executableDir = savedDir;  // the loader beside this program
  EXPECT_TRUE(backend->WebViewAvailable());
  EXPECT_EQ(backend->envResult.load(), 0);  // asking starts nothing
  EXPECT_EQ(creations(loaderStandin().journal()).size(), 0u);
}

// Loaders that answer in the ways a runtime might: inside the call, and
// failing the call all the same; inside a call that succeeds; or later,
// twice over.
ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* kept = nullptr;
// The two error codes differ so that the test can tell which one comes through: the returned one
// must, and the answer given inside the call must be dropped.
HRESULT STDMETHODCALLTYPE answersThenFails(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
  h->Invoke(E_FAIL, nullptr);
  return E_ACCESSDENIED;
}
HRESULT STDMETHODCALLTYPE answersInside(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
  h->Invoke(E_FAIL, nullptr);
  return S_OK;
}
// Takes a reference so that the handler outlives the call. The test releases it after answering
// twice.
HRESULT STDMETHODCALLTYPE keeps(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h) {
  h->AddRef();
  kept = h;
  return S_OK;
}

TEST(CreationAttempt, CountsOneAnswerAndNoneWhenItsStartFails) {
  // Handlers are compared with the count at the start rather than with zero, so that any alive
  // before this test do not matter.
  const size_t handlers = liveHandlers();
  struct {
    const char* what;
    loaderFunc loader;
    std::string returned;                 // "" for success
    std::vector<std::string> completions;  // what the completion was called with
  } const cases[] = {
      {"answered, then the call fails", answersThenFails,
       "zemi: CreateCoreWebView2EnvironmentWithOptions failed (HRESULT 0x80070005)", {}},
      {"answered inside a call that succeeds", answersInside, "",
       {"zemi: creating the WebView2 environment failed (HRESULT 0x80004005)"}},
      {"answered twice later", keeps, "", {"zemi: creating the WebView2 environment failed (HRESULT 0x80070005)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> completions;
    // This function makes a single attempt, so the failure is final even though a language is
    // given; the retry belongs to createEnvironment. An error returned at once means the
    // completion never runs, so a caller hears of each failure once.
    base::Status st = createEnvironmentWith(c.loader, "C:\\data", "en", "", [&](ICoreWebView2Environment* env, base::Status err) {
      EXPECT_EQ(env, nullptr);
      completions.push_back(err.ok() ? "ok" : err.error().Text());
    });
    EXPECT_EQ(st.ok() ? "" : st.error().Text(), c.returned);
    if (kept) {
      EXPECT_TRUE(completions.empty());
      // The first answer, 0x80070005, is the one delivered. The second, with another code, must be
      // ignored, or the completion would run twice.
      kept->Invoke(E_ACCESSDENIED, nullptr);
      kept->Invoke(E_FAIL, nullptr);
      kept->Release();
      kept = nullptr;
    }
    EXPECT_EQ(completions, c.completions);
    EXPECT_EQ(liveHandlers(), handlers);
    EXPECT_EQ(liveEnvOptions(), 0u);
  }
}

TEST(EnvironmentOptions, AnswerTheirLanguageAndArgumentsAndOnlyTheirOwnInterfaces) {
  ICoreWebView2EnvironmentOptions* o = newEnvOptions("zh-TW", "--a --b");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(liveEnvOptions(), 1u);
  struct {
    // Pointers to members let one loop check all three string getters. The version has a default
    // of its own, although newEnvOptions is given only the language and arguments.
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*);
    std::wstring want;
  } const getters[] = {
      {&ICoreWebView2EnvironmentOptions::get_Language, L"zh-TW"},
      {&ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments, L"--a --b"},
      {&ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion, L"86.0.616.0"},
  };
  for (const auto& g : getters) {
    LPWSTR value = nullptr;
    ASSERT_EQ((o->*g.get)(&value), S_OK);
    EXPECT_EQ(std::wstring(value ? value : L""), g.want);
    // Each getter hands out a fresh copy that the caller must free with CoTaskMemFree.
    CoTaskMemFree(value);
    EXPECT_EQ((o->*g.get)(nullptr), E_POINTER);
  }
  // Starts as TRUE so that reading FALSE proves the getter wrote it.
  BOOL sso = TRUE;
  EXPECT_EQ(o->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
  EXPECT_FALSE(sso);
  EXPECT_EQ(o->put_Language(L"fr"), S_OK);  // ignored
  LPWSTR language = nullptr;
  ASSERT_EQ(o->get_Language(&language), S_OK);
  EXPECT_EQ(std::wstring(language), L"zh-TW");
  CoTaskMemFree(language);

  // Starts as a non-null value to show that a refused query clears the pointer instead of leaving
  // it untouched.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(o->QueryInterface(IID_ICoreWebView2Environment, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(o->QueryInterface(IID_ICoreWebView2EnvironmentOptions, nullptr), E_POINTER);
  ASSERT_EQ(o->QueryInterface(iidIUnknown, &out), S_OK);
  EXPECT_EQ(out, o);
  // The successful query added a second reference, so the first release leaves one and the second
  // destroys the object.
  EXPECT_EQ(o->Release(), 1u);
  EXPECT_EQ(o->Release(), 0u);
  EXPECT_EQ(liveEnvOptions(), 0u);
}

TEST(EnvironmentOptions, AnEmptyValueReadsAsNull) {
  ICoreWebView2EnvironmentOptions* o = newEnvOptions("", "--a");
  // A non-null start shows that the getter really writes null, and that it does so with S_OK
  // rather than an error.
  LPWSTR language = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(o->get_Language(&language), S_OK);
  EXPECT_EQ(language, nullptr);
  o->Release();
}

LPVOID WINAPI noMemory(SIZE_T) { return nullptr; }

// A value that cannot be copied is an error, never the empty value that a
// null copy would stand for.
TEST(EnvironmentOptions, AValueThatCannotBeCopiedIsOutOfMemory) {
  // Made before the allocator is replaced, so only the copies handed out by the getters fail.
  ICoreWebView2EnvironmentOptions* o = newEnvOptions("zh-TW", "--a");
  sysHook hook(sys::CoTaskMemAlloc, &noMemory);
  for (auto get : {&ICoreWebView2EnvironmentOptions::get_Language,
                   &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments,
                   &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion}) {
    LPWSTR value = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ((o->*get)(&value), E_OUTOFMEMORY);
    EXPECT_EQ(value, nullptr);
  }
  o->Release();
}

TEST(LoaderVariables, ReplaceTheFolderAndGiveExtraArguments) {
  struct {
    std::string folderVar, argsVar;
    std::string folder, extra;
  } const cases[] = {
      {"", "", "C:\\data\\App\\WebView2", ""},
      {"rel\\dir", "--x", "C:\\prog\\rel\\dir", "--x"},
      {"D:\\abs", "", "D:\\abs", ""},
  };
  for (const auto& c : cases) {
    // Any name other than the folder variable gets the arguments value, so the function under test
    // sees no real environment variable.
    auto read = [&](const char* name) {
      return std::string(name) == "WEBVIEW2_USER_DATA_FOLDER" ? c.folderVar : c.argsVar;
    };
    // The folder variable is used in three ways: empty keeps the given folder, "rel\dir" is joined
    // to the program's folder as C:\prog\rel\dir, and the absolute D:\abs is taken as it stands.
    loaderSettings s = loaderVariables(read, "C:\\prog", "C:\\data\\App\\WebView2");
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_EQ(s.extra, c.extra);
  }
}

}  // namespace
}  // namespace zemi::windows
