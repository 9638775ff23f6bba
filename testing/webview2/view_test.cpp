// Controllers and web views of the stand-in, driven as a host drives them
// and checked through the control functions a host's tests use.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "testing/webview2/test_support.h"

namespace standin::test {
namespace {

// Takes one controller through its whole life: what the host puts comes back through the getter
// and as text through ld.read, Close drops the handlers and makes later calls fail, and giving
// back the last references must leave no live object and no fault.
TEST_F(Views, ControllerKeepsWhatTheHostSetsAndClosesForGood) {
  ICoreWebView2Controller* controller = makeController();
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(ld.views(), 1);

  RECT bounds{10, 20, 810, 620};
  EXPECT_EQ(controller->put_Bounds(bounds), S_OK);
  EXPECT_EQ(controller->put_IsVisible(FALSE), S_OK);
  EXPECT_EQ(controller->put_ZoomFactor(1.25), S_OK);
  // A refused zoom must not be stored: the value read further down is still 1.25.
  EXPECT_EQ(controller->put_ZoomFactor(0), E_INVALIDARG);
  EXPECT_EQ(controller->MoveFocus(2), S_OK);
  RECT back{};
  ASSERT_EQ(controller->get_Bounds(&back), S_OK);
  EXPECT_EQ(back.right, 810);
  EXPECT_EQ(back.bottom, 620);
  // The text gives the edges left, top, right, bottom and not a size: this rectangle is 800 wide,
  // yet its third number is 810.
  EXPECT_EQ(ld.read(0, "Bounds"), "10,20,810,620");
  EXPECT_EQ(ld.read(0, "IsVisible"), "0");
  EXPECT_EQ(ld.read(0, "ZoomFactor"), "1.25");
  // Focus moves are kept as a list with a newline after each entry, so a second MoveFocus would
  // add a line and not replace this one.
  EXPECT_EQ(ld.read(0, "Focus"), "2\n");
  // An unknown name gets a marker text, so a misspelt name in a test cannot pass for a value that
  // is merely empty.
  EXPECT_EQ(ld.read(0, "NoSuchValue"), "(unknown)");

  ICoreWebView2Controller2* second = nullptr;
  ASSERT_EQ(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(&second)),
            S_OK);
  // Alpha is all or nothing; the colour's bytes arrive in A, R, G, B order.
  EXPECT_EQ(second->put_DefaultBackgroundColor({128, 1, 2, 3}), E_INVALIDARG);
  // The colour bytes are the same as in the refused put, so the alpha of 0 read back below is what
  // shows that this put was the one stored.
  EXPECT_EQ(second->put_DefaultBackgroundColor({0, 1, 2, 3}), S_OK);
  EXPECT_EQ(ld.read(0, "DefaultBackgroundColor"), "0,1,2,3");
  second->Release();

  KeyPressed keys;
  EventRegistrationToken token{};
  ASSERT_EQ(controller->add_AcceleratorKeyPressed(&keys, &token), S_OK);
  EXPECT_EQ(ld.read(0, "Handlers.AcceleratorKeyPressed"), "1");
  // One reference is the test's own and the second belongs to the registration.
  EXPECT_EQ(keys.refs, 2) << "the stand-in holds the handler";

  EXPECT_EQ(controller->Close(), S_OK);
  EXPECT_EQ(keys.refs, 1) << "closing lets go of the handlers";
  EXPECT_EQ(ld.read(0, "Closed"), "1");
  // The code wraps Win32 error 5023, which makes 0x8007139F; a host that compares with the bare
  // Win32 number would miss it.
  EXPECT_EQ(controller->put_IsVisible(TRUE), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  // Starts as a non-null value, its own address, so the null found afterwards proves that the
  // failing call cleared its output.
  ICoreWebView2* core = reinterpret_cast<ICoreWebView2*>(&core);
  EXPECT_EQ(controller->get_CoreWebView2(&core), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(core, nullptr);
  // Closing again is not an error, unlike the other calls on a closed controller tried above.
  EXPECT_EQ(controller->Close(), S_OK);

  // The references are given back by hand here, before the count is read, so the fixture's list
  // and pointer are cleared and keep nothing that points at a released object.
  owned.clear();
  controller->Release();
  environment->Release();
  environment = nullptr;
  pumpQueued();  // the zoom change still to report holds the controller
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_EQ(ld.faults(), "");
}

// A zoom put queues its event instead of firing it, and a put of the current zoom queues none. The
// handler notes its senders, so both their number and their identity can be checked.
TEST_F(Views, ZoomChangesAreReportedLaterAndOnlyWhenTheyChange) {
  ICoreWebView2Controller* controller = makeController();
  ASSERT_NE(controller, nullptr);
  std::vector<ICoreWebView2Controller*> senders;
  ZoomChanged changed([&](ICoreWebView2Controller* sender, IUnknown*) { senders.push_back(sender); });
  EventRegistrationToken token{};
  ASSERT_EQ(controller->add_ZoomFactorChanged(&changed, &token), S_OK);
  // A new view starts at 1.0, so this put changes nothing; if it were reported, two senders would
  // be counted below instead of one.
  EXPECT_EQ(controller->put_ZoomFactor(1.0), S_OK);  // the zoom it has
  EXPECT_EQ(controller->put_ZoomFactor(1.5), S_OK);
  // Nothing may arrive before messages are pumped: a handler running here would re-enter the host
  // in the middle of its own put.
  EXPECT_TRUE(senders.empty()) << "fired inside the call";
  pumpQueued();
  ASSERT_EQ(senders.size(), 1u);
  // The sender must be the very interface pointer the host holds, since hosts compare it to tell
  // their controllers apart.
  EXPECT_EQ(senders[0], controller);
  EXPECT_EQ(controller->remove_ZoomFactorChanged(token), S_OK);
  // Removing by token gives back the reference taken at registration.
  EXPECT_EQ(changed.refs, 1);
}

// With the "controller" call held, creations wait in a numbered list until the test answers them,
// so two completions can be given in a chosen order and with different outcomes.
TEST_F(Views, CreationWithOptionsHeldAndAnsweredByTheTest) {
  ICoreWebView2Environment10* latest = nullptr;
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(&latest)),
            S_OK);
  ICoreWebView2ControllerOptions* options = nullptr;
  ASSERT_EQ(latest->CreateCoreWebView2ControllerOptions(&options), S_OK);
  EXPECT_EQ(options->put_ProfileName(L"Tidebox"), S_OK);
  EXPECT_EQ(options->put_IsInPrivateModeEnabled(TRUE), S_OK);

