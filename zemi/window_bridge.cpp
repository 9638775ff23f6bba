#include "zemi/window_bridge.h"

#include "base/json/strict.h"
#include "base/log/log.h"
#include "zemi/bind.h"
#include "zemi/channel.h"
#include "zemi/color.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <array>
#include <utility>

namespace zemi {
namespace {

// An untrusted page may send no more than this; a trusted one any size.
constexpr size_t kUntrustedMessageLimit = 4096;
// A call begins exactly so: the page program writes its kind first and
// without spaces, which lets a call be told from a notice without decoding.
constexpr std::string_view kCallStart = R"({"t":"call",)";

constexpr char kUntrustedRefusal[] =
    "zemi: this page is untrusted (PageOptions.Untrusted) and may not call native methods";
constexpr char kNotTrustedRefusal[] =
    "zemi: this page is not allowed to call native methods; add its origin to PageOptions.TrustedOrigins";

// Every page message that is not a call; members it lacks stay zero.
struct notice {
  std::string t, k, v, l, lt, i, m, s;
  double x = 0, y = 0, w = 0, h = 0, sw = 0, sh = 0;
  int64_t c = 0, n = 0;
  bool e = false;
};

base::Result<notice> decodeNotice(std::string_view text) {
  base::Result<base::json::Value> value = base::json::DecodeStrict(text);
  if (!value.ok()) return value.error();
  notice out;
  using base::json::ReadMember;
  const base::json::Value& v = *value;
  for (base::Status s : {ReadMember(v, "t", &out.t), ReadMember(v, "x", &out.x), ReadMember(v, "y", &out.y),
                         ReadMember(v, "c", &out.c), ReadMember(v, "k", &out.k), ReadMember(v, "n", &out.n),
                         ReadMember(v, "v", &out.v), ReadMember(v, "w", &out.w), ReadMember(v, "h", &out.h),
                         ReadMember(v, "sw", &out.sw), ReadMember(v, "sh", &out.sh), ReadMember(v, "l", &out.l),
                         ReadMember(v, "lt", &out.lt), ReadMember(v, "i", &out.i), ReadMember(v, "m", &out.m),
                         ReadMember(v, "s", &out.s), ReadMember(v, "e", &out.e)}) {
    if (!s.ok()) return s.error();
  }
  return out;
}

// ---- The notices -------------------------------------------------------------------

void onDrag(Window& w, const notice&) {
  if (w.native() && !w.untrusted()) w.native()->StartDrag();
}

void onDoubleClick(Window& w, const notice&) {
  if (w.native() && !w.untrusted()) w.native()->TitleBarDoubleClicked();
}

void onDrop(Window& w, const notice& n) {
  if (!w.native()) return;
  w.filesDropped(w.native()->DroppedFiles(), n.x, n.y);
}

void onEscape(Window& w, const notice&) { escape(w); }

void onDOMReady(Window& w, const notice&) { w.domReady(); }

void onChannelAck(Window& w, const notice& n) {
  if (std::shared_ptr<channel> ch = w.channel(n.c, n.k)) ch->ack(n.n);
}

void onChannelClose(Window& w, const notice& n) { w.pageClosedChannel(n.c, n.k); }

void onThemeColor(Window& w, const notice& n) {
  base::Result<platform::Color> color = parseColor(n.v);
  w.setThemeColor(color.value_or(platform::Color{}), !n.v.empty() && color.ok());
}

void onContentSize(Window& w, const notice& n) { fitContentSize(w, n.w, n.h, n.sw, n.sh); }

void onContextMenu(Window& w, const notice& n) {
  // Only a window that shows context menus keeps what was under the pointer.
  if (w.onContextMenu.len() == 0) return;
  ContextTarget target;
  target.LinkURL = n.l;
  target.LinkText = n.lt;
  target.ImageURL = n.i;
  target.MediaURL = n.m;
  target.Selection = n.s;
  target.Editable = n.e;
  target.X = n.x;
  target.Y = n.y;
  setContextTarget(w, std::move(target));
}

using noticeStep = void (*)(Window&, const notice&);

// A notice of kind "call" (a call the page wrote some other way) is known
// and does nothing; every kind not listed is ignored alike.
constexpr std::array<std::pair<std::string_view, noticeStep>, 11> kNotices{{
    {"call", nullptr},
    {"drag", onDrag},
    {"drop", onDrop},
    {"escape", onEscape},
    {"chan-ack", onChannelAck},
    {"dblclick", onDoubleClick},
    {"dom-ready", onDOMReady},
    {"chan-close", onChannelClose},
    {"theme-color", onThemeColor},
    {"content-size", onContentSize},
    {"context-menu", onContextMenu},
}};

void dispatch(Window& w, const notice& n) {
  for (const auto& [kind, step] : kNotices) {
    if (kind == n.t) {
      if (step) step(w, n);
      return;
    }
  }
}

}  // namespace

void handleMessage(Window& window, const std::string& text) {
  if (window.untrusted() && text.size() > kUntrustedMessageLimit) return;
  const std::string& secret = window.secret();
  if (secret.empty() || text.compare(0, secret.size(), secret) != 0) return;
  const std::string_view body = std::string_view(text).substr(secret.size());

  if (body.size() > kCallStart.size() && body.substr(0, kCallStart.size()) == kCallStart) {
    if (window.untrusted()) {
      handleCall(window, window.pageContext(), body, false);  // refused at once
      return;
    }
    // The page context and trust of the moment the call arrived go with it,
    // so that its reply never reaches a later page.
    proc().startCall([w = window.shared_from_this(), ctx = window.pageContext(), call = std::string(body),
                      trusted = window.trusted()] { handleCall(*w, ctx, call, trusted); });
    return;
  }

  base::Result<notice> n = decodeNotice(body);
  if (!n.ok()) return;
  dispatch(window, *n);
}

void handleCall(Window& window, const pageContext& ctx, std::string_view text, bool trusted) {
  base::json::RawArray args("a");
  base::Result<base::json::Value> decoded = base::json::DecodeStrict(text, &args);
  int64_t id = 0;
  std::string token, name;
  base::Status read = decoded.ok() ? base::json::ReadMember(*decoded, "id", &id) : base::Status(decoded.error());
  if (read.ok()) read = base::json::ReadMember(*decoded, "k", &token);
  if (read.ok()) read = base::json::ReadMember(*decoded, "m", &name);
  if (!read.ok()) {
    // The decoder's text gives where and what, never the call's own text:
    // its arguments may hold a password.
    base::log::Printf("zemi: malformed call from window {}: {}", window.ID(), read.error().Text());
    return;
  }

  base::Result<base::json::Value> outcome = base::Error(kNotTrustedRefusal);
  if (window.untrusted()) {
    outcome = base::Error(kUntrustedRefusal);
  } else if (trusted) {
    const method* m = lookupMethod(name);
    outcome = m ? call(*m, window, ctx, token, args.elements) : base::Result<base::json::Value>(notBound(name));
  }
  message reply = encodeReply(id, token, outcome);
  reply.generation = ctx.generation;
  window.enqueue(false, std::move(reply));
}

message encodeReply(int64_t id, const std::string& token, const base::Result<base::json::Value>& outcome) {
  message m;
  m.head = "{\"t\":\"reply\",\"id\":" + std::to_string(id) + ",\"k\":" + quoteJSON(token);
  std::string error;
  if (outcome.ok()) {
    base::Result<std::string> value = base::json::EncodeStrict(*outcome);
    if (value.ok()) {
      m.head += ",\"ok\":true,\"v\":";
      m.value = std::move(*value);
      m.tail = "}";
      return m;
    }
    error = "cannot encode result: " + value.error().Text();
  } else {
    error = outcome.error().Text();
  }
  m.head += ",\"ok\":false,\"e\":" + quoteJSON(error) + "}";
  return m;
}

void domReadyEvents(Window& window) {
  if (window.hiddenTitleBar()) sendTitleBar(window);
  sendLocale(window);
  if (!window.active) sendActive(window, false);
}

}  // namespace zemi
