/*
 * Sends real HTTP requests over loopback to a running server and compares status, header fields
 * and body bytes with files written to a temporary folder. The FileServe tests share one 1000-byte
 * file, and their handler picks the file to serve from the query key "f", so one server covers
 * every name a test writes. The FileServeLarge tests build a server of their own inside a loop and
 * run twice, once with the handler on a worker and once on the I/O loop. They cover what small
 * files can't show: streaming of large bodies, a body that ends early, and a peer that resets in
 * the middle of an answer.
 */
#include "base/fs/fs.h"
#include "base/httpserver/httpserver.h"
#include "base/httpserver/test_client.h"
#include "testing/support/temp_dir.h"

#include <gtest/gtest.h>

namespace base::httpserver {
namespace {

using testclient::Client;
using testclient::Fields;
using testclient::Reply;
using testclient::Running;

// 1,000 bytes whose every position is recognisable.
std::string Digits(size_t n) {
  std::string s(n, '0');
  // 7 shares no factor with 26, so each run of 26 bytes holds every letter once, and i / 26 shifts
  // each run by one letter: s[0] is 'a', s[26] is 'b'. A slice taken one byte off therefore
  // differs from the expected one.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// The order of the members matters, since they are built in the order declared: the folder, the
// file and etag_ exist before server_ can run a handler that uses them, and client_ needs the port
// of a server already built. Destruction runs in reverse, so the server goes before the folder it
// reads.
class FileServe : public ::testing::Test {
 protected:
  FileServe()
      : content_(Digits(1000)),
        file_(dir_.WriteFile("song.bin", content_)),
        server_([this](const Request& req, Response& resp) {
          // Read anew on each request, so a test changes the tag by assigning etag_ before its
          // next Get.
          if (!etag_.empty()) resp.headers.Set("ETag", etag_);
          ServeFile(req, resp, dir_.Join(req.query.Get("f")));
        }) {}

  // `name` goes into the query unescaped, so it must hold no character that has a meaning there,
  // such as "&", "+" or "%".
  Reply Get(const Fields& fields, const std::string& name = "song.bin", const std::string& method = "GET") {
    return client_.Do(method, "/?f=" + name, fields);
  }

  std::string LastModified() {
    Result<fs::FileInfo> info = fs::Stat(file_);
    EXPECT_TRUE(info.ok());
    // HTTP dates carry whole seconds, so the nanoseconds are cut off, not rounded: 1.9 s becomes
    // 1.
    return FormatHTTPDate(info->mod_time_ns / 1'000'000'000);
  }

  testing_support::TempDir dir_;
  std::string content_;
  std::string file_;
  std::string etag_;
  Running server_;
  Client client_{server_.Port()};
};

TEST_F(FileServe, WholeFileWithItsFields) {
  Reply r = Get({});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, content_);
  EXPECT_EQ(r.headers.Get("Content-Length"), "1000");
  EXPECT_EQ(r.headers.Get("Accept-Ranges"), "bytes");
  EXPECT_EQ(r.headers.Get("Last-Modified"), LastModified());
  EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8");  // sniffed

  // The answer to HEAD announces 1000 bytes but sends none. If body bytes did follow, the next
  // answer would be read from the wrong place, which the last Get of this test would show.
  Reply head = Get({}, "song.bin", "HEAD");
  ASSERT_TRUE(head.ok) << head.error;
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers.Get("Content-Length"), "1000");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(Get({}).body, content_);  // the connection is still in step
}

TEST_F(FileServe, SingleRanges) {
  struct Case {
    std::string range, content_range;
    size_t start, length;
  };
  // Both ends of a range count, so 100-199 is 100 bytes. "-N" means the last N bytes: -100 starts
  // at 1000 - 100 = 900, and -5000 is cut to the whole file yet stays a 206. An end past the file
  // is cut to 999, the last offset.
  const Case cases[] = {
      {"bytes=100-199", "bytes 100-199/1000", 100, 100}, {"bytes=-100", "bytes 900-999/1000", 900, 100},
      {"bytes=-5000", "bytes 0-999/1000", 0, 1000},      {"bytes=990-", "bytes 990-999/1000", 990, 10},
      {"bytes=990-5000", "bytes 990-999/1000", 990, 10}, {"bytes= 0-0 ", "bytes 0-0/1000", 0, 1},
      {"bytes=2000-3000, 5-6", "bytes 5-6/1000", 5, 2},  // ranges past the end are dropped
  };
  for (const Case& c : cases) {
    Reply r = Get({{"Range", c.range}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 206) << c.range;
    EXPECT_EQ(r.headers.Get("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(c.length)) << c.range;
    EXPECT_EQ(r.body, content_.substr(c.start, c.length)) << c.range;
  }
}

TEST_F(FileServe, UnsatisfiableAndMalformedRanges) {
  struct Case {
    std::string range, body, content_range;
  };
  const Case cases[] = {
      {"bytes=1000-", "invalid range: failed to overlap\n", "bytes */1000"},
      {"bytes=5000-6000,1000-1001", "invalid range: failed to overlap\n", "bytes */1000"},
      {"bytes=-0", "invalid range: failed to overlap\n", "bytes */1000"},
      {"bytes=9-3", "invalid range\n", ""},
      {"bytes=abc", "invalid range\n", ""},
      {"bytes=1-2-3", "invalid range\n", ""},
      {"bytes=--1", "invalid range\n", ""},
  };
  for (const Case& c : cases) {
    Reply r = Get({{"Range", c.range}});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 416) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    EXPECT_EQ(r.headers.Get("Content-Range"), c.content_range) << c.range;
    EXPECT_EQ(r.headers.Get("Content-Type"), "text/plain; charset=utf-8") << c.range;
    EXPECT_FALSE(r.headers.Has("Last-Modified")) << c.range;
  }

  // An empty file ignores a range rather than refusing it.
  dir_.WriteFile("empty.bin", "");
  Reply empty = Get({{"Range", "bytes=0-10"}}, "empty.bin");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.headers.Get("Content-Length"), "0");
}

TEST_F(FileServe, RangesOnlyOfGetAndInBytes) {
  struct Case {
    std::string method, range;
    int status;
  };
  // An ignored Range gives a plain 200 with the whole file, not an error. Only the rows with
  // status 206 get the two bytes 0-1.
  const Case cases[] = {
      {"POST", "bytes=0-1", 200},  // ranges are defined for GET alone
      {"PUT", "bytes=0-1", 200},  {"HEAD", "bytes=0-1", 200},
      {"GET", "items=0-1", 200},                              // a unit other than bytes is ignored
      {"GET", "bytes0-1", 200},   {"GET", "Bytes=0-1", 206},  // unit names ignore case
  };
  for (const Case& c : cases) {
    Reply r = Get({{"Range", c.range}}, "song.bin", c.method);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.range;
    const size_t length = c.status == 206 ? 2 : 1000;
    EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(length)) << c.method << " " << c.range;
    // HEAD brings no body to compare; its Content-Length is still checked above, and is that of
    // the whole file.
    if (c.method != "HEAD") {
      EXPECT_EQ(r.body, content_.substr(0, length)) << c.method << " " << c.range;
    }
  }
}

TEST_F(FileServe, MultipleRangesAsByteranges) {
  Reply r = Get({{"Range", "bytes=0-9,500-504,-3"}}, "song.bin");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.status, 206);
  const std::string type = r.headers.Get("Content-Type");
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // The server chooses the boundary, so the expected body can only be built once it has been read
  // from the answer.
  const std::string b = type.substr(prefix.size());
  EXPECT_FALSE(b.empty());
  const std::string part_type = "text/plain; charset=utf-8";
  // Each part is a "--" boundary line, its own fields, an empty line and the bytes. The line break
  // before a boundary belongs to the boundary, not to the data, and the last one ends in "--". The
  // suffix -3 appears resolved, as 997-999.
  const std::string want = "--" + b + "\r\nContent-Range: bytes 0-9/1000\r\nContent-Type: " + part_type +
                           "\r\n\r\n" + content_.substr(0, 10) + "\r\n--" + b +
                           "\r\nContent-Range: bytes 500-504/1000\r\nContent-Type: " + part_type +
                           "\r\n\r\n" + content_.substr(500, 5) + "\r\n--" + b +
                           "\r\nContent-Range: bytes 997-999/1000\r\nContent-Type: " + part_type +
                           "\r\n\r\n" + content_.substr(997, 3) + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(r.body, want);
  // The length counts boundaries and part fields too, so it is well above the 10 + 5 + 3 = 18
  // bytes of file data.
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(want.size()));
  // With several ranges, Content-Range belongs to the parts; on the answer itself it would claim a
  // single range.
  EXPECT_FALSE(r.headers.Has("Content-Range"));

