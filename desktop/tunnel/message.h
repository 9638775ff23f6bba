#pragma once
// The one message format of the relay tunnel, in both directions: a JSON
// object per WebSocket frame. Outgoing frames are text holding the object and
// one line feed.

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace desktop::tunnel {

struct TunnelMessage {
  std::string Type;        // "type", always written
  std::string RequestID;   // "request_id"
  std::string DeviceID;    // "device_id"
  std::string ResourceID;  // "resource_id"
  std::string Path;        // "path"
  int64_t RangeStart = 0;  // "range_start"
  int64_t RangeEnd = 0;    // "range_end"
  int64_t TotalSize = 0;   // "total_size"
  std::string Payload;     // "payload": raw JSON text, embedded as it is
  std::string Data;        // "data": bytes, as standard padded Base64
};

// A message of `type`, for `request_id` when not empty.
inline TunnelMessage NewMessage(std::string type, std::string request_id = "") {
  TunnelMessage m;
  m.Type = std::move(type);
  m.RequestID = std::move(request_id);
  return m;
}

// The frame text: every key but `type` is left out when empty or 0, and a
// line feed follows the object.
std::string EncodeMessage(const TunnelMessage& message);

// Reads one frame. Keys match without regard to letter case, unknown keys
// are ignored and null leaves a field empty; anything that is not an object
// of this format (a key of the wrong type, Base64 that does not decode) is an
// error.
base::Result<TunnelMessage> DecodeMessage(std::string_view frame);

// A payload of one text member, {"<key>":"<text>"}.
std::string TextPayload(std::string_view key, std::string_view text);

}  // namespace desktop::tunnel
