#pragma once
// The one message format of the relay tunnel, in both directions: a JSON
// object per WebSocket frame. Outgoing frames are text holding the object and
// one line feed.

#include "base/result.h"

#include <cstddef>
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

// The bytes a message holds in its texts: what a copy of it kept for later
// costs.
inline size_t HeldBytes(const TunnelMessage& m) {
  return m.Type.size() + m.RequestID.size() + m.DeviceID.size() + m.ResourceID.size() + m.Path.size() +
         m.Payload.size() + m.Data.size();
}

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

// Makes `out` the same frame text, with `data` in place of message.Data,
// over the bytes `out` already holds: a stream encodes each chunk from its
// read buffer straight into a frame buffer that it keeps, and a frame as
// long as the one before is written once, not cleared and filled first.
void SetMessage(std::string& out, const TunnelMessage& message, std::string_view data);

// Reads one frame without building it: only a JSON object is read at all,
// unknown keys are checked for their syntax and skipped, and only the fields
// the message's type uses are decoded. Keys match without regard to letter
// case, the last of a repeated key wins and null leaves a field empty.
// Anything that is not an object of this format (a known key of the wrong
// type, Base64 that does not decode) is an error, which names the position
// but never repeats the frame.
base::Result<TunnelMessage> DecodeMessage(std::string_view frame);

// The members of an "upload_start" payload. A member that is missing or of
// another type stays empty, and so do both when the payload is no object.
struct UploadInfo {
  std::string category;
  std::string filename;
};
UploadInfo DecodeUploadInfo(std::string_view payload);

// A payload of one text member, {"<key>":"<text>"}.
std::string TextPayload(std::string_view key, std::string_view text);

}  // namespace desktop::tunnel
