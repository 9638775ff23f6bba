#pragma once
// Streams from a bound method to the page. A method that takes a
// Channel<T> parameter gets one per call, made for the channel id the page
// chose; behind it is the native record of the stream, registered with the
// calling window for as long as the call runs. A stream ends once: when the
// method returns (the page is sent its end), when the page closes it (the
// call's context is cancelled so the method sees that the page gave up), or
// when the call's context ends because the page went away (nothing is sent).
//
// Thread rule: any thread. A channel's lock is never held while its
// window's lock is taken, nor the reverse.

#include "base/task/task.h"
#include "zemi/internal/tsgen/types.h"
#include "zemi/jsonform.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zemi {

class Window;

// A data message that asked the page for an acknowledgement.
struct channelAsk {
  int64_t seq = 0;   // its number, counted from 1 per channel
  int64_t sent = 0;  // the amount sent once it was
};

// The native record of one stream.
struct channel {
  // Why a stream ends.
  enum reason { nativeEnd = 0, pageClosed = 1, contextEnded = 2 };

  std::weak_ptr<Window> w;
  int64_t id = 0;     // chosen by the page
  std::string token;  // the page load's token
  base::task::Context ctx = base::task::Context::Background();  // the call's cancellable context
  std::function<void()> cancel;
  // The data messages' prefixes: {"t":"chan","c":ID,"k":TOKEN,"p": and the
  // same with "a":1 before "p" to ask for an acknowledgement. A data
  // message is the prefix, the value's JSON and "}".
  std::string head, ackHead;
  uint64_t generation = 0;  // the page load the stream belongs to

  std::mutex mu;  // guards the fields below
  std::condition_variable cond;  // wakes senders waiting for the page
  bool closed = false;
  std::function<void()> stop;  // removes the watch on ctx
  int64_t seq = 0;
  int64_t sent = 0, taken = 0;
  bool asked = false;
  std::deque<channelAsk> asks;

  // Ends the stream; only the first call counts, except that pageClosed
  // always cancels the call's context.
  void close(reason why);
  // The page has taken the data messages up to number n.
  void ack(int64_t n);
};

// The parameter through which a bound method streams values of T to the
// page; the binding makes one for each call.
template <typename T>
class Channel {
 public:
  using value_type = T;

  // The element type, for the binding checks and the client generator.
  static const tsgen::Type& valueType() { return describe<T>(); }
  // Attaches the call's record.
  void init(std::shared_ptr<channel> record) { record_ = std::move(record); }
  // The record behind it; none before init.
  const std::shared_ptr<channel>& record() const { return record_; }

 private:
  std::shared_ptr<channel> record_;
};

template <typename T>
struct isChannel : std::false_type {};
template <typename T>
struct isChannel<Channel<T>> : std::true_type {};

}  // namespace zemi
