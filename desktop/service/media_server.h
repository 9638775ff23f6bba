#pragma once
// The local media server: the page's own document at "/", and the shared
// folders' media, cover art and lyrics for the page's players, on the
// loopback address only. Every route is served only under a secret drawn
// for the run, which the base address carries and nothing else knows, and
// every media route passes the requested path through the sandbox before it
// touches the disk.

#include "base/httpserver/httpserver.h"
#include "base/result.h"
#include "desktop/sandbox/sandbox.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace desktop::service {

// The port the server asks for first; another free one when it is taken.
inline constexpr uint16_t kMediaPort = 28099;

// The Content-Type of a media file by its lower-cased extension; "" for
// any extension not in the table.
std::string mediaContentType(const std::string& path);

// Gives the sandbox as it is now: null until it has been created.
using SandboxSource = std::function<std::shared_ptr<sandbox::SandboxManager>()>;

// The handler of the four routes "/", "/media", "/media/cover" and
// "/media/lyric" under "/<secret>" for a server bound to 127.0.0.1:`port`.
// A request outside "/<secret>" is answered 404 before anything else is
// looked at; requests that do not name this server in their Host are
// refused, and cross-origin reads are admitted only from the server's own
// origin.
base::httpserver::Handler newLocalMediaMux(uint16_t port, std::string secret,
                                           SandboxSource sandbox = sandbox::Current);

// Which requests of that handler the server may start on the thread that
// read them (base::httpserver::Options::answers_at_once): every one but
// the cover and lyric routes', which read whatever lies beside the song.
// The media route serves there only a regular file on a local disk, as the
// sandbox's OpenLocal finds it, and hands any other to a worker.
std::function<bool(const base::httpserver::Request&)> LocalMediaAnswersAtOnce(std::string secret);

// The origin of a base address, "http://127.0.0.1:<port>" of
// "http://127.0.0.1:<port>/<secret>": what a page loaded from the server
// is trusted by.
std::string MediaOrigin(std::string_view base_url);

// Starts and owns the server. The desktop service keeps the port and base
// address it reports; the server runs for the life of the object (the life
// of the process in the client).
class LocalMediaServer {
 public:
  struct Options {
    uint16_t port = kMediaPort;
    SandboxSource sandbox = sandbox::Current;
  };

  LocalMediaServer() = default;
  ~LocalMediaServer();
  LocalMediaServer(const LocalMediaServer&) = delete;
  LocalMediaServer& operator=(const LocalMediaServer&) = delete;

  // Listens on 127.0.0.1 at the port, else at any free port; hands the
  // bound port and its base address ("http://127.0.0.1:<port>/<secret>",
  // the secret 128 random bits in hexadecimal) to `record` before serving
  // starts, then serves on a background task. The log shows the address
  // with "***" for the secret. When neither port can be bound, or no secret
  // can be drawn, logs it and returns the error; `record` is not called.
  base::Status Start(const std::function<void(int port, const std::string& base_url)>& record,
                     Options options);
  base::Status Start(const std::function<void(int port, const std::string& base_url)>& record) {
    return Start(record, Options());
  }

  // Stops serving and waits for the background task (tests and benchmarks).
  void Stop();

 private:
  std::unique_ptr<base::httpserver::Server> server_;
  std::thread serving_;
};

}  // namespace desktop::service
