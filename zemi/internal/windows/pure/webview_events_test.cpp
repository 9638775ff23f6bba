#include "zemi/internal/windows/pure/webview_events.h"

#include "base/json/json.h"

#include <gtest/gtest.h>

namespace zemi::windows::pure {
namespace {

TEST(StartingNavigation, WhoAskedForIt) {
  struct Case {
    const char* name;
    bool userInitiated;
    int kind;
    bool programmatic;
    bool wantUnasked, wantReload;
  } cases[] = {
      {"the program's own load", false, 2, true, true, false},
      {"a clicked link", true, 2, false, false, false},
      {"a reload", false, kNavigationReload, false, true, true},
      {"a reload the program started", false, kNavigationReload, true, true, true},
      {"going back", false, kNavigationBackOrForward, false, true, false},
      {"a runtime that cannot tell", true, kNavigationUnknown, false, false, false},
  };
  for (const Case& c : cases) {
    platform::Navigation n = startingNavigation("app://files/x", c.userInitiated, c.kind, c.programmatic);
    EXPECT_EQ(n.URL, "app://files/x") << c.name;
    EXPECT_TRUE(n.IsMainFrame) << c.name;
    EXPECT_EQ(n.UserInitiated, c.userInitiated) << c.name;
    EXPECT_EQ(n.Unasked, c.wantUnasked) << c.name;
    EXPECT_EQ(n.Reload, c.wantReload) << c.name;
  }
}

TEST(StartingNavigation, IsTheProgramsOnlyAtTheAddressItAskedFor) {
  struct Case {
    const char* asked;
    const char* reported;
    bool want;
  } cases[] = {
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/a", true},
      {"HTTP://LocalHost:80", "http://localhost/", true},
      {"https://user@[::1]:443?q#f", "https://user@[::1]/?q#f", true},
      {"http://127.0.0.1:8080/a#part", "http://127.0.0.1:8080/a#part", true},
      {"about:blank", "about:blank", true},
      {"about:blank", "data:text/html;charset=utf-8;base64,PHA+", true},
      {"http://127.0.0.1:8080/a#part", "http://127.0.0.1:8080/b", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"http://127.0.0.1:8080/a", "https://127.0.0.1:8080/a", false},
      {"http://127.0.0.1:8080/A", "http://127.0.0.1:8080/a", false},
      {"http://127.0.0.1:8080/a", "data:text/html,x", false},
      {"about:blank", "http://elsewhere.example/", false},
      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(askedFor(c.asked, c.reported), c.want) << c.asked << " / " << c.reported;
}

TEST(WebViewTables, ReasonsNamesAndTexts) {
  EXPECT_EQ(processGoneReason(0), "browser-exited");
  EXPECT_EQ(processGoneReason(1), "crashed");
  EXPECT_EQ(processGoneReason(3), "crashed");
  EXPECT_EQ(processGoneReason(2), "unresponsive");
  EXPECT_EQ(processGoneReason(4), std::nullopt);
  EXPECT_EQ(processGoneReason(-1), std::nullopt);

  EXPECT_EQ(permissionName(1), "microphone");
  EXPECT_EQ(permissionName(2), "camera");
  EXPECT_EQ(permissionName(3), "geolocation");
  EXPECT_EQ(permissionName(4), "notifications");
  EXPECT_EQ(permissionName(0), std::nullopt);
  EXPECT_EQ(permissionName(6), std::nullopt);

  const char* texts[] = {"the certificate does not verify",        "the certificate does not match the host",
                         "the certificate expired",                "the client certificate contains errors",
                         "the certificate was revoked",            "the certificate is invalid",
                         "the certificate does not verify"};
  for (int status = 0; status <= 6; ++status) EXPECT_EQ(certificateErrorText(status), texts[status]) << status;

  EXPECT_EQ(navigationFailedText(6), "navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS 6)");
  EXPECT_EQ(downloadInterruptedText(12), "zemi: download interrupted (reason 12)");
}

TEST(ParseAddress, ReadsAuthorityAndRefusesWhatNoURLHolds) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme = "";
    const char* host = "";
    const char* port = "";
  } cases[] = {
      {"https://media.example:8443/a?b#c", true, "https", "media.example", "8443"},
      {"HTTP://User:pw@Host/x", true, "http", "Host", ""},
      {"http://[::1]:5000/", true, "http", "[::1]", "5000"},
      {"http://host:/", true, "http", "host", ""},
      {"about:blank", true, "about", "", ""},
      {"http://a/%zz", false},
      {"http://a/b\nc", false},
      {"http://host:abc/", false},
      {"http://ho st/", false},
      {"http://[::1/", false},
      {"http://[::1]x/", false},
      {"no scheme here", false},
      {":nothing", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::optional<address> a = parseAddress(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->scheme, c.scheme) << c.text;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
}

TEST(Origins, OfPermissionsAndMessages) {
  EXPECT_EQ(permissionOrigin("https://Media.example:8443/a"), "https://Media.example:8443");
  EXPECT_EQ(permissionOrigin("app://files/x"), "app://files");
  EXPECT_EQ(permissionOrigin("http://a/%zz"), "http://a/%zz");
  EXPECT_EQ(permissionOrigin("about:blank"), "about://");

  EXPECT_EQ(messageOrigin("http://127.0.0.1:8080/index.html?x"), "http://127.0.0.1:8080");
  EXPECT_EQ(messageOrigin("http://127.0.0.1:8080/other"), messageOrigin("http://127.0.0.1:8080/"));
  EXPECT_NE(messageOrigin("http://127.0.0.1:8081/"), messageOrigin("http://127.0.0.1:8080/"));
  EXPECT_EQ(messageOrigin("about:blank"), "about:blank");
  EXPECT_NE(messageOrigin("data:text/html,a"), messageOrigin("data:text/html,b"));
}

TEST(AuthServer, HostAndPortOfTheChallenge) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    std::int64_t port;
  } cases[] = {
      {"https://nas.local/share", true, "nas.local", 443},
      {"http://nas.local/share", true, "nas.local", 80},
      {"ftp://nas.local/", true, "nas.local", 80},
      {"http://nas.local:8080/", true, "nas.local", 8080},
      {"https://[fe80::1]:9443/", true, "fe80::1", 9443},
      {"https://nas.local:99999999999999999999/", true, "nas.local", 443},
      {"https://nas.local:x/", false, "", 0},
      {"not an address", false, "", 0},
  };
  for (const Case& c : cases) {
    std::optional<authServer> s = authServerOf(c.url);
    ASSERT_EQ(s.has_value(), c.ok) << c.url;
    if (!s) continue;
    EXPECT_EQ(s->host, c.host) << c.url;
    EXPECT_EQ(s->port, c.port) << c.url;
  }
}

TEST(FileAddress, SlashesAndEscapes) {
  EXPECT_EQ(fileAddress("C:\\a b\\x.html"), "file:///C:/a%20b/x.html");
  EXPECT_EQ(fileAddress("C:\\Music\\100%#1\xE9.html"), "file:///C:/Music/100%25%231%E9.html");
  EXPECT_EQ(fileAddress("\\\\nas\\share\\i.html"), "file://///nas/share/i.html");
}

TEST(ServesHTMLAt, OnlyARealBase) {
  EXPECT_TRUE(servesHTMLAt("https://tidebox.example/app/"));
  EXPECT_TRUE(servesHTMLAt("app://localhost/"));
  EXPECT_FALSE(servesHTMLAt(""));
  EXPECT_FALSE(servesHTMLAt("about:blank"));
  EXPECT_FALSE(servesHTMLAt("ABOUT:srcdoc"));
}

TEST(DevToolsParams, AsTheProtocolReadsThem) {
  base::Result<base::json::Value> call = base::json::Parse(asyncCallParams("return 1;"));
  ASSERT_TRUE(call.ok());
  EXPECT_EQ((*call)["expression"], "(async () => {\nreturn 1;\n})()");
  EXPECT_EQ((*call)["awaitPromise"], true);
  EXPECT_EQ((*call)["returnByValue"], true);

  platform::PDFOptions o;
  o.Landscape = true;
  o.PageWidth = 8.5;
  o.PageHeight = 11;
  o.MarginTop = o.MarginRight = o.MarginBottom = o.MarginLeft = 0.4;
  EXPECT_EQ(pdfParams(o),
            R"({"landscape":true,"printBackground":false,"paperWidth":8.5,"paperHeight":11,"marginTop":0.4,)"
            R"("marginRight":0.4,"marginBottom":0.4,"marginLeft":0.4,"preferCSSPageSize":false})");

  base::Result<base::json::Value> pip = base::json::Parse(pictureInPictureParams());
  ASSERT_TRUE(pip.ok());
  EXPECT_EQ((*pip)["expression"], std::string(kPictureInPictureToggle));
  EXPECT_EQ((*pip)["userGesture"], true);
}

TEST(AsyncCallResult, ValuesExceptionsAndUndecodable) {
  struct Case {
    const char* json;
    bool ok;
    const char* want;  // the value, or the error's text
  } cases[] = {
      {R"({"result":{"type":"string","value":"{\"ok\":true,\"v\":1}"}})", true, R"({"ok":true,"v":1})"},
      {R"({"result":{"type":"number","value":42}})", true, ""},
      {R"({"result":{"type":"undefined"}})", true, ""},
      {R"({"Result":{"Value":"any case"}})", true, "any case"},
      {R"({"result":{},"exceptionDetails":{"text":"Uncaught","exception":{"description":"Error: no disk\n    at <anonymous>:2:7"}}})",
       false, "Error: no disk\n    at <anonymous>:2:7"},
      {R"({"result":{},"exceptionDetails":{"text":"SyntaxError: Unexpected token ')'","exception":{"description":""}}})",
       false, "SyntaxError: Unexpected token ')'"},
      {R"({"result":{},"exceptionDetails":{"text":"Uncaught"}})", false, "Uncaught"},
      {R"({"result":{"value":"x"},"exceptionDetails":null})", true, "x"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> r = asyncCallResult(c.json);
    ASSERT_EQ(r.ok(), c.ok) << c.json;
    EXPECT_EQ(r.ok() ? *r : r.error().Text(), c.want) << c.json;
  }
  for (const char* bad : {"", "not json", "[1]", R"({"result":"text"})", R"({"exceptionDetails":7})"}) {
    EXPECT_FALSE(asyncCallResult(bad).ok()) << bad;
  }
}

TEST(PdfResult, DecodesTheData) {
  base::Result<platform::Bytes> ok = pdfResult(R"({"data":"JVBERi0="})");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "%PDF-");
  for (const char* bad : {"{", R"({"data":7})", R"({"data":"JVBER!0="})", "[]"}) {
    EXPECT_FALSE(pdfResult(bad).ok()) << bad;
  }
}