  ASSERT_EQ(ld.hold("controller", TRUE), S_OK);
  ControllerHandler first, second;
  ASSERT_EQ(latest->CreateCoreWebView2ControllerWithOptions(window, options, &first), S_OK);
  ASSERT_EQ(latest->CreateCoreWebView2ControllerWithOptions(window, options, &second), S_OK);
  // Released while both creations still wait. The option values read below come from the view,
  // which keeps them as text of its own.
  options->Release();
  pumpQueued();
  // Pumping must not deliver a held call, whatever is in the queue.
  EXPECT_EQ(first.calls + second.calls, 0);
  // The views exist from the creation call on, before either handler has been told anything.
  EXPECT_EQ(ld.views(), 2);
  EXPECT_EQ(ld.read(1, "Options.ProfileName"), "Tidebox");
  EXPECT_EQ(ld.read(1, "Options.IsInPrivateModeEnabled"), "1");
  // A line holds the request number, the call, the view number and the call's details, empty here,
  // split by tabs. Requests count from 1 and views from 0, so request 2 belongs to view 1.
  EXPECT_EQ(ld.pending(), "1\tcontroller\t0\t\n2\tcontroller\t1\t\n");

  // Answered out of order: each handler gets its own outcome, now.
  ASSERT_EQ(ld.answer(2, kCreationFailed, nullptr), S_OK);
  // No pump stands between the answer and this check: the handler has run by the time answer
  // returns.
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.code, kCreationFailed);
  EXPECT_EQ(second.result, nullptr);
  ASSERT_EQ(ld.answer(1, S_OK, nullptr), S_OK);
  EXPECT_EQ(first.code, S_OK);
  ASSERT_NE(first.result, nullptr);
  // An answered request leaves the list, so its number no longer names anything.
  EXPECT_EQ(ld.answer(1, S_OK, nullptr), E_INVALIDARG) << "answered twice";
  EXPECT_EQ(ld.pending(), "");
  // Once its outcome is delivered, each handler is back to the test's own reference.
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.refs, 1);
  latest->Release();
}

// setAbsent hides one interface name from QueryInterface, which lets a host's fallback for a
// runtime without that interface be tested. The table below asks several objects both for hidden
// interfaces and for ones still offered.
TEST_F(Views, InterfacesAnswerAsTheTestSets) {
  ASSERT_EQ(ld.setAbsent("ICoreWebView2_13", TRUE), S_OK);
  ASSERT_EQ(ld.setAbsent("ICoreWebView2Settings6", TRUE), S_OK);
  ASSERT_EQ(ld.setAbsent("ICoreWebView2Controller2", TRUE), S_OK);
  // COM requires every object to answer for IUnknown, so hiding it is refused.
  EXPECT_EQ(ld.setAbsent("IUnknown", TRUE), E_INVALIDARG);
  ICoreWebView2* core = makeWebView<ICoreWebView2>(IID_ICoreWebView2);
  ASSERT_NE(core, nullptr);

  struct Case {
    IUnknown* object;
    const GUID* iid;
    HRESULT expected;
  };
  ICoreWebView2Settings* settings = nullptr;
  ASSERT_EQ(core->get_Settings(&settings), S_OK);
  owned.push_back(settings);
  // Names are hidden one at a time and not from a level upwards: 12 and 14 still answer while 13
  // does not. The last row fails for another reason, because a web view is not a controller.
  for (const Case& c :
       {Case{core, &IID_ICoreWebView2_12, S_OK}, Case{core, &IID_ICoreWebView2_13, E_NOINTERFACE},
        Case{core, &IID_ICoreWebView2_14, S_OK}, Case{settings, &IID_ICoreWebView2Settings5, S_OK},
        Case{settings, &IID_ICoreWebView2Settings6, E_NOINTERFACE},
        Case{owned[0], &IID_ICoreWebView2Controller2, E_NOINTERFACE},
        Case{core, &IID_ICoreWebView2Controller, E_NOINTERFACE}}) {
    // Filled with its own address, so a null afterwards shows that the failing query cleared it.
    void* asked = &asked;
    EXPECT_EQ(c.object->QueryInterface(*c.iid, &asked), c.expected);
    if (SUCCEEDED(c.expected)) {
      // A successful query added a reference, which would otherwise keep the object alive.
      static_cast<IUnknown*>(asked)->Release();
    } else {
      EXPECT_EQ(asked, nullptr);
    }
  }
}

// failCall arms a named call with a result and a number of times. An armed call returns that
// result without doing its work, and calls after that run normally.
TEST_F(Views, CallsFailAsTheTestSets) {
  ICoreWebView2Controller* controller = makeController();
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(ld.failCall("Controller.get_CoreWebView2", E_UNEXPECTED, 1), S_OK);
  ICoreWebView2* core = nullptr;
  // The injected failure still leaves the output null, as a host may expect of a failing getter.
  EXPECT_EQ(controller->get_CoreWebView2(&core), E_UNEXPECTED);
  EXPECT_EQ(core, nullptr);
  // The count of 1 was used up by the call before.
  ASSERT_EQ(controller->get_CoreWebView2(&core), S_OK) << "one failure only";
  owned.push_back(core);
  // A runtime that says it gave a web view and gave none.
  ASSERT_EQ(ld.failCall("Controller.get_CoreWebView2", S_OK, 1), S_OK);
  // The injected success must leave this null, the case a host misses when it tests the result
  // code and not the pointer.
  ICoreWebView2* none = nullptr;
  EXPECT_EQ(controller->get_CoreWebView2(&none), S_OK);
  EXPECT_EQ(none, nullptr);
  // Armed for two calls, of which the next line uses one.
  ASSERT_EQ(ld.failCall("WebView.Navigate", E_ABORT, 2), S_OK);
  EXPECT_EQ(core->Navigate(L"https://a.example/"), E_ABORT);
  // A count of 0 disarms the call. One failure was still left of the two, so without this the
  // Navigate below would fail as well.
  ASSERT_EQ(ld.failCall("WebView.Navigate", E_ABORT, 0), S_OK);
  EXPECT_EQ(core->Navigate(L"https://a.example/"), S_OK);

  // The environment and the controller options fail by name as well.
  ICoreWebView2Environment10* latest = nullptr;
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(&latest)),
            S_OK);
  // The name is the object, a dot and the method; for the environment it carries the interface
  // number too, as in Environment10.
  ASSERT_EQ(ld.failCall("Environment10.CreateCoreWebView2ControllerOptions", E_OUTOFMEMORY, 1), S_OK);
  ASSERT_EQ(ld.failCall("ControllerOptions.put_ProfileName", E_INVALIDARG, 1), S_OK);
  ICoreWebView2ControllerOptions* options = nullptr;
  EXPECT_EQ(latest->CreateCoreWebView2ControllerOptions(&options), E_OUTOFMEMORY);
  ASSERT_EQ(latest->CreateCoreWebView2ControllerOptions(&options), S_OK);
  EXPECT_EQ(options->put_ProfileName(L"zemi-a"), E_INVALIDARG);
  // The same profile name passes the second time, which shows that the refusal came from the armed
  // failure and not from the name.
  EXPECT_EQ(options->put_ProfileName(L"zemi-a"), S_OK);
  options->Release();
  latest->Release();

  // An unknown call name is refused, so a misspelt one cannot leave a test running with nothing
  // armed.
  EXPECT_EQ(ld.failCall("nothing", E_ABORT, 1), E_INVALIDARG);
  // A success code is accepted for get_CoreWebView2 above but refused for Navigate, which hands
  // back no object that could be missing.
  EXPECT_EQ(ld.failCall("WebView.Navigate", S_OK, 1), E_INVALIDARG);
}

