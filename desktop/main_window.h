#pragma once
// The desktop service's view of the main window, carried out by the
// framework: minimising, evaluating a notice in the page, quitting the
// application and the folder dialog.
//
// Thread rule: any thread. Minimize and ChooseFolder wait for the UI
// thread, so neither may be called from it with a lock the UI thread needs.

#include "desktop/service/desktop_service.h"

#include <memory>
#include <string>

namespace zemi {
class Window;
}

namespace desktop {

class FrameworkWindow : public service::MainWindow {
 public:
  explicit FrameworkWindow(std::shared_ptr<zemi::Window> window) : window_(std::move(window)) {}

  void Minimize() override;
  void EvalInPage(const std::string& script) override;
  void QuitApplication() override;
  std::string ChooseFolder(const std::string& title) override;

 private:
  const std::shared_ptr<zemi::Window> window_;
};

}  // namespace desktop