TEST(PemCertificate, FirstCertificateBlockOnly) {
  const std::string der = "\x30\x82\x01\x0a\x02\x01\x01";  // "MIIBCgIBAQ=="
  struct Case {
    const char* name;
    std::string pem;
    std::string want;
  } cases[] = {
      {"one block", "-----BEGIN CERTIFICATE-----\nMIIBCgIBAQ==\n-----END CERTIFICATE-----\n", der},
      {"wrapped with tabs, spaces and CR LF",
       "-----BEGIN CERTIFICATE-----\r\nMIIB\r\n\tCgIB AQ==\r\n-----END CERTIFICATE-----\r\n", der},
      {"after a key block and before a second certificate",
       "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"
       "-----BEGIN CERTIFICATE-----\nMIIBCgIBAQ==\n-----END CERTIFICATE-----\n"
       "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       der},
      {"bad base64", "-----BEGIN CERTIFICATE-----\nMIIB*gIBAQ==\n-----END CERTIFICATE-----\n", ""},
      {"no end line", "-----BEGIN CERTIFICATE-----\nMIIBCgIBAQ==\n", ""},
      {"no certificate block", "-----BEGIN PUBLIC KEY-----\nMIIBCgIBAQ==\n-----END PUBLIC KEY-----\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pemCertificate(c.pem), c.want) << c.name;
}

TEST(Responses, ReasonPhrasesAndHeaderLines) {
  EXPECT_EQ(reasonPhrase(200), "OK");
  EXPECT_EQ(reasonPhrase(502), "Bad Gateway");
  EXPECT_EQ(reasonPhrase(299), "");
  EXPECT_EQ(reasonPhrase(0), "");
  platform::Header header{{"Content-Type", {"text/html; charset=utf-8"}}, {"Set-Cookie", {"a=1", "b=2"}}};
  EXPECT_EQ(headerText(header), "Content-Type: text/html; charset=utf-8\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n");
  EXPECT_EQ(headerText({}), "");
}

TEST(Responses, HeaderLinesThatWouldBreakTheResponseAreLeftOut) {
  platform::Header header{{"X-Split", {"a\r\nSet-Cookie: evil=1", "fine"}},
                          {"Bad\nName", {"v"}},
                          {std::string("Nul\0", 4), {"v"}},
                          {"X-Nul", {std::string("a\0b", 3)}},
                          {"X-Cr", {"a\rb"}}};
  int dropped = 0;
  EXPECT_EQ(headerText(header, &dropped), "X-Split: fine\r\n");
  EXPECT_EQ(dropped, 5);
}

TEST(Requests, HeaderNamesInCanonicalForm) {
  struct Case {
    const char* in;
    const char* want;
  } const cases[] = {
      {"content-type", "Content-Type"}, {"RANGE", "Range"},       {"x-a-b", "X-A-B"},
      {"sec-ch-ua", "Sec-Ch-Ua"},       {"1x-y", "1x-Y"},         {"with space", "with space"},
      {"", ""},                         {"--a", "--A"},           {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(canonicalHeaderName(c.in), c.want) << c.in;
  platform::Header header{{"content-LENGTH", {"12", "13"}}};
  EXPECT_EQ(headerValue(header, "Content-Length"), "12");
  EXPECT_EQ(headerValue(header, "Content-Type"), "");
}

TEST(UserAgents, OptionsSuffixAndRestoredDefault) {
  EXPECT_EQ(setUpAgent("Custom/1", "", "Runtime/2"), "Custom/1");
  EXPECT_EQ(setUpAgent("Custom/1", "Tidebox/3", "Runtime/2"), "Custom/1 Tidebox/3");
  EXPECT_EQ(setUpAgent("", "Tidebox/3", "Runtime/2"), "Runtime/2 Tidebox/3");
  EXPECT_EQ(setUpAgent("", "Tidebox/3", ""), "");

  EXPECT_EQ(agentToPut("Custom/1", "Tidebox/3"), "Custom/1 Tidebox/3");
  EXPECT_EQ(agentToPut("Custom/1", ""), "Custom/1");
  EXPECT_EQ(agentToPut("", "Tidebox/3"), "");

  EXPECT_EQ(suffixedDefault("Runtime/2", "Tidebox/3"), "Runtime/2 Tidebox/3");
  EXPECT_EQ(suffixedDefault("Runtime/2 Tidebox/3", "Tidebox/3"), std::nullopt);
  EXPECT_EQ(suffixedDefault("", "Tidebox/3"), std::nullopt);
  EXPECT_EQ(suffixedDefault("Runtime/2", ""), std::nullopt);
}

}  // namespace
}  // namespace zemi::windows::pure
