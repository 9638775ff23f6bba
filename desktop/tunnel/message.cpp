#include "desktop/tunnel/message.h"

#include "base/encoding/base64.h"
#include "base/json/json.h"

#include <optional>

namespace desktop::tunnel {
namespace {

void AppendText(std::string& out, std::string_view key, const std::string& value) {
  if (value.empty()) return;
  out += ",\"";
  out += key;
  out += "\":";
  out += base::json::Encode(base::json::Value(value));
}

void AppendInt(std::string& out, std::string_view key, int64_t value) {
  if (value == 0) return;
  out += ",\"";
  out += key;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

std::string EncodeMessage(const TunnelMessage& m) {
  std::string out;
  out.reserve(160 + m.Path.size() + m.Payload.size() + base::encoding::Base64EncodedLen(m.Data.size()));
  out += "{\"type\":";
  out += base::json::Encode(base::json::Value(m.Type));
  AppendText(out, "request_id", m.RequestID);
  AppendText(out, "device_id", m.DeviceID);
  AppendText(out, "resource_id", m.ResourceID);
  AppendText(out, "path", m.Path);
  AppendInt(out, "range_start", m.RangeStart);
  AppendInt(out, "range_end", m.RangeEnd);
  AppendInt(out, "total_size", m.TotalSize);
  if (!m.Payload.empty()) {
    out += ",\"payload\":";
    out += m.Payload;
  }
  if (!m.Data.empty()) {
    out += ",\"data\":\"";
    base::encoding::Base64Append(out, m.Data);
    out += '"';
  }
  out += "}\n";
  return out;
}

base::Result<TunnelMessage> DecodeMessage(std::string_view frame) {
  base::Result<base::json::Value> parsed = base::json::Parse(frame);
  if (!parsed) return parsed.error();
  TunnelMessage m;
  std::optional<base::Error> data_error;
  base::json::ObjectDecoder decoder;
  decoder.Field("type", &m.Type)
      .Field("request_id", &m.RequestID)
      .Field("device_id", &m.DeviceID)
      .Field("resource_id", &m.ResourceID)
      .Field("path", &m.Path)
      .Field("range_start", &m.RangeStart)
      .Field("range_end", &m.RangeEnd)
      .Field("total_size", &m.TotalSize)
      .Field("payload",
             [&m](const base::json::Value& v) {
               m.Payload = base::json::Encode(v);
               return true;
             })
      .Field("data", [&m, &data_error](const base::json::Value& v) {
        if (!v.is_string()) return false;
        base::Result<std::string> bytes = base::encoding::Base64Decode(v.get_ref<const std::string&>());
        if (!bytes) {
          data_error = base::Wrapf(bytes.error(), "json: data: {}", bytes.error().Text());
          return true;
        }
        m.Data = std::move(*bytes);
        return true;
      });
  if (base::Status decoded = decoder.Decode(*parsed); !decoded) return decoded.error();
  if (data_error) return *data_error;
  return m;
}

std::string TextPayload(std::string_view key, std::string_view text) {
  base::json::Value payload = base::json::Value::object();
  payload[std::string(key)] = std::string(text);
  return base::json::Encode(payload);
}

}  // namespace desktop::tunnel
