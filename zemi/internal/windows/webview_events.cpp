// The web view's events as this window answers them before the page's own
// handling is in: each is accepted and nothing follows.
#include "zemi/internal/windows/window.h"

namespace zemi::windows {

void window::navigationStarting(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {}
void window::contentLoading(ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {}
void window::navigationCompleted(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {}
void window::documentTitleChanged(ICoreWebView2*) {}
void window::webMessageReceived(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) {}
void window::newWindowRequested(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) {}
void window::permissionRequested(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*) {}
void window::basicAuthenticationRequested(ICoreWebView2*, ICoreWebView2BasicAuthenticationRequestedEventArgs*) {}
void window::serverCertificateErrorDetected(ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs*) {}
void window::downloadStarting(ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) {}
void window::audibleChanged(ICoreWebView2*) {}
void window::mutedChanged(ICoreWebView2*) {}
void window::windowCloseRequested(ICoreWebView2*) {}
void window::processFailed(ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {}
void window::resourceRequested(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {}
void window::setUpUserAgent() {}

}  // namespace zemi::windows
