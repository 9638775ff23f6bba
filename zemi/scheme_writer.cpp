/*
 * Collects a handler's answer in a buffer and passes it on as calls to the platform's responder.
 * Status and header stay open until the first flush, which sends them ahead of any body bytes.
 * That step also picks the body's route for the rest of the response: straight to the streamed
 * writer, or as posted tasks limited by a shared count of places. finish, abandon and fail close
 * the answer, and the finished flag lets only the first of them take effect.
 */
#include "zemi/scheme_writer.h"

#include "base/ascii/ascii.h"
#include "base/task/task.h"
#include "zemi/process.h"

#include <condition_variable>
#include <mutex>

namespace zemi {

namespace {

std::mutex hookMu;
std::function<void()>& queueFullHook() {
  // Allocated once and never destroyed, so it stays valid during static destruction. Callers hold
  // hookMu while they use the reference.
  static std::function<void()>* hook = new std::function<void()>;
  return *hook;
}

void queueFull() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hookMu);
    // Copied under the lock but called after it is released, so a hook may itself call onQueueFull
    // without deadlock.
    hook = queueFullHook();
  }
  if (hook) hook();
}

}  // namespace

// The places in the main loop for posted body writes: taken before a
// buffer is posted, given back once its write has run (or at once when the
// loop refused it).
struct schemeWriter::tokens {
  std::mutex mu;
  std::condition_variable freed;
  size_t free = kSchemeQueuedWrites;

  void take() {
    std::unique_lock lock(mu);
    if (free == 0) {
      // The hook runs unlocked so that give can proceed meanwhile. The count may have changed by
      // the time the lock is back, hence the wait tests it again.
      lock.unlock();
      queueFull();
      lock.lock();
    }
    freed.wait(lock, [&] { return free > 0; });
    --free;
  }
  void give() {
    {
      std::lock_guard lock(mu);
      ++free;
    }
    freed.notify_one();
  }
};

void schemeWriter::onQueueFull(std::function<void()> hook) {
  std::lock_guard lock(hookMu);
  queueFullHook() = std::move(hook);
}

platform::Header platformHeader(const HTTPHeader& header) {
  platform::Header out;
  for (const auto& [name, value] : header.All()) {
    // A linear search that ignores case: the pairs X-A=1 and x-a=2 end up as one entry X-A holding
    // 1 and 2.
    auto it = out.begin();
    while (it != out.end() && !base::ascii::EqualFold(it->first, name)) ++it;
    if (it == out.end()) it = out.emplace(name, std::vector<std::string>{}).first;
    it->second.push_back(value);
  }
  return out;
}

schemeWriter::schemeWriter(std::shared_ptr<platform::SchemeRequest> req)
    : req_(std::move(req)), queued_(std::make_shared<tokens>()), proc_(procShared()) {}

schemeWriter::~schemeWriter() = default;

HTTPHeader& schemeWriter::Header() { return header_; }

void schemeWriter::WriteHeader(int status) {
  if (wroteHeader_) return;
  wroteHeader_ = true;
  status_ = status;
}

WriteResult schemeWriter::Write(std::string_view bytes) {
  if (!err_.ok()) return {0, err_};
  if (req_->Context.Done()) return {0, *req_->Context.Err()};
  WriteHeader(200);
  size_t consumed = 0;
  while (consumed < bytes.size()) {
    // With 200 KiB buffered and 100 KiB to write, the first pass takes 56 KiB and flushes; the
    // second stores the other 44 KiB and leaves through the break.
    const size_t n = std::min(kSchemeBufferSize - buf_.size(), bytes.size() - consumed);
    buf_.append(bytes.substr(consumed, n));
    consumed += n;
    if (buf_.size() < kSchemeBufferSize) break;
    chunked_ = true;
    Flush();
    if (!err_.ok()) return {consumed, err_};
    if (req_->Context.Done()) return {consumed, *req_->Context.Err()};
  }
  return {bytes.size(), base::Ok()};
}

void schemeWriter::Flush() {
  WriteHeader(200);
  if (!sentHeader_) sendHeader();
  if (!buf_.empty()) sendBuffer();
}

void schemeWriter::sendHeader() {
  sentHeader_ = true;
  if (!header_.Has("Content-Type") && status_ != 204 && status_ != 304) {
    // Detection needs the body's first bytes, so this has to run before sendBuffer empties the
    // buffer.
    header_.Set("Content-Type", base::httpserver::DetectContentType(std::string_view(buf_).substr(0, 512)));
  }
  // A copy: what the handler changes afterwards does not reach the page.
  const int64_t status = status_;
  platform::Header sent = platformHeader(header_);
  std::shared_ptr<platform::SchemeResponder> responder = req_->Responder;
  auto* streamed = dynamic_cast<platform::SchemeBodyWriter*>(responder.get());
  if (streamed) {
    // The body may only stream once the head is with the web view.
    if (runOnMain([&] { responder->Respond(status, sent); })) body_ = streamed;
    return;
  }
  post([responder, status, sent = std::move(sent)] { responder->Respond(status, sent); });
}

void schemeWriter::sendBuffer() {
  if (body_) {
    if (err_.ok()) err_ = body_->WriteBody(buf_);
    buf_.clear();  // the same storage serves the next buffer
    return;
  }
  // Blocks while all places are taken. They are freed by tasks on the UI thread, so waiting here
  // on that thread would never end.
  queued_->take();
  std::shared_ptr<platform::SchemeResponder> responder = req_->Responder;
  // The task shares ownership of the responder and the places, so it can run after the writer is
  // gone.
  const bool posted = post([responder, bytes = std::move(buf_), tokens = queued_] {
    responder->Write(bytes);
    tokens->give();
  });
  buf_ = std::string();
  if (!posted) queued_->give();  // the loop has closed: the bytes are dropped
}

void schemeWriter::finish() {
  if (finished_) return;
  // Must precede setting finished_ and posting Finish, so the last bytes are queued ahead of it.
  Flush();
  finished_ = true;
  std::shared_ptr<platform::SchemeResponder> responder = req_->Responder;
  post([responder] { responder->Finish(); });
}

// Call only while statusSet() is false: Write sets the status before it buffers, so no body bytes
// can be waiting then. Marking the header as sent keeps finish from sending a second one.
void schemeWriter::abandon() {
  if (finished_) return;
  header_ = HTTPHeader();
  status_ = 500;
  wroteHeader_ = true;
  sentHeader_ = true;
  std::shared_ptr<platform::SchemeResponder> responder = req_->Responder;
  post([responder] { responder->Respond(500, {}); });
  finish();
}

void schemeWriter::fail(const base::Error& err) {
  if (finished_) return;
  finished_ = true;
  // Unsent bytes are discarded, while buffers already posted still run before Fail.
  buf_.clear();
  std::shared_ptr<platform::SchemeResponder> responder = req_->Responder;
  post([responder, err] { responder->Fail(err); });
}

bool schemeWriter::post(std::function<void()> work) { return proc_->loop.post(std::move(work)); }

bool schemeWriter::runOnMain(const std::function<void()>& work) {
  // Posting and then waiting on the UI thread would block the very loop that has to run the work.
  if (backendOf(*proc_).IsMainThread()) {
    work();
    return true;
  }
  auto ran = std::make_shared<base::task::Event>();
  // The wait below keeps the reference to work valid; the event is shared so it outlives the
  // waiter's return while Set is still finishing.
  const bool posted = proc_->loop.post([&work, ran] {
    work();
    ran->Set();
  });
  if (!posted) return false;
  ran->Wait();
  return true;
}

}  // namespace zemi
