// Events fired through the control functions: the host's handlers read
// the arguments the test gave and what they put comes back to the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "testing/webview2/test_support.h"

namespace standin::test {
namespace {

// These tests fire web view events by name and check the round trip between a scripted event and
// the host's handler. A test registers a Callback on the view or its controller, then passes
// newline-separated Name=value fields to ld.fire or ld.fireFn. The handler reads those fields back
// through the COM getters and answers through put_ methods. The answers come back as text: one
// line for what was put, if anything was, then the deferral state and the number of handlers
// called. View 0 is the one the fixture makes, and its controller is owned[0].
template <class Interface, const GUID& Iid, class Args>
using OnWebView = Callback<Interface, Iid, ICoreWebView2*, Args*>;

using WebMessage =
    OnWebView<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
              ICoreWebView2WebMessageReceivedEventArgs>;
using NewWindow =
    OnWebView<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
              ICoreWebView2NewWindowRequestedEventArgs>;
using Permission =
    OnWebView<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler,
              ICoreWebView2PermissionRequestedEventArgs>;
using Download =
    OnWebView<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler,
              ICoreWebView2DownloadStartingEventArgs>;
using ProcessFailure =
    OnWebView<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
              ICoreWebView2ProcessFailedEventArgs>;
using BasicAuthentication = OnWebView<ICoreWebView2BasicAuthenticationRequestedEventHandler,
                                      IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
                                      ICoreWebView2BasicAuthenticationRequestedEventArgs>;
using CertificateError = OnWebView<ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                                   IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                                   ICoreWebView2ServerCertificateErrorDetectedEventArgs>;
using ResourceRequested =
    OnWebView<ICoreWebView2WebResourceRequestedEventHandler,
              IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2WebResourceRequestedEventArgs>;
using StateChanged =
    Callback<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler,
             ICoreWebView2DownloadOperation*, IUnknown*>;
using CloseRequested = Callback<ICoreWebView2WindowCloseRequestedEventHandler,
                                IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;

// A string property read as the host reads it (ASCII in these tests).
template <class Get>
std::string property(Get get) {
  // Takes a callable rather than a member pointer, so getters with extra arguments, such as
  // GetHeader, fit too. A failed call becomes the text "(failed)", which keeps it distinct from an
  // empty string in comparisons.
  LPWSTR value = nullptr;
  HRESULT hr = get(&value);
  if (FAILED(hr)) return "(failed)";
  std::wstring text = taken(value);
  return std::string(text.begin(), text.end());
}

// Makes one web view before each test, which becomes view 0 in the ld calls. Tests that register
// several handlers keep tokens of their own, because the shared one holds a single registration.
class Events : public Views {
 protected:
  void SetUp() override {
    // The base fixture goes first, since makeWebView belongs to it.
    Views::SetUp();
    view = makeWebView();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use view without
    // checking it for null.
    ASSERT_NE(view, nullptr);
  }
  // No test here releases this pointer. The last test reaches zero live objects by releasing just
  // the entries in owned and the environment.
  ICoreWebView2_14* view = nullptr;
  EventRegistrationToken token{};
};

// Fires twice with the same handler: first with the third argument level available, then with it
// marked absent, to show that the host's fallback path is taken.
TEST_F(Events, NavigationStartingCarriesItsFieldsAndTakesCancel) {
  std::string seen;
  NavigationStarting starting([&](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
    EXPECT_EQ(sender, static_cast<ICoreWebView2*>(view));
    BOOL user = FALSE, redirected = FALSE;
    UINT64 id = 0;
    args->get_IsUserInitiated(&user);
    args->get_IsRedirected(&redirected);
    args->get_NavigationId(&id);
    ICoreWebView2NavigationStartingEventArgs3* third = nullptr;
    // Starts at -1 so that an unanswered level can be told from a NavigationKind of 0.
    std::int32_t kind = -1;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                       reinterpret_cast<void**>(&third)))) {
      third->get_NavigationKind(&kind);
      third->Release();
    }
    // Packs the fields into one string: Uri, the two flags side by side, the id, the kind. For the
    // first fire, "10 7 1" means user initiated, not redirected, id 7, kind 1.
    seen = property([&](LPWSTR* v) { return args->get_Uri(v); }) + " " + std::to_string(user) +
           std::to_string(redirected) + " " + std::to_string(id) + " " + std::to_string(kind);
    args->put_Cancel(TRUE);
  });
  ASSERT_EQ(view->add_NavigationStarting(&starting, &token), S_OK);
  EXPECT_EQ(ld.fire(0, "NavigationStarting",
                    "Uri=https://media.example/a?b=1\nIsUserInitiated=1\nNavigationId=7\nNavigationKind=1"),
            "Cancel=1\nDeferral=none\nHandlers=1\n");
  EXPECT_EQ(seen, "https://media.example/a?b=1 10 7 1");

  // From here QueryInterface for this level fails, so the handler skips the block and kind stays
  // -1. The fields left out of the next fire read as zero, which gives "00 0 -1".
  ASSERT_EQ(ld.setAbsent("ICoreWebView2NavigationStartingEventArgs3", TRUE), S_OK);
  ld.fire(0, "NavigationStarting", "Uri=https://media.example/");
  EXPECT_EQ(seen, "https://media.example/ 00 0 -1") << "an absent level is not answered";
}

