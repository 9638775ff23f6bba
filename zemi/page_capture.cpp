/*
 * Prints a page to PDF and captures a window as an image, turning the platform's callbacks into
 * calls that block until there is a result. awaitBytes starts the work on the UI thread, then
 * waits on a queue that the platform's callback or the closing of the window fills. Windows with
 * native content take another path: printing is refused and capturing goes to captureContent.
 */
#include "zemi/page_capture.h"

#include "zemi/mainloop.h"
#include "zemi/process.h"
#include "zemi/window.h"

#include <cmath>
#include <memory>

namespace zemi {
namespace {

constexpr double kLetterWidth = 8.5, kLetterHeight = 11, kDefaultMargin = 0.4;

bool usableSize(double inches) { return std::isfinite(inches) && inches > 0; }
// Unlike a page size, a margin may be 0 or negative; just NaN and infinities are replaced.
double margin(double inches) { return std::isfinite(inches) ? inches : kDefaultMargin; }

using bytesResult = base::Result<platform::Bytes>;
using bytesStep = std::function<void(platform::Window&, std::function<void(bytesResult)>)>;

// Runs `step` on the UI thread with the native window and waits for the
// answer it hands to its callback. A window that is gone by then, or that
// closes while the platform works, answers "window has been destroyed".
bytesResult awaitBytes(Window& w, const bytesStep& step) {
  // Shared with both callbacks, since either may still fire after this call has returned; room for
  // two lets the later answer be delivered although nobody reads it.
  auto answer = std::make_shared<resultQueue<bytesResult>>(2);  // the platform's, the close
  bool started = false;
  Remover unsubscribe;
  w.run([&](platform::Window& native) {
    started = true;
    if (proc().loopStopped) {
      deliver(*answer, bytesResult(base::Error(kLoopStopped)));
      return;
    }
    // Subscribed before the step starts, so a close during the platform's work still ends the
    // wait.
    unsubscribe =
        w.onClosed.add([answer] { deliver(*answer, bytesResult(base::Error(kWindowDestroyed))); }, true);
    step(native, [answer](bytesResult r) { deliver(*answer, std::move(r)); });
  });
  if (!started) return base::Error(kWindowDestroyed);
  bytesResult out = await(*answer);
  if (unsubscribe) unsubscribe();
  return out;
}

}  // namespace

platform::PDFOptions pdfOptions(const PDFOptions& o) {
  platform::PDFOptions out;
  out.Landscape = o.Landscape;
  out.PageWidth = o.PageSize.Width;
  out.PageHeight = o.PageSize.Height;
  // One bad side replaces both: 5 by 0 becomes 8.5 by 11, not 5 by 11.
  if (!usableSize(out.PageWidth) || !usableSize(out.PageHeight)) {
    out.PageWidth = kLetterWidth;
    out.PageHeight = kLetterHeight;
  }
  const zemi::Margins m =
      o.Margins.value_or(zemi::Margins{kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin});
  out.MarginTop = margin(m.Top);
  out.MarginRight = margin(m.Right);
  out.MarginBottom = margin(m.Bottom);
  out.MarginLeft = margin(m.Left);
  out.Background = o.Background;
  return out;
}

base::Result<platform::Bytes> Page::PrintToPDF(const PDFOptions& options) {
  if (w_->showsContent()) return base::Error(kContentNotPage);
  const platform::PDFOptions native = pdfOptions(options);
  return awaitBytes(*w_, [&native](platform::Window& n, std::function<void(bytesResult)> done) {
    n.PrintToPDF(native, std::move(done));
  });
}

base::Result<platform::Bytes> Window::CapturePage() {
  if (showsContent()) return captureContent(*this);
  return awaitBytes(*this, [](platform::Window& n, std::function<void(bytesResult)> done) {
    n.CapturePage(std::move(done));
  });
}

}  // namespace zemi