  // Ranges that add up to more than the file are answered with the file.
  Reply whole = Get({{"Range", "bytes=0-999,0-999"}});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content_);
}

TEST_F(FileServe, ConditionalRequests) {
  const std::string lm = LastModified();
  // These two dates lie on either side of the time of a file just written, so the outcomes don't
  // depend on when the test runs.
  const std::string earlier = "Mon, 02 Jan 2006 15:04:05 GMT";
  const std::string later = "Fri, 01 Jan 2100 00:00:00 GMT";
  struct Case {
    Fields fields;
    int status;
  };
  // A date equal to Last-Modified counts as unchanged: If-Modified-Since gives 304 and
  // If-Unmodified-Since passes. Tag conditions outrank date conditions, so If-Match "*" gives 200
  // although the date beside it would give 412. A date that can't be parsed is ignored, and an
  // If-Range that doesn't match drops the range and sends the whole file.
  const std::vector<Case> cases = {
      {{{"If-None-Match", "*"}}, 304},
      {{{"If-None-Match", "\"other\""}, {"If-Modified-Since", lm}}, 200},  // the tag decides
      {{{"If-Modified-Since", lm}}, 304},
      {{{"If-Modified-Since", later}}, 304},
      {{{"If-Modified-Since", earlier}}, 200},
      {{{"If-Modified-Since", "not a date"}}, 200},
      {{{"If-Unmodified-Since", earlier}}, 412},
      {{{"If-Unmodified-Since", lm}}, 200},
      {{{"If-Match", "\"x\""}}, 412},  // no tag to match
      {{{"If-Match", "*"}, {"If-Unmodified-Since", earlier}}, 200},
      {{{"Range", "bytes=0-1"}, {"If-Range", lm}}, 206},
      {{{"Range", "bytes=0-1"}, {"If-Range", earlier}}, 200},
      {{{"Range", "bytes=0-1"}, {"If-Range", "\"x\""}}, 200},
  };
  for (const Case& c : cases) {
    Reply r = Get(c.fields);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.status) << c.fields[0].first << ": " << c.fields[0].second;
    if (r.status == 304) {
      EXPECT_EQ(r.body, "");
      EXPECT_FALSE(r.headers.Has("Content-Type"));
      EXPECT_FALSE(r.headers.Has("Content-Length"));
      EXPECT_EQ(r.headers.Get("Last-Modified"), lm);
    }
    if (r.status == 412) {
      EXPECT_EQ(r.body, "");
    }
  }
  // A POST whose tag matches fails its precondition instead of getting 304.
  EXPECT_EQ(Get({{"If-None-Match", "*"}}, "song.bin", "POST").status, 412);
}