// Settings have two sides: the getters answer with the default until something is put, while
// ld.read shows only what the host put, under the property's name.
TEST_F(Views, SettingsRecordEveryPut) {
  ICoreWebView2* core = makeWebView<ICoreWebView2>(IID_ICoreWebView2);
  ASSERT_NE(core, nullptr);
  ICoreWebView2Settings* base = nullptr;
  ASSERT_EQ(core->get_Settings(&base), S_OK);
  ICoreWebView2Settings6* settings = nullptr;
  ASSERT_EQ(base->QueryInterface(IID_ICoreWebView2Settings6, reinterpret_cast<void**>(&settings)), S_OK);
  // The query above took a reference of its own, so the newer interface stays usable after the
  // base one is released.
  base->Release();

  BOOL value = FALSE;
  ASSERT_EQ(settings->get_AreDevToolsEnabled(&value), S_OK);
  EXPECT_TRUE(value) << "the runtime's default";
  // Empty here although the getter answers true. This lets a test tell a host that put the default
  // from one that put nothing.
  EXPECT_EQ(ld.read(0, "Settings.AreDevToolsEnabled"), "") << "nothing put yet";
  EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  EXPECT_EQ(settings->put_IsSwipeNavigationEnabled(FALSE), S_OK);
  EXPECT_EQ(settings->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
  EXPECT_EQ(settings->put_UserAgent(L"Tidebox/1 \u00e9"), S_OK);
  ASSERT_EQ(settings->get_AreDevToolsEnabled(&value), S_OK);
  // After a put the getter follows the stored value and no longer the default.
  EXPECT_FALSE(value);
  LPWSTR agent = nullptr;
  ASSERT_EQ(settings->get_UserAgent(&agent), S_OK);
  EXPECT_EQ(taken(agent), L"Tidebox/1 \u00e9");
  EXPECT_EQ(ld.read(0, "Settings.AreDevToolsEnabled"), "0");
  EXPECT_EQ(ld.read(0, "Settings.IsSwipeNavigationEnabled"), "0");
  EXPECT_EQ(ld.read(0, "Settings.AreBrowserAcceleratorKeysEnabled"), "0");
  // Text goes in as UTF-16 and is read as UTF-8: the one character U+00E9 becomes the two bytes C3
  // A9.
  EXPECT_EQ(ld.read(0, "Settings.UserAgent"), "Tidebox/1 \xc3\xa9");
  // A setting that does not exist gets the marker, while a known one that was not put reads as
  // empty, as checked above.
  EXPECT_EQ(ld.read(0, "Settings.NoSuchSetting"), "(unknown)");
  settings->Release();
}

// Adding a script finishes through a handler that receives the script's id. The first add
// completes by pumping; the next two are held and answered by number, one of them with a failure.
TEST_F(Views, ScriptsGetIdsLaterOrWhenTheTestReleasesThem) {
  ICoreWebView2* core = makeWebView<ICoreWebView2>(IID_ICoreWebView2);
  ASSERT_NE(core, nullptr);
  std::vector<std::wstring> ids;
  // The id is used only on success. A failed answer need not bring one, and building a string from
  // a null pointer is undefined.
  ScriptAdded added([&](HRESULT code, LPCWSTR id) { ids.push_back(SUCCEEDED(code) ? id : L"(failed)"); });
  ASSERT_EQ(core->AddScriptToExecuteOnDocumentCreated(L"window.a = 1", &added), S_OK);
  EXPECT_TRUE(ids.empty());
  ASSERT_TRUE(pumpUntil([&] { return ids.size() == 1; }));

  ASSERT_EQ(ld.hold("AddScriptToExecuteOnDocumentCreated", TRUE), S_OK);
  ASSERT_EQ(core->AddScriptToExecuteOnDocumentCreated(L"window.b = 2", &added), S_OK);
  ASSERT_EQ(core->AddScriptToExecuteOnDocumentCreated(L"window.c = 3", &added), S_OK);
  pumpQueued();
  // Still only the first script's id: the two held calls stay silent through the pump.
  EXPECT_EQ(ids.size(), 1u);
  // The last field is the script text, so a test can find the number of the request it wants to
  // answer.
  EXPECT_EQ(ld.pending(),
            "1\tAddScriptToExecuteOnDocumentCreated\t0\twindow.b = 2\n"
            "2\tAddScriptToExecuteOnDocumentCreated\t0\twindow.c = 3\n");
  // Request 2 is answered first, so ids[1] is the failure of window.c and ids[2] is the id of
  // window.b.
  ASSERT_EQ(ld.answer(2, E_FAIL, nullptr), S_OK);
  ASSERT_EQ(ld.answer(1, S_OK, nullptr), S_OK);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1], L"(failed)");
  EXPECT_NE(ids[0], ids[2]);
  // Only scripts whose add succeeded are listed, so window.c is missing. The ids are narrowed
  // character by character, which is correct only while they are plain ASCII.
  EXPECT_EQ(ld.read(0, "Scripts"), std::string(ids[0].begin(), ids[0].end()) + "\twindow.a = 1\n" +
                                       std::string(ids[2].begin(), ids[2].end()) + "\twindow.b = 2\n");

  // Removal goes by id and renumbers nothing: window.b keeps the id it was given.
  EXPECT_EQ(core->RemoveScriptToExecuteOnDocumentCreated(ids[0].c_str()), S_OK);
  EXPECT_EQ(ld.read(0, "Scripts"), std::string(ids[2].begin(), ids[2].end()) + "\twindow.b = 2\n");
  // One handler object served three calls, failure included, and each of them gave its reference
  // back.
  EXPECT_EQ(added.refs, 1);
}

