#include "zemi/internal/windows/backend.h"
#include "zemi/internal/windows/services.h"

namespace zemi::windows {
namespace {

class screen : public platform::Screen {
 public:
  platform::Point CursorPoint() override { return {}; }
  std::vector<platform::Display> Displays() override { return {}; }
};

class theme : public platform::Theme {
 public:
  explicit theme(Backend& b) : b_(b) {}
  platform::FontRendering FontRendering() override { return {}; }
  bool IsDark() override { return b_.isDark(); }
  platform::Preferences Preferences() override { return {}; }
  void SetSource(const std::string& source) override {
    b_.themeSource = source;
    b_.applyTheme();
  }
  std::string UIFont() override { return ""; }

 private:
  Backend& b_;
};

}  // namespace

std::shared_ptr<platform::Screen> newScreen(Backend&) { return std::make_shared<screen>(); }
std::shared_ptr<platform::Theme> newTheme(Backend& b) { return std::make_shared<theme>(b); }

bool preferencesChanged(WPARAM, LPARAM) { return false; }

bool Backend::isDark() { return themeSource == "dark"; }
void Backend::applyTheme() {}
void Backend::applyWindowTheme(HWND) {}

}  // namespace zemi::windows
