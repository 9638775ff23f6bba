// The web view's events of a window, in the contract's terms: navigations
// (with their veto), titles, the page's messages (the bridge's only way
// in), windows the page opens, permissions, downloads, sound, the page
// closing its window, failed processes, authentication and certificate
// errors. A getter that fails leaves its value empty, zero or false.
#include "zemi/internal/windows/webview_events.h"

#include "base/filepath/filepath.h"
#include "base/fs/fs.h"
#include "base/log/log.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/comptr.h"
#include "zemi/internal/windows/pure/webview_events.h"
#include "zemi/internal/windows/window.h"

#include <utility>

namespace zemi::windows {

namespace {

// The files a page message carries, in order, those without a path left
// out.
std::vector<std::string> postedFiles(ICoreWebView2WebMessageReceivedEventArgs* args) {
  std::vector<std::string> paths;
  auto args2 = queryAs<ICoreWebView2WebMessageReceivedEventArgs2>(args, IID_ICoreWebView2WebMessageReceivedEventArgs2);
  if (!args2) return paths;
  comPtr<ICoreWebView2ObjectCollectionView> objects;
  if (failed(args2->get_AdditionalObjects(objects.put())) || !objects) return paths;
  UINT32 count = 0;
  if (failed(objects->get_Count(&count))) return paths;
  for (UINT32 i = 0; i < count; ++i) {
    comPtr<IUnknown> object;
    if (failed(objects->GetValueAtIndex(i, object.put())) || !object) continue;
    auto file = queryAs<ICoreWebView2File>(object.get(), IID_ICoreWebView2File);
    if (!file) continue;
    std::string path = comText([&](LPWSTR* p) { return file->get_Path(p); });
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// A new window's adoption of the page's request: the deferral is
// completed, and the arguments let go, exactly once.
struct adoption {
  adoption(ICoreWebView2NewWindowRequestedEventArgs* a, ICoreWebView2Deferral* d) : args(a), deferral(d) {}
  adoption(const adoption&) = delete;
  adoption& operator=(const adoption&) = delete;

  ICoreWebView2NewWindowRequestedEventArgs* args;  // with a reference of ours
  ICoreWebView2Deferral* deferral;
  bool done = false;

  void complete() {
    if (done) return;
    done = true;
    deferral->Complete();
    release(deferral);
    release(args);
  }
  ~adoption() { complete(); }
};

// The new window loads the address itself, as the program's own load.
void loadInNewWindow(const std::shared_ptr<window>& target, const std::string& url) {
  std::weak_ptr<window> weak = target;
  target->withWebViewOr(
      [weak, url] {
        if (auto t = weak.lock()) t->LoadURL(url);
      },
      nullptr);
}

}  // namespace

int navigationKind(ICoreWebView2NavigationStartingEventArgs* args) {
  auto args3 = queryAs<ICoreWebView2NavigationStartingEventArgs3>(args, IID_ICoreWebView2NavigationStartingEventArgs3);
  if (!args3) return pure::kNavigationUnknown;
  COREWEBVIEW2_NAVIGATION_KIND kind{};
  if (failed(args3->get_NavigationKind(&kind))) return pure::kNavigationUnknown;
  return kind;
}

void window::navigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  const std::string uri = comText([&](LPWSTR* p) { return args->get_Uri(p); });
  std::string url = appURL(*this, uri);
  bool userInitiated = comFlag([&](BOOL* v) { return args->get_IsUserInitiated(v); });
  const bool byProgram = pure::askedFor(programmatic, uri);
  if (byProgram) programmatic.clear();
  platform::Navigation n = pure::startingNavigation(url, userInitiated, navigationKind(args), byProgram);
  if (!framework) return;
  if (!framework->WillNavigate(n)) {
    args->put_Cancel(TRUE);
    return;
  }
  // The document LoadHTML registered stays servable for its own navigation
  // only.
  if (htmlNext) {
    htmlNext = false;
  } else {
    htmlFor.clear();
  }
  loading = true;
  navigating = url;
  framework->NavigationStarted(url);
}

void window::contentLoading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
  auto framework = h;  // the call may close the window, which drops h
  // Messages count as the page's only while it is the one committed: a
  // message the old page sent late must not pass with the new page's
  // trust.
  std::string source = webview ? comText([&](LPWSTR* p) { return webview->get_Source(p); }) : "";
  committedOrigin = pure::messageOrigin(source);
  if (framework) framework->NavigationCommitted(URL());
}

void window::navigationCompleted(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  loading = false;
  if (comFlag([&](BOOL* v) { return args->get_IsSuccess(v); })) {
    if (reloadAdopted) {
      // The adopted page came from the opener's served address: its
      // reload's completion is the one that reports.
      reloadAdopted = false;
      if (webview) webview->Reload();
      return;
    }
    if (framework) framework->LoadFinished();
    return;
  }
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  args->get_WebErrorStatus(&status);
  if (status == pure::kWebErrorOperationCanceled) return;
  if (framework) framework->LoadFailed(URL(), status, pure::navigationFailedText(status));
}

void window::documentTitleChanged(ICoreWebView2*) {
  auto framework = h;  // the call may close the window, which drops h
  if (!webview) return;
  std::string title = comText([&](LPWSTR* p) { return webview->get_DocumentTitle(p); });
  if (framework) framework->TitleChanged(title);
}

void window::webMessageReceived(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  LPWSTR raw = nullptr;
  if (failed(args->TryGetWebMessageAsString(&raw))) {
    if (raw) sys::CoTaskMemFree(raw);
    return;  // not a string: no call of the page's looks like this
  }
  std::string text = takeWstr(raw);
  std::string source = comText([&](LPWSTR* p) { return args->get_Source(p); });
  if (pure::messageOrigin(source) != committedOrigin) return;
  std::vector<std::string> files = postedFiles(args);
  if (!files.empty()) dropped = std::move(files);
  if (framework) framework->Message(text);
}

void window::newWindowRequested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  args->put_Handled(TRUE);  // the runtime never opens a window of its own
  std::string raw = comText([&](LPWSTR* p) { return args->get_Uri(p); });
  platform::NewWindowRequest req;
  req.URL = appURL(*this, raw);
  req.UserInitiated = comFlag([&](BOOL* v) { return args->get_IsUserInitiated(v); });
  comPtr<ICoreWebView2WindowFeatures> features;
  if (!failed(args->get_WindowFeatures(features.put())) && features) {
    UINT32 first = 0, second = 0;
    if (comFlag([&](BOOL* v) { return features->get_HasSize(v); }) && !failed(features->get_Width(&first)) &&
        !failed(features->get_Height(&second))) {
      req.Width = first;
      req.Height = second;
    }
    first = second = 0;
    if (comFlag([&](BOOL* v) { return features->get_HasPosition(v); }) && !failed(features->get_Left(&first)) &&
        !failed(features->get_Top(&second))) {
      req.X = first;
      req.Y = second;
    }
  }
  if (!framework) return;
  auto target = std::dynamic_pointer_cast<window>(framework->NewWindow(req));
  if (!target || &target->b != &b) return;