// Answers to script and DevTools calls come from a standing reply, which the test can change, or
// from ld.answer once the call is held. Both kinds of result go into one list, in the order they
// arrive.
TEST_F(Views, ScriptAndDevToolsCallsAnswerAsTheTestSays) {
  ICoreWebView2_14* view = makeWebView();
  ASSERT_NE(view, nullptr);
  std::vector<std::pair<HRESULT, std::wstring>> results;
  // A missing text becomes "(null)", because a wstring cannot be built from a null pointer.
  auto keep = [&](HRESULT code, LPCWSTR json) { results.emplace_back(code, json ? json : L"(null)"); };
  ScriptDone script(keep);
  DevToolsDone devtools(keep);

  // Standing answers: the defaults, then the test's.
  ASSERT_EQ(view->ExecuteScript(L"1 + 1", &script), S_OK);
  ASSERT_EQ(view->CallDevToolsProtocolMethod(L"Page.enable", L"{}", &devtools), S_OK);
  // Set before anything is pumped, yet the first script still gets the default "null" below. A
  // call takes the reply standing when it is made, not the one standing when it is delivered.
  ASSERT_EQ(ld.setReply("ExecuteScript", S_OK, "{\"a\":2}"), S_OK);
  ASSERT_EQ(view->ExecuteScript(L"({a: 2})", &script), S_OK);
  // In the same way this failure reaches only the third script; the second one, still undelivered,
  // keeps its JSON.
  ASSERT_EQ(ld.setReply("ExecuteScript", E_FAIL, nullptr), S_OK);
  ASSERT_EQ(view->ExecuteScript(L"throw 1", &script), S_OK);
  EXPECT_TRUE(results.empty()) << "answered inside the call";
  ASSERT_TRUE(pumpUntil([&] { return results.size() == 4; }));
  EXPECT_EQ(results[0], std::make_pair(S_OK, std::wstring(L"null")));
  EXPECT_EQ(results[1], std::make_pair(S_OK, std::wstring(L"{}")));
  EXPECT_EQ(results[2], std::make_pair(S_OK, std::wstring(L"{\"a\":2}")));
  // Only the code is compared, because no text was set to go with the failure.
  EXPECT_EQ(results[3].first, E_FAIL);

  // Held, then answered by number.
  ASSERT_EQ(ld.hold("CallDevToolsProtocolMethod", TRUE), S_OK);
  // The parameter holds a backslash followed by the letter n, two characters and not a newline, so
  // that the escaping of the list can be seen below.
  ASSERT_EQ(view->CallDevToolsProtocolMethod(L"Browser.getVersion", L"{\"x\":\"\\n\"}", &devtools), S_OK);
  pumpQueued();
  EXPECT_EQ(results.size(), 4u);
  // Method and parameters are separate fields with a real tab between them. Inside a field each
  // backslash is doubled, so text that contains tabs or newlines cannot break the line apart.
  EXPECT_EQ(ld.pending(), "1\tCallDevToolsProtocolMethod\t0\tBrowser.getVersion\t{\"x\":\"\\\\n\"}\n");
  ASSERT_EQ(ld.answer(1, S_OK, "{\"product\":\"x\"}"), S_OK);
  EXPECT_EQ(results.back(), std::make_pair(S_OK, std::wstring(L"{\"product\":\"x\"}")));

  // Navigate takes no completion handler, so there is no answer to hold back.
  EXPECT_EQ(ld.hold("Navigate", TRUE), E_INVALIDARG);
  EXPECT_EQ(script.refs, 1);
  EXPECT_EQ(devtools.refs, 1);
}

// Checks the results a host can touch: the bytes in the capture's stream and the printed file on
// disk, besides what the handlers are told.
TEST_F(Views, CaptureAndPdfWriteWhatTheyPromise) {
  ICoreWebView2_14* view = makeWebView();
  ASSERT_NE(view, nullptr);
  IStream* stream = nullptr;
  // TRUE lets the stream free its memory with its last reference, so the Release below is all the
  // cleanup needed.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  // Starts with a code other than S_OK, so the success checked below can only have come from the
  // handler.
  HRESULT captured = E_PENDING;
  CaptureDone capture([&](HRESULT code) { captured = code; });
  ASSERT_EQ(view->CapturePreview(0, stream, &capture), S_OK);
  // Without a stream the call fails at once, before any capture is queued for the handler.
  EXPECT_EQ(view->CapturePreview(0, nullptr, &capture), E_INVALIDARG);
  ASSERT_TRUE(pumpUntil([&] { return capture.calls == 1; }));
  EXPECT_EQ(captured, S_OK);
  STATSTG stat{};
  // STATFLAG_NONAME leaves out the name, which the caller would otherwise have to free.
  stream->Stat(&stat, STATFLAG_NONAME);
  // The size is the number of bytes written, so this checks the image data and not just the
  // handler's word.
  EXPECT_EQ(stat.cbSize.QuadPart, 68u) << "a 1x1 PNG";
  stream->Release();

  std::wstring path = ownTempPath(L"standin-print.pdf");
  // Removes a file left by an earlier run; otherwise the existence check below could pass without
  // anything being printed.
  DeleteFileW(path.c_str());
  BOOL printed = FALSE;
  PdfDone pdf([&](HRESULT, BOOL ok) { printed = ok; });
  ASSERT_EQ(view->PrintToPdf(path.c_str(), nullptr, &pdf), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return pdf.calls == 1; }));
  // The flag started as FALSE, so it shows that the handler was given a success and not merely
  // called.
  EXPECT_TRUE(printed);
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(path.c_str());
  // Back at 1, so neither the finished capture nor the refused one kept a reference to the
  // handler.
  EXPECT_EQ(capture.refs, 1);
  EXPECT_EQ(pdf.refs, 1);
}

