/*
 * Runs one outgoing data drag per process, from the request to its single outcome. A start checks
 * its arguments, puts a dataSource in process::activeDrag and posts a task that hands the drag to
 * the window's surface. The platform's report, a cancel and a window that vanished meanwhile all
 * end in dataSource::finish, which tidies the result, frees the slot and calls Done. While the
 * slot is filled, resolveDataDrag compares session tokens to give drop targets here the source's
 * own data and local value.
 */
#include "zemi/datadrag.h"

#include "base/crypto/crypto.h"
#include "zemi/mainloop.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <algorithm>
#include <utility>

namespace zemi {

const char kDragSessionFormat[] = "application/x-zemi-drag-session";

namespace {

// With both sides capped, width * height * 4 is at most 67,108,864, far inside int64_t.
constexpr int64_t kMaxPreviewSide = 4096;
constexpr char kDisallowedOperation[] = "zemi: destination returned a disallowed drag operation";

// Sixteen random bytes become 32 hex digits. A failure is returned before the drag is marked
// active, so it blocks nothing.
base::Result<std::string> newToken() {
  base::Result<std::string> bytes = base::crypto::RandomBytes(16);
  if (!bytes.ok()) return bytes.error();
  return base::crypto::Hex(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

}  // namespace

// The one active drag of the process (process::activeDrag), from its start
// until its outcome is known.
struct dataSource {
  // Weak, so a running drag does not keep its window alive; users lock it and must handle null.
  std::weak_ptr<Window> w;
  std::string token;
  transfer::Data data;
  std::shared_ptr<const void> local;
  std::function<void(const transfer::Result&)> done;
  bool finished = false;
  bool escaped = false;  // cancelled from this side
  // The permitted operations as bits, against which finish checks the destination's answer.
  transfer::Operation operations = 0;

  // The platform's outcome, cleaned up for Done; only the first counts.
  void finish(transfer::Result result);
};

// Callers hold their own shared_ptr to the source, so emptying the active slot here does not
// destroy the object in the middle of the call.
void dataSource::finish(transfer::Result result) {
  if (finished) return;
  finished = true;
  const transfer::Operation op = result.Operation;
  // An answer must be exactly one operation and a permitted one. With copy = 1 and move = 2,
  // answer 2 fails when 1 is allowed, and answer 3 fails even when 3 is allowed.
  if (op != 0 && ((op != transfer::kOperationCopy && op != transfer::kOperationMove) || (op & operations) == 0)) {
    const transfer::Point at = result.Point;
    result = transfer::Result{};
    result.Point = at;
    result.Err = base::Error(kDisallowedOperation);
  }
  // The order matters: an error or a cancel first wipes the operation, then no operation without
  // an error counts as a cancel. An error alone thus stays an error and is not reported as
  // cancelled.
  if (result.Err || result.Canceled) result.Operation = 0;
  if (result.Operation == 0 && !result.Err) result.Canceled = true;
  result.Escaped = result.Canceled && (result.Escaped || escaped);

  process& p = proc();
  // After cancelDataDrag the slot is already empty or may hold a newer drag, which a late report
  // must not clear.
  if (p.activeDrag.get() == this) p.activeDrag.reset();
  // The platform's callback may keep this object alive for long, so the payload is released now.
  data = transfer::Data{};
  local.reset();
  // The slot is free before the call, so Done may start the next drag. Moving the function out
  // also drops its captures afterwards.
  if (std::function<void(const transfer::Result&)> call = std::exchange(done, nullptr)) call(result);
}

std::optional<dragPreview> dragImage(const std::optional<base::png::Image>& image) {
  if (!image) return std::nullopt;
  const int64_t width = image->Width, height = image->Height;
  const bool sized = width >= 1 && width <= kMaxPreviewSide && height >= 1 && height <= kMaxPreviewSide;
  // The sides are tested first, so the product is computed just for values that cannot overflow.
  if (!sized || static_cast<int64_t>(image->Pixels.size()) < width * height * 4) {
    fatal("zemi: drag preview size must be 1..4096 pixels");
  }
  dragPreview out{platform::Bytes(static_cast<size_t>(width * height * 4), '\0'), width, height};
  const auto* in = reinterpret_cast<const unsigned char*>(image->Pixels.data());
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    // Premultiplied as 16-bit channels, then cut back to 8 bits.
    const uint32_t alpha = in[i + 3] * 0x101u;
    // The largest product, 65535 * 65535, still fits 32 unsigned bits. For c = 100 and alpha 128:
    // 25700 * 32896 / 65535 = 12900, and 12900 >> 8 = 50.
    auto premultiplied = [&](unsigned char c) { return static_cast<char>(((c * 0x101u) * alpha / 0xffff) >> 8); };
    out.pixels[i + 0] = premultiplied(in[i + 2]);
    out.pixels[i + 1] = premultiplied(in[i + 1]);
    out.pixels[i + 2] = premultiplied(in[i + 0]);
    out.pixels[i + 3] = static_cast<char>(in[i + 3]);
  }
  return out;
}

transfer::Point cursorPoint() {
  const std::shared_ptr<platform::Screen> screen = backend().Screen();
  if (!screen) return {};
  const platform::Point p = screen->CursorPoint();
  return {p.X, p.Y};
}

base::Status startDataDragPrepared(Window& w, const transfer::Data& data, std::shared_ptr<const void> local,
                                   std::optional<dragPreview> preview, const transfer::DragOptions& options,
                                   double x, double y) {
  if (!w.native()) return base::Error(kWindowDestroyed);
  // Only native content has a surface to drag from.
  if (!w.conn()) return base::Error("zemi: a data drag requires native UI");
  process& p = proc();
  if (p.activeDrag) return base::Error("zemi: a native data drag is already active");
  const std::vector<transfer::Format> formats = data.Formats();
  // A caller's own item in the reserved format would collide with the session mark, so it is
  // refused like empty data.
  if (formats.empty() || std::find(formats.begin(), formats.end(), kDragSessionFormat) != formats.end()) {
    return base::Error("zemi: a data drag needs non-reserved representations");
  }
  const transfer::Operation operations = transfer::Allowed(options.Operations);
  if (operations == 0) return base::Error("zemi: no supported drag operation");

  base::Result<std::string> token = newToken();
  if (!token.ok()) return token.error();

  auto source = std::make_shared<dataSource>();
  source->w = w.weak_from_this();
  source->token = std::move(*token);
  source->data = data.Snapshot();
  source->local = std::move(local);
  source->done = options.Done;
  source->operations = operations;
  // Marked active before posting, so a second start is refused even while the task is still
  // waiting.
  p.activeDrag = source;

  const transfer::Point hotspot = options.Hotspot;
  // The task owns the source and the preview, since the caller's arguments may be gone when it
  // runs.
  const bool posted = p.loop.post([source, preview = std::move(preview), hotspot, x, y] {
    // Cancelled while queued: Done has had its outcome and no platform drag may begin.
    if (source->finished) return;
    const std::shared_ptr<Window> window = source->w.lock();
    const std::shared_ptr<platform::Window> n = window ? window->native() : nullptr;
    const std::shared_ptr<platform::Surface> surface = n ? n->Surface() : nullptr;
    // The start has already returned Ok, so a window lost since then is reported through Done as
    // an escaped cancel.
    if (!surface) {
      transfer::Result gone;
      gone.Canceled = true;
      gone.Escaped = true;
      gone.Point = cursorPoint();
      source->finish(gone);
      return;
    }
    platform::DragRequest request;
    request.Data = source->data;
    request.Operations = source->operations;
    request.Session = source->token;
    request.X = x;
    request.Y = y;
    if (preview) {
      request.Preview = preview->pixels;
      request.Width = preview->width;
      request.Height = preview->height;
    }
    request.HotX = hotspot.X;
    request.HotY = hotspot.Y;
    request.Done = [source](const transfer::Result& result) { source->finish(result); };
    surface->StartDataDrag(request);
  });
  if (!posted) {
    // The platform drag never starts: nothing may stay marked as active.
    p.activeDrag.reset();
    return base::Error(kLoopStopped);
  }
  return base::Ok();
}

base::Status startDataDrag(Window& w, const transfer::Data& data, std::shared_ptr<const void> local,
                           const transfer::DragOptions& options, double x, double y) {
  return startDataDragPrepared(w, data, std::move(local), dragImage(options.Preview), options, x, y);
}

void cancelDataDrag(Window& w) {
  process& p = proc();
  const std::shared_ptr<dataSource> source = p.activeDrag;
  if (!source || source->w.lock().get() != &w) return;
  p.activeDrag.reset();
  // Set before the surface is told, so a report made from inside CancelDataDrag also counts as
  // escaped. The finish below then does nothing.
  source->escaped = true;
  if (w.native()) {
    if (const std::shared_ptr<platform::Surface> surface = w.native()->Surface()) surface->CancelDataDrag();
  }
  transfer::Result cancelled;
  cancelled.Canceled = true;
  cancelled.Escaped = true;
  cancelled.Point = cursorPoint();
  source->finish(cancelled);
}

void resolveDataDrag(platform::DataDragEvent& drag) {
  drag.Local.reset();
  // An event record can be reused. Just the data filled in by an earlier match is dropped; data
  // that came with a foreign drag stays.
  if (drag.Resolved) {
    drag.Data = transfer::Data{};
    drag.Resolved = false;
  }
  const std::shared_ptr<dataSource>& source = proc().activeDrag;
  if (!source || drag.Session != source->token) return;
  drag.Local = source->local;
  drag.Data = source->data;
  drag.Resolved = true;
  drag.Offer.Formats = source->data.Formats();
}

base::Status Window::StartDataDrag(const transfer::Data& data, const transfer::DragOptions& options) {
  std::optional<dragPreview> preview = dragImage(options.Preview);  // on the caller's thread
  const std::shared_ptr<Window> self = shared_from_this();
  return onMainResult<base::Status>(
      [&] { return startDataDragPrepared(*self, data, nullptr, std::move(preview), options, -1, -1); });
}

void Window::CancelDataDrag() {
  const std::shared_ptr<Window> self = shared_from_this();
  onMain([&] { cancelDataDrag(*self); });
}

}  // namespace zemi