TEST_F(FileServe, EntityTagsSetByTheHandler) {
  etag_ = "\"v1\"";
  // If-None-Match compares weakly, so the W/ prefix makes no difference here, whereas If-Match
  // below compares strongly.
  EXPECT_EQ(Get({{"If-None-Match", "W/\"v1\""}}).status, 304);
  EXPECT_EQ(Get({{"If-None-Match", "\"v0\", \"v1\""}}).status, 304);
  EXPECT_EQ(Get({{"If-Match", "\"v1\""}}).status, 200);
  EXPECT_EQ(Get({{"If-Match", "W/\"v1\""}}).status, 412);  // a weak tag never matches strongly
  EXPECT_EQ(Get({{"Range", "bytes=0-1"}, {"If-Range", "\"v1\""}}).status, 206);
  Reply r = Get({{"If-None-Match", "\"v1\""}});
  // A 304 that carries an ETag leaves out Last-Modified; without a tag the date stays, as
  // ConditionalRequests checks.
  EXPECT_FALSE(r.headers.Has("Last-Modified"));
  EXPECT_EQ(r.headers.Get("ETag"), "\"v1\"");
}

TEST_F(FileServe, TypesMissingFilesAndFolders) {
  dir_.WriteFile("a.css", "body{}");
  // No extension, so the type must come from the leading bytes. The zeros make the file longer
  // than the 512 bytes that sniffing looks at.
  dir_.WriteFile("picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, '\0'));
  dir_.WriteFile("blob.dat", std::string("\x01\x02\x03", 3));
  dir_.WriteFile("notes.txt", "plain");
  dir_.MakeDir("folder");
  // With an index file inside, the 404 for "folder" shows that the index isn't served in the
  // folder's place.
  dir_.WriteFile("folder/index.html", "<html>");
  struct Case {
    std::string name;
    int status;
    std::string type, body;
  };
  const Case cases[] = {
      {"a.css", 200, "text/css; charset=utf-8", "body{}"},
      {"picture", 200, "image/png", ""},
      {"blob.dat", 200, "application/octet-stream", ""},
      {"notes.txt", 200, "text/plain; charset=utf-8", "plain"},
      {"missing.mp3", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"folder", 404, "text/plain; charset=utf-8", "404 page not found\n"},
  };
  for (const Case& c : cases) {
    Reply r = Get({}, c.name);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.headers.Get("Content-Type"), c.type) << c.name;
    // An empty body in the table means "not compared", not "expected empty".
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
  }
}