// One handler serves every fire below and records what it read, so the checks after a fire
// describe that fire alone.
TEST_F(Events, WebMessagesAreStringsOrJsonAndCarryDroppedFiles) {
  struct Seen {
    std::string source, json, text;
    std::vector<std::string> files;
  } seen;
  WebMessage message([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Without this reset the file paths of an earlier message would pile up, since they are
    // appended.
    seen = {};
    seen.source = property([&](LPWSTR* v) { return args->get_Source(v); });
    seen.json = property([&](LPWSTR* v) { return args->get_WebMessageAsJson(v); });
    seen.text = property([&](LPWSTR* v) { return args->TryGetWebMessageAsString(v); });
    ICoreWebView2WebMessageReceivedEventArgs2* second = nullptr;
    // A failing ASSERT inside a handler returns from the lambda, not from the test, so the checks
    // after the fire still run.
    ASSERT_EQ(args->QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                   reinterpret_cast<void**>(&second)),
              S_OK);
    ICoreWebView2ObjectCollectionView* objects = nullptr;
    ASSERT_EQ(second->get_AdditionalObjects(&objects), S_OK);
    UINT32 count = 0;
    objects->get_Count(&count);
    for (UINT32 i = 0; i < count; ++i) {
      IUnknown* object = nullptr;
      objects->GetValueAtIndex(i, &object);
      ICoreWebView2File* file = nullptr;
      // The collection hands out plain IUnknown pointers, so whether an entry is a file is found
      // by asking for the interface. The object and the file interface are separate references,
      // and both are given back.
      if (object &&
          SUCCEEDED(object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(&file)))) {
        seen.files.push_back(property([&](LPWSTR* v) { return file->get_Path(v); }));
        file->Release();
      }
      if (object) object->Release();
    }
    IUnknown* beyond = reinterpret_cast<IUnknown*>(&beyond);
    // Valid indexes run from 0 to count - 1, so count is the first one refused. With no files that
    // is index 0.
    EXPECT_EQ(objects->GetValueAtIndex(count, &beyond), E_INVALIDARG);
    objects->Release();
    second->Release();
  });
  ASSERT_EQ(view->add_WebMessageReceived(&message, &token), S_OK);

  ld.fire(0, "WebMessageReceived", "Source=https://media.example/\nWebMessageAsString=say \"hi\"\\nnow");
  EXPECT_EQ(seen.source, "https://media.example/");
  EXPECT_EQ(seen.text, "say \"hi\"\nnow");
  EXPECT_EQ(seen.json, "\"say \\\"hi\\\"\\u000anow\"");

  // The File field may be repeated. Each one becomes an object in the collection, in the order
  // given.
  ld.fire(0, "WebMessageReceived",
          "Source=https://media.example/\nWebMessageAsJson={\"kind\":\"DroppedFiles\"}\n"
          "File=C:\\\\music\\\\a.flac\nFile=C:\\\\music\\\\b.flac");  // backslashes doubled
  EXPECT_EQ(seen.json, "{\"kind\":\"DroppedFiles\"}");
  EXPECT_EQ(seen.text, "(failed)") << "a JSON message is not a string";
  EXPECT_EQ(seen.files, (std::vector<std::string>{"C:\\music\\a.flac", "C:\\music\\b.flac"}));

  // Without a Source of its own, the message comes from the page shown.
  ld.fire(0, "WebMessageReceived", "WebMessageAsString=x");
  EXPECT_EQ(seen.source, "about:blank");
  ASSERT_EQ(ld.runNavigation(0, "https://media.example/library", 0, ""), S_OK);
  ld.fire(0, "WebMessageReceived", "WebMessageAsString=x");
  EXPECT_EQ(seen.source, "https://media.example/library");
}

