#pragma once
// A small HTTP/1.1 server for loopback use: one listener, keep-alive, many
// connections at once, HEAD, and range-aware file serving whose bodies stream
// from the file in chunks. Handlers build a response value (status, header
// fields and a body made of texts and file ranges); the connection writes it.
//
// File serving answers ranges and conditional requests as HTTP's semantics
// (RFC 9110) lay down, and a type that a file's name does not tell is
// sniffed from its first bytes, as the MIME Sniffing Standard does.

#include "base/fs/fs.h"
#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace base::httpserver {

// Header fields in arrival (or insertion) order; names compare without regard
// to ASCII case.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;

  // Drops every field. Their texts' storage is kept for the next fields, so
  // a connection's requests and answers, reset between one and the next,
  // allocate nothing for the fields they have in common.
  void Clear() {
    count_ = 0;
    names_ = 0;
  }

  // The first value of the field, "" when absent.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  // Replaces every field of that name by one.
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  std::span<const Field> All() const { return {fields_.data(), count_}; }

 private:
  // Whether a field of that name may be here; false means surely not.
  bool MayHold(std::string_view name) const { return (names_ & NameBit(name)) != 0; }
  static std::uint64_t NameBit(std::string_view name);

  // The first count_ are the fields; those after them are spare storage.
  std::vector<Field> fields_;
  size_t count_ = 0;
  // A bit for each name added since the last Clear, by its length and
  // first letter. Setting a field looks for it first, and most of an
  // answer's fields are set once: a look for a name whose bit is clear
  // ends at once, rather than going through every field.
  std::uint64_t names_ = 0;
};

// A decoded query: key and value pairs in order ("+" is a space, %XX escapes
// decoded; a pair with a bad escape or a ";" is left out).
class Query {
 public:
  using Pair = std::pair<std::string, std::string>;

  static Query Parse(std::string_view raw);
  // Holds the pairs of `raw` in place of its own. The texts' storage is
  // kept, so a connection's requests decode theirs without allocating.
  void Reset(std::string_view raw);
  // The first value of the key, "" when absent.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
  std::span<const Pair> All() const { return {pairs_.data(), count_}; }

 private:
  // The first count_ are the pairs; those after them are spare storage.
  std::vector<Pair> pairs_;
  size_t count_ = 0;
};

// Decodes %XX escapes (and "+" as a space when `plus_is_space`); failure is
// an error of kind Invalid.
Result<std::string> Unescape(std::string_view text, bool plus_is_space);
// The same into `out`, which keeps its storage; on failure `out` holds
// part of the text.
Status UnescapeInto(std::string& out, std::string_view text, bool plus_is_space);

// The server keeps one Request per connection and clears it between
// requests (ResetRequest in server.cpp, which a new field joins).
struct Request {
  std::string method;     // as sent, e.g. "GET"
  std::string target;     // the request target as sent
  std::string path;       // the decoded path of the target
  std::string raw_query;  // the text after "?", undecoded
  // The host the request is for: the authority of a target in absolute
  // form, else the Host field ("" when there is none).
  std::string host;
  Query query;
  Headers headers;
  std::string body;         // at most the server's body limit
  int version = 11;         // 10 or 11
  std::string remote_addr;  // "ip:port" of the peer
  // Set while the handler runs on the I/O thread that read the request
  // (Options::answers_at_once): it must wait on nothing but local disks,
  // and hands whatever it cannot answer so to a worker
  // (Response::to_worker).
  bool must_not_block = false;
};

// A response body: texts and file ranges, written in order. File ranges are
// read in chunks while the connection writes, never whole.
class Body {
 public:
  struct FileRange {
    std::shared_ptr<fs::File> file;
    int64_t offset = 0;
    int64_t length = 0;
  };
  using Segment = std::variant<std::string, FileRange>;

  void Clear() { segments_.clear(); }
  void Append(std::string text);
  void Append(std::shared_ptr<fs::File> file, int64_t offset, int64_t length);
  int64_t Size() const;
  bool Empty() const { return Size() == 0; }
  const std::vector<Segment>& Segments() const { return segments_; }
  // The first `n` bytes when the body begins with a text (for sniffing).
  std::string_view Prefix(size_t n) const;

 private:
  std::vector<Segment> segments_;
};

