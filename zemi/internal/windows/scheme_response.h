#pragma once
// One intercepted request of a window's custom scheme, from the framework's
// handler back to the web view. A body that fits the pipe (1 MiB) is
// collected and answered whole when the handler finishes; a body that fills
// it switches the response to streaming: the web view gets the head at that
// moment and reads the rest through a body stream while the handler keeps
// writing. The web view's event arguments and deferral are held until the
// answer and released exactly once.
//
// Thread rule: UI thread only, except WriteBody, which the handler's task
// calls and which touches only the pipe (any thread).

#include "zemi/internal/platform/platform.h"
#include "zemi/internal/schemestream/pipe.h"
#include "zemi/internal/windows/webview2.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zemi::windows {

class Backend;
struct window;

// What the handler may buffer before its response streams.
inline constexpr std::size_t kSchemePipeLimit = 0x100000;
// A media element's open range asks for at most this much.
inline constexpr std::int64_t kMediaRangeLimit = 0x400000;

struct schemeResponse final : platform::SchemeResponder,
                              platform::SchemeBodyWriter,
                              std::enable_shared_from_this<schemeResponse> {
  // Holds a reference to args and takes over the caller's deferral.
  schemeResponse(window& w, ICoreWebView2WebResourceRequestedEventArgs* args, ICoreWebView2Deferral* deferral,
                 std::function<void()> cancel, std::string url, bool document);
  ~schemeResponse() override;

  // ---- platform::SchemeResponder
  void Fail(const base::Error& err) override;
  void Finish() override;
  void Respond(std::int64_t status, const platform::Header& header) override;
  void Write(const platform::Bytes& bytes) override;  // bodies come through WriteBody
  // ---- platform::SchemeBodyWriter (the handler's task)
  base::Status WriteBody(const platform::Bytes& bytes) override;

  // The pipe first found full: the web view gets the head and a body stream.
  void handover();
  // The answer from a buffer; status 0 completes the request without one.
  void answer(int status, const platform::Header& header, std::string_view bytes);
  // The window or its web view went away.
  void abort(const base::Error& err);

  std::weak_ptr<window> w;
  Backend& b;
  ICoreWebView2WebResourceRequestedEventArgs* args;  // one reference, until answered
  ICoreWebView2Deferral* deferral;                   // until answered
  std::function<void()> cancel;                      // ends the request's context
  const std::string url;                             // the app address
  const bool document;                               // a page navigation
  int status = 0;
  platform::Header header;
  std::shared_ptr<schemestream::Pipe> pipe;
  bool answered = false, streaming = false, done = false;

 private:
  // The window, when it is still open.
  std::shared_ptr<window> openWindow() const;
  // Leaves the window's open responses.
  void leave();
  void releaseEvent();
};

// Whether a handler's head asks the page to save the body.
bool isDownload(const platform::Header& header);

}  // namespace zemi::windows
