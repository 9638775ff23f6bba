/*
 * Ties a cancel action to a task context for a limited time, and takes WebSocket addresses apart
 * and writes their authority. ParseURL works through scheme, authority, port and target and
 * returns at the first rule broken. The guard and its context callback share a locked slot, which
 * settles whether the action still runs when both ends meet.
 */
#include "base/websocket/websocket.h"

#include "base/ascii/ascii.h"
#include "base/websocket/websocket_internal.h"

#include <charconv>
#include <utility>

namespace base::websocket {

namespace internal {

CancelGuard::CancelGuard(const task::Context& context, std::function<void()> cancel)
    : slot_(std::make_shared<Slot>()) {
  slot_->cancel = std::move(cancel);
  // The callback holds the slot itself, not the guard, so it can still lock it after the guard is
  // gone.
  remove_ = context.OnDone([slot = slot_] {
    std::lock_guard<std::mutex> lock(slot->mu);
    // The slot is emptied before the call, so the action runs at most once. The lock is held
    // meanwhile, so the action must not destroy the guard, which would lock the same mutex again.
    if (slot->cancel) std::exchange(slot->cancel, nullptr)();
  });
}

CancelGuard::~CancelGuard() {
  {
    // Waits for an action in progress and bars any later one, so what it captured may go away
    // afterwards. The lock is released before remove_ so that a callback waiting for it can get
    // through.
    std::lock_guard<std::mutex> lock(slot_->mu);
    slot_->cancel = nullptr;
  }
  remove_();
}

}  // namespace internal

std::string URL::Authority() const {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // Host "::1" gives "[::1]:8080" on port 8080, but plain "[::1]" on the scheme's own port.
  if (port == (secure ? 443 : 80)) return h;
  return fmt::format("{}:{}", h, port);
}

Result<URL> ParseURL(std::string_view url) {
  auto bad = [&](std::string_view why) {
    // The address is not repeated: its query may carry a secret.
    return Error(fmt::format("websocket: bad address: {}", why), ErrorKind::Invalid);
  };
  URL out;
  std::string_view rest;
  using ascii::HasPrefixFold;
  if (HasPrefixFold(url, "wss://") || HasPrefixFold(url, "https://")) {
    out.secure = true;
    rest = url.substr(url.find(':') + 3);
  } else if (HasPrefixFold(url, "ws://") || HasPrefixFold(url, "http://")) {
    rest = url.substr(url.find(':') + 3);
  } else {
    return bad("the scheme must be ws, wss, http or https");
  }
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return bad("control character or space");
  }
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // The fragment is dropped, as it is not part of a request: "/a?b#c" leaves "/a?b".
  if (const size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (authority.find('@') != std::string_view::npos) return bad("user information is not supported");

  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return bad("unclosed [");
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return bad("junk after ]");
      port_text = after.substr(1);
    }
  } else {
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
    }
    out.host = std::string(authority);
  }
  if (out.host.empty()) return bad("no host");
  // "host:" with nothing after the colon counts as no port given.
  if (port_text.empty()) {
    out.port = out.secure ? 443 : 80;
  } else {
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // from_chars stops at the first non-digit, so "80x" reads as 80 and only the end pointer
    // tells. The range check must precede the narrowing to 16 bits, where 65616 would turn into
    // 80.
    if (ec != std::errc() || ptr != port_text.data() + port_text.size() || value == 0 || value > 65535) {
      return bad("invalid port");
    }
    out.port = static_cast<uint16_t>(value);
  }
  if (tail.empty() || tail.front() == '?') out.target.push_back('/');
  out.target.append(tail);
  return out;
}

}  // namespace base::websocket