// Files are sent by a worker, or by the loop when the server is told the
// handler reads local files only: both send the same bytes.
Options AnsweredBy(bool loop) {
  Options options;
  // Answering true is a promise that the handler waits on local disks alone, which holds for the
  // handlers below: they read files in a temporary folder.
  if (loop) options.answers_at_once = [](const Request&) { return true; };
  return options;
}

TEST(FileServeLarge, StreamsAcrossChunksAndRanges) {
  testing_support::TempDir dir;
  // The extra 12345 bytes keep the size off a round power-of-two multiple, so the end of the file
  // is exercised with a partial chunk too.
  std::string content(5 * 1024 * 1024 + 12345, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string path = dir.WriteFile("big.mp4", content);
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "answered by the loop" : "answered by a worker");
    Running server(
        [&](const Request& req, Response& resp) {
          // Set before ServeFile, which keeps a type already present instead of working one out
          // from the name or content.
          resp.headers.Set("Content-Type", "video/mp4");
          ServeFile(req, resp, path);
        },
        AnsweredBy(loop));
    Client client(server.Port());
    Reply whole = client.Do("GET", "/");
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(whole.headers.Get("Content-Type"), "video/mp4");
    // Compared inside EXPECT_TRUE so that a failure prints the size, not two strings of 5 MiB
    // each.
    EXPECT_TRUE(whole.body == content) << whole.body.size();

    // Starts 144 bytes below 256 KiB (262144) and runs for 738001 bytes, so neither end falls on a
    // round offset.
    Reply range = client.Do("GET", "/", {{"Range", "bytes=262000-1000000"}});
    ASSERT_TRUE(range.ok) << range.error;
    EXPECT_EQ(range.status, 206);
    EXPECT_TRUE(range.body == content.substr(262000, 1000000 - 262000 + 1));
  }
}