// Navigate checks its address, records the call and, with auto-navigation on, later runs the
// starting, loading and completed events. The handlers write one text per event, so order and
// outcome can be compared in one go.
TEST_F(Views, NavigationCallsAreRecordedAndCanRunOnTheirOwn) {
  ICoreWebView2* core = makeWebView<ICoreWebView2>(IID_ICoreWebView2);
  ASSERT_NE(core, nullptr);
  // In turn: nothing at all, no colon after a scheme, an empty scheme, and a scheme that starts
  // with a digit.
  for (const wchar_t* bad : {L"", L"no scheme", L"://x", L"1http://x"}) {
    EXPECT_EQ(core->Navigate(bad), E_INVALIDARG) << bad;
  }
  EXPECT_EQ(core->Navigate(nullptr), E_INVALIDARG);

  std::vector<std::string> seen;
  NavigationStarting starting([&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    std::wstring target = taken(uri);
    seen.push_back("starting " + std::string(target.begin(), target.end()));
    // Cancelling inside the starting handler is what ends the blocked navigation early; by the
    // time of the later events there is nothing left to stop.
    if (target.find(L"blocked") != std::wstring::npos) args->put_Cancel(TRUE);
  });
  ContentLoading loading(
      [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) { seen.push_back("loading"); });
  NavigationCompleted completed([&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    // Preset to -1, so a getter that wrote nothing would show up in the text.
    std::int32_t status = -1;
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    seen.push_back("completed " + std::to_string(success) + " " + std::to_string(status));
  });
  EventRegistrationToken tokens[3];
  ASSERT_EQ(core->add_NavigationStarting(&starting, &tokens[0]), S_OK);
  ASSERT_EQ(core->add_ContentLoading(&loading, &tokens[1]), S_OK);
  ASSERT_EQ(core->add_NavigationCompleted(&completed, &tokens[2]), S_OK);
  EXPECT_NE(tokens[0].value, tokens[1].value);

  // Without this the calls below would only be recorded, and the wait for events would run out.
  ld.setAutoNavigation(TRUE);
  ASSERT_EQ(core->Navigate(L"https://media.example/"), S_OK);
  ASSERT_EQ(core->Navigate(L"https://blocked.example/"), S_OK);
  ASSERT_EQ(core->NavigateToString(L"<p>hi</p>"), S_OK);
  EXPECT_TRUE(seen.empty()) << "navigated inside the call";
  // Three events for the first navigation, two for the cancelled one and three for the string make
  // 8.
  ASSERT_TRUE(pumpUntil([&] { return seen.size() == 8; }));
  // The cancelled navigation skips loading and still completes, unsuccessfully and with status 14.
  // NavigateToString has no address of its own and reports about:blank.
  EXPECT_EQ(seen, (std::vector<std::string>{"starting https://media.example/", "loading", "completed 1 0",
                                            "starting https://blocked.example/", "completed 0 14",
                                            "starting about:blank", "loading", "completed 1 0"}));
  LPWSTR source = nullptr;
  ASSERT_EQ(core->get_Source(&source), S_OK);
  EXPECT_EQ(taken(source), L"about:blank");

  // A failed navigation fired by the test keeps the source of the last one.
  seen.clear();
  // Runs its events inside the call, so they are compared below without a pump. Unlike a cancelled
  // navigation, this failing one does report loading before it completes with status 12.
  ASSERT_EQ(ld.runNavigation(0, "https://down.example/", 12, "IsUserInitiated=1"), S_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"starting https://down.example/", "loading", "completed 0 12"}));

  ASSERT_EQ(core->Reload(), S_OK);
  ASSERT_EQ(core->GoBack(), S_OK);
  ASSERT_EQ(core->Stop(), S_OK);
  // Only accepted calls by the host are listed: the malformed addresses are missing, and so is the
  // navigation the test ran itself. A call without an argument keeps its tab, so each line splits
  // the same way.
  EXPECT_EQ(ld.read(0, "Navigations"),
            "Navigate\thttps://media.example/\nNavigate\thttps://blocked.example/\n"
            "NavigateToString\t<p>hi</p>\nReload\t\nGoBack\t\nStop\t\n");
  // Each token goes to the remove call of its own event. removeHandler answers S_OK for an unknown
  // token as well, so it is the reference sum below that proves the removal.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i == 0   ? core->remove_NavigationStarting(tokens[0])
              : i == 1 ? core->remove_ContentLoading(tokens[1])
                       : core->remove_NavigationCompleted(tokens[2]),
              S_OK);
  }
  pumpQueued();  // the reload and the step back run, to no handler
  // One reference left for each of the three handlers, the test's own.
  EXPECT_EQ(starting.refs + loading.refs + completed.refs, 3);
}

// Reads back several kinds of state on one web view: lists the host builds up, values the test
// sets for the host to read, and a flag that the host puts.
TEST_F(Views, FiltersMessagesAndStateReadBack) {
  ICoreWebView2_14* view = makeWebView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->AddWebResourceRequestedFilter(L"tidebox://*", 0), S_OK);
  EXPECT_EQ(view->AddWebResourceRequestedFilter(L"*", 3), S_OK);
  // Pattern and context must both match; with both filters in place, this takes away only the
  // second.
  EXPECT_EQ(view->RemoveWebResourceRequestedFilter(L"*", 3), S_OK);
  // Nothing is left to match, so the call fails with Win32 error 1168 as an HRESULT, 0x80070490.
  EXPECT_EQ(view->RemoveWebResourceRequestedFilter(L"*", 3), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(ld.read(0, "Filters"), "tidebox://*\t0\n");

  EXPECT_EQ(view->PostWebMessageAsJson(L"{\"kind\":\"reply\"}"), S_OK);
  EXPECT_EQ(view->PostWebMessageAsString(L"two\nlines"), S_OK);
  // Each message takes one line, led by its kind. The newline inside the second message is written
  // as a backslash and an n, so two messages still make two lines.
  EXPECT_EQ(ld.read(0, "Posted"), "json\t{\"kind\":\"reply\"}\nstring\ttwo\\nlines\n");

  // Writing sets what the runtime reports, and the host's getters below turn the text into a BOOL
  // and a number.
  ASSERT_EQ(ld.write(0, "CanGoBack", "1"), S_OK);
  ASSERT_EQ(ld.write(0, "BrowserProcessId", "5150"), S_OK);
  // Bounds are the host's to set through its controller, so the test cannot write them.
  EXPECT_EQ(ld.write(0, "Bounds", "1"), E_INVALIDARG);
  // There is a single view here, number 0, so 7 names none.
  EXPECT_EQ(ld.write(7, "Source", "x"), E_INVALIDARG);
  BOOL back = FALSE;
  UINT32 pid = 0;
  ASSERT_EQ(view->get_CanGoBack(&back), S_OK);
  ASSERT_EQ(view->get_BrowserProcessId(&pid), S_OK);
  EXPECT_TRUE(back);
  EXPECT_EQ(pid, 5150u);

  EXPECT_EQ(view->put_IsMuted(TRUE), S_OK);
  EXPECT_EQ(ld.read(0, "IsMuted"), "1");
  ICoreWebView2Environment* made = nullptr;
  ASSERT_EQ(view->get_Environment(&made), S_OK);
  // The same interface pointer the fixture holds, with one more reference, which is released next.
  EXPECT_EQ(made, environment);
  made->Release();
}

