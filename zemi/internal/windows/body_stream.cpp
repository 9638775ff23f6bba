/*
 * Hands a response body to COM callers as a hand-built IStream: a plain struct whose first word
 * points to a table of free functions. newBodyStream registers the struct with one reference, and
 * the functions check their address against the registry before they touch the struct, so a call
 * on an unregistered address gets an error or 0. Bytes come straight from the pipe in streamRead.
 * The last release takes the stream out of the registry and then ends the pipe and the request.
 */
#include "zemi/internal/windows/body_stream.h"

#include "base/log/log.h"
#include "zemi/internal/windows/com.h"
#include "zemi/internal/windows/syscalls.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace zemi::windows {

namespace {
const DWORD uiThreadId = ::GetCurrentThreadId();  // the thread that loads the program, as the backend's
}  // namespace

std::function<bool()> onUIThread = [] { return ::GetCurrentThreadId() == uiThreadId; };

struct bodyStream {
  // COM callers find the method table through the object's first word, so this field has to stay
  // first.
  const void* const* vtbl;
  long refs;
  std::shared_ptr<schemestream::Pipe> pipe;
  std::int64_t size;  // -1: unknown
  std::int64_t pos;   // bytes read so far
  IUnknown* ftm;      // the aggregated free-threaded marshaler; null when it could not be made
  std::function<void()> cancel;
};

namespace {

constexpr GUID iidSequentialStream = guid("0c733a30-2a1c-11ce-ade5-00aa0044773d");
constexpr GUID iidStream = guid("0000000c-0000-0000-C000-000000000046");
constexpr GUID iidAgileObject = guid("94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90");
constexpr GUID iidMarshal = guid("00000003-0000-0000-C000-000000000046");

constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT kNotImpl = static_cast<HRESULT>(0x80004001);
constexpr HRESULT kReadFault = static_cast<HRESULT>(0x8003001E);
constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80030005);
constexpr HRESULT kInvalidFunction = static_cast<HRESULT>(0x80030001);

// A UI-thread read gives up after this long.
constexpr std::chrono::nanoseconds kUIReadLimit = std::chrono::seconds(1);

std::mutex streamMu;  // the stream lock: the registry and every count
// The streams sit behind unique_ptr, so the addresses COM callers hold stay the same when the map
// rehashes.
std::unordered_map<const void*, std::unique_ptr<bodyStream>>& streams() {
  static auto* table =
      new std::unordered_map<const void*, std::unique_ptr<bodyStream>>;  // outlives every caller
  return *table;
}

std::atomic<bool> uiWaitLogged{false};

// Uses self only as a key and does not read through it, which is why a foreign pointer can be
// tested here.
bool known(bodyStream* self) { return lookupBodyStream(self) != nullptr; }

HRESULT STDMETHODCALLTYPE streamQueryInterface(bodyStream* self, const GUID* iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!known(self)) return kUnexpected;
  if (!iid) return E_NOINTERFACE;
  if (sameGUID(*iid, iidIUnknown) || sameGUID(*iid, iidSequentialStream) || sameGUID(*iid, iidStream) ||
      sameGUID(*iid, iidAgileObject)) {
    bodyStreamRef(self, +1);
    *out = self;
    return S_OK;
  }
  // The marshaler is aggregated: the interface it gives out passes AddRef and Release on to this
  // stream, so it is counted like the stream's own.
  if (sameGUID(*iid, iidMarshal) && self->ftm) return self->ftm->QueryInterface(*iid, out);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE streamAddRef(bodyStream* self) { return static_cast<ULONG>(bodyStreamRef(self, +1)); }
ULONG STDMETHODCALLTYPE streamRelease(bodyStream* self) {
  return static_cast<ULONG>(bodyStreamRef(self, -1));
}

// The UI thread waited for a handler that had nothing to give: the response
// breaks off, and the handler's next write learns why.
void brokeOff(bodyStream* self) {
  // exchange answers the earlier value, so the first broken-off stream of the process logs and
  // later ones stay silent.
  if (!uiWaitLogged.exchange(true)) base::log::Line(kUIWaitLog);
  self->pipe->Fail(base::Error(std::string(kUIWaitText)));
  // cancel runs here and again at the stream's last release, so it has to bear being called twice.
  if (self->cancel) self->cancel();
}

HRESULT STDMETHODCALLTYPE streamRead(bodyStream* self, void* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (!known(self)) return kUnexpected;
  const std::chrono::nanoseconds limit = onUIThread() ? kUIReadLimit : std::chrono::nanoseconds(0);
  schemestream::ReadResult got = self->pipe->Read(static_cast<char*>(buffer), count, limit);
  self->pos += static_cast<std::int64_t>(got.Count);
  if (read) *read = static_cast<ULONG>(got.Count);
  // A full read is a success whatever else the pipe reports; a read of 0 bytes ends here too.
  if (got.Count == count) return S_OK;
  // With 4096-byte reads, a last piece of 992 bytes that comes with the end still answers S_OK.
  // The next read brings 0 bytes and answers S_FALSE, the sign that the body is over.
  if (got.End) return got.Count > 0 ? S_OK : S_FALSE;
  if (!got.Err) return S_OK;  // a time-out after some bytes
  if (schemestream::IsNoData(*got.Err)) brokeOff(self);
  // Bytes already copied are reported as a success even when the pipe failed; the fault shows on a
  // read that brings none.
  return got.Count > 0 ? S_OK : kReadFault;
}

