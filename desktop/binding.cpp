/*
 * Lists the service methods that the page may call, each with its name, member pointer and, where
 * given, parameter names and a doc text, and registers a service object under the name the page
 * uses. The table is fixed at build time, while BindDesktopService supplies the object the calls
 * run on.
 */
#include "desktop/binding.h"

#include "zemi/bind.h"

using desktop::service::DesktopService;

// The specialization has to stand before BindAs is used below, since a template can't be
// specialized after it has been instantiated for the same type.
template <>
struct zemi::bindable<DesktopService> {
  static constexpr std::string_view typeName = "DesktopService";
  // Parameter names and docs are for the page's TypeScript client.
  static std::vector<zemi::methodOf<DesktopService>> methods() {
    // A line here opens the method to the page, and the exact list in binding_test.cpp has to
    // change with it. Parameter names follow the order of the C++ arguments.
    return {
        {"GetState", &DesktopService::GetState, {}, "The state object the page polls, as JSON text."},
        {"GetResources", &DesktopService::GetResources, {"category", "query", "folder"}},
        {"GetFolders", &DesktopService::GetFolders, {"category"}},
        {"GetSandboxInfo", &DesktopService::GetSandboxInfo},
        {"PickFolder", &DesktopService::PickFolder},
        {"AddSharedFolder", &DesktopService::AddSharedFolder, {"path"}},
        {"RemoveSharedFolder", &DesktopService::RemoveSharedFolder, {"path"}},
        {"AddDroppedPaths", &DesktopService::AddDroppedPaths, {"paths"}},
        {"ScanAndSync", &DesktopService::ScanAndSync, {},
         "Scans the shared folders and reports the index. A scan already running makes it return at once,\n"
         "and that scan is followed by one more. Never fails."},
        {"ReconnectTunnel", &DesktopService::ReconnectTunnel},
        {"RevealInFinder", &DesktopService::RevealInFinder, {"path"}},
        {"SetAutoStart", &DesktopService::SetAutoStart, {"enabled"}},
        {"SetKeepInBackground", &DesktopService::SetKeepInBackground, {"enabled"}},
        {"DismissOnboarding", &DesktopService::DismissOnboarding},
        {"MinimizeWindow", &DesktopService::MinimizeWindow},
        {"QuitApp", &DesktopService::QuitApp},
        {"Login", &DesktopService::Login, {"username", "password", "server"}},
        {"Register", &DesktopService::Register, {"username", "password", "nickname", "server"}},
        {"Logout", &DesktopService::Logout},
        {"DeleteAccount", &DesktopService::DeleteAccount, {"password"}},
    };
  }
};

namespace desktop {

void BindDesktopService(const std::shared_ptr<service::DesktopService>& service) {
  zemi::BindAs("DesktopService", service);
}

}  // namespace desktop
