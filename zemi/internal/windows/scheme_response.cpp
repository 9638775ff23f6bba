/*
 * Carries a handler's answer for one intercepted request to the web view, by one of two routes.
 * Respond records the status and head; Finish then sends them with what the pipe collected, unless
 * handover has already sent them with a stream that reads the pipe. answered says the web view has
 * been dealt with, done that the response is over, and the methods test both so that late calls
 * change nothing. Fail and abort are the early ends.
 */
#include "zemi/internal/windows/scheme_response.h"

#include "base/ascii/ascii.h"
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/body_stream.h"
#include "zemi/internal/windows/pure/webview_events.h"
#include "zemi/internal/windows/webview_events.h"
#include "zemi/internal/windows/webview_host.h"
#include "zemi/internal/windows/window.h"

#include <charconv>
#include <utility>

namespace zemi::windows {

namespace {

// The body's length as the head gives it; -1 when missing, malformed or
// negative.
std::int64_t bodySize(const platform::Header& header) {
  const std::string text = pure::headerValue(header, "Content-Length");
  std::int64_t n = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The whole text must be a number: "12x" parses as 12 but stops before the x, so it gives -1, as
  // does a number too large for 64 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) return -1;
  return n;
}

}  // namespace

bool isDownload(const platform::Header& header) {
  std::string disposition =
      base::ascii::ToLower(base::ascii::TrimBlanks(pure::headerValue(header, "Content-Disposition")));
  if (disposition.rfind("attachment", 0) == 0) return true;
  return pure::headerValue(header, "Content-Type").rfind("application/octet-stream", 0) == 0;
}

// The pipe is not set here; it must be in place before WriteBody, Finish, Fail or abort runs. The
// window is held weakly, but the backend by reference, so it must outlive the response.
schemeResponse::schemeResponse(window& win, ICoreWebView2WebResourceRequestedEventArgs* a,
                               ICoreWebView2Deferral* d, std::function<void()> c, std::string u, bool doc)
    : w(win.weak_from_this()),
      b(win.b),
      args(a),
      deferral(d),
      cancel(std::move(c)),
      url(std::move(u)),
      document(doc) {
  if (args) args->AddRef();
}

schemeResponse::~schemeResponse() {
  // Every path answers before the response goes; should one not, the
  // runtime's objects still end on their own thread.
  if (!args && !deferral) return;
  // The pointers are copied because this object is gone when the task runs.
  b.post([a = args, d = deferral] {
    if (d) {
      d->Complete();
      d->Release();
    }
    if (a) a->Release();
  });
}

std::shared_ptr<window> schemeResponse::openWindow() const {
  std::shared_ptr<window> win = w.lock();
  return win && !win->closed ? win : nullptr;
}

void schemeResponse::leave() {
  // Erasing may drop the last reference to this response, so callers hold one of their own in
  // keep.
  if (std::shared_ptr<window> win = w.lock()) win->schemes.erase(shared_from_this());
}

void schemeResponse::releaseEvent() {
  // Each pointer is cleared as it is released, so a second call, or the destructor, finds nothing
  // left to release.
  if (deferral) std::exchange(deferral, nullptr)->Release();
  if (args) std::exchange(args, nullptr)->Release();
}

void schemeResponse::Respond(std::int64_t code, const platform::Header& head) {
  if (done || answered) return;
  status = static_cast<int>(code);
  header = head;
  std::shared_ptr<window> win = openWindow();
  if (!win) {
    abort(base::Error(kErrWindowDestroyed));
    return;
  }
  // A status of 0 passes this test too, as it later stands for 200.
  if (document && status < 300 && isDownload(header)) {
    // The page is not to show this: the navigation ends quietly and the
    // framework saves the address through its own handler instead.
    answer(204, {}, "");
    pipe->Release();
    if (std::shared_ptr<platform::WindowHandler> handler = win->h) handler->SchemeDownload(url);
  }
}

void schemeResponse::Write(const platform::Bytes&) {}

base::Status schemeResponse::WriteBody(const platform::Bytes& bytes) { return pipe->Write(bytes); }

void schemeResponse::Finish() {
  if (done) return;
  const auto keep = shared_from_this();
  done = true;
  leave();
  pipe->Close();
  if (answered) return;  // a streaming reader gets the rest, then the end
  answer(status ? status : 200, header, pipe->Take());
  pipe->Release();
}

void schemeResponse::Fail(const base::Error& err) {
  if (done) return;
  const auto keep = shared_from_this();
  done = true;
  leave();
  // The head is already out, so a 502 is no longer possible. The pipe is not released, or the
  // reader could miss the error.
  if (streaming) {
    pipe->Fail(err);  // the reader's next read finds it
    return;
  }
  // Answered but not streaming is the download case, which Respond has already ended with a 204.
  if (answered) return;
  answer(502, {{"Content-Type", {"text/plain; charset=utf-8"}}}, err.Text());
  pipe->Release();
}

void schemeResponse::abort(const base::Error& err) {
  if (done) return;
  const auto keep = shared_from_this();
  done = true;
  leave();
  if (streaming) {
    pipe->Fail(err);
  } else if (!answered) {
    answer(0, {}, "");
  }
  pipe->Release();
  // answer has already called cancel if it ran above, so cancel must bear a second call.
  cancel();
}

void schemeResponse::handover() {
  if (answered || done) return;
  std::shared_ptr<window> win = openWindow();
  if (!win) {
    abort(base::Error(kErrWindowDestroyed));
    return;
  }
  // The pipe can fill before the handler calls Respond; the head then goes out as 200 with no
  // fields, and a later Respond is ignored.
  if (!status) status = 200;
  answered = streaming = true;
  IStream* stream = newBodyStream(pipe, bodySize(header), cancel);
  respondStream(*win, args, deferral, status, header, stream);
  releaseEvent();
}

void schemeResponse::answer(int code, const platform::Header& head, std::string_view bytes) {
  answered = true;
  std::shared_ptr<window> win = openWindow();
  if (!win || code == 0) {
    // Completing with no response set is what leaves the request to the web view.
    if (deferral) deferral->Complete();  // the web view handles the request itself
  } else {
    respond(*win, args, deferral, code, head, bytes);
  }
  releaseEvent();
  cancel();
}

}  // namespace zemi::windows
