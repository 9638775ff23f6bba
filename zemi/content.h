#pragma once
// Native content: a window may show pixels that the program draws instead
// of a web page. The program hands an object implementing Content to
// WindowOptions.Content; the window connects it to its native surface with
// a surface::Conn, forwards the surface's events to it (turning unhandled
// drags of files into the window's file drops), asks it to redraw, takes
// its snapshots and pops up the menus it builds.
//
// Thread rule: AttachContent runs once on the UI thread while the window is
// created. The functions below belong to the UI thread unless they say
// otherwise.

#include "base/result.h"
#include "zemi/internal/platform/interfaces.h"
#include "zemi/internal/platform/surface.h"
#include "zemi/surface/conn.h"

#include <functional>
#include <memory>
#include <vector>

namespace zemi {

class MenuItem;
class Window;

class Content {
 public:
  virtual ~Content() = default;
  // The content keeps the connection for as long as it likes; the window
  // calls its Detach when it closes.
  virtual void AttachContent(std::shared_ptr<surface::Conn> conn) = 0;
};

// The framework's items of a menu the content built: each click calls
// onSelect with the clicked entry's ID.
std::vector<std::shared_ptr<MenuItem>> contentMenu(const std::shared_ptr<platform::Menu>& menu,
                                                   const std::function<void(std::int64_t)>& onSelect);

// The operation a drop of files onto native content performs: copy when the
// offer allows it, never a move.
transfer::Operation fileDropOperation(const transfer::Offer& offer);

// Tells the content of every open window that the application's locale or
// the system's theme changed.
void contentLocaleChanged();
void contentThemeChanged();

// A coordinate toward zero as an integer; what is not a number is 0.
int64_t truncatedCoordinate(double v);

}  // namespace zemi