struct Response {
  int status = 200;
  Headers headers;
  Body body;
  // Set when the answer must close the connection after it is written.
  bool close = false;
  // Set by a handler that runs with Request::must_not_block to have the
  // request handled again, from the start, on a worker; nothing else of
  // this response is sent. Ignored on a worker.
  bool to_worker = false;

  // Replaces the body with a text.
  void SetBody(std::string text) {
    body.Clear();
    body.Append(std::move(text));
  }
};

using Handler = std::function<void(const Request&, Response&)>;

// Answers with a plain-text error: `text` and a line feed, "Content-Type"
// "text/plain; charset=utf-8" and "X-Content-Type-Options" "nosniff".
void Error(Response& response, std::string_view text, int status);

// The standard reason phrase of a status ("Not Found"), "" when unknown.
std::string_view StatusText(int status);

// The type of a file by its extension from the built-in table, "" when
// unknown ("text/..." types carry "; charset=utf-8").
std::string TypeByExtension(std::string_view ext);

// The type of at most the first 512 bytes of a content, by the web's
// content-sniffing rules; "application/octet-stream" when nothing fits.
std::string DetectContentType(std::string_view data);

// HTTP dates: "Mon, 02 Jan 2006 15:04:05 GMT" out; that form, the RFC 850
// form and the asctime form in. Times are whole seconds since 1970 (UTC).
std::string FormatHTTPDate(int64_t unix_seconds);
Result<int64_t> ParseHTTPDate(std::string_view text);

// Serves the file at `path`: folders are never listed (404), a file that
// cannot be opened gets 404 "404 page not found", 403 "403 Forbidden" or 500
// "500 Internal Server Error".
void ServeFile(const Request& request, Response& response, const std::string& path);
// ServeFile of a file the caller has already opened, or tried to: `opened`
// is the open of `path` for reading.
void ServeOpenedFile(const Request& request, Response& response, const std::string& path,
                     Result<fs::File> opened);

// Serves an open file of `size` bytes, last modified `mod_time_ns` (0 when
// unknown): Last-Modified, the conditional headers, Range (one range as 206
// with Content-Range, several as multipart/byteranges, 416 for none that
// fits), Accept-Ranges, and the type from a Content-Type already set, else
// the extension of `name`, else the first 512 bytes.
void ServeContent(const Request& request, Response& response, std::string_view name, int64_t mod_time_ns,
                  std::shared_ptr<fs::File> file, int64_t size);

struct Options {
  // Threads that run the connections (see Server).
  int threads = 4;
  // Largest request body kept; a larger one gets 413 and the connection closes.
  size_t body_limit = 1 << 20;
  // Largest request head; a larger one gets 431 and the connection closes.
  size_t header_limit = 1 << 20;
  // How long the thread that answered a request waits on its connection
  // for the next one before the connection goes back to the I/O threads.
  std::chrono::milliseconds linger{20};
  // Tells, from the request alone, whether its handler can run on the I/O
  // thread that read it: true only when the handler reads nothing but
  // regular files on local disks, which never wait on a peer, and hands
  // the rest to a worker itself (Response::to_worker). Such answers spare
  // the hand-off to a worker and back. Unset, or false: the handler runs
  // on a worker, so that a file that blocks (a hung share, a named pipe)
  // stalls its own connection only. Runs on an I/O thread; must not block.
  std::function<bool(const Request&)> answers_at_once;
};

// One listener and its connections. Connections have no read, write or idle
// time limit. Not restartable: after Close, make a new Server. On Linux the
// first Server sets SIGPIPE to be ignored, unless the program handles it.
class Server {
 public:
  explicit Server(Options options = {});
  ~Server();  // closes
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on an IP literal (or "localhost") and a port; port 0
  // takes any free port.
  Status Listen(std::string_view host, uint16_t port);
  // The port really bound; 0 before Listen succeeded.
  uint16_t Port() const;

  // Accepts and serves connections until Close (then Ok) or until the
  // listener fails (then its error). Blocks the calling thread.
  Status Serve(Handler handler);

  // Stops accepting, drops every connection and waits until no handler
  // runs. Safe from any thread, also before Serve and more than once.
  void Close();

  struct Impl;  // internal: the listener and its connections

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace base::httpserver
