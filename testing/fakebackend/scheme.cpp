/*
 * Collects the answer to one scheme request. A call checks its thread, goes through Record, and
 * afterwards sets fields such as done, so the call that ends the answer does not count as late. A
 * later call is reported as a violation and still recorded.
 */
#include "testing/fakebackend/scheme.h"

namespace testing::fakebackend {

// Takes mu_ itself, and the mutex is not recursive, so callers must not hold it yet.
void FakeSchemeResponder::Record(std::string call, const std::string* bytes) {
  std::lock_guard lock(mu_);
  if (answer_.done) s_->Violation("scheme responder: " + call + " after the answer ended");
  answer_.calls.push_back(std::move(call));
  if (bytes) answer_.body += *bytes;
}

void FakeSchemeResponder::Fail(const base::Error& err) {
  s_->CheckUI("SchemeResponder.Fail");
  Record("Fail " + err.Text());
  std::lock_guard lock(mu_);
  answer_.done = true;
}

void FakeSchemeResponder::Finish() {
  s_->CheckUI("SchemeResponder.Finish");
  Record("Finish");
  std::lock_guard lock(mu_);
  answer_.done = true;
}

void FakeSchemeResponder::Respond(std::int64_t status, const platform::Header& header) {
  s_->CheckUI("SchemeResponder.Respond");
  Record("Respond " + std::to_string(status));
  std::lock_guard lock(mu_);
  answer_.status = status;
  answer_.header = header;
}

void FakeSchemeResponder::Write(const platform::Bytes& bytes) {
  s_->CheckUI("SchemeResponder.Write");
  Record("Write " + std::to_string(bytes.size()), &bytes);
  std::size_t writes;
  {
    std::lock_guard lock(mu_);
    writes = ++writes_;
  }
  // Runs with mu_ released, so the hook may call Answer or Done without deadlock.
  if (on_write) on_write(writes);
}

RecordedAnswer FakeSchemeResponder::Answer() {
  std::lock_guard lock(mu_);
  return answer_;
}

bool FakeSchemeResponder::Done() {
  std::lock_guard lock(mu_);
  return answer_.done;
}

base::Status FakeStreamedResponder::WriteBody(const platform::Bytes& bytes) {
  if (s_->OnUI()) s_->Violation("SchemeBodyWriter.WriteBody called on the UI thread");
  if (body_error) return *body_error;
  Record("WriteBody " + std::to_string(bytes.size()), &bytes);
  return base::Ok();
}

}  // namespace testing::fakebackend
