/*
 * Drives the front-end handler in process, from the request's address to the bytes a page would
 * receive. The fixture builds a small front end in a temporary folder and points the environment
 * at it, serve sends one request through the handler, and recordingWriter keeps the answer for the
 * checks. Because the source is looked up at each request, a test can change files or variables
 * between two calls. The last test skips the handler and gives writeResponse hand-made bodies, to
 * reach a refused write and a short file.
 */
#include "base/fs/fs.h"
#include "base/httpserver/httpserver.h"
#include "testing/support/temp_dir.h"
#include "zemi/app_fixture.h"
#include "zemi/frontend_send.h"
#include "zemi/frontend_source.h"
#include "zemi/schemes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zemi {
namespace {

namespace fs = base::fs;
namespace http = base::httpserver;
using ::testing::HasSubstr;
using testing_support::TempDir;

// What a handler answered, as the page would receive it.
class recordingWriter : public ResponseWriter {
 public:
  HTTPHeader& Header() override { return header; }
  // The first status stands; later calls change nothing.
  void WriteHeader(int s) override {
    if (status == 0) status = s;
  }
  // A write before any WriteHeader implies status 200. A refused write is still counted but adds
  // nothing to the body, so with refuseAfter at 1 the second write fails and leaves writes at 2.
  WriteResult Write(std::string_view bytes) override {
    if (status == 0) status = 200;
    ++writes;
    if (refuseAfter >= 0 && writes > refuseAfter) return {0, base::Error("the page went away")};
    largestWrite = std::max(largestWrite, bytes.size());
    body += bytes;
    return {bytes.size(), {}};
  }
  void Flush() override {}