  ICoreWebView2Deferral* deferral = nullptr;
  if (webURL(*this, raw) != raw || failed(args->GetDeferral(&deferral)) || !deferral) {
    // An app-form address has no request of the runtime's to adopt.
    loadInNewWindow(target, req.URL);
    return;
  }
  args->AddRef();
  auto adopt = std::make_shared<adoption>(args, deferral);
  bool opensServed = appURL(*this, raw) != raw;
  std::weak_ptr<window> weak = target;
  std::string url = req.URL;
  target->withWebViewOr(
      [weak, adopt, opensServed, url] {
        auto t = weak.lock();
        if (!t || !t->webview) {
          adopt->complete();
          return;
        }
        HRESULT hr = adopt->args->put_NewWindow(t->webview);
        adopt->complete();
        if (failed(hr)) {
          base::log::Line(hresultError("adopting the new window's web view", hr).Text());
          t->LoadURL(url);
          return;
        }
        if (opensServed) t->reloadAdopted = true;
      },
      [adopt](const base::Error&) { adopt->complete(); });
}

void window::permissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  COREWEBVIEW2_PERMISSION_KIND kind{};
  if (failed(args->get_PermissionKind(&kind))) return;
  std::optional<std::string> name = pure::permissionName(kind);
  if (!name) return;  // the web view's own prompt decides
  std::string url = appURL(*this, comText([&](LPWSTR* p) { return args->get_Uri(p); }));
  if (!framework) return;
  bool allow = framework->PermissionRequested({*name}, pure::permissionOrigin(url));
  args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

