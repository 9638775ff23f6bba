#pragma once
// The answer channel of one scheme request as a web view's host holds it:
// every call is recorded in order, so a test reads back what the page
// would have got. Respond, Write, Finish and Fail are UI-only and checked;
// FakeStreamedResponder also offers the streamed-body extension, whose
// WriteBody must come from the handler's task.
//
// Thread rule: the framework calls it as said above; a test reads it from
// any thread (Answer takes a copy under the responder's lock).

#include "testing/fakebackend/fakebackend.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing::fakebackend {

// What a responder has been told so far.
struct RecordedAnswer {
  // "Respond 200", "Write 10", "WriteBody 10", "Finish", "Fail <text>".
  std::vector<std::string> calls;
  std::int64_t status = 0;  // 0 until Respond
  platform::Header header;
  std::string body;   // every Write and WriteBody, in order
  bool done = false;  // Finish or Fail has run
};

class FakeSchemeResponder : public platform::SchemeResponder {
 public:
  explicit FakeSchemeResponder(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  void Fail(const base::Error& err) override;
  void Finish() override;
  void Respond(std::int64_t status, const platform::Header& header) override;
  void Write(const platform::Bytes& bytes) override;

  RecordedAnswer Answer();
  bool Done();

  // Runs inside each Write, on the UI thread, with the number of Writes so
  // far (this one included).
  std::function<void(std::size_t writes)> on_write;

 protected:
  void Record(std::string call, const std::string* bytes = nullptr);

  std::shared_ptr<Shared> s_;
  std::mutex mu_;
  RecordedAnswer answer_;
  std::size_t writes_ = 0;
};

class FakeStreamedResponder : public FakeSchemeResponder, public platform::SchemeBodyWriter {
 public:
  using FakeSchemeResponder::FakeSchemeResponder;

  // Records the bytes; once `body_error` is set, fails with it instead (the
  // page went away).
  base::Status WriteBody(const platform::Bytes& bytes) override;

  std::optional<base::Error> body_error;  // set before the request is made
};

}  // namespace testing::fakebackend