HRESULT STDMETHODCALLTYPE streamWrite(bodyStream* self, const void*, ULONG, ULONG*) {
  return known(self) ? kAccessDenied : kUnexpected;
}

// Only questions about the position are answered: the body is read once,
// front to back.
HRESULT STDMETHODCALLTYPE streamSeek(bodyStream* self, LARGE_INTEGER move, DWORD origin,
                                     ULARGE_INTEGER* position) {
  if (!known(self)) return kUnexpected;
  // After 10 bytes, a move of 0 from the current position and a move to 10 from the start both
  // answer 10. A move to 0 works only before the first byte is read, and a move from the end is
  // refused even when the size is known.
  const bool here = (origin == STREAM_SEEK_CUR && move.QuadPart == 0) ||
                    (origin == STREAM_SEEK_SET && move.QuadPart == self->pos);
  if (!here) return kInvalidFunction;
  if (position) position->QuadPart = static_cast<ULONGLONG>(self->pos);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE streamStat(bodyStream* self, STATSTG* stat, DWORD) {
  if (!known(self) || !stat) return kUnexpected;
  // A size of -1 has no honest answer in cbSize, so the whole call is declined.
  if (self->size < 0) return kNotImpl;
  // Clears the name pointer as well, so a caller that frees the name finds null and not a stray
  // address.
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = static_cast<ULONGLONG>(self->size);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE streamCommit(bodyStream* self, DWORD) { return known(self) ? S_OK : kUnexpected; }

// SetSize, CopyTo, Revert, LockRegion, UnlockRegion and Clone: a body read
// once has none of them.
HRESULT STDMETHODCALLTYPE streamSetSize(bodyStream* self, ULARGE_INTEGER) {
  return known(self) ? kNotImpl : kUnexpected;
}
HRESULT STDMETHODCALLTYPE streamCopyTo(bodyStream* self, IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                       ULARGE_INTEGER*) {
  return known(self) ? kNotImpl : kUnexpected;
}
HRESULT STDMETHODCALLTYPE streamRevert(bodyStream* self) { return known(self) ? kNotImpl : kUnexpected; }
HRESULT STDMETHODCALLTYPE streamLockRegion(bodyStream* self, ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return known(self) ? kNotImpl : kUnexpected;
}
HRESULT STDMETHODCALLTYPE streamUnlockRegion(bodyStream* self, ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return known(self) ? kNotImpl : kUnexpected;
}
HRESULT STDMETHODCALLTYPE streamClone(bodyStream* self, IStream** out) {
  if (out) *out = nullptr;
  return known(self) ? kNotImpl : kUnexpected;
}

template <typename F>
const void* slot(F f) {
  return reinterpret_cast<const void*>(f);
}

// The method table, in the slot order of IStream.
const void* const* initBodyStreamVtbl() {
  // Callers pick a method by its index alone, so an entry out of order would run the wrong
  // function with the wrong arguments. Note that Stat comes near the end, after the region locks.
  static const void* const table[14] = {
      slot(&streamQueryInterface), slot(&streamAddRef), slot(&streamRelease),    slot(&streamRead),
      slot(&streamWrite),          slot(&streamSeek),   slot(&streamSetSize),    slot(&streamCopyTo),
      slot(&streamCommit),         slot(&streamRevert), slot(&streamLockRegion), slot(&streamUnlockRegion),
      slot(&streamStat),           slot(&streamClone),
  };
  return table;
}

}  // namespace

IStream* newBodyStream(std::shared_ptr<schemestream::Pipe> pipe, std::int64_t size,
                       std::function<void()> cancel) {
  auto owned = std::make_unique<bodyStream>(
      bodyStream{initBodyStreamVtbl(), 1, std::move(pipe), size, 0, nullptr, std::move(cancel)});
  // Taken before the move below leaves owned empty; the same address serves as the registry key
  // and as the COM pointer.
  bodyStream* s = owned.get();
  {
    std::lock_guard lock(streamMu);
    streams().emplace(s, std::move(owned));
  }
  IUnknown* ftm = nullptr;
  // The marshaler gets the stream as its outer object, so the stream is registered first: a call
  // back into it would otherwise find no such stream. A failure leaves ftm null and the stream
  // usable, only without IMarshal.
  if (!failed(sys::CoCreateFreeThreadedMarshaler(reinterpret_cast<IUnknown*>(s), &ftm))) s->ftm = ftm;
  return reinterpret_cast<IStream*>(s);
}

bodyStream* lookupBodyStream(const void* address) {
  std::lock_guard lock(streamMu);
  auto it = streams().find(address);
  return it == streams().end() ? nullptr : it->second.get();
}

long bodyStreamRef(bodyStream* s, long delta) {
  // Holds the stream past the locked block, so that the pipe, cancel and marshaler calls run
  // without the lock. Any of them that came back into this code would otherwise wait on streamMu
  // for good.
  std::unique_ptr<bodyStream> dead;
  {
    std::lock_guard lock(streamMu);
    auto it = streams().find(s);
    // Checked before the count is touched: a release too many finds no entry and answers 0.
    if (it == streams().end()) return 0;
    long refs = (s->refs += delta);
    if (refs > 0) return refs;
    dead = std::move(it->second);
    streams().erase(it);
  }
  // The runtime stopped reading: a writer still waiting learns it, and so
  // does the request.
  dead->pipe->Release();
  if (dead->cancel) dead->cancel();
  if (dead->ftm) dead->ftm->Release();
  return 0;
}

size_t liveBodyStreams() {
  std::lock_guard lock(streamMu);
  return streams().size();
}

}  // namespace zemi::windows