  HTTPHeader header;
  int status = 0;
  std::string body;
  int writes = 0;
  int refuseAfter = -1;  // writes accepted before the page goes away; -1 all
  size_t largestWrite = 0;
};

struct field {
  std::string name, value;
};

// The target is given as it stands in the address, still escaped and with its query. The handler
// takes the path from RequestURI, so that field must be set along with URL.
recordingWriter serve(const std::string& target, const std::vector<field>& fields = {},
                      const std::string& method = "GET") {
  HTTPRequest req;
  req.Method = method;
  req.URL = "zemi://localhost" + target;
  req.RequestURI = target;
  for (const field& f : fields) req.Header.Add(f.name, f.value);
  recordingWriter w;
  frontendHandler()(w, req);
  return w;
}

const std::string kIndex = "<!doctype html><title>Tide</title><div id=app></div>";
const std::string kScript = "console.log('tide');";

// A built front end in "dist", with a secret beside it that no request may reach.
class FrontendTest : public ::testing::Test {
 protected:
  FrontendTest() {
    dir.WriteFile("dist/index.html", kIndex);
    dir.WriteFile("dist/app.js", kScript);
    dir.WriteFile("dist/settings/index.html", "settings");
    // A folder without "index.html", to show that it is answered with 404 and not with a listing.
    dir.MakeDir("dist/empty");
    dir.WriteFile("secret.txt", "secret");
  }
  // Must stay above dist, whose initializer calls dir.Join: members are built in the order of
  // their declaration.
  TempDir dir;
  // Unset for the test, since a value of "production" from outside would turn the folder source
  // off.
  ScopedEnv production{"ZEMI_ENV", std::nullopt};
  ScopedEnv dist{"ZEMI_FRONTEND_DIST", dir.Join("dist")};
};

struct routeCase {
  std::string target;
  int status;
  std::string body;      // checked when not empty
  std::string typeOrTo;  // Content-Type, or Location of a redirect
};

// The extension decides what a missing name means: "/settings/profile" has none and gets the
// application's page, while "/x.js" stays a 404. "/app.js/" is cleaned to the file "app.js", but
// its address still ends in "/", so it is sent to "../app.js".
TEST_F(FrontendTest, ServesFilesFoldersAndApplicationRoutes) {
  const std::vector<routeCase> cases = {
      {"/", 200, kIndex, "text/html; charset=utf-8"},
      {"/app.js", 200, kScript, "text/javascript; charset=utf-8"},
      {"/app.js?v=3", 200, kScript, "text/javascript; charset=utf-8"},
      {"/library/albums", 200, kIndex, "text/html; charset=utf-8"},
      {"/settings/", 200, "settings", "text/html; charset=utf-8"},
      {"/settings/profile", 200, kIndex, "text/html; charset=utf-8"},
      {"/x.js", 404, "404 page not found\n", "text/plain; charset=utf-8"},
      {"/empty/", 404, "404 page not found\n", "text/plain; charset=utf-8"},
      // Redirects keep a page's relative addresses working.
      {"/settings", 301, "", "settings/"},
      {"/settings?tab=2", 301, "", "settings/?tab=2"},
      {"/index.html", 301, "", "./"},
      {"/settings/index.html", 301, "", "./"},
      {"/app.js/", 301, "", "../app.js"},
  };
  for (const routeCase& c : cases) {
    SCOPED_TRACE(c.target);
    recordingWriter w = serve(c.target);
    EXPECT_EQ(w.status, c.status);
    // Redirect rows leave the body empty and are checked by status and Location only.
    if (!c.body.empty()) {
      EXPECT_EQ(w.body, c.body);
    }
    EXPECT_EQ(w.header.Get(c.status == 301 ? "Location" : "Content-Type"), c.typeOrTo);
  }
}

TEST_F(FrontendTest, EscapesFromTheFolderAreNotFound) {
  // The rule sees the decoded path: "/%2E%2E%2fsecret.txt" becomes "/../secret.txt" and is refused
  // at "..". "/CON" has no extension, so if it were not refused, a system without such a device
  // would answer it as a route with status 200.
  for (const std::string target :
       {"/..%5csecret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2fsecret.txt", "/settings/..%5c..%5csecret.txt",
        "/%5c", "/a%00.js", "/CON", "/con.txt", "/COM1%20.log", "/app.js::$DATA", "/C:%5c", "/%2e%2e%20/x"}) {
    SCOPED_TRACE(target);
    recordingWriter w = serve(target);
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(w.body, "404 page not found\n");
  }
  // "%zz" is no valid escape, so reading the request fails before the path rule is asked, hence
  // 400 and not 404.
  EXPECT_EQ(serve("/%zz.js").status, 400);
}

TEST_F(FrontendTest, LinksOutOfTheFolderAreNotFollowed) {
  if (!fs::Symlink(dir.Join("secret.txt"), dir.Join("dist/secret.txt")).ok() ||
      !fs::Symlink(dir.Path(), dir.Join("dist/up")).ok() ||
      !fs::Symlink(dir.Join("dist/settings"), dir.Join("dist/current")).ok()) {
    GTEST_SKIP() << "this system refuses to make links";
  }
  // The link's name is a plain one that frontendPath accepts; it is the resolved target outside
  // the folder that makes it missing.
  EXPECT_EQ(serve("/secret.txt").status, 404);
  EXPECT_EQ(serve("/up/secret.txt").status, 404);
  // Asks the source directly, since frontendPath would refuse the ".." before the source's own
  // check could run.
  EXPECT_EQ(folderFrontendSource(dir.Join("dist"))->kind("../secret.txt"), frontendSource::Kind::Missing);
  // Wine makes links to folders that it cannot follow itself.
  if (!fs::IsDir(dir.Join("dist/current"))) GTEST_SKIP() << "links to folders are not followed here";
  EXPECT_EQ(serve("/current/").body, "settings");  // a link within the folder
}

TEST_F(FrontendTest, RangesAndConditionalRequests) {
  // Both ends of a range count: bytes 2 to 5 are the four characters "nsol" of the script's 20, so
  // Content-Range reads "bytes 2-5/20".
  recordingWriter part = serve("/app.js", {{"Range", "bytes=2-5"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, kScript.substr(2, 4));
  EXPECT_EQ(part.header.Get("Content-Range"), "bytes 2-5/" + std::to_string(kScript.size()));

  recordingWriter whole = serve("/app.js");
  // The fixture writes "index.html" before "app.js", so this date also serves for the route's
  // check further down.
  const std::string modified = whole.header.Get("Last-Modified");
  ASSERT_FALSE(modified.empty());
  // An If-None-Match of "*" matches whatever version exists, so no ETag has to be known.
  for (const field& f : {field{"If-Modified-Since", modified}, field{"If-None-Match", "*"}}) {
    SCOPED_TRACE(f.name);
    recordingWriter again = serve("/app.js", {f});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(again.writes, 0);
  }
  // An application route revalidates its "index.html" the same way.
  EXPECT_EQ(serve("/library", {{"If-Modified-Since", modified}}).status, 304);

  // The header announces the full length as for a GET, yet nothing is written.
  recordingWriter head = serve("/app.js", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header.Get("Content-Length"), std::to_string(kScript.size()));
  EXPECT_EQ(head.writes, 0);
}

TEST_F(FrontendTest, LargeFilesStreamInChunks) {
  std::string video(600 * 1024, '\0');
  for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 7);
  dir.WriteFile("dist/clip.mp4", video);
  recordingWriter w = serve("/clip.mp4");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, video);
  // 600 KiB make two full chunks of 256 KiB and a last one of 88 KiB.
  EXPECT_EQ(w.writes, 3);
  EXPECT_EQ(w.largestWrite, kFrontendChunk);
}

TEST_F(FrontendTest, WithoutIndexApplicationRoutesAreNotFound) {
  ASSERT_TRUE(fs::Remove(dir.Join("dist/index.html")).ok());
  recordingWriter w = serve("/library");
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
  // "/" takes another way than "/library": it names the root folder, whose "index.html" the file
  // server then fails to find.
  EXPECT_EQ(serve("/").status, 404);
}

TEST_F(FrontendTest, NoFrontendWithoutAFolderOrInProduction) {
  struct envCase {
    const char* what;
    std::optional<std::string> dist, env;
  };
  // The production row names a usable folder, so only ZEMI_ENV can be the cause of its answer.
  for (const envCase& c : {envCase{"unset", std::nullopt, std::nullopt}, envCase{"empty", "", std::nullopt},
                           envCase{"production", dir.Join("dist"), "production"}}) {
    SCOPED_TRACE(c.what);
    // These override the fixture's variables for one round; the check after the loop relies on the
    // old values being back by then.
    ScopedEnv distVar{"ZEMI_FRONTEND_DIST", c.dist};
    ScopedEnv envVar{"ZEMI_ENV", c.env};
    recordingWriter w = serve("/app.js");
    EXPECT_EQ(w.status, 404);
    // The HTML type tells this page from the plain text 404 of a missing file.
    EXPECT_EQ(w.header.Get("Content-Type"), "text/html; charset=utf-8");
    EXPECT_THAT(w.body, HasSubstr("<title>No frontend</title>"));
    EXPECT_THAT(w.body, HasSubstr("<h1>No frontend</h1>"));
    EXPECT_THAT(w.body, HasSubstr("zemi dev"));
    EXPECT_THAT(w.body, HasSubstr("zemi build"));
  }
  // Another folder is taken up at the next request.
  EXPECT_EQ(serve("/app.js").body, kScript);
}

TEST_F(FrontendTest, StreamingStopsWhenThePageGoesAwayAndFailsOnAShortFile) {
  auto file = std::make_shared<fs::File>(fs::File::Open(dir.Join("dist/app.js")).value());
  http::Response resp;
  resp.body.Append("head");
  resp.body.Append(file, 0, static_cast<int64_t>(kScript.size()));
  resp.body.Append("tail");

  recordingWriter gone;
  // "head" is accepted and the first chunk of the file refused, so "tail" is never tried.
  gone.refuseAfter = 1;
  writeResponse(resp, gone, false);
  EXPECT_EQ(gone.body, "head");
  EXPECT_EQ(gone.writes, 2);  // nothing after the refused write

  http::Response shortFile;
  // Promises 30 bytes of a 20-byte file, so the read cannot fill the chunk and writeResponse
  // throws.
  shortFile.body.Append(file, 0, static_cast<int64_t>(kScript.size()) + 10);
  recordingWriter w;
  EXPECT_THROW(writeResponse(shortFile, w, false), std::runtime_error);
}

}  // namespace
}  // namespace zemi
