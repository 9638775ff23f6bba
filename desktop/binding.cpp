#include "desktop/binding.h"

#include "zemi/bind.h"

using desktop::service::DesktopService;

template <>
struct zemi::bindable<DesktopService> {
  static constexpr std::string_view typeName = "DesktopService";
  static std::vector<zemi::methodOf<DesktopService>> methods() {
    return {
        {"GetState", &DesktopService::GetState},
        {"GetResources", &DesktopService::GetResources},
        {"GetFolders", &DesktopService::GetFolders},
        {"GetSandboxInfo", &DesktopService::GetSandboxInfo},
        {"PickFolder", &DesktopService::PickFolder},
        {"AddSharedFolder", &DesktopService::AddSharedFolder},
        {"RemoveSharedFolder", &DesktopService::RemoveSharedFolder},
        {"AddDroppedPaths", &DesktopService::AddDroppedPaths},
        {"ScanAndSync", &DesktopService::ScanAndSync},
        {"ReconnectTunnel", &DesktopService::ReconnectTunnel},
        {"RevealInFinder", &DesktopService::RevealInFinder},
        {"SetAutoStart", &DesktopService::SetAutoStart},
        {"SetKeepInBackground", &DesktopService::SetKeepInBackground},
        {"DismissOnboarding", &DesktopService::DismissOnboarding},
        {"MinimizeWindow", &DesktopService::MinimizeWindow},
        {"QuitApp", &DesktopService::QuitApp},
        {"Login", &DesktopService::Login},
        {"Register", &DesktopService::Register},
        {"Logout", &DesktopService::Logout},
        {"DeleteAccount", &DesktopService::DeleteAccount},
    };
  }
};

namespace desktop {

void BindDesktopService(const std::shared_ptr<service::DesktopService>& service) {
  zemi::BindAs("DesktopService", service);
}

}  // namespace desktop