// Two mistakes a host can make, a call from the wrong thread and a handler that denies its own
// interface. Each must fail and also leave a line in the faults, so a test notices even if the
// host ignores the result.
TEST_F(Views, OffThreadCallsAndRefusingHandlersAreFaults) {
  ICoreWebView2_14* view = makeWebView();
  ASSERT_NE(view, nullptr);
  // The view belongs to the thread that made it, and a call from another is refused before it
  // navigates.
  EXPECT_EQ(onThread(COINIT_APARTMENTTHREADED, true, [&] { return view->Navigate(L"https://a.example/"); }),
            RPC_E_WRONG_THREAD);
  // Searched for and not compared whole, since the text may hold further faults.
  EXPECT_NE(ld.faults().find("off-thread call: WebView.Navigate"), std::string::npos) << ld.faults();

  // A handler that answers no interface at all. It lives on the stack and counts nothing, so
  // AddRef and Release return fixed numbers.
  struct Refusing : ICoreWebView2DocumentTitleChangedEventHandler {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      // Goes with a nulled output, as COM asks of a failing query, so the caller has no pointer it
      // could use by mistake.
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, IUnknown*) override { return S_OK; }
  } refusing;
  EventRegistrationToken token{};
  // addHandler asks for the event's interface before it registers anything, and passes the
  // handler's own refusal back as its result.
  EXPECT_EQ(view->add_DocumentTitleChanged(&refusing, &token), E_NOINTERFACE);
  EXPECT_NE(ld.faults().find("handler refuses its own interface: add_DocumentTitleChanged"),
            std::string::npos);
  // The refused handler was not added, so firing the event could not reach it.
  EXPECT_EQ(ld.read(0, "Handlers.DocumentTitleChanged"), "0");
}

using CookiesListed =
    Callback<ICoreWebView2GetCookiesCompletedHandler, IID_ICoreWebView2GetCookiesCompletedHandler, HRESULT,
             ICoreWebView2CookieList*>;

// The names of the cookies in a list, with " (session)" after session ones.
std::vector<std::string> cookieNames(ICoreWebView2CookieList* list) {
  std::vector<std::string> names;
  UINT32 count = 0;
  list->get_Count(&count);
  // An entry that cannot be read is skipped, so the result may be shorter than the list's count.
  for (UINT32 i = 0; i < count; ++i) {
    ICoreWebView2Cookie* cookie = nullptr;
    if (FAILED(list->GetValueAtIndex(i, &cookie))) continue;
    LPWSTR name = nullptr;
    BOOL session = FALSE;
    cookie->get_Name(&name);
    cookie->get_IsSession(&session);
    std::wstring text = taken(name);
    // Narrowed character by character, which is enough for the plain ASCII names used here.
    names.push_back(std::string(text.begin(), text.end()) + (session ? " (session)" : ""));
    // Each entry comes with a reference, to be given back inside the loop.
    cookie->Release();
  }
  return names;
}

// Fills two profiles with cookies, then asks through the cookie manager of a view in each. It
// covers refused input, matching by domain and path, a held request that fails, and the separation
// of the profiles.
TEST_F(Views, CookiesAreListedByProfileAndAddress) {
  ASSERT_EQ(ld.setCookies("zemi-music",
                          "sid\t1\tmedia.example\t/\t-1\t1\t1\t1\n"
                          "theme\tdark\t.example\t/\t1900000000\t0\t0\t0\n"
                          "deep\tx\tmedia.example\t/music/albums\t-1\t0\t0\t1\n"
                          "other\ty\tother.test\t/\t-1\t0\t0\t1\n"),
            S_OK);
  // A second profile has a cookie for the same host, media.example, so a lookup that mixed the
  // profiles would show "plain" in the first lists.
  ASSERT_EQ(ld.setCookies("", "plain\t1\tmedia.example\t/\t-1\t0\t0\t1\n"), S_OK);
  // In turn: too few fields, an expiry that is not a number, a flag other than 0 or 1, and an
  // empty name.
  for (const char* bad : {"too\tfew\n", "n\tv\td\t/\tsoon\t0\t0\t1\n", "n\tv\td\t/\t-1\t2\t0\t1\n",
                          "\tv\td\t/\t-1\t0\t0\t1\n"}) {
    EXPECT_EQ(ld.setCookies("zemi-music", bad), E_INVALIDARG) << bad;
  }
  // Read after the three refusals, so it also shows that a refused text leaves the earlier cookies
  // in place. The view number is -1 because cookies belong to a profile, and no view has been made
  // yet.
  EXPECT_NE(ld.read(-1, "Cookies.zemi-music").find("theme\tdark\t.example\t/\t1900000000\t0\t0\t0\t1\n"),
            std::string::npos);

  ICoreWebView2Environment10* latest = nullptr;
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(&latest)),
            S_OK);
  ICoreWebView2ControllerOptions* options = nullptr;
  ASSERT_EQ(latest->CreateCoreWebView2ControllerOptions(&options), S_OK);
  // The profile is chosen here, before creation; the view's cookie manager then answers from that
  // profile.
  options->put_ProfileName(L"zemi-music");
  ControllerHandler made;
  ASSERT_EQ(latest->CreateCoreWebView2ControllerWithOptions(window, options, &made), S_OK);
  options->Release();
  latest->Release();
  ASSERT_TRUE(pumpUntil([&] { return made.calls == 1; }));
  ASSERT_NE(made.result, nullptr);
  ICoreWebView2* core = nullptr;
  ASSERT_EQ(made.result->get_CoreWebView2(&core), S_OK);
  ICoreWebView2_2* second = nullptr;
  ASSERT_EQ(core->QueryInterface(IID_ICoreWebView2_2, reinterpret_cast<void**>(&second)), S_OK);
  // Each interface is released as soon as the next one is in hand, so at the end only the manager
  // is held.
  core->Release();
  ICoreWebView2CookieManager* manager = nullptr;
  ASSERT_EQ(second->get_CookieManager(&manager), S_OK);
  second->Release();

  std::vector<std::vector<std::string>> lists;
  HRESULT lastCode = S_OK;
  CookiesListed listed([&](HRESULT code, ICoreWebView2CookieList* list) {
    lastCode = code;
    // A failed request brings no list, and cookieNames would call through the null pointer.
    lists.push_back(list ? cookieNames(list) : std::vector<std::string>{"(no list)"});
  });
  ASSERT_EQ(manager->GetCookies(L"https://media.example/music/albums/1", &listed), S_OK);
  // A host under .example but not media.example, with a port, to show that the port plays no part
  // in the match.
  ASSERT_EQ(manager->GetCookies(L"https://www.example:8443/", &listed), S_OK);
  ASSERT_EQ(manager->GetCookies(L"", &listed), S_OK);
  EXPECT_TRUE(lists.empty());
  ASSERT_TRUE(pumpUntil([&] { return lists.size() == 3; }));
  // The host matches sid and deep exactly and theme through its leading dot, and the path lies
  // under deep's /music/albums. The cookie of other.test is left out.
  EXPECT_EQ(lists[0], (std::vector<std::string>{"sid (session)", "theme", "deep (session)"}));
  EXPECT_EQ(lists[1], (std::vector<std::string>{"theme"}));
  // All four are listed, the one of other.test included.
  EXPECT_EQ(lists[2].size(), 4u) << "an empty address lists the whole profile";

  ASSERT_EQ(ld.hold("GetCookies", TRUE), S_OK);
  ASSERT_EQ(manager->GetCookies(L"https://media.example/", &listed), S_OK);
  pumpQueued();
  EXPECT_EQ(ld.pending(), "1\tGetCookies\t0\thttps://media.example/\n");
  // A failing answer carries no cookies, so the handler gets a null list along with the code.
  ASSERT_EQ(ld.answer(1, E_ABORT, nullptr), S_OK);
  EXPECT_EQ(lastCode, E_ABORT);
  EXPECT_EQ(lists.back(), (std::vector<std::string>{"(no list)"}));
  manager->Release();
  EXPECT_EQ(listed.refs, 1);

  // The default profile keeps cookies of its own.
  ICoreWebView2_14* plain = makeWebView();
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->get_CookieManager(&manager), S_OK);
  // The hold is still on from above; without lifting it the next request would wait for an answer
  // and the pump would not finish.
  ASSERT_EQ(ld.hold("GetCookies", FALSE), S_OK);
  ASSERT_EQ(manager->GetCookies(L"https://media.example/", &listed), S_OK);
  // Three lists, the failed one and this one make five.
  ASSERT_TRUE(pumpUntil([&] { return lists.size() == 5; }));
  // The cookies of the other profile for the same host do not appear.
  EXPECT_EQ(lists.back(), (std::vector<std::string>{"plain (session)"}));
  manager->Release();
}