// The event's record is read twice, before and after the deferral completes, to show that it keeps
// following the event after the handlers have returned.
TEST_F(Events, NewWindowIsAdoptedThroughADeferral) {
  ICoreWebView2_14* popup = makeWebView();  // view 1
  ASSERT_NE(popup, nullptr);
  ICoreWebView2Deferral* deferral = nullptr;
  NewWindow requested([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    EXPECT_EQ(property([&](LPWSTR* v) { return args->get_Uri(v); }), "https://media.example/popup");
    ICoreWebView2WindowFeatures* features = nullptr;
    ASSERT_EQ(args->get_WindowFeatures(&features), S_OK);
    // Both flags start at the opposite of the expected value, so a getter that writes nothing
    // makes the test fail.
    BOOL hasSize = FALSE, hasPosition = TRUE;
    UINT32 width = 0, height = 0;
    features->get_HasSize(&hasSize);
    features->get_HasPosition(&hasPosition);
    features->get_Width(&width);
    features->get_Height(&height);
    features->Release();
    EXPECT_TRUE(hasSize);
    EXPECT_FALSE(hasPosition);
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // The deferral goes into a variable outside the lambda because it has to outlive the handler.
    // An event gives out one deferral, so the second request is refused.
    ASSERT_EQ(args->GetDeferral(&deferral), S_OK);
    ICoreWebView2Deferral* twice = nullptr;
    EXPECT_EQ(args->GetDeferral(&twice), E_UNEXPECTED);
    args->put_NewWindow(popup);
    args->put_Handled(TRUE);
  });
  ASSERT_EQ(view->add_NewWindowRequested(&requested, &token), S_OK);
  int id = 0;
  // Uses fireFn for the id, which eventResult needs to look the same event up again later.
  ASSERT_EQ(ld.fireFn(0, "NewWindowRequested",
                      "Uri=https://media.example/popup\nIsUserInitiated=1\n"
                      "WindowFeatures.HasSize=1\nWindowFeatures.Width=640\nWindowFeatures.Height=480",
                      &id),
            S_OK);
  // NewWindow=1 is the number of the view put there, the popup, and not a flag. The deferral is
  // "held" because the handler returned without completing it.
  EXPECT_EQ(ld.eventResult(id), "NewWindow=1\nHandled=1\nDeferral=held\nHandlers=1\n");
  ASSERT_NE(deferral, nullptr);
  // Completing works once. The second call is refused, and the reference must still be released
  // afterwards.
  EXPECT_EQ(deferral->Complete(), S_OK);
  EXPECT_EQ(deferral->Complete(), E_UNEXPECTED);
  deferral->Release();
  EXPECT_EQ(ld.eventResult(id), "NewWindow=1\nHandled=1\nDeferral=completed\nHandlers=1\n");
}

