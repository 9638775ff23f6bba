#pragma once
// The response writer of one scheme request. A handler's answer streams to
// the page through the platform's responder without ever being held whole:
// at most 256 KiB wait in the writer, and a full buffer is sent at once.
// With the responder's streamed-body extension the body goes straight from
// the handler's task to the web view; without it each buffer rides a task
// of the main loop, and at most four such buffers wait there at a time, so
// a fast handler is slowed to the UI thread's pace. The responder sees
// Respond, the writes and Finish (or Fail) in that order, on the UI thread;
// only WriteBody runs on the handler's task.
//
// Thread rule: one handler task uses a writer at a time (the handler's, then
// serve's for finish); the responder is only called as said above.

#include "zemi/internal/platform/interfaces.h"
#include "zemi/schemes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zemi {

struct process;

// The most body bytes a writer holds before sending them.
inline constexpr size_t kSchemeBufferSize = 256 * 1024;
// The most posted body writes of one response waiting in the main loop.
inline constexpr size_t kSchemeQueuedWrites = 4;

class schemeWriter final : public ResponseWriter {
 public:
  explicit schemeWriter(std::shared_ptr<platform::SchemeRequest> req);
  ~schemeWriter() override;

  HTTPHeader& Header() override;
  void WriteHeader(int status) override;
  WriteResult Write(std::string_view bytes) override;
  void Flush() override;

  // Whether the handler (or serve) has set a status.
  bool statusSet() const { return wroteHeader_; }
  // Ends the response: what is buffered is sent, then Finish. Once; later
  // calls, and calls after fail or abandon, do nothing.
  void finish();
  // Answers 500 with an empty header and body: the handler broke down
  // before it set a status.
  void abandon();
  // Ends the response with Fail: the handler broke down after it set a
  // status, so what was written is no complete answer.
  void fail(const base::Error& err);

  // Tests: called on the handler's task whenever a posted body write has to
  // wait for one of the queued writes to run; empty removes it.
  static void onQueueFull(std::function<void()> hook);

  struct tokens;

 private:
  void sendHeader();
  void sendBuffer();
  // Runs `work` on the UI thread, in the loop's order; false when the loop
  // has closed and it never will.
  bool post(std::function<void()> work);
  // The same, waiting until it has run.
  bool runOnMain(const std::function<void()>& work);

  std::shared_ptr<platform::SchemeRequest> req_;
  HTTPHeader header_;
  int status_ = 0;
  bool wroteHeader_ = false;
  std::string buf_;
  bool chunked_ = false;
  bool sentHeader_ = false;
  bool finished_ = false;
  platform::SchemeBodyWriter* body_ = nullptr;  // kept alive by req_->Responder
  base::Status err_;
  std::shared_ptr<tokens> queued_;

  std::shared_ptr<process> proc_;  // whose loop the answers go through
};

// The contract's header form of a handler's header: values of one name
// (letter case aside) together, under the name as first written.
platform::Header platformHeader(const HTTPHeader& header);

}  // namespace zemi