// The profile and the process list answer from values set beforehand, by the host in one case and
// by the test in the other; malformed or out-of-range values are refused.
TEST_F(Views, ProfileAndProcessesAnswerWhatTheTestSet) {
  ICoreWebView2_14* view = makeWebView();
  ASSERT_NE(view, nullptr);
  ICoreWebView2Profile* profile = nullptr;
  ASSERT_EQ(view->get_Profile(&profile), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(profile->get_ProfileName(&name), S_OK);
  EXPECT_EQ(taken(name), L"");
  EXPECT_EQ(profile->put_PreferredColorScheme(2), S_OK);
  // Just past the accepted values. The refusal changes nothing, as the 2 read below shows.
  EXPECT_EQ(profile->put_PreferredColorScheme(3), E_INVALIDARG);
  EXPECT_EQ(ld.read(0, "Profile.PreferredColorScheme"), "2");
  profile->Release();

  ASSERT_EQ(ld.setProcesses("5150\t0\n5151\t1\n"), S_OK);
  // No kind given here, and no number for the id in the next one. Both are refused whole, and the
  // two processes set before remain.
  EXPECT_EQ(ld.setProcesses("5150\n"), E_INVALIDARG);
  EXPECT_EQ(ld.setProcesses("x\t0\n"), E_INVALIDARG);
  ICoreWebView2Environment8* eighth = nullptr;
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment8, reinterpret_cast<void**>(&eighth)),
            S_OK);
  ICoreWebView2ProcessInfoCollection* infos = nullptr;
  ASSERT_EQ(eighth->GetProcessInfos(&infos), S_OK);
  // The collection does not need the interface it came from and stays usable.
  eighth->Release();
  UINT32 count = 0;
  ASSERT_EQ(infos->get_Count(&count), S_OK);
  ASSERT_EQ(count, 2u);
  ICoreWebView2ProcessInfo* info = nullptr;
  // Indexes start at 0, so 1 is the second line of the text: process 5151 of kind 1.
  ASSERT_EQ(infos->GetValueAtIndex(1, &info), S_OK);
  INT32 id = 0;
  std::int32_t kind = -1;
  info->get_ProcessId(&id);
  info->get_Kind(&kind);
  EXPECT_EQ(id, 5151);
  EXPECT_EQ(kind, 1);
  info->Release();
  // An index equal to the count is already out of range.
  EXPECT_EQ(infos->GetValueAtIndex(2, &info), E_INVALIDARG);
  infos->Release();
}

using CompositionMade =
    Handler<ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler, ICoreWebView2CompositionController,
            IID_ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler>;
using CursorChanged = Callback<ICoreWebView2CursorChangedEventHandler, IID_ICoreWebView2CursorChangedEventHandler,
                               ICoreWebView2CompositionController*, IUnknown*>;
using DevToolsEvent =
    Callback<ICoreWebView2DevToolsProtocolEventReceivedEventHandler,
             IID_ICoreWebView2DevToolsProtocolEventReceivedEventHandler, ICoreWebView2*,
             ICoreWebView2DevToolsProtocolEventReceivedEventArgs*>;

