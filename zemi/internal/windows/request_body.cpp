// The body of a custom-scheme request, read from the web view's content
// stream as the handler asks: the stream is the runtime's and lives on the
// UI thread, so each read of the handler's task is carried there and
// waited for. Nothing is read ahead and nothing held whole.
#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/body_stream.h"
#include "zemi/internal/windows/scheme_response.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace zemi::windows {

struct requestBody {
  Backend& b;
  std::mutex mu;  // guards ended and every read's slot
  std::condition_variable cv;
  std::optional<base::Error> ended;  // set when the request ends
  IStream* content = nullptr;        // UI thread only; null once let go
};

namespace {

// One read carried to the UI thread.
struct readSlot {
  bool done = false;
  std::string bytes;
  HRESULT hr = S_OK;
};

// A read of the content stream, on the UI thread.
void readContent(requestBody& state, readSlot& slot, std::size_t size) {
  slot.bytes.resize(size);
  ULONG n = 0;
  slot.hr = state.content ? state.content->Read(slot.bytes.data(), static_cast<ULONG>(size), &n) : S_FALSE;
  slot.bytes.resize(std::min<std::size_t>(n, size));
}

void letGo(requestBody& state) {
  if (state.content) {
    state.content->Release();
    state.content = nullptr;
  }
}

class contentReader final : public platform::BodyReader {
 public:
  explicit contentReader(std::shared_ptr<requestBody> state) : state_(std::move(state)) {}

  base::Result<std::size_t> Read(char* buffer, std::size_t size) override {
    if (size == 0) return std::size_t{0};
    size = std::min(size, kRequestBodyChunk);
    auto slot = std::make_shared<readSlot>();
    if (onUIThread()) {
      readContent(*state_, *slot, size);
    } else if (std::optional<base::Error> err = carry(slot, size)) {
      return *err;
    }
    if (failed(slot->hr))
      return base::Error(fmt::format("zemi: reading the request body failed (HRESULT {:#010x})",
                                     static_cast<std::uint32_t>(slot->hr)));
    std::memcpy(buffer, slot->bytes.data(), slot->bytes.size());
    return slot->bytes.size();
  }

  void Close() override {
    std::shared_ptr<requestBody> state = state_;
    state->b.post([state] { letGo(*state); });
  }

 private:
  // Runs the read on the UI thread and waits for it, or for the request's
  // end; the error when the request ended first.
  std::optional<base::Error> carry(const std::shared_ptr<readSlot>& slot, std::size_t size) {
    std::shared_ptr<requestBody> state = state_;
    {
      std::lock_guard lock(state->mu);
      if (state->ended) return state->ended;
    }
    state->b.post([state, slot, size] {
      readSlot got;
      readContent(*state, got, size);
      std::lock_guard lock(state->mu);
      *slot = std::move(got);
      slot->done = true;
      state->cv.notify_all();
    });
    std::unique_lock lock(state->mu);
    state->cv.wait(lock, [&] { return slot->done || state->ended; });
    if (!slot->done) return state->ended;
    return std::nullopt;
  }

  std::shared_ptr<requestBody> state_;
};

}  // namespace

std::shared_ptr<platform::BodyReader> newRequestBody(Backend& b, IStream* content,
                                                     std::shared_ptr<requestBody>& state) {
  state = std::make_shared<requestBody>(b);
  state->content = content;
  return std::make_shared<contentReader>(state);
}

void endRequestBody(requestBody& state, const base::Error& why) {
  letGo(state);
  std::lock_guard lock(state.mu);
  if (!state.ended) state.ended = why;
  state.cv.notify_all();
}

}  // namespace zemi::windows
