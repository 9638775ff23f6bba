#pragma once
// Data dragged out of a window that shows native content, to other
// applications or to the program itself. One drag is active in the process
// at a time; it carries a session token of its own so that a drop target of
// this process recognises it and reads its data directly. Its outcome
// reaches the starter's Done exactly once.
//
// Thread rule: the UI thread, except dragImage (any thread). The public
// StartDataDrag and CancelDataDrag of Window may be called from any thread.

#include "base/png/png.h"
#include "base/result.h"
#include "zemi/internal/platform/surface.h"
#include "zemi/transfer/transfer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zemi {

class Window;

// The format no dragged data may carry: the platform's own session mark.
extern const char kDragSessionFormat[];  // "application/x-zemi-drag-session"

// A drag preview as the platform shows it: rows of width × 4 bytes, blue,
// green, red, alpha, premultiplied.
struct dragPreview {
  platform::Bytes pixels;
  int64_t width = 0, height = 0;
};
// The preview of an image; none for no image. A side outside 1..4096, or
// pixels fewer than the size needs, stops the program with "zemi: drag
// preview size must be 1..4096 pixels".
std::optional<dragPreview> dragImage(const std::optional<base::png::Image>& image);

// Starts a drag of `data` from the window's native content at (x, y) in
// surface units, or at the pointer when both are −1; `local` goes only to
// drop targets in this process. The platform drag starts from a posted
// task; the outcome reaches options.Done.
base::Status startDataDrag(Window& window, const transfer::Data& data, std::shared_ptr<const void> local,
                           const transfer::DragOptions& options, double x, double y);
// The same with the preview already converted.
base::Status startDataDragPrepared(Window& window, const transfer::Data& data, std::shared_ptr<const void> local,
                                   std::optional<dragPreview> preview, const transfer::DragOptions& options,
                                   double x, double y);
// Ends the active drag when it belongs to the window: cancelled, escaped.
void cancelDataDrag(Window& window);
// The pointer's screen position.
transfer::Point cursorPoint();
// Recognises a drag of this process in a surface event's drag record: its
// local value and data, and the data's formats as the offer's.
void resolveDataDrag(platform::DataDragEvent& drag);

}  // namespace zemi