void window::downloadStarting(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  comPtr<ICoreWebView2DownloadOperation> op;
  if (failed(args->get_DownloadOperation(op.put())) || !op) return;
  if (!framework) return;
  std::string raw = comText([&](LPWSTR* p) { return op->get_Uri(p); });
  std::string app = appURL(*this, raw);
  if (app != raw) {
    // The program fetches its own scheme's address through its handler.
    args->put_Cancel(TRUE);
    framework->SchemeDownload(app);
    return;
  }
  std::string suggested = comText([&](LPWSTR* p) { return args->get_ResultFilePath(p); });
  std::string path = framework->DownloadStarted(raw, base::filepath::Base(suggested, base::filepath::Style::Windows));
  args->put_Handled(TRUE);  // no download interface of the web view's own
  if (path.empty()) {
    args->put_Cancel(TRUE);
    return;
  }
  // The runtime writes to a name of its own beside the file, which takes
  // the file's place only once the download is whole: one that fails or is
  // cancelled leaves the old file as it was.
  base::Result<std::string> part = base::fs::UnusedSibling(path, "part");
  base::Status refused;
  if (!part.ok()) {
    refused = base::Wrapf(part.error(), "zemi: downloading to {}: {}", path, part.error());
  } else if (HRESULT hr = args->put_ResultFilePath(u16(*part).c_str()); failed(hr)) {
    refused = hresultError("put_ResultFilePath", hr);
  }
  if (!refused.ok()) {
    // The runtime would save it somewhere else than the program was told.
    args->put_Cancel(TRUE);
    framework->DownloadFinished(raw, path, std::move(refused));
    return;
  }
  std::weak_ptr<window> weak = weak_from_this();
  handlerFunc changed = [weak, raw, path, written = *part](std::uintptr_t sender, std::uintptr_t) {
    auto* operation = reinterpret_cast<ICoreWebView2DownloadOperation*>(sender);
    if (!operation) return;
    COREWEBVIEW2_DOWNLOAD_STATE state{};
    if (failed(operation->get_State(&state))) return;
    base::Status result;
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) {
      COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason{};
      operation->get_InterruptReason(&reason);
      (void)base::fs::Remove(written);  // whatever of it the runtime left
      result = base::Error(pure::downloadInterruptedText(reason));
    } else if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
      // Also when the window has gone: the file is whole.
      if (base::Status moved = base::fs::Rename(written, path); !moved.ok()) {
        (void)base::fs::Remove(written);
        result = base::Wrapf(moved.error(), "zemi: saving the download as {}: {}", path, moved.error());
      }
    } else {
      return;
    }
    auto t = weak.lock();
    if (auto framework = t ? t->h : nullptr) framework->DownloadFinished(raw, path, std::move(result));
  };
  withHandler(IID_ICoreWebView2StateChangedEventHandler, std::move(changed), [&](handler* stateHandler) {
    EventRegistrationToken token{};
    return op->add_StateChanged(as<ICoreWebView2StateChangedEventHandler>(stateHandler), &token);
  });
}

void window::audibleChanged(ICoreWebView2*) {
  auto framework = h;  // the call may close the window, which drops h
  if (framework) framework->AudibleChanged(IsAudible());
}

void window::windowCloseRequested(ICoreWebView2*) {
  auto framework = h;  // the call may close the window, which drops h
  if (framework) framework->ClosedByPage();
}

void window::processFailed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (failed(args->get_ProcessFailedKind(&kind))) return;
  std::optional<std::string> reason = pure::processGoneReason(kind);
  if (!reason) return;
  if (framework) framework->RenderProcessGone(*reason);
}

void window::basicAuthenticationRequested(ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  std::optional<pure::authServer> server =
      pure::authServerOf(comText([&](LPWSTR* p) { return args->get_Uri(p); }));
  if (!server) return;  // the web view's own prompt
  platform::AuthChallenge challenge =
      platform::ParseAuthChallenge(comText([&](LPWSTR* p) { return args->get_Challenge(p); }));
  platform::AuthRequest req;
  req.Host = server->host;
  req.Port = server->port;
  req.Realm = challenge.Realm;
  req.Scheme = challenge.Scheme;
  if (!framework) return;
  platform::AuthResponse answer = framework->AuthRequested(req);
  if (answer.Default) return;
  if (answer.Username.empty() && answer.Password.empty()) {
    args->put_Cancel(TRUE);
    return;
  }
  comPtr<ICoreWebView2BasicAuthenticationResponse> response;
  if (failed(args->get_Response(response.put())) || !response) return;
  response->put_UserName(u16(answer.Username).c_str());
  response->put_Password(u16(answer.Password).c_str());
}

void window::serverCertificateErrorDetected(ICoreWebView2*,
                                            ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
  auto framework = h;  // the call may close the window, which drops h
  if (!framework || !framework->HandlesCertificateErrors()) return;  // the web view's error page
  COREWEBVIEW2_WEB_ERROR_STATUS status{};
  args->get_ErrorStatus(&status);
  std::string raw = comText([&](LPWSTR* p) { return args->get_RequestUri(p); });
  std::optional<pure::address> address = pure::parseAddress(raw);
  if (!address) return;
  platform::CertificateError err;
  err.URL = raw;
  err.Host = address->hostname();
  err.Error = pure::certificateErrorText(status);
  comPtr<ICoreWebView2Certificate> certificate;
  if (!failed(args->get_ServerCertificate(certificate.put())) && certificate) {
    err.Certificate = pure::pemCertificate(comText([&](LPWSTR* p) { return certificate->ToPemEncoding(p); }));
  }
  if (framework->CertificateError(err)) args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
}

}  // namespace zemi::windows