// Takes a composition controller from creation to release. It shares its view with the plain
// controller interface and adds a visual, mouse input and a cursor; at the end no object may be
// left alive.
TEST_F(Views, CompositionControllerDrawsIntoTheHostsVisualAndTakesItsMouse) {
  ICoreWebView2Environment10* ten = nullptr;
  ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment10, reinterpret_cast<void**>(&ten)), S_OK);
  ICoreWebView2ControllerOptions* options = nullptr;
  ASSERT_EQ(ten->CreateCoreWebView2ControllerOptions(&options), S_OK);
  options->put_ProfileName(L"Work");
  CompositionMade made;
  ASSERT_EQ(ten->CreateCoreWebView2CompositionControllerWithOptions(window, options, &made), S_OK);
  options->Release();
  ten->Release();
  ASSERT_TRUE(pumpUntil([&] { return made.calls == 1; }));
  ICoreWebView2CompositionController* comp = made.result;
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(ld.read(0, "Options.ProfileName"), "Work");

  // It answers for its controller, and for its own levels unless absent.
  ICoreWebView2Controller* controller = nullptr;
  ASSERT_EQ(comp->QueryInterface(IID_ICoreWebView2Controller, reinterpret_cast<void**>(&controller)), S_OK);
  // Called on the other interface and read from view 0, which shows that both interfaces work on
  // the same view.
  EXPECT_EQ(controller->MoveFocus(1), S_OK);
  EXPECT_EQ(ld.read(0, "Focus"), "1\n");
  ICoreWebView2CompositionController3* third = nullptr;
  ASSERT_EQ(comp->QueryInterface(IID_ICoreWebView2CompositionController3, reinterpret_cast<void**>(&third)), S_OK);
  // Starts at 7, so the 0 afterwards was written by the call; it means that no drop is accepted.
  DWORD effect = 7;
  EXPECT_EQ(third->DragOver(1, POINT{3, 4}, &effect), S_OK);
  EXPECT_EQ(effect, 0u);
  third->Release();
  // Works on an object that already exists: the same query succeeded a moment ago.
  ld.setAbsent("ICoreWebView2CompositionController3", TRUE);
  EXPECT_EQ(comp->QueryInterface(IID_ICoreWebView2CompositionController3, reinterpret_cast<void**>(&third)),
            E_NOINTERFACE);

  // A made-up address with no object behind it. It works because the pointer is only noted; any
  // call through it, even AddRef, would crash.
  IUnknown* visual = reinterpret_cast<IUnknown*>(0x1234);
  EXPECT_EQ(comp->put_RootVisualTarget(visual), S_OK);
  // The pointer is shown in hexadecimal without a prefix.
  EXPECT_EQ(ld.read(0, "RootVisualTarget"), "1234");
  EXPECT_EQ(comp->SendMouseInput(0x201, 1, 0, POINT{10, -2}), S_OK);
  EXPECT_EQ(comp->SendMouseInput(0x20A, 0, static_cast<UINT32>(-120), POINT{1, 1}), S_OK);
  // Numbers are written in decimal: 0x201 is 513 and 0x20A is 522. The data field is unsigned, so
  // -120 appears as 4294967296 - 120 = 4294967176, while the coordinates keep their sign.
  EXPECT_EQ(ld.read(0, "Mouse"), "513\t1\t0\t10,-2\n522\t0\t4294967176\t1,1\n");

  std::vector<ICoreWebView2CompositionController*> senders;
  CursorChanged cursor([&](ICoreWebView2CompositionController* sender, IUnknown*) { senders.push_back(sender); });
  EventRegistrationToken token{};
  ASSERT_EQ(comp->add_CursorChanged(&cursor, &token), S_OK);
  // The cursor is given as hexadecimal text and comes back below as the handle 0xabc0.
  EXPECT_EQ(ld.write(0, "Cursor", "abc0"), S_OK);
  // fire runs the handlers before it returns, and its text sums up the record: no deferral taken,
  // one handler called.
  EXPECT_EQ(ld.fire(0, "CursorChanged"), "Deferral=none\nHandlers=1\n");
  ASSERT_EQ(senders.size(), 1u);
  // The sender is the composition interface, the type this event's handlers declare, and not the
  // plain controller.
  EXPECT_EQ(senders[0], comp);
  HCURSOR shape = nullptr;
  EXPECT_EQ(comp->get_Cursor(&shape), S_OK);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(shape), 0xabc0u);

  ICoreWebView2CompositionController2* second = nullptr;
  ASSERT_EQ(comp->QueryInterface(IID_ICoreWebView2CompositionController2, reinterpret_cast<void**>(&second)), S_OK);
  IUnknown* provider = nullptr;
  EXPECT_EQ(second->get_AutomationProvider(&provider), S_OK);
  ASSERT_NE(provider, nullptr);
  provider->Release();
  second->Release();

  // Closed through the plain interface, yet the handlers added through the composition interface
  // go too.
  EXPECT_EQ(controller->Close(), S_OK);
  EXPECT_EQ(cursor.refs, 1) << "closing lets go of the cursor handlers too";
  controller->Release();
  made.result->Release();  // the one reference to `comp` the host got
  // Cleared so the handler object keeps no pointer to the released controller.
  made.result = nullptr;
  environment->Release();
  environment = nullptr;
  pumpQueued();
  EXPECT_EQ(ld.liveObjects(), 0);
  EXPECT_EQ(ld.faults(), "");
}

// A receiver is bound to one DevTools event name. The test fires the same kind of event under two
// names, and only the matching one may reach the handler.
TEST_F(Views, DevToolsEventsReachTheReceiversOfTheirName) {
  ICoreWebView2_14* web = makeWebView();
  ASSERT_NE(web, nullptr);
  ICoreWebView2DevToolsProtocolEventReceiver* receiver = nullptr;
  ASSERT_EQ(web->GetDevToolsProtocolEventReceiver(L"Runtime.bindingCalled", &receiver), S_OK);
  std::vector<std::wstring> seen;
  DevToolsEvent heard([&](ICoreWebView2*, ICoreWebView2DevToolsProtocolEventReceivedEventArgs* args) {
    LPWSTR json = nullptr;
    // The text is taken only after a success, since a failing getter gives nothing to read.
    if (SUCCEEDED(args->get_ParameterObjectAsJson(&json))) seen.push_back(taken(json));
  });
  EventRegistrationToken token{};
  ASSERT_EQ(receiver->add_DevToolsProtocolEventReceived(&heard, &token), S_OK);
  // Handlers are counted under the event and the DevTools name joined by a colon, which is what
  // keeps receivers of different names apart.
  EXPECT_EQ(ld.read(0, "Handlers.DevToolsProtocolEventReceived:Runtime.bindingCalled"), "1");
  // No receiver was made for this name, so the event is recorded with 0 handlers and is not an
  // error.
  EXPECT_EQ(ld.fire(0, "DevToolsProtocolEventReceived", "EventName=Page.loadEventFired\nParameterObjectAsJson={}"),
            "Deferral=none\nHandlers=0\n");
  EXPECT_EQ(ld.fire(0, "DevToolsProtocolEventReceived",
                    "EventName=Runtime.bindingCalled\nParameterObjectAsJson={\"name\":\"b\"}"),
            "Deferral=none\nHandlers=1\n");
  // Exactly one entry, so the earlier event under the other name did not slip through.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], L"{\"name\":\"b\"}");
  EXPECT_EQ(receiver->remove_DevToolsProtocolEventReceived(token), S_OK);
  // The joined name is still known after the last handler has gone, and reads as 0.
  EXPECT_EQ(ld.read(0, "Handlers.DevToolsProtocolEventReceived:Runtime.bindingCalled"), "0");
  receiver->Release();
}

}  // namespace
}  // namespace standin::test
