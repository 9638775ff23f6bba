#pragma once
// Printing a page to PDF and capturing it as an image. Both ask the
// platform on the UI thread and hand its answer back through a one-shot
// result, so the caller may be on any thread; on the UI thread the wait
// keeps the backend's loop running.
//
// Thread rule: the records and pdfOptions are plain values, any thread;
// captureContent may be called from any thread.

#include "base/result.h"
#include "zemi/internal/platform/records.h"

#include <optional>

namespace zemi {

// Inches.
struct PageSize {
  double Width = 0, Height = 0;
};
struct Margins {
  double Top = 0, Right = 0, Bottom = 0, Left = 0;
};

struct PDFOptions {
  // Not above 0 in either direction (or not a number): 8.5 by 11 inches.
  zemi::PageSize PageSize;
  bool Landscape = false;
  // None: 0.4 inch on every side; a side that is not a number: 0.4.
  std::optional<zemi::Margins> Margins;
  bool Background = false;  // print background graphics
};

// The platform's record of the options, defaults filled in.
platform::PDFOptions pdfOptions(const PDFOptions& options);

class Window;
// PNG bytes of the snapshot of a window's native content, taken on the UI
// thread. Errors: "zemi: window has been destroyed" when no snapshot could
// be taken, "zemi: the window's content has no size", a size or pixel
// buffer that does not describe an image, the encoder's.
base::Result<platform::Bytes> captureContent(Window& window);

}  // namespace zemi
