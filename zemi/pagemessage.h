#pragma once
// One message to a page, kept as the three pieces that concatenate to its
// JSON text, so that a large value is never copied into a new string before
// the outbox writes it into the script that delivers a batch.
//
// Thread rule: plain values and pure functions, any thread.

#include "base/json/json.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zemi {

struct message {
  std::string head, value, tail;
  // The page load the message was made for (see outbox); a message never
  // reaches a later page.
  uint64_t generation = 0;

  size_t len() const { return head.size() + value.size() + tail.size(); }
};

// A page event: {"t":"event","n":NAME,"p":PAYLOAD}. The error
// "zemi: cannot encode event %q: %w" when the payload has no JSON text;
// the caller then sends nothing.
base::Result<message> encodeEvent(const std::string& name, const base::json::Value& payload);

// A JSON string literal of the bridge: U+2028 and U+2029 escaped.
std::string quoteJSON(const std::string& text);

}  // namespace zemi
