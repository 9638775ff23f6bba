/*
 * Starts the WebView2 environment at most once for a running browser and hands the result to the
 * callbacks queued for it. A start goes through the loader library next to the program if its
 * procedure can be had, otherwise straight into a runtime found on the machine. Each attempt gives
 * one answer, either a failed status from the call or one completion, and a failed attempt that
 * carried options is repeated without them. The completion may run before the starting call
 * returns, so state it touches has to be set beforehand. Language and browser arguments travel in
 * a reference-counted options object whose live instances sit in a table under one mutex.
 */
#include "zemi/internal/windows/environment.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "base/osinfo/osinfo.h"
#include "base/syserror/syserror.h"
#include "zemi/internal/webview2/webview2.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/pure/environment.h"
#include "zemi/internal/windows/strings.h"
#include "zemi/internal/windows/syscalls.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <unordered_map>

namespace zemi::windows {
namespace {

using base::filepath::Join;
constexpr auto kWindowsPaths = base::filepath::Style::Windows;

// ---- the environment options object -------------------------------------------

class envOptions;

// Every live options object, by address: the methods find their object
// here, so a call through a pointer that was released too often answers an
// error instead of touching freed memory.
std::mutex optionsMu;
std::unordered_map<const void*, envOptions*>& liveOptions() {
  static auto* table = new std::unordered_map<const void*, envOptions*>;  // outlives every caller
  return *table;
}

class envOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  // Enters the object in the table before anyone else has its address. The creator holds the first
  // reference, so one release by the creator balances the construction.
  envOptions(std::wstring language, std::wstring args) : language_(std::move(language)), args_(std::move(args)) {
    std::lock_guard lock(optionsMu);
    liveOptions()[this] = this;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!sameGUID(iid, iidIUnknown) && !sameGUID(iid, IID_ICoreWebView2EnvironmentOptions)) return E_NOINTERFACE;
    // A live object has at least one reference, so adding one gives 2 or more; 0 can only mean
    // that the table no longer holds this address.
    if (count(+1) == 0) return E_NOINTERFACE;
    *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(count(+1)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(count(-1)); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copyOut(value, &envOptions::args_);
  }
  // The setters accept any value and drop it: the strings are const, so the getters keep answering
  // what the constructor stored.
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copyOut(value, &envOptions::language_); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copyOut(value, &envOptions::target_);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

 private:
  // Adds delta under the lock; the object that reaches 0 leaves the table
  // and goes. 0 for an object no longer in the table.
  long count(long delta) {
    // One lock covers the lookup, the change and the erase, so no other call can find an object
    // that is about to be deleted. For example, the count starts at 1, a second holder raises it
    // to 2, the creator's release brings it to 1, and the holder's last Release reaches 0 and
    // deletes.
    std::unique_lock lock(optionsMu);
    auto it = liveOptions().find(this);
    if (it == liveOptions().end()) return 0;
    refs_ += delta;
    if (refs_ > 0) return refs_;
    liveOptions().erase(it);
    // The entry is already gone, so the mutex need not be held while the strings are destroyed. No
    // member may be touched after the delete.
    lock.unlock();
    delete this;
    return 0;
  }

  // A copy for the caller to free, null for an empty value.
  HRESULT copyOut(LPWSTR* value, const std::wstring envOptions::*field) {
    if (!value) return E_POINTER;
    *value = nullptr;
    // Held until the copy is finished, so that a Release on another thread cannot delete the
    // string while it is being read.
    std::lock_guard lock(optionsMu);
    if (!liveOptions().count(this)) return E_UNEXPECTED;
    const std::wstring& text = this->*field;
    if (text.empty()) return S_OK;
    // The terminator is copied too: "de" takes 3 characters, 6 bytes with the 2-byte wchar_t of
    // Windows.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(sys::CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;  // a null value would read as no value at all
    std::memcpy(copy, text.c_str(), bytes);
    *value = copy;
    return S_OK;
  }