TEST_F(Events, AcceleratorKeysReportWhetherTheHostHandledThem) {
  // Accelerator keys are an event of the controller, not of the web view, so the handler is
  // registered on owned[0].
  ICoreWebView2Controller* controller = static_cast<ICoreWebView2Controller*>(owned[0]);
  KeyPressed keys([](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    std::int32_t kind = -1;
    UINT key = 0;
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    // The host takes Ctrl+R-like chords on key down only.
    if (kind == 0 && key == 'R') args->put_Handled(TRUE);
  });
  ASSERT_EQ(controller->add_AcceleratorKeyPressed(&keys, &token), S_OK);
  struct Case {
    const char* fields;
    const char* result;
  };
  // 82 is 'R', so the first case is R going down and is handled. The second is the same key with
  // kind 1, and the third is 0x41, 'A', in hexadecimal. In those two the handler puts nothing, so
  // the record has no Handled line at all.
  for (const Case& c : {Case{"KeyEventKind=0\nVirtualKey=82", "Handled=1\nDeferral=none\nHandlers=1\n"},
                        Case{"KeyEventKind=1\nVirtualKey=82", "Deferral=none\nHandlers=1\n"},
                        Case{"KeyEventKind=0\nVirtualKey=0x41", "Deferral=none\nHandlers=1\n"}}) {
    EXPECT_EQ(ld.fire(0, "AcceleratorKeyPressed", c.fields), c.result) << c.fields;
  }
}

