/*
 * Downloads an address of a custom scheme by calling the scheme's handler directly and streaming
 * its answer to disk. A task looks up the handler, builds a GET request and runs the handler
 * against a downloadWriter. The first status or write settles whether a file is opened at all;
 * later writes go straight into it. finish() must come last, also after an exception, because it
 * alone puts the data under its final name or removes it, and reports the end to the window
 * handler on the main loop.
 */
#include "zemi/scheme_download.h"

#include "base/ascii/ascii.h"
#include "base/fs/fs.h"
#include "base/httpserver/httpserver.h"
#include "base/task/task.h"
#include "zemi/downloads.h"
#include "zemi/mainloop.h"
#include "zemi/pageurl.h"
#include "zemi/panic.h"
#include "zemi/process.h"
#include "zemi/schemes.h"

#include <map>

namespace zemi {
namespace {

// ---- Content-Disposition ------------------------------------------------------------

bool tokenChar(char c) {
  // Spelled out as ranges so that the answer does not depend on the locale, as isalnum's would.
  const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alnum || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A cursor over a header value, which must outlive it. A failed quoted() leaves the cursor partway
// through the string, so a caller has to give up at the first failure, as dispositionParameters
// does.
class dispositionReader {
 public:
  explicit dispositionReader(std::string_view text) : s_(text) {}

  void skipSpace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool atEnd() const { return i_ >= s_.size(); }
  bool take(char c) {
    if (atEnd() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  std::optional<std::string> token() {
    const size_t from = i_;
    while (i_ < s_.size() && tokenChar(s_[i_])) ++i_;
    if (i_ == from) return std::nullopt;
    return std::string(s_.substr(from, i_ - from));
  }
  std::optional<std::string> quoted() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return out;
      // A backslash makes the next character literal, so "a\"b" reads as a"b; one at the very end
      // has nothing to escape and fails.
      if (c == '\\') {
        if (i_ >= s_.size()) return std::nullopt;
        c = s_[i_++];
      }
      // Where char is signed, bytes from 0x80 up are negative and would pass for control
      // characters; the cast keeps UTF-8 names readable.
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u == 0x7f) return std::nullopt;
      out.push_back(c);
    }
    return std::nullopt;  // unterminated
  }
  std::optional<std::string> value() {
    if (!atEnd() && s_[i_] == '"') return quoted();
    return token();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Parses the whole value or nothing: attachment; FileName="a b.txt"; size=3 gives filename and
// size, while one malformed parameter discards the rest with it.
std::optional<std::map<std::string, std::string>> dispositionParameters(std::string_view text) {
  dispositionReader r(text);
  r.skipSpace();
  if (!r.token()) return std::nullopt;  // the disposition type
  std::map<std::string, std::string> params;
  for (;;) {
    r.skipSpace();
    if (r.atEnd()) return params;
    if (!r.take(';')) return std::nullopt;
    r.skipSpace();
    if (r.atEnd()) return params;  // a trailing ";"
    std::optional<std::string> name = r.token();
    if (!name) return std::nullopt;
    r.skipSpace();
    if (!r.take('=')) return std::nullopt;
    r.skipSpace();
    std::optional<std::string> value = r.value();
    if (!value) return std::nullopt;
    // Names are lower-cased before the insert, so Filename and filename count as the same
    // parameter given twice.
    if (!params.emplace(base::ascii::ToLower(*name), std::move(*value)).second) return std::nullopt;  // twice
  }
}

// ---- The request --------------------------------------------------------------------

struct downloadRequest {
  HTTPRequest request;
  std::string path;  // decoded
};

std::optional<downloadRequest> buildRequest(const std::string& url) {
  base::Result<pageURL> parsed = parseURL(url);
  if (!parsed.ok() || parsed->scheme.empty()) return std::nullopt;
  base::Result<std::string> path = base::httpserver::Unescape(parsed->path, false);
  if (!path.ok()) return std::nullopt;
  downloadRequest out;
  out.path = *path;
  HTTPRequest& r = out.request;
  r.Method = "GET";
  r.URL = url;
  r.Body = emptyRequestBody();
  r.RequestURI = *requestURIOf(url);  // readable: parsed above
  return out;
}

// ---- The writer ---------------------------------------------------------------------

// Writes the handler's answer into the file that DownloadStarted names.
// Used by the download's task only.
class downloadWriter final : public ResponseWriter {
 public:
  downloadWriter(std::shared_ptr<platform::WindowHandler> h, std::string url, std::string urlPath)
      : h_(std::move(h)), url_(std::move(url)), urlPath_(std::move(urlPath)) {}

  HTTPHeader& Header() override { return header_; }

  void WriteHeader(int status) override {
    if (wrote_) return;
    wrote_ = true;
    // No file is opened for an error status, so the body that follows is dropped by Write.
    if (status >= 400) {
      err_ = base::Errorf("zemi: downloading {}: {} {}", url_, status, base::httpserver::StatusText(status));
      return;
    }
    // A path of /shelf/a.txt suggests a.txt when the header gives no usable name.
    const std::string name =
        dispositionFilename(header_.Get("Content-Disposition")).value_or(lastPathElement(urlPath_));
    const std::string path = onMainValue<std::string>([&] { return h_->DownloadStarted(url_, name); });
    // Neither a file nor an error is left behind here, and that pair is what keeps finish()
    // silent.
    if (path.empty()) return;  // refused
    // The data goes beside the file and takes its place once whole, so the
    // file (reserved for this download, or one a listener chose) is never
    // cut short by a download that breaks off.
    base::Result<std::string> part = base::fs::UnusedSibling(path, "part");
    base::Result<base::fs::File> file = part.ok() ? base::fs::File::CreateExclusive(*part) : part.error();
    if (!file.ok()) {
      err_ = base::Wrapf(file.error(), "zemi: downloading to {}: {}", path, file.error());
      // The path was already handed out, so its end is signalled here; path_ stays empty and
      // finish() reports the error without a path.
      downloadEnded(path, false);
      return;
    }
    file_ = std::move(*file);
    path_ = path;
  }

  WriteResult Write(std::string_view bytes) override {
    if (!wrote_) WriteHeader(200);
    // Without an open file, or after an error, bytes are dropped but counted as written, so the
    // handler can run to its end.
    if (!file_.IsOpen() || !err_.ok()) return {bytes.size(), base::Ok()};
    if (base::Status written = file_.Write(bytes); !written.ok()) {
      err_ = written;
      return {0, written};
    }
    return {bytes.size(), base::Ok()};
  }

  void Flush() override {
    if (!wrote_) WriteHeader(200);
  }

  // An exception escaped the handler: the download fails.
  void panicked(base::Error why) {
    wrote_ = true;  // a status the handler never set opens no file now
    // An earlier error is the first cause and is kept.
    if (err_.ok()) err_ = std::move(why);
  }

  // Closes the file, moves it over its name or removes it when the download
  // failed, and reports.
  void finish() {
    // A handler that did nothing still counts as a 200 and yields an empty file.
    if (!wrote_) WriteHeader(200);
    if (file_.IsOpen()) {
      const std::string part = file_.Path();
      // Closed before the rename, since Windows may refuse to move an open file and a late write
      // error can surface only here.
      if (base::Status closed = file_.Close(); !closed.ok() && err_.ok()) err_ = closed;
      if (base::Status moved = err_.ok() ? base::fs::Rename(part, path_) : base::Ok(); !moved.ok()) {
        err_ = base::Wrapf(moved.error(), "zemi: saving the download as {}: {}", path_, moved.error());
      }
      if (!err_.ok()) (void)base::fs::Remove(part);
      downloadEnded(path_, err_.ok());
      report(path_);
    } else if (!err_.ok()) {
      report("");
    }
  }

 private:
  // The closure takes copies because the writer may be gone when the loop runs it.
  void report(const std::string& path) {
    (void)proc().loop.post([h = h_, url = url_, path, err = err_] { h->DownloadFinished(url, path, err); });
  }

  std::shared_ptr<platform::WindowHandler> h_;
  std::string url_;
  HTTPHeader header_;
  bool wrote_ = false;
  std::string path_;  // the download's file, once its data has a place beside it
  base::fs::File file_;
  base::Status err_;
  std::string urlPath_;  // the address's decoded path, for the default name
};

}  // namespace

std::optional<std::string> dispositionFilename(std::string_view value) {
  std::optional<std::map<std::string, std::string>> params = dispositionParameters(value);
  if (!params) return std::nullopt;
  auto it = params->find("filename");
  if (it == params->end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::string lastPathElement(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  return std::string(path.substr(path.rfind('/') + 1));
}

void downloadSchemeNow(const std::shared_ptr<platform::WindowHandler>& h, const std::string& url) {
  const HTTPHandler handler = schemeHandlerFor(url);
  std::optional<downloadRequest> request = handler ? buildRequest(url) : std::nullopt;
  // A scheme without a handler and an unreadable address end alike: reported as failed, with
  // DownloadStarted never called.
  if (!request) {
    (void)proc().loop.post(
        [h, url] { h->DownloadFinished(url, "", base::Errorf("zemi: cannot download {}", url)); });
    return;
  }
  downloadWriter writer(h, url, request->path);
  try {
    handler(writer, request->request);
  } catch (...) {
    // servingPanic is given only the address, so it has to run here, while the exception is still
    // in flight.
    writer.panicked(servingPanic(url));
  }
  writer.finish();
}

void downloadScheme(std::shared_ptr<platform::WindowHandler> h, std::string url) {
  base::task::Go([h = std::move(h), url = std::move(url)] { downloadSchemeNow(h, url); });
}

}  // namespace zemi
