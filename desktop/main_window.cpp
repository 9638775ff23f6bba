#include "desktop/main_window.h"

#include "zemi/app.h"
#include "zemi/services.h"
#include "zemi/window.h"

namespace desktop {

void FrameworkWindow::Minimize() { window_->Minimize(); }

void FrameworkWindow::EvalInPage(const std::string& script) {
  // The notices are fire-and-forget: a page without the function, a window
  // already gone or a stopped loop all just mean nobody is listening.
  (void)window_->Page()->EvalContext(base::task::Context::Background(), script);
}

void FrameworkWindow::QuitApplication() { zemi::App().Quit(); }

std::string FrameworkWindow::ChooseFolder(const std::string& title) {
  zemi::OpenDialogOptions options;
  options.Title = title;
  options.Directory = true;
  base::Result<std::vector<std::string>> chosen = zemi::Dialog.Open(options);
  if (!chosen.ok() || chosen->empty()) return "";
  return chosen->front();
}

}  // namespace desktop