// Registers six handlers on one view and runs a table of events through them, then checks what a
// failed process does to the view. The process part comes last because it leaves the view
// unusable.
TEST_F(Events, RequestsTheHostAnswersComeBackToTheTest) {
  Permission permission([](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    std::int32_t kind = 0;
    args->get_PermissionKind(&kind);
    args->put_State(kind == 1 ? 1 : 2);  // microphone allowed, the rest denied
  });
  Download download([](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    ICoreWebView2DownloadOperation* operation = nullptr;
    ASSERT_EQ(args->get_DownloadOperation(&operation), S_OK);
    std::string uri = property([&](LPWSTR* v) { return operation->get_Uri(v); });
    operation->Release();
    // The two branches put different properties, so the record shows Cancel for tool.exe and
    // ResultFilePath for song.flac.
    if (uri.find(".exe") != std::string::npos) {
      args->put_Cancel(TRUE);
    } else {
      args->put_ResultFilePath(L"C:\\Downloads\\song.flac");
    }
  });
  BasicAuthentication authentication(
      [](ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs* args) {
        EXPECT_EQ(property([&](LPWSTR* v) { return args->get_Challenge(v); }), "Basic realm=\"media\"");
        ICoreWebView2BasicAuthenticationResponse* response = nullptr;
        ASSERT_EQ(args->get_Response(&response), S_OK);
        response->put_UserName(L"ana");
        response->put_Password(L"s3cret");
        response->Release();
      });
  CertificateError certificate(
      [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
        ICoreWebView2Certificate* cert = nullptr;
        ASSERT_EQ(args->get_ServerCertificate(&cert), S_OK);
        std::string pem = property([&](LPWSTR* v) { return cert->ToPemEncoding(v); });
        cert->Release();
        // The answer depends on the PEM text, so the two certificate rows in the table prove that
        // the fired field reaches ToPemEncoding: a real header gives 1, "garbage" gives 2.
        args->put_Action(pem.find("BEGIN CERTIFICATE") != std::string::npos ? 1 : 2);
      });
  std::string failure;
  ProcessFailure failed([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
    std::int32_t kind = -1, reason = -1;
    int exitCode = 0;
    args->get_ProcessFailedKind(&kind);
    ICoreWebView2ProcessFailedEventArgs2* second = nullptr;
    ASSERT_EQ(
        args->QueryInterface(IID_ICoreWebView2ProcessFailedEventArgs2, reinterpret_cast<void**>(&second)),
        S_OK);
    second->get_Reason(&reason);
    second->get_ExitCode(&exitCode);
    second->Release();
    failure = std::to_string(kind) + " " + std::to_string(reason) + " " + std::to_string(exitCode);
  });
  int closes = 0;
  CloseRequested close([&](ICoreWebView2*, IUnknown* args) {
    // This event has no arguments object, and the handler is given null.
    EXPECT_EQ(args, nullptr);
    ++closes;
  });
  // One token per registration, because t[4] is needed at the end to remove the process handler.
  EventRegistrationToken t[6];
  ASSERT_EQ(view->add_PermissionRequested(&permission, &t[0]), S_OK);
  ASSERT_EQ(view->add_DownloadStarting(&download, &t[1]), S_OK);
  ASSERT_EQ(view->add_BasicAuthenticationRequested(&authentication, &t[2]), S_OK);
  ASSERT_EQ(view->add_ServerCertificateErrorDetected(&certificate, &t[3]), S_OK);
  ASSERT_EQ(view->add_ProcessFailed(&failed, &t[4]), S_OK);
  ASSERT_EQ(view->add_WindowCloseRequested(&close, &t[5]), S_OK);

  struct Case {
    const char *event, *fields, *result;
  };
  // The line breaks are escaped, otherwise the PEM text would be split into several fields.
  const char* pem = "ServerCertificate.Pem=-----BEGIN CERTIFICATE-----\\nMIIB\\n-----END CERTIFICATE-----\\n";
  // The result column holds just what the handler puts; the Deferral and Handlers lines are the
  // same for every row and are appended in the check. Backslashes are escaped in the record too,
  // so a path put with single ones comes back with them doubled.
  for (const Case& c : {
           Case{"PermissionRequested", "Uri=https://media.example/\nPermissionKind=1", "State=1\n"},
           Case{"PermissionRequested", "PermissionKind=2", "State=2\n"},
           Case{"DownloadStarting", "DownloadOperation.Uri=https://media.example/song.flac",
                "ResultFilePath=C:\\\\Downloads\\\\song.flac\n"},
           Case{"DownloadStarting", "DownloadOperation.Uri=https://bad.example/tool.exe", "Cancel=1\n"},
           Case{"BasicAuthenticationRequested", "Uri=https://media.example/\nChallenge=Basic realm=\"media\"",
                "Response.UserName=ana\nResponse.Password=s3cret\n"},
           Case{"ServerCertificateErrorDetected", pem, "Action=1\n"},
           Case{"ServerCertificateErrorDetected", "ServerCertificate.Pem=garbage", "Action=2\n"},
           Case{"WindowCloseRequested", "", ""},
       }) {
    EXPECT_EQ(ld.fire(0, c.event, c.fields), std::string(c.result) + "Deferral=none\nHandlers=1\n")
        << c.event;
  }
  EXPECT_EQ(closes, 1);
  // Downloads are numbered from 0 in the order they started: song.flac is 0 and tool.exe, which
  // the handler cancelled, is 1.
  EXPECT_EQ(ld.fire(0, "DownloadStateChanged", "Download=1\nState=2"), "(failed)")
      << "the cancelled one is gone";
  // Download 0 is still there, but nobody added a StateChanged handler to it, so the fire succeeds
  // with zero handlers.
  EXPECT_EQ(ld.fire(0, "DownloadStateChanged", "Download=0\nState=0"), "Deferral=none\nHandlers=0\n");
  EXPECT_EQ(ld.fire(0, "ProcessFailed", "ProcessFailedKind=2"), "Deferral=none\nHandlers=1\n");
  EXPECT_EQ(ld.read(0, "Gone"), "0") << "only when the test says so";
  // ProcessGone=1 is what ends the view. The fire before it had no such field and left Gone at 0.
  EXPECT_EQ(ld.fire(0, "ProcessFailed", "ProcessFailedKind=0\nReason=3\nExitCode=-1\nProcessGone=1"),
            "Deferral=none\nHandlers=1\n");
  EXPECT_EQ(failure, "0 3 -1");
  // The browser process exited: the view is gone, closing it still works.
  EXPECT_EQ(ld.read(0, "Gone"), "1");
  // Once gone, the view refuses new work such as Navigate, yet removing a handler and closing the
  // controller must still succeed so that the host can clean up.
  EXPECT_EQ(view->Navigate(L"https://media.example/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(view->remove_ProcessFailed(t[4]), S_OK);
  EXPECT_EQ(static_cast<ICoreWebView2Controller*>(owned[0])->Close(), S_OK);
}

// Starts two downloads, a.flac as number 0 and b.flac as number 1, and then moves them on in the
// opposite order.
TEST_F(Events, DownloadsMoveOnWhenTheTestSays) {
  std::vector<std::string> states;
  StateChanged changed([&](ICoreWebView2DownloadOperation* operation, IUnknown*) {
    std::int32_t state = -1, reason = -1;
    operation->get_State(&state);
    operation->get_InterruptReason(&reason);
    states.push_back(property([&](LPWSTR* v) { return operation->get_Uri(v); }) + " " +
                     std::to_string(state) + " " + std::to_string(reason));
  });
  Download download([&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
    ICoreWebView2DownloadOperation* operation = nullptr;
    ASSERT_EQ(args->get_DownloadOperation(&operation), S_OK);
    EventRegistrationToken stateToken{};
    // The host's reference to the operation is released just below, and the state handler is still
    // expected to be called later, so the registration must not depend on that reference. The same
    // handler object serves both downloads.
    EXPECT_EQ(operation->add_StateChanged(&changed, &stateToken), S_OK);
    operation->Release();
  });
  ASSERT_EQ(view->add_DownloadStarting(&download, &token), S_OK);
  EXPECT_EQ(ld.fireFn(0, "DownloadStateChanged", "State=2", nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
      << "no download yet";
  ld.fire(0, "DownloadStarting", "DownloadOperation.Uri=https://media.example/a.flac");
  ld.fire(0, "DownloadStarting", "DownloadOperation.Uri=https://media.example/b.flac");
  // With no Download field the latest one is meant, here b.flac.
  EXPECT_EQ(ld.fire(0, "DownloadStateChanged", "State=2"), "Deferral=none\nHandlers=1\n");
  EXPECT_EQ(ld.fire(0, "DownloadStateChanged", "Download=0\nState=1\nInterruptReason=12"),
            "Deferral=none\nHandlers=1\n");
  // Two downloads exist, numbered 0 and 1, so 2 is out of range.
  EXPECT_EQ(ld.fire(0, "DownloadStateChanged", "Download=2\nState=2"), "(failed)");
  EXPECT_EQ(ld.fire(0, "DownloadStateChanged", "Download=0\nState=2"), "(failed)") << "interrupted before";
  // The list follows the order of the state changes, not of the starts. The reason is 0 for b.flac
  // because its fire gave no InterruptReason.
  EXPECT_EQ(states, (std::vector<std::string>{"https://media.example/b.flac 2 0",
                                              "https://media.example/a.flac 1 12"}));
}

TEST_F(Events, ResourceRequestsTakeTheEnvironmentsResponse) {
  ResourceRequested requested([&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    ASSERT_EQ(args->get_Request(&request), S_OK);
    std::string uri = property([&](LPWSTR* v) { return request->get_Uri(v); });
    EXPECT_EQ(property([&](LPWSTR* v) { return request->get_Method(v); }), "GET");
    ICoreWebView2HttpRequestHeaders* headers = nullptr;
    ASSERT_EQ(request->get_Headers(&headers), S_OK);
    // Asked for in lower case although the request was fired with "Range": header names are
    // matched without regard to case.
    EXPECT_EQ(property([&](LPWSTR* v) { return headers->GetHeader(L"range", v); }), "bytes=0-");
    headers->Release();
    request->Release();
    if (uri != "tidebox://app/index.html") return;  // left to the network

    IStream* body = nullptr;
    // With a null handle the stream allocates its own memory, and TRUE makes it free that memory
    // on its last release.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &body), S_OK);
    ULONG written = 0;
    // 13 is the length of the markup, 6 for the opening tag and 7 for the closing one. The write
    // leaves the stream position at the end, yet the record below must show the whole body.
    body->Write("<html></html>", 13, &written);
    ICoreWebView2WebResourceResponse* response = nullptr;
    ASSERT_EQ(environment->CreateWebResourceResponse(body, 200, L"OK", L"Content-Type: text/html", &response),
              S_OK);
    // The test gives up its references to the body and then the response, and the record must
    // still show the content. So the response has to keep hold of the stream, and the event of the
    // response.
    body->Release();
    EXPECT_EQ(args->put_Response(response), S_OK);
    response->Release();
  });
  ASSERT_EQ(view->add_WebResourceRequested(&requested, &token), S_OK);
  EXPECT_EQ(
      ld.fire(0, "WebResourceRequested",
              "Request.Uri=tidebox://app/index.html\nRequest.Headers=Range: bytes=0-\nResourceContext=0"),
      "Response.StatusCode=200\nResponse.ReasonPhrase=OK\nResponse.Headers=Content-Type: text/html\n"
      "Response.Content=<html></html>\nDeferral=none\nHandlers=1\n");
  // The handler returns before putting a response for this address, so the record has no Response
  // lines.
  EXPECT_EQ(ld.fire(0, "WebResourceRequested",
                    "Request.Uri=https://media.example/\nRequest.Headers=Range: bytes=0-"),
            "Deferral=none\nHandlers=1\n");
}

// The handler reads the title from the sender, not from its arguments, so it sees the new one only
// if the view was updated before the handlers were called.
TEST_F(Events, StateChangesAreWrittenBeforeTheirEvents) {
  std::string title;
  TitleChanged changed([&](ICoreWebView2* sender, IUnknown*) {
    title = property([&](LPWSTR* v) { return sender->get_DocumentTitle(v); });
  });
  ASSERT_EQ(view->add_DocumentTitleChanged(&changed, &token), S_OK);
  ld.fire(0, "DocumentTitleChanged", "DocumentTitle=Now playing\\tLibrary");
  EXPECT_EQ(title, "Now playing\tLibrary");
  EXPECT_EQ(ld.read(0, "DocumentTitle"), "Now playing\tLibrary");
}

// No handlers are registered and no fields given, so each event must cope with defaults alone. The
// order matters at the end: DownloadStateChanged needs a download to exist, and the
// DownloadStarting fired earlier in the list provides it.
TEST_F(Events, EveryEventTheNotesNameCanBeFired) {
  for (const char* event : {"NavigationStarting",
                            "ContentLoading",
                            "SourceChanged",
                            "HistoryChanged",
                            "NavigationCompleted",
                            "DOMContentLoaded",
                            "DocumentTitleChanged",
                            "WebMessageReceived",
                            "NewWindowRequested",
                            "PermissionRequested",
                            "DownloadStarting",
                            "IsMutedChanged",
                            "IsDocumentPlayingAudioChanged",
                            "WindowCloseRequested",
                            "ProcessFailed",
                            "BasicAuthenticationRequested",
                            "ServerCertificateErrorDetected",
                            "WebResourceRequested",
                            "ContainsFullScreenElementChanged",
                            "StatusBarTextChanged",
                            "FrameNavigationStarting",
                            "FrameNavigationCompleted",
                            "AcceleratorKeyPressed",
                            "GotFocus",
                            "LostFocus",
                            "MoveFocusRequested",
                            "ZoomFactorChanged",
                            "DownloadStateChanged"}) {
    EXPECT_EQ(ld.fire(0, event), "Deferral=none\nHandlers=0\n") << event;
  }
}

// A fire that is refused must leave the id alone, which is why id starts at -1 and is checked
// after three refusals.
TEST_F(Events, BadFiresAreRefused) {
  int id = -1;
  EXPECT_EQ(ld.fireFn(0, "NoSuchEvent", "", &id), E_INVALIDARG);
  EXPECT_EQ(ld.fireFn(5, "NavigationStarting", "", &id), E_INVALIDARG);
  EXPECT_EQ(ld.fireFn(0, nullptr, "", &id), E_INVALIDARG);
  EXPECT_EQ(id, -1);
  // An unknown event id is answered with the largest size_t value instead of a length.
  EXPECT_EQ(ld.eventResultFn(99, nullptr, 0), static_cast<std::size_t>(-1));
  // A line without an equals sign is passed over, and the event fires as if no fields were given.
  EXPECT_EQ(ld.fire(0, "NavigationStarting", "no equals sign here"), "Deferral=none\nHandlers=0\n");

  // A controller whose web view the host never asked for has no sender.
  ControllerHandler handler;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(window, &handler), S_OK);
  // The controller arrives through a callback, so messages must be pumped until the handler has
  // been called. It then counts as number 1, next to the fixture's view 0.
  ASSERT_TRUE(pumpUntil([&] { return handler.calls == 1; }));
  EXPECT_EQ(ld.fireFn(1, "NavigationStarting", "", &id), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
}

// Makes as many kinds of object as it can, takes everything down in the host's order, and then
// checks that no reference is left over.
TEST_F(Events, EverythingIsLetGoOfOnceTheHostIsDone) {
  WebMessage message([](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    args->AddRef();  // kept past the call, then given back
    args->Release();
  });
  ASSERT_EQ(view->add_WebMessageReceived(&message, &token), S_OK);
  ld.fire(0, "WebMessageReceived", "WebMessageAsJson={}\nFile=C:\\a");
  // Arguments that hand out objects of their own, and a download still
  // running when the view closes.
  for (const char* event : {"DownloadStarting", "WebResourceRequested", "ServerCertificateErrorDetected",
                            "BasicAuthenticationRequested", "NewWindowRequested"}) {
    // Apart from the message above, nothing is listening here, so whatever the arguments create
    // must be let go of without a handler's help.
    ld.fire(0, event);
  }
  ASSERT_EQ(ld.setCookies("", "a\t1\tmedia.example\t/\t-1\t0\t0\t1\n"), S_OK);
  ICoreWebView2CookieManager* manager = nullptr;
  ASSERT_EQ(view->get_CookieManager(&manager), S_OK);
  Callback<ICoreWebView2GetCookiesCompletedHandler, IID_ICoreWebView2GetCookiesCompletedHandler, HRESULT,
           ICoreWebView2CookieList*>
      listed;
  ASSERT_EQ(manager->GetCookies(L"", &listed), S_OK);
  // The cookie list is delivered later through the message queue. Waiting for it keeps the request
  // from still being open when the view closes.
  ASSERT_TRUE(pumpUntil([&] { return listed.calls == 1; }));
  manager->Release();
  static_cast<ICoreWebView2Controller*>(owned[0])->Close();
  // The handler was not removed by token, so a count of 1, the test's own, shows that closing the
  // controller dropped the view's reference to it.
  EXPECT_EQ(message.refs, 1);
  for (IUnknown* object : owned) object->Release();
  // Emptied after the releases, and environment is set to null below, so that no stale pointer is
  // left in the fixture to be released a second time.
  owned.clear();
  environment->Release();
  environment = nullptr;
  // Work still in the queue may hold references, so it has to run before the live objects are
  // counted.
  pumpQueued();
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_EQ(ld.faults(), "");
}

}  // namespace
}  // namespace standin::test