// A file that gives fewer bytes than the head promised (it shrank while
// being sent) cuts the connection: the answer must not look complete.
// Whatever arrived before the cut is the start of the answer, unchanged.
TEST(FileServeLarge, AFileThatEndsEarlyCutsTheConnection) {
  testing_support::TempDir dir;
  const std::string content = Digits(1000);
  const std::string path = dir.WriteFile("short.bin", content);
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "answered by the loop" : "answered by a worker");
    Running server(
        [&](const Request&, Response& resp) {
          // Both file ranges share this handle, and the body's shared pointers keep it open after
          // the handler returns, while the connection is still writing.
          auto file = std::make_shared<fs::File>(std::move(fs::File::Open(path)).value());
          resp.body.Append("head|");
          resp.body.Append(file, 100, 500);
          resp.body.Append("|mid|");
          resp.body.Append(file, 900, 500);  // 400 bytes past the end
        },
        AnsweredBy(loop));
    const std::string out = testclient::SendRaw(server.Port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    // The cut may come before the client has received the head, so the checks on the answer apply
    // only when a whole head arrived.
    if (const size_t end = out.find("\r\n\r\n"); end != std::string::npos) {
      // The promise is 5 + 500 + 5 + 500 = 1010 bytes, but the file can supply just 100 of the
      // last 500, so at most 610 can arrive.
      EXPECT_NE(out.find("Content-Length: 1010\r\n"), std::string::npos) << out.substr(0, 300);
      const std::string body = out.substr(end + 4);
      const std::string there = "head|" + content.substr(100, 500) + "|mid|" + content.substr(900);
      // Not an equality: bytes sent shortly before the cut may be lost on the way.
      EXPECT_LE(body.size(), there.size());
      EXPECT_TRUE(there.starts_with(body)) << body.size();
    }

    Client client(server.Port());
    EXPECT_FALSE(client.Do("GET", "/").ok);
  }
}

// A reader that half-closes and then resets its connection in the middle
// of a file (a player leaving a track) leaves the server serving: the
// failed send ends that connection only, never the process.
TEST(FileServeLarge, AReaderThatHangsUpMidFileLeavesTheServerServing) {
  testing_support::TempDir dir;
  // 32 MiB is far more than the 4 KiB read below, so the server should still be sending when the
  // reset comes.
  const std::string path = dir.WriteFile("big.bin", std::string(32 * 1024 * 1024, 'x'));
  for (const bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "answered by the loop" : "answered by a worker");
    Running server([&](const Request& req, Response& resp) { ServeFile(req, resp, path); }, AnsweredBy(loop));
    // Where the server stands in its sending when the reset lands depends on timing, so several
    // rounds give it more chances to hit a failing send.
    for (int i = 0; i < 5; ++i) {
      boost::asio::io_context ioc;
      boost::asio::ip::tcp::socket socket(ioc);
      socket.connect({boost::asio::ip::address_v4::loopback(), server.Port()});
      boost::asio::write(socket, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: a\r\n\r\n")));
      char some[4096];
      // Waiting for the first bytes makes sure the answer has begun before the connection is
      // broken.
      ASSERT_GT(socket.read_some(boost::asio::buffer(some)), 0u);
      // Half-closed and then reset, the server's next send finds a broken pipe.
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
      // Linger with a zero timeout makes close send a reset at once in place of an orderly end, so
      // it must be set before close.
      socket.set_option(boost::asio::socket_base::linger(true, 0));
      socket.close();
    }
    // A new connection proves that the server still accepts and answers; HEAD spares the transfer
    // of the 32 MiB.
    Reply after = testclient::Fetch(server.Port(), "HEAD", "/");
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(after.status, 200);
  }
}

}  // namespace
}  // namespace base::httpserver
