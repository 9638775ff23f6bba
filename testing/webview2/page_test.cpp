// The page a program out of the test's reach sees: fetched from a real
// server on loopback, then posting the messages of its file.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/webview2/test_support.h"

namespace standin::test {
namespace {

// One HTTP answer on a loopback port, for one connection.
class OneShotServer {
 public:
  // By the time the constructor returns, the socket is already listening and `port` is set, so a
  // client may connect before the thread reaches accept. The port in `address` stays zero, which
  // lets the system choose a free one.
  OneShotServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    int size = sizeof address;
    // Reads back the port the system chose, in network byte order.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      char buffer[2048];
      int n = recv(client, buffer, sizeof buffer, 0);
      // Stored before the answer is sent, so a client that has the answer can rely on `request`
      // being filled.
      if (n > 0) request.assign(buffer, static_cast<std::size_t>(n));
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      // The terminating zero of the literal is left out, so the body is exactly the two bytes that
      // Content-Length announces.
      send(client, answer, sizeof answer - 1, 0);
      closesocket(client);
    });
  }
  // The order matters: joining first would hang if no client ever came, and Winsock must outlive
  // the thread's socket calls.
  ~OneShotServer() {
    closesocket(listener_);  // ends an accept still waiting
    thread_.join();
    WSACleanup();
  }

  int port = 0;
  std::string request;

 private:
  SOCKET listener_;
  std::thread thread_;
};

// A file in the temporary folder, gone with the test.
struct TempFile {
  // An existing file of that name is emptied first; without `text` the file exists but holds
  // nothing.
  explicit TempFile(const wchar_t* name, const std::string& text = "") {
    path = ownTempPath(name);
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
  }
  ~TempFile() { DeleteFileW(path.c_str()); }
  // Shares reading and writing, so a journal can be read while its writer still has it open. A
  // file that cannot be opened reads as empty.
  std::string read() const {
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
  }
  std::wstring path;
};

// Sets an environment variable for the life of the object. The destructor removes it and does not
// restore an earlier value; `name` is kept as a pointer, so it must outlive the object.
struct Variable {
  Variable(const wchar_t* name, const std::wstring& value) : name(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~Variable() { SetEnvironmentVariableW(name, nullptr); }
  const wchar_t* name;
};

using WebMessage =
    Callback<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler,
             ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;

// Runs two navigations to one address, first with the server up and then with it gone, and
// compares completions and posted messages.
TEST_F(Views, PageFetchesItsAddressAndPostsItsMessages) {
  // The CRLF ending and the blank line are deliberate: neither may show up in the two messages
  // expected below.
  TempFile messages(
      L"standin-page.txt",
      "{secret}{\"t\":\"dom-ready\"}\r\n\n{secret}{\"t\":\"call\",\"m\":\"DesktopService.GetState\"}\n");
  TempFile journal(L"standin-journal.txt");
  Variable page(L"STANDIN_PAGE_MESSAGES", messages.path);
  Variable log(L"STANDIN_JOURNAL", journal.path);
  auto server = std::make_unique<OneShotServer>();

  ICoreWebView2* core = makeWebView<ICoreWebView2>(IID_ICoreWebView2);
  ASSERT_NE(core, nullptr);
  ScriptAdded added;
  ASSERT_EQ(
      core->AddScriptToExecuteOnDocumentCreated(
          L"(function(c){})({\"platform\":\"win32\",\"secret\":\"ABCDEFGH\",\"locale\":\"en\"});", &added),
      S_OK);
  // The script carries the secret, so its registration must be complete before the page looks for
  // it.
  ASSERT_TRUE(pumpUntil([&] { return added.calls == 1; }));

  std::vector<std::wstring> posted;
  WebMessage message([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    if (SUCCEEDED(args->TryGetWebMessageAsString(&text))) posted.push_back(taken(text));
  });
  std::vector<std::string> completions;
  NavigationCompleted completed([&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL success = FALSE;
    // Starts at -1 so that a status never written cannot pass for 0.
    std::int32_t status = -1;
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    completions.push_back(std::to_string(success) + " " + std::to_string(status));
  });
  EventRegistrationToken tokens[2];
  ASSERT_EQ(core->add_WebMessageReceived(&message, &tokens[0]), S_OK);
  ASSERT_EQ(core->add_NavigationCompleted(&completed, &tokens[1]), S_OK);

  std::string address = "http://127.0.0.1:" + std::to_string(server->port) + "/";
  ASSERT_EQ(core->Navigate(std::wstring(address.begin(), address.end()).c_str()), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return posted.size() == 2; }));
  EXPECT_EQ(completions, std::vector<std::string>{"1 0"});
  EXPECT_EQ(posted[0], L"ABCDEFGH{\"t\":\"dom-ready\"}");
  EXPECT_EQ(posted[1], L"ABCDEFGH{\"t\":\"call\",\"m\":\"DesktopService.GetState\"}");
  // Searching backwards from position 0 makes this a test for the start of the request.
  EXPECT_EQ(server->request.rfind("GET / HTTP/1.1\r\n", 0), 0u) << server->request;
  EXPECT_NE(journal.read().find("fetched " + address + " 200\n"), std::string::npos) << journal.read();

  // Nobody listens there now: the navigation fails and the page posts nothing.
  server.reset();
  posted.clear();
  ASSERT_EQ(core->Navigate(std::wstring(address.begin(), address.end()).c_str()), S_OK);
  ASSERT_TRUE(pumpUntil([&] { return completions.size() == 2; }));
  EXPECT_EQ(completions[1], "0 12");
  // Lets anything still queued run, so a message posted after the failed completion would be
  // caught.
  pumpQueued();
  EXPECT_TRUE(posted.empty());
  // The handlers are locals that capture other locals, so they are taken off before the scope
  // ends.
  core->remove_WebMessageReceived(tokens[0]);
  core->remove_NavigationCompleted(tokens[1]);
}

}  // namespace
}  // namespace standin::test
