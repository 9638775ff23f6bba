// The generated client on a real page: the TypeScript module the generate
// run writes is type-checked strictly against a page that uses it, then
// compiled and run in the browser, its calls crossing the real bridge. What
// the client's types say a value is must be what the bridge carries.
#include "base/fs/fs.h"
#include "base/process/process.h"
#include "zemi/bind.h"
#include "zemi/chromium_fixture.h"
#include "testing/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace zemi {
namespace {

// A parcel in the depot: its contents as bytes, a short code, when it came,
// and whatever else the sender wrote on it.
struct Parcel {
  std::vector<uint8_t> contents;
  std::array<uint8_t, 4> code{};
  std::chrono::system_clock::time_point arrived{};
  std::string label;
  base::json::Value notes;
};

class Depot {
 public:
  // The parcel as it was kept, a day after it came.
  Parcel Keep(Parcel p) {
    p.arrived += std::chrono::hours(24);
    p.contents.push_back(0xff);
    return p;
  }
};

}  // namespace

template <>
struct record<Parcel> {
  static constexpr std::string_view name = "Parcel";
  static auto members() {
    return std::tuple{member("contents", &Parcel::contents), member("code", &Parcel::code),
                      member("arrived", &Parcel::arrived), member("label", &Parcel::label),
                      otherMembers(&Parcel::notes)};
  }
};

template <>
struct bindable<Depot> {
  static constexpr std::string_view typeName = "Depot";
  static std::vector<methodOf<Depot>> methods() { return {{"Keep", &Depot::Keep, {"parcel"}}}; }
};

namespace {

// The runtime module the client imports: the bridge's call.
constexpr char kRuntimeDeclaration[] =
    "export declare function call(name: string, ...args: unknown[]): Promise<any>;\n";
constexpr char kRuntime[] = "export function call(name, ...args) { return window.zemi.call(name, ...args); }\n";

// Every member of the parcel written as the client's types have it, and
// read back through them.
constexpr char kPage[] = R"(import { Depot, type Parcel } from "./client.js";

const sent: Parcel = {
  contents: btoa("\x00\x01\x02"),
  code: btoa("ABCD"),
  arrived: "2026-12-17T04:30:00.25+01:00",
  label: "records",
  fragile: true,
  shelf: { row: 3 },
};

async function keep(): Promise<string> {
  const kept: Parcel = await Depot.keep(sent);
  const contents: string = kept.contents;
  const arrived: Date = new Date(kept.arrived);
  const bytes = Array.from(atob(contents), (c) => c.charCodeAt(0));
  return JSON.stringify({ bytes, code: atob(kept.code), arrived: arrived.toISOString(), kept });
}

(window as unknown as { kept: Promise<string> }).kept = keep();
)";

class ClientChromiumTest : public ChromiumPageTest {
 protected:
  // Runs the TypeScript compiler; what it reported when it failed.
  static std::string tsc(const std::vector<std::string>& args) {
    base::process::Options run;
    run.capture_output = true;
    run.timeout = std::chrono::seconds(120);
    base::Result<base::process::Exit> done = base::process::Run("/usr/bin/tsc", args, run);
    if (!done.ok()) return done.error().Text();
    return done->Success() ? "" : done->out + done->err;
  }
  testing_support::TempDir dir;
};

TEST_F(ClientChromiumTest, TheGeneratedClientTypesWhatThePageSendsAndGetsBack) {
  BindAs("", std::make_shared<Depot>());
  base::Result<std::string> client = GenerateTypeScript();
  ASSERT_TRUE(client.ok()) << client.error().Text();
  EXPECT_THAT(*client, ::testing::HasSubstr("export interface Parcel {\n"
                                            "  contents: string;\n"
                                            "  code: string;\n"
                                            "  arrived: string;\n"
                                            "  label: string;\n"
                                            "  [key: string]: unknown;\n"
                                            "}\n"));
  dir.WriteFile("src/client.ts", *client + "\n");
  dir.WriteFile("src/page.ts", kPage);
  dir.WriteFile("src/node_modules/zemi-runtime/index.d.ts", kRuntimeDeclaration);
  // Checked strictly and compiled in one run: any type error fails it.
  ASSERT_EQ(tsc({"--strict", "--noEmitOnError", "--target", "es2020", "--module", "es2020", "--moduleResolution",
                 "node", "--lib", "es2020,dom", "--outDir", dir.Join("web"), dir.Join("src/page.ts")}),
            "");

  const std::string web = dir.Join("web");
  const loopbackSite site{[web](const base::httpserver::Request& req, base::httpserver::Response& res) {
    if (req.path == "/") {
      res.headers.Set("Content-Type", "text/html; charset=utf-8");
      res.SetBody(R"(<script type="importmap">{"imports":{"zemi-runtime":"/runtime.js"}}</script>)"
                  R"(<script type="module" src="/page.js"></script>)");
      return;
    }
    res.headers.Set("Content-Type", "text/javascript");
    if (req.path == "/runtime.js") {
      res.SetBody(kRuntime);
    } else if (base::Result<std::string> js = base::fs::ReadFile(web + req.path); js.ok()) {
      res.SetBody(*js);
    } else {
      res.status = 404;
    }
  }};
  const std::string root = site.URL("/");
  WindowOptions o;
  o.Page.TrustedOrigins = {root.substr(0, root.size() - 1)};
  App().WhenReady([&] {
    const std::shared_ptr<Window> w = openURL(root, o);
    ASSERT_TRUE(w);
    EXPECT_EQ(inPage(w, "new Promise((done) => { const wait = () => window.kept ? done(window.kept) : "
                        "setTimeout(wait, 10); wait(); })"),
              R"({"bytes":[0,1,2,255],"code":"ABCD","arrived":"2026-12-18T03:30:00.250Z",)"
              R"("kept":{"contents":"AAEC/w==","code":"QUJDRA==","arrived":"2026-12-18T03:30:00.25Z",)"
              R"("label":"records","fragile":true,"shelf":{"row":3}}})");
    App().Quit();
  });
  ASSERT_TRUE(App().Run().ok());
}

}  // namespace
}  // namespace zemi
