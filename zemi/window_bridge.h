#pragma once
// The page bridge's half of a window: the scripts it installs in every
// page, the handling of the page's messages, and the notices that keep the
// page's title-bar metrics current. The window layer calls these at their
// places; the bridge gives them their bodies.

#include "base/json/json.h"
#include "base/result.h"
#include "zemi/internal/platform/records.h"
#include "zemi/pagemessage.h"
#include "zemi/window_scripts.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zemi {

class Window;
struct pageContext;

// A message the page sent (secret first). UI thread.
void handleMessage(Window& window, const std::string& text);
// One call message (without the secret) of the page load `ctx`, answered
// through the outbox unless it cannot be decoded. `trusted`: the page's
// origin was trusted when the message arrived. Any thread.
void handleCall(Window& window, const pageContext& ctx, std::string_view text, bool trusted);
// The reply to call `id` of the page load `token`: the outcome's value as
// JSON, or its error, or "cannot encode result: %w" for a value that has no
// JSON text.
message encodeReply(int64_t id, const std::string& token, const base::Result<base::json::Value>& outcome);
// At the page's dom-ready notice, before the held messages go out: the
// title-bar, locale and active-state events. UI thread.
void domReadyEvents(Window& window);

}  // namespace zemi
