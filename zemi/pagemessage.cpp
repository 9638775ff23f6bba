#include "zemi/pagemessage.h"

#include "base/quote.h"

namespace zemi {

std::string quoteJSON(const std::string& text) { return base::json::Encode(base::json::Value(text)); }

base::Result<message> encodeEvent(const std::string& name, const base::json::Value& payload) {
  // Every other value has a text (NaN and infinities write as null); a
  // discarded one is what a failed parse leaves behind.
  if (payload.is_discarded()) {
    return base::Wrapf(base::Error("the value has no JSON form", base::ErrorKind::Invalid),
                       "zemi: cannot encode event {}: the value has no JSON form", base::Quote(name));
  }
  message m;
  m.head = "{\"t\":\"event\",\"n\":" + quoteJSON(name) + ",\"p\":";
  m.value = base::json::Encode(payload);
  m.tail = "}";
  return m;
}

}  // namespace zemi