  long refs_ = 1;  // guarded by optionsMu
  const std::wstring language_, args_;
  const std::wstring target_ = L"86.0.616.0";
};

// ---- creation ---------------------------------------------------------------------

std::string variable(const char* name) { return base::osinfo::Getenv(name).value_or(""); }

// Empty when the path of the executable cannot be had; loaderProc then reports no loader, and
// relative folders stay as given.
std::string programFolder() {
  auto path = base::osinfo::ExecutablePath();
  return path.ok() ? base::filepath::Dir(path.value(), kWindowsPaths) : "";
}

// A procedure of a library loaded by its full path; the library stays.
// The library's own imports come from its folder and the system folder
// only, never from the current folder or the search path.
void* procedureOf(const std::string& library, const char* name, base::Status* why) {
  HMODULE module = ::LoadLibraryExW(u16(library).c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    if (why) *why = base::syserror::ErrorOf("LoadLibraryEx", ::GetLastError());
    return nullptr;
  }
  void* proc = reinterpret_cast<void*>(::GetProcAddress(module, name));
  if (!proc && why) *why = base::syserror::ErrorOf(std::string("GetProcAddress ") + name, ::GetLastError());
  return proc;
}

// The completion of one attempt, as a handler: a reference of the caller's
// to the environment, or the error.
handlerFunc attemptCompletion(attemptDone done) {
  return [done = std::move(done)](std::uintptr_t a, std::uintptr_t b) {
    const HRESULT hr = handlerResult(a);
    auto* env = reinterpret_cast<ICoreWebView2Environment*>(b);
    if (failed(hr) || !env) {
      done(nullptr, hresultError("creating the WebView2 environment", hr));
      return;
    }
    // The pointer is only lent for the duration of the callback, so the reference has to be taken
    // before done may store it.
    env->AddRef();
    done(env, {});
  };
}

// Reports a failure twice: as the HRESULT for the code that runs the handler, and as err, with its
// text, for createEnvironmentWith. On success err stays untouched, and the environment itself
// arrives later through h.
HRESULT startAttempt(loaderFunc loader, const std::string& folder, ICoreWebView2EnvironmentOptions* options,
                     handler* h, base::Status& err) {
  auto* completed = as<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(h);
  const std::wstring userData = u16(folder);
  if (loader) {
    HRESULT hr = loader(nullptr, userData.c_str(), options, completed);
    if (failed(hr)) err = hresultError("CreateCoreWebView2EnvironmentWithOptions", hr);
    return hr;
  }
  // Without a loader the runtime is looked up here and its client library is called directly,
  // which is why the folder and the fixed-version flag have to be passed on by hand.
  auto found = webview2::Find(executableDir());
  if (!found.ok()) {
    err = base::Wrapf(found.error(), "zemi: {}", found.error());
    return E_FAIL;
  }
  const std::string library = webview2::ClientDLL(found.value().folder);
  base::Status why;
  auto create = reinterpret_cast<runtimeFunc>(
      procedureOf(library, "CreateWebViewEnvironmentWithOptionsInternal", &why));
  if (!create) {
    err = base::Wrapf(why.error(), "zemi: unsupported WebView2 Runtime at {}: {}", library, why.error());
    return E_FAIL;
  }
  HRESULT hr = create(TRUE, found.value().fixedVersion ? 1 : 0, userData.c_str(), options, completed);
  if (failed(hr)) err = hresultError("creating the WebView2 environment", hr);
  return hr;
}

}  // namespace

// A variable rather than a plain function, so it can be replaced; the loader lookup, the runtime
// search and the resolving of relative folders all go through it.
std::function<std::string()> executableDir = programFolder;

// The caller owns the one reference of the result and must release it.
ICoreWebView2EnvironmentOptions* newEnvOptions(const std::string& language, const std::string& args) {
  return new envOptions(language.empty() ? L"" : u16(language), args.empty() ? L"" : u16(args));
}

std::size_t liveEnvOptions() {
  std::lock_guard lock(optionsMu);
  return liveOptions().size();
}

std::string userDataFolder(const std::string& base, const std::string& name) {
  return Join({base, pure::appFolderName(name), "WebView2"}, kWindowsPaths);
}

// Null when the program folder is unknown, the file is not there, or it cannot be loaded or lacks
// the procedure. The reason is dropped because callers treat all of these alike and take the
// direct route.
loaderFunc loaderProc() {
  const std::string dir = executableDir();
  if (dir.empty()) return nullptr;
  const std::string path = Join({dir, "WebView2Loader.dll"}, kWindowsPaths);
  if (!base::fs::Exists(path)) return nullptr;
  return reinterpret_cast<loaderFunc>(procedureOf(path, "CreateCoreWebView2EnvironmentWithOptions", nullptr));
}

