/*
 * Computes where an embedded page sits in device pixels, maps points into the page's own pixels,
 * and turns key reports from the page into surface events. The position and scale that
 * embeddedGeometry yields are what toPagePixel undoes. A report passes keyReportOf first, whose
 * three values are the arguments unhandledKey takes.
 */
#include "zemi/internal/windows/pure/webview_embedded.h"

#include "base/json/strict.h"
#include "zemi/internal/windows/pure/surface_input.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace zemi::windows::pure {

embeddedFrame embeddedGeometry(const platform::WebViewPlacement& p, double d) {
  const auto px = [d](double v) { return std::lround(v * d); };
  embeddedFrame f;
  f.clipX = px(p.Clip.X), f.clipY = px(p.Clip.Y);
  // Rounds both edges and subtracts, so neighbors that share an edge meet without a gap. With d =
  // 1.5, an X of 1 and a W of 1 give edges 2 and 3, a width of 1, where rounding W alone would
  // give 2.
  f.clipW = px(p.Clip.X + p.Clip.W) - f.clipX, f.clipH = px(p.Clip.Y + p.Clip.H) - f.clipY;
  f.frameX = px(p.Frame.X), f.frameY = px(p.Frame.Y);
  const auto [sx, sy] = p.Scale();
  if (sx == 1 && sy == 1) {
    f.pageW = px(p.Frame.X + p.Frame.W) - f.frameX, f.pageH = px(p.Frame.Y + p.Frame.H) - f.frameY;
    f.atX = static_cast<float>(f.frameX), f.atY = static_cast<float>(f.frameY);
    return f;
  }
  // The page renders at its own size and is scaled into the frame.
  const auto [w, h] = p.Size();
  // At least one pixel, since the scales below divide by these.
  f.pageW = std::max(px(w), 1L), f.pageH = std::max(px(h), 1L);
  // Divides by the rounded page size, so the scaled page still fills the frame: a width of 100.5
  // at d = 1 becomes 101, and a frame of 202 gives 2.
  f.scaleX = static_cast<float>(p.Frame.W * d / static_cast<double>(f.pageW));
  f.scaleY = static_cast<float>(p.Frame.H * d / static_cast<double>(f.pageH));
  f.atX = static_cast<float>(p.Frame.X * d), f.atY = static_cast<float>(p.Frame.Y * d);
  return f;
}

pagePixel toPagePixel(long x, long y, float atX, float atY, float scaleX, float scaleY) {
  // A zero scale counts as 1 to avoid dividing by zero. For x = 110, atX = 10 and a scale of 0.5
  // the page pixel is 200.
  const double sx = scaleX == 0 ? 1 : scaleX, sy = scaleY == 0 ? 1 : scaleY;
  return {std::lround((static_cast<double>(x) - atX) / sx), std::lround((static_cast<double>(y) - atY) / sy)};
}

namespace {

// An unsigned integer member no greater than `most`; none for anything else.
std::optional<std::uint64_t> unsignedMember(const base::json::Value& object, const char* key, std::uint64_t most) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->get<std::uint64_t>();
  if (v > most) return std::nullopt;
  return v;
}

}  // namespace

std::optional<keyReport> keyReportOf(std::string_view parameters) {
  auto event = base::json::DecodeStrict(parameters);
  if (!event.ok() || !event->is_object()) return std::nullopt;
  std::string name, payload;
  if (!base::json::ReadMember(*event, "name", &name).ok() || name != kKeysBinding) return std::nullopt;
  if (!base::json::ReadMember(*event, "payload", &payload).ok()) return std::nullopt;
  // The payload is a string that itself holds JSON, so it needs a second decoding.
  auto report = base::json::DecodeStrict(payload);
  if (!report.ok() || !report->is_object()) return std::nullopt;
  // The limits here and on the next line match the widths of the casts below, so neither cuts off
  // bits.
  const auto code = unsignedMember(*report, "k", 0xFFFFFFFFu);
  const auto mods = unsignedMember(*report, "m", 0xFF);
  const auto repeat = report->find("r");
  if (!code || !mods || repeat == report->end() || !repeat->is_boolean()) return std::nullopt;
  return keyReport{static_cast<std::uint32_t>(*code), static_cast<std::uint8_t>(*mods), repeat->get<bool>()};
}

std::optional<platform::SurfaceEvent> unhandledKey(std::uint32_t code, std::uint8_t mods, bool repeat) {
  const platform::Key key = vkKey(code);
  // Modifiers pressed alone give no event; they only show up in Mods.
  const bool bareModifier = (code >= 16 && code <= 18) || code == 91 || code == 92 || (code >= 160 && code <= 165);
  if (key == platform::Key::None || code == 9 || bareModifier) return std::nullopt;
  platform::SurfaceEvent e;
  e.Kind = platform::SurfaceEventKind::WebViewUnhandledKey;
  e.Key = key;
  // Keeps the low four bits, so 0x1F becomes 0xF.
  e.Mods = static_cast<platform::Modifiers>(mods & 0xF);
  e.Repeat = repeat;
  return e;
}

}  // namespace zemi::windows::pure
