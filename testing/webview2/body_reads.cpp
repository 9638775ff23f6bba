// Response bodies read later, in chunks, as a runtime reads them, and the
// content streams of requests.
#include "testing/webview2/body_reads.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "testing/webview2/runtime.h"
#include "testing/webview2/view.h"

namespace standin {
namespace {

// Keeps response streams by event record and reads them later in chunks, on the asking thread or
// on a worker, recording counts, a running sum and results. keepBody stores a body, readBody
// claims it through `reading` and hands it to run, which clears the flag when done; bodyState
// reports and resetBodies empties the table. One mutex guards the shared records, but it is not
// held during a stream's Read. ContentStream serves the other direction, giving out a request's
// bytes.
struct Body {
  IStream* stream = nullptr;  // the runtime's reference; null once let go
  bool reading = false;       // a worker reads
  std::thread worker;
  std::uint64_t count = 0, reads = 0, largest = 0;
  std::uint64_t sum = 1469598103934665603ull;  // FNV-1a of every byte read
  HRESULT last = S_OK;
  std::string stat, seek, content;
};

std::mutex bodiesMu;  // guards the table and every body's fields
// Callers hold bodiesMu while they use the table. It is never deleted, so no Body is destroyed by
// static destruction at exit, where a thread still joinable would end the process.
std::map<int, std::shared_ptr<Body>>& bodies() {
  static auto* table = new std::map<int, std::shared_ptr<Body>>;
  return *table;
}

std::string hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

struct Plan {
  ULONG chunk = 65536;
  long long bytes = -1;  // -1: to the end
  bool keep = false, release = false;
};

// Base 0 lets a number be written in hexadecimal, so "0x10" is 16; a leading zero means octal, so
// "010" is 8. Text that is no number counts as 0.
Plan planOf(const Fields& fields) {
  Plan plan;
  auto number = [&](const char* name, long long fallback) {
    auto found = fields.find(name);
    return found == fields.end() ? fallback : std::strtoll(found->second.c_str(), nullptr, 0);
  };
  // Zero and negative sizes become 1, so each Read asks for at least one byte.
  plan.chunk = static_cast<ULONG>(std::max<long long>(1, number("Chunk", 65536)));
  plan.bytes = number("Bytes", -1);
  plan.keep = number("Keep", 0) != 0;
  plan.release = number("Release", 0) != 0;
  return plan;
}

// Reads as the plan says, on the calling thread. The stream is used
// outside the lock: the only reader of a body is the one that reads now.
void run(const std::shared_ptr<Body>& body, IStream* stream, const Plan& plan) {
  std::string buffer(plan.chunk, '\0');
  long long left = plan.bytes;
  // A stream let go by an earlier plan is null here; the loop is skipped and `reading` is still
  // cleared below.
  while (stream && left != 0) {
    // With Bytes=100000 and the default chunk, the first read asks for 65536 and the second for
    // the remaining 34464.
    const ULONG want = left < 0 ? plan.chunk : static_cast<ULONG>(std::min<long long>(left, plan.chunk));
    ULONG got = 0;
    const HRESULT hr = stream->Read(buffer.data(), want, &got);
    // Locked only after Read returns, so bodyState can answer while a worker waits inside the
    // stream.
    std::lock_guard lock(bodiesMu);
    body->last = hr;
    ++body->reads;
    body->largest = std::max<std::uint64_t>(body->largest, got);
    body->count += got;
    for (ULONG i = 0; i < got; ++i)
      body->sum = (body->sum ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    if (plan.keep) body->content.append(buffer.data(), got);
    // An unlimited plan keeps its -1, so only the end of the stream or a failure stops it.
    if (left > 0) left -= got;
    // S_FALSE marks a short read. The test for 0 bytes also ends a stream that keeps answering
    // S_OK with nothing, which would otherwise loop forever.
    if (hr != S_OK || got == 0) break;
  }
  if (plan.release && stream) {
    stream->Release();
    // This lock ends with the block. The mutex is not recursive, so holding it on to the next lock
    // would deadlock.
    std::lock_guard lock(bodiesMu);
    body->stream = nullptr;
  }
  std::lock_guard lock(bodiesMu);
  body->reading = false;
}

class ContentStream final : public IStream, public Object {
 public:
  explicit ContentStream(std::string bytes) : Object("ContentStream"), bytes_(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The three interfaces form one inheritance chain, so a single IStream pointer answers for all
    // of them.
    if (iid != IID_IUnknown && iid != IID_ISequentialStream && iid != IID_IStream) return E_NOINTERFACE;
    addRef();
    *out = static_cast<IStream*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    // Journaled before the thread check, so a refused read appears too; it leaves the position
    // where it was.
    journal("ContentStream.Read " + std::to_string(count));
    if (!onOwnerThread("ContentStream.Read")) return RPC_E_WRONG_THREAD;
    // Ten bytes read in fours give 4, 4 and 2, the last with S_FALSE. Read in fives, the second
    // still answers S_OK, and a third gives 0 with S_FALSE.
    const std::size_t n = std::min<std::size_t>(count, bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, static_cast<char*>(buffer));
    at_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

void keepBody(int record, IStream* content) {
  if (!content) return;
  content->AddRef();
  auto body = std::make_shared<Body>();
  body->stream = content;
  // What a runtime asks of a body before it reads: its size and where it
  // stands.
  STATSTG stat{};
  const HRESULT statHr = content->Stat(&stat, STATFLAG_NONAME);
  body->stat = hex(statHr) + (SUCCEEDED(statHr) ? ":" + std::to_string(stat.cbSize.QuadPart) : "");
  ULARGE_INTEGER at{};
  // Moving by zero from the current position reports where the stream stands without changing it.
  const HRESULT seekHr = content->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at);
  body->seek = hex(seekHr) + (SUCCEEDED(seekHr) ? ":" + std::to_string(at.QuadPart) : "");
  std::lock_guard lock(bodiesMu);
  bodies()[record] = body;
}

HRESULT readBody(int record, const std::string& how) {
  Fields fields = parseFields(how.c_str(), nullptr);
  const Plan plan = planOf(fields);
  std::shared_ptr<Body> body;
  IStream* stream = nullptr;
  {
    std::lock_guard lock(bodiesMu);
    auto found = bodies().find(record);
    // Testing and setting `reading` under one lock lets only one caller claim the body.
    if (found == bodies().end() || found->second->reading) return E_INVALIDARG;
    body = found->second;
    stream = body->stream;
    body->reading = true;
  }
  // Assigning to a std::thread that is still joinable would terminate the process.
  if (body->worker.joinable()) body->worker.join();  // a finished earlier worker
  if (fields["Thread"] == "worker") {
    // The end is posted to the asking thread, so a test pumping its
    // messages learns of it.
    const DWORD asker = GetCurrentThreadId();
    body->worker = std::thread([body, stream, plan, asker] {
      run(body, stream, plan);
      // Posted after run has cleared `reading`, so a test woken by the message finds the read
      // finished.
      PostThreadMessageW(asker, WM_NULL, 0, 0);
    });
  } else {
    run(body, stream, plan);
  }
  // Tells only that the read was started or done; the stream's own answer is the Result in
  // bodyState.
  return S_OK;
}

std::string bodyState(int record) {
  std::lock_guard lock(bodiesMu);
  auto found = bodies().find(record);
  if (found == bodies().end()) return "";
  const Body& b = *found->second;
  char sum[24];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(b.sum));
  return "Reading=" + std::to_string(b.reading) + "\nCount=" + std::to_string(b.count) +
         "\nReads=" + std::to_string(b.reads) + "\nLargest=" + std::to_string(b.largest) +
         "\nResult=" + hex(b.last) + "\nSum=" + sum + "\nStat=" + b.stat + "\nSeek=" + b.seek +
         "\nReleased=" + std::to_string(b.stream == nullptr) + "\nContent=" + escape(b.content) + "\n";
}

void resetBodies() {
  std::map<int, std::shared_ptr<Body>> all;
  {
    std::lock_guard lock(bodiesMu);
    // After the swap other callers find no records, and the joins and releases below run without
    // the lock.
    all.swap(bodies());
  }
  for (auto& [record, body] : all) {
    bool reading = false;
    {
      std::lock_guard lock(bodiesMu);
      reading = body->reading;
    }
    if (reading) {
      // A worker that never ends would stall every later test: it is left
      // to itself, and the test that left it fails.
      fault("a response body was still being read at the reset");
      // The worker's own shared_ptr keeps the Body alive. Its stream is not released here, as the
      // worker may be inside Read.
      body->worker.detach();
      continue;
    }
    if (body->worker.joinable()) body->worker.join();
    if (body->stream) std::exchange(body->stream, nullptr)->Release();
  }
}

IStream* newContentStream(std::string bytes) { return new ContentStream(std::move(bytes)); }

}  // namespace standin
