#pragma once
// The body of a streamed custom-scheme response as the web view reads it:
// a COM stream over the response's pipe. The handler keeps writing into
// the pipe on its own task while the runtime reads here, on the UI thread
// or on a thread of its own. A read on the UI thread waits at most 1 s,
// since the UI thread must never wait for a handler; one that finds
// nothing breaks the response off. When the runtime lets go of the stream
// the pipe is released and the request's context cancelled, which is how
// the handler learns the page stopped reading.
//
// Thread rule: any thread. The stream aggregates the free-threaded
// marshaler and answers IAgileObject. A registry under one lock (the
// stream lock) keeps each stream alive while its count is above 0 and
// guards every count; the clean-up at 0 runs outside it.

#include "zemi/internal/schemestream/pipe.h"
#include "zemi/internal/windows/sys.h"

#include <objidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace zemi::windows {

struct bodyStream;

inline constexpr std::string_view kUIWaitText =
    "zemi: WebView2 waited for a custom scheme response on the UI thread";
inline constexpr std::string_view kUIWaitLog =
    "zemi: WebView2 reads custom scheme responses on the UI thread, which must not wait for a handler: a "
    "response it waited for broke off";

// Whether the calling thread is the backend's UI thread; tests replace it.
extern std::function<bool()> onUIThread;

// A stream over pipe with one reference, the caller's. size is the whole
// body's length, -1 when unknown; cancel ends the request's context.
IStream* newBodyStream(std::shared_ptr<schemestream::Pipe> pipe, std::int64_t size,
                       std::function<void()> cancel);
// The registered stream at address, null when none is.
bodyStream* lookupBodyStream(const void* address);
// Adds delta to the stream's count; at 0 the stream leaves the registry and
// its pipe and request end. Answers the new count (0 for an unknown one).
long bodyStreamRef(bodyStream* s, long delta);
// How many streams are alive (tests).
size_t liveBodyStreams();

}  // namespace zemi::windows