loaderSettings loaderVariables(const std::function<std::string(const char*)>& read, const std::string& exeDir,
                               const std::string& folder) {
  loaderSettings s{folder, read("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")};
  if (std::string given = read("WEBVIEW2_USER_DATA_FOLDER"); !given.empty()) {
    // With the program in C:\App, "data" becomes C:\App\data, while D:\data is used as it is. A
    // relative folder also stays unchanged if the program folder is unknown.
    s.folder = base::filepath::IsAbs(given, kWindowsPaths) || exeDir.empty()
                   ? given
                   : Join({exeDir, given}, kWindowsPaths);
  }
  return s;
}

// A failed status means that done is not called. Otherwise done gets the completion, possibly
// before this function returns, together with a reference it then owns.
base::Status createEnvironmentWith(loaderFunc loader, const std::string& folder, const std::string& language,
                                   const std::string& args, attemptDone done) {
  ICoreWebView2EnvironmentOptions* options =
      language.empty() && args.empty() ? nullptr : newEnvOptions(language, args);
  // The completion counts once, and not at all when the start fails: that
  // failure is the attempt's one answer. One that comes inside the start
  // waits for its result.
  struct attempt {
    bool starting = true, over = false;
    // A completion that arrived during the start, with the reference it carries, parked until the
    // result of the start is known.
    std::optional<std::pair<ICoreWebView2Environment*, base::Status>> early;
  };
  auto state = std::make_shared<attempt>();
  attemptDone once = [state, done](ICoreWebView2Environment* env, base::Status err) {
    // A repeated completion, or one after a failed start, has no receiver, so its reference is
    // given back here instead of leaking.
    if (state->over || (state->starting && state->early)) {
      release(env);
    } else if (state->starting) {
      state->early.emplace(env, std::move(err));
    } else {
      // Set before the call, so that a further completion arriving while done runs is already
      // turned away.
      state->over = true;
      done(env, std::move(err));
    }
  };
  base::Status err;
  withHandler(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, attemptCompletion(std::move(once)),
              [&](handler* h) { return startAttempt(loader, folder, options, h, err); });
  release(options);  // the runtime keeps its own reference while it needs one
  // From here on completions go straight to done. The parked one is moved out of the state first,
  // so that it is either released or delivered below, once.
  state->starting = false;
  auto early = std::exchange(state->early, std::nullopt);
  if (!err.ok()) {
    state->over = true;
    if (early) release(early->first);
  } else if (early) {
    state->over = true;
    done(early->first, std::move(early->second));
  }
  return err;
}

// Keeps the same contract as createEnvironmentWith across both attempts: the returned failure or
// done, not both. The flag given to done tells whether the environment runs with the browser
// arguments.
base::Status createEnvironment(const std::string& folder, const std::string& language, const std::string& args,
                               environmentDone done) {
  const loaderFunc loader = loaderProc();
  std::string useFolder = folder, useArgs = args;
  // The loader reads the two variables itself; the runtime's own entry
  // does not.
  if (!loader) {
    loaderSettings s = loaderVariables(variable, executableDir(), folder);
    useFolder = s.folder;
    // The caller's arguments come first: "--a" and a variable holding "--b" give "--a --b".
    if (!s.extra.empty()) useArgs = useArgs.empty() ? s.extra : useArgs + " " + s.extra;
  }
  // Decides whether a second attempt makes sense; with neither language nor arguments it would
  // only repeat the first one.
  const bool withOptions = !language.empty() || !useArgs.empty();
  // Without language and arguments: the retry, which applies neither.
  auto bare = [loader, useFolder, done]() {
    return createEnvironmentWith(loader, useFolder, "", "",
                                 [done](ICoreWebView2Environment* env, base::Status err) {
                                   done(env, false, std::move(err));
                                 });
  };
  auto retry = [bare](const base::Error& first) {
    base::log::Printf("{}; creating it again without its language and arguments", first);
    return bare();
  };
  const bool applied = !useArgs.empty();
  base::Status first = createEnvironmentWith(
      loader, useFolder, language, useArgs,
      [withOptions, applied, done, retry](ICoreWebView2Environment* env, base::Status err) {
        if (err.ok() || !withOptions) {
          done(env, applied, std::move(err));
          return;
        }
        // The caller already has its OK status by this path, so a retry that fails to start must
        // be reported through done. If it does start, its own completion calls done.
        if (base::Status again = retry(err.error()); !again.ok()) done(nullptr, false, again);
      });
  // Here the first attempt never started and done has not run, so the status of the retry can be
  // returned directly.
  if (!first.ok() && withOptions) return retry(first.error());
  return first;
}

