#include "desktop/service/media_server.h"

#include "base/ascii/ascii.h"
#include "base/crypto/crypto.h"
#include "base/filepath/filepath.h"
#include "base/json/json.h"
#include "base/log/log.h"
#include "desktop/service/cover.h"
#include "desktop/tunnel/lyric.h"
#include "desktop/ui/ui.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

namespace desktop::service {
namespace {

namespace http = base::httpserver;

// The route's refusals share their texts; each is the message and a line end.
void Refuse(http::Response& resp, std::string_view message, int status) {
  http::Error(resp, message, status);
}

// What every request is checked against, made once per server.
struct Own {
  explicit Own(uint16_t p)
      : port(fmt::format("{}", p)),
        origins{fmt::format("http://127.0.0.1:{}", p), fmt::format("http://localhost:{}", p)} {}
  std::string port;                    // in decimal
  std::array<std::string, 2> origins;  // the page's own
};

// Only the names the page itself uses reach the server: a site that points
// a name of its own at the loopback address (DNS rebinding) is refused. The
// name is matched without regard to case, the port as written.
bool HostIsOurs(std::string_view host, const Own& own) {
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (host.size() == name.size() + 1 + own.port.size() &&
        base::ascii::EqualFold(host.substr(0, name.size()), name) && host[name.size()] == ':' &&
        host.substr(name.size() + 1) == own.port) {
      return true;
    }
  }
  return false;
}

// Cross-origin reads are admitted for the server's own origin only: with a
// wildcard, any web page open in any browser could read the shared files
// from the loopback port.
void AllowOwnOrigin(const http::Request& req, http::Response& resp, const Own& own) {
  const std::string origin = req.headers.Get("Origin");
  if (origin == own.origins[0] || origin == own.origins[1]) {
    resp.headers.Set("Access-Control-Allow-Origin", origin);
  }
  resp.headers.Set("Vary", "Origin");
}

// A shared file keeps the type it has, and the user's files include what a
// phone uploaded (an SVG, an HTML page). Opened as a document in the window,
// whose page trusts this origin, one would run with the page bridge:
// sandboxed it runs no script and has an origin of its own, and the browser
// never reads a file as a type that runs. The page's img, audio and video
// elements are not documents and play as before.
void AsSharedFile(http::Response& resp) {
  resp.headers.Set("Content-Security-Policy", "sandbox");
  resp.headers.Set("X-Content-Type-Options", "nosniff");
}

// The route of a path under "/<secret>": "/media" of "/<secret>/media".
// Another local process, another user's session or a web page reaches the
// loopback port too; without the run's secret it is answered as if nothing
// were there. The comparison takes the same time wherever the texts differ.
std::optional<std::string_view> RouteUnder(std::string_view path, std::string_view secret) {
  if (path.size() < 1 + secret.size() || path[0] != '/') return std::nullopt;
  if (!base::crypto::ConstantTimeEqual(path.substr(1, secret.size()), secret)) return std::nullopt;
  const std::string_view route = path.substr(1 + secret.size());
  if (route.empty() || route[0] != '/') return std::nullopt;
  return route;
}

struct Allowed {
  std::shared_ptr<sandbox::SandboxManager> box;
  std::string path;
};

struct MediaRequest {
  std::shared_ptr<sandbox::SandboxManager> box;
  std::string path;  // as requested
};

// The two refusals before the sandbox's own; false when one was answered.
bool ReadMediaRequest(const http::Request& req, http::Response& resp, const SandboxSource& source,
                      MediaRequest& out) {
  out.box = source();
  if (!out.box) {
    Refuse(resp, "沙箱未初始化", 503);
    return false;
  }
  out.path = req.query.Get("path");
  if (out.path.empty()) {
    Refuse(resp, "缺少文件路径", 400);
    return false;
  }
  return true;
}

void RefuseBySandbox(http::Response& resp, const base::Error& refusal) {
  Refuse(resp, "沙箱拦截: " + refusal.Text(), 403);
}

// The three refusals every media route begins with; false when one was
// answered.
bool CheckMediaRequest(const http::Request& req, http::Response& resp, const SandboxSource& source,
                       Allowed& out) {
  MediaRequest request;
  if (!ReadMediaRequest(req, resp, source, request)) return false;
  base::Result<std::string> allowed = request.box->IsPathAllowed(request.path);
  if (!allowed.ok()) {
    RefuseBySandbox(resp, allowed.error());
    return false;
  }
  out.box = std::move(request.box);
  out.path = std::move(allowed).value();
  return true;
}

void SetMediaType(http::Response& resp, const std::string& path) {
  if (const std::string type = mediaContentType(path); !type.empty()) resp.headers.Set("Content-Type", type);
}

// On the thread that read the request: a regular file on a local disk is
// served here, anything else (refusals included, which are logged) from a
// worker.
void ServeLocalMedia(const http::Request& req, http::Response& resp, const MediaRequest& request) {
  std::optional<sandbox::SandboxManager::LocalFile> local = request.box->OpenLocal(request.path);
  if (!local) {
    resp.to_worker = true;
    return;
  }
  SetMediaType(resp, local->path);
  const base::fs::FileInfo& info = local->info;
  http::ServeContent(req, resp, local->path, info.mod_time_ns, std::make_shared<base::fs::File>(std::move(local->file)),
                     info.size);
}

void ServeMedia(const http::Request& req, http::Response& resp, const SandboxSource& source, const Own& own) {
  AsSharedFile(resp);
  AllowOwnOrigin(req, resp, own);
  resp.headers.Set("Access-Control-Allow-Methods", "GET, HEAD, OPTIONS");
  resp.headers.Set("Access-Control-Allow-Headers", "Range");
  resp.headers.Set("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
  if (req.method == "OPTIONS") {
    resp.status = 204;
    return;
  }
  MediaRequest request;
  if (!ReadMediaRequest(req, resp, source, request)) return;
  // The file is opened once, and what the sandbox checks is the open file
  // that is then served.
  if (req.must_not_block) return ServeLocalMedia(req, resp, request);
  base::Result<sandbox::SandboxManager::AllowedFile> allowed = request.box->OpenAllowed(request.path);
  if (!allowed.ok()) return RefuseBySandbox(resp, allowed.error());
  SetMediaType(resp, allowed->path);
  http::ServeOpenedFile(req, resp, allowed->path, std::move(allowed->file));
}

void ServeCover(const http::Request& req, http::Response& resp, const SandboxSource& source, const Own& own) {
  AsSharedFile(resp);
  Allowed allowed;
  if (!CheckMediaRequest(req, resp, source, allowed)) return;
  Cover cover =
      ExtractAudioCover(allowed.path, [&](const std::string& p) { return allowed.box->IsPathAllowed(p); });
  if (!cover.found || cover.data.empty()) {
    resp.status = 404;
    return;
  }
  AllowOwnOrigin(req, resp, own);
  resp.headers.Set("Cache-Control", "public, max-age=86400");
  resp.headers.Set("Content-Type", cover.mime);
  resp.SetBody(std::move(cover.data));
}

void ServeLyric(const http::Request& req, http::Response& resp, const SandboxSource& source, const Own& own) {
  AsSharedFile(resp);
  Allowed allowed;
  if (!CheckMediaRequest(req, resp, source, allowed)) return;
  const std::string lyric = tunnel::FindAndConvertLyric(
      allowed.path, [&](const std::string& p) { return allowed.box->IsPathAllowed(p); });
  base::json::Value answer = base::json::Value::object();
  answer["lyric"] = lyric;
  AllowOwnOrigin(req, resp, own);
  resp.headers.Set("Content-Type", "application/json; charset=utf-8");
  resp.SetBody(base::json::Encode(answer) + "\n");
}

// 128 bits from the system's random source, in hexadecimal: a path segment
// as it stands.
base::Result<std::string> NewSecret() {
  base::Result<std::string> bytes = base::crypto::RandomBytes(16);
  if (!bytes.ok()) return bytes.error();
  return base::crypto::Hex(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

}  // namespace

std::string mediaContentType(const std::string& path) {
  struct Entry {
    std::string_view ext, type;
  };
  static const Entry kTypes[] = {
      {".mp3", "audio/mpeg"},      {".flac", "audio/flac"},      {".wav", "audio/wav"},
      {".aac", "audio/aac"},       {".m4a", "audio/mp4"},        {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},       {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
      {".mov", "video/quicktime"}, {".webm", "video/webm"},      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".png", "image/png"},        {".gif", "image/gif"},
      {".webp", "image/webp"},     {".bmp", "image/bmp"},        {".svg", "image/svg+xml"},
      {".pdf", "application/pdf"},
  };
  // Both "/" and "\" end a folder's name, in either build.
  const std::string ext = base::filepath::Ext(path, base::filepath::Style::Windows);
  for (const Entry& e : kTypes) {
    if (base::ascii::EqualFold(e.ext, ext)) return std::string(e.type);
  }
  return "";
}

base::httpserver::Handler newLocalMediaMux(uint16_t port, std::string secret, SandboxSource sandbox) {
  return [own = Own(port), secret = std::move(secret), sandbox = std::move(sandbox)](const http::Request& req,
                                                                                      http::Response& resp) {
    const std::optional<std::string_view> route = RouteUnder(req.path, secret);
    if (!route) {
      Refuse(resp, "404 page not found", 404);
      return;
    }
    if (!HostIsOurs(req.host, own)) {
      Refuse(resp, "403 Forbidden", 403);
      return;
    }
    if (*route == "/media") return ServeMedia(req, resp, sandbox, own);
    if (*route == "/media/cover") return ServeCover(req, resp, sandbox, own);
    if (*route == "/media/lyric") return ServeLyric(req, resp, sandbox, own);
    if (*route != "/") {
      Refuse(resp, "404 page not found", 404);
      return;
    }
    resp.headers.Set("Content-Type", "text/html; charset=utf-8");
    resp.headers.Set("Cache-Control", "no-store");
    resp.SetBody(ui::IndexHTML());
  };
}

std::function<bool(const http::Request&)> LocalMediaAnswersAtOnce(std::string secret) {
  return [secret = std::move(secret)](const http::Request& req) {
    const std::optional<std::string_view> route = RouteUnder(req.path, secret);
    // The cover and lyric routes read the files beside the song as they
    // find them, with no look at where their bytes lie: a named pipe, a
    // cloud file still to be downloaded or a link into a shared folder on
    // another computer would hold the loop and every connection on it.
    // The media route opens its file here only when the sandbox finds it
    // local and plain, and hands it to a worker otherwise.
    return !route || (*route != "/media/cover" && *route != "/media/lyric");
  };
}

std::string MediaOrigin(std::string_view base_url) {
  const size_t authority = base_url.find("://");
  if (authority == std::string_view::npos) return std::string(base_url);
  return std::string(base_url.substr(0, base_url.find('/', authority + 3)));
}

LocalMediaServer::~LocalMediaServer() { Stop(); }

base::Status LocalMediaServer::Start(const std::function<void(int port, const std::string& base_url)>& record,
                                     Options options) {
  if (server_) return base::Error("local media server already started", base::ErrorKind::Invalid);
  base::Result<std::string> secret = NewSecret();
  if (!secret.ok()) {
    base::log::Printf("⚠️ 启动本地媒体播放服务器失败: {}", secret.error());
    return secret.error();
  }
  http::Options server_options;
  server_options.answers_at_once = LocalMediaAnswersAtOnce(*secret);
  auto server = std::make_unique<http::Server>(std::move(server_options));
  base::Status listening = server->Listen("127.0.0.1", options.port);
  if (!listening.ok()) listening = server->Listen("127.0.0.1", 0);
  if (!listening.ok()) {
    base::log::Printf("⚠️ 启动本地媒体播放服务器失败: {}", listening.error());
    return listening;
  }
  const uint16_t port = server->Port();
  const std::string origin = fmt::format("http://127.0.0.1:{}", port);
  if (record) record(port, origin + "/" + *secret);
  base::log::Printf("🎧 本地多媒体流播放服务器已就绪: {}/***", origin);

  server_ = std::move(server);
  serving_ = std::thread(
      [server = server_.get(), handler = newLocalMediaMux(port, std::move(*secret), std::move(options.sandbox))] {
        base::Status served = server->Serve(handler);
        if (!served.ok()) base::log::Printf("本地媒体服务已停止: {}", served.error());
      });
  return base::Ok();
}

void LocalMediaServer::Stop() {
  if (server_) server_->Close();
  if (serving_.joinable()) serving_.join();
}

}  // namespace desktop::service