// ---- the backend's environment -------------------------------------------------

base::Status Backend::startEnvironment(const platform::WindowOptions* options) {
  const bool unthrottled = options && options->NoBackgroundThrottling;
  const bool autoplay = options && options->Autoplay;
  // Only the call that starts the browser decides its arguments. Later calls succeed without doing
  // anything, apart from one warning for each option that comes too late.
  if (envStarted) {
    // The browser already runs; its arguments cannot change any more.
    if (unthrottled && !envUnthrottled && !envWarned) {
      envWarned = true;
      base::log::Line(
          "zemi: ThrottlingOff of a page shown after the first one: WebView2's browser already runs without the "
          "arguments that keep hidden pages running; give the option to the first window or web view that shows a "
          "page");
    }
    if (autoplay && !envAutoplay && !envAutoplayWarned) {
      envAutoplayWarned = true;
      base::log::Line(
          "zemi: AutoplayAllow of a page shown after the first one: WebView2's browser already runs without the "
          "argument that lets pages play sound without a user gesture; give the option to the first window or web "
          "view that shows a page");
    }
    return {};
  }
  std::string base = variable("LOCALAPPDATA");
  if (base.empty()) base = base::osinfo::TempDir();
  const std::string folder = userDataFolder(base, name);
  (void)base::fs::MkdirAll(folder);  // the browser says so itself when it cannot use it
  // Only the first preferred language is passed on; an empty list leaves the language unset.
  const std::string language = languages.empty() ? "" : pure::chromiumLanguage(languages.front());
  // Stored before the start because environmentDone may run inside it and clear both again;
  // setting them afterwards would undo that.
  envUnthrottled = unthrottled;
  envAutoplay = autoplay;
  // The completion can outlive the backend. A weak pointer keeps it from prolonging the backend's
  // life, and the environment is released if nobody is left to take it.
  std::weak_ptr<Backend> self = weak_from_this();
  base::Status st = createEnvironment(
      folder, language, pure::browserArguments(unthrottled, autoplay),
      [self](ICoreWebView2Environment* made, bool applied, base::Status err) {
        auto b = self.lock();
        if (!b) {
          release(made);
          return;
        }
        b->environmentDone(made, applied, std::move(err));
      });
  // A start that fails leaves this false, so the next call tries again. A failure reported later
  // by the completion does not reset it.
  envStarted = st.ok();
  return st;
}

void Backend::environmentDone(ICoreWebView2Environment* made, bool applied, base::Status err) {
  // Takes over the reference that came with the completion; it is null on failure.
  env = made;
  if (!err.ok()) envErr = err.error();
  // The browser runs without the requested arguments, or not at all, so a later page that asks for
  // them gets the warning even if the first page had asked too.
  if (!err.ok() || !applied) {
    envUnthrottled = false;
    envAutoplay = false;
  }
  if (!err.ok()) {
    base::log::Line(err.error().Text());
    envResult.exchange(2);
  } else {
    envResult.exchange(1);
  }
  // env or envErr is set by now, so a callback that calls whenEnvironment again runs at once.
  // Swapping the list out first keeps the loop clear of changes to envWaiters and runs each
  // callback once, in the order of registration.
  std::vector<std::function<void()>> waiters;
  waiters.swap(envWaiters);
  for (auto& fn : waiters) fn();
}

// Runs fn immediately once the outcome is known, otherwise queues it. It runs after a failure as
// well, so fn has to check env itself.
void Backend::whenEnvironment(std::function<void()> fn) {
  if (env || envErr) {
    fn();
  } else {
    envWaiters.push_back(std::move(fn));
  }
}

bool Backend::WebViewAvailable() {
  // 1 is a created environment and 2 a failed one. Until one of them is stored, the answer is a
  // forecast from what is installed: a usable loader or a runtime that can be found, though
  // creation may still fail.
  switch (envResult.load()) {
    case 1:
      return true;
    case 2:
      return false;
    default:
      return loaderProc() != nullptr || webview2::Find(executableDir()).ok();
  }
}

}  // namespace zemi::windows
