#pragma once
// What the web view host decides without calling the runtime: how a
// navigation reads to the framework, the tables of failures, permissions
// and certificate errors, the addresses it reads out of events, the
// scripts and DevTools parameters it sends, and the decoding of what comes
// back (script results, printed PDFs, certificates).
//
// Thread rule: plain values and pure functions, any thread.

#include "base/result.h"

#include "zemi/internal/platform/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::windows::pure {

// ---- navigations

// The runtime's navigation kinds; -1 when the runtime cannot tell.
inline constexpr int kNavigationReload = 0, kNavigationBackOrForward = 1, kNavigationUnknown = -1;
// Navigations the runtime reports as replaced or stopped, never a failure.
inline constexpr int kWebErrorOperationCanceled = 14;

// A top-level navigation about to start: `programmatic` says the program's
// own load call started it; reloads and history navigations are unasked
// too.
platform::Navigation startingNavigation(std::string appURL, bool userInitiated, int kind, bool programmatic);

// What the program asks for when it shows a document given as text.
inline constexpr std::string_view kTextDocument = "about:blank";
// Whether the navigation the runtime reports starting, at `reported`, is
// the one the program asked for at `asked` (a served address, or
// kTextDocument). Another one, such as the page's own after a load of the
// program's that started none (a move within the document), is the page's.
bool askedFor(std::string_view asked, std::string_view reported);
// An address as the browser writes one it navigates to, as far as the
// program's addresses may differ from that: scheme and host in lower case,
// no default port, "/" for the empty path of a web address.
std::string browserForm(std::string_view url);

// "navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS 6)".
std::string navigationFailedText(int status);

// ---- tables

// The reason RenderProcessGone gives for a failed process, none for kinds
// the framework does not hear about.
std::optional<std::string> processGoneReason(int kind);
// The framework's name of a permission the page asks for, none for the
// kinds left to the web view's own prompt.
std::optional<std::string> permissionName(int kind);
// The text of a server certificate's error status.
std::string certificateErrorText(int status);
// "zemi: download interrupted (reason 12)".
std::string downloadInterruptedText(int reason);

// ---- addresses

// An absolute address as the host reads one out of an event: scheme
// (lower case), the authority when it has one, the rest unparsed. Control
// characters, a bad percent escape, a host a URL cannot hold or a port
// that is no number make it unreadable.
struct address {
  std::string scheme;
  bool hasAuthority = false;
  std::string host;      // as written, an IPv6 address in brackets
  std::string port;      // digits; empty when none
  bool hasPort = false;  // a ":" follows the host, digits or not

  // The host without brackets.
  std::string hostname() const;
  // scheme "://" host, with ":" port when it has one.
  std::string origin() const;
};
std::optional<address> parseAddress(std::string_view text);

// The origin the framework is told a permission request comes from: that
// of the address, or the address itself when it cannot be read.
std::string permissionOrigin(std::string_view appURL);
// The origin a page message is checked against: that of the address, or
// the address itself when it cannot be read (the same text then passes).
std::string messageOrigin(std::string_view url);

// The server an authentication challenge comes from: host and port, the
// scheme's default port when none is written or it is no number (443 for
// https, 80 otherwise). None for an unreadable address.
struct authServer {
  std::string host;
  std::int64_t port = 0;
};
std::optional<authServer> authServerOf(std::string_view url);

// A page's local file as an address: file:///C:/a%20b/x.html for C:\a b\x.html.
std::string fileAddress(std::string_view path);

// Whether LoadHTML serves the document at its base address (a base that is
// neither empty nor an about: page), rather than as a string.
bool servesHTMLAt(std::string_view baseURL);

// ---- scripts and DevTools parameters

inline constexpr std::string_view kPrintScript = "window.print()";
inline constexpr std::string_view kPictureInPictureTest = "return String(!!document.pictureInPictureElement)";
// Leaves picture-in-picture, or puts the most prominent video in it: a
// playing one first, then the largest; the first wins a tie.
extern const std::string_view kPictureInPictureToggle;

// {"expression": the body as an async function's, "awaitPromise": true,
// "returnByValue": true}.
std::string asyncCallParams(std::string_view body);
// {"expression": the toggle, "userGesture": true}.
std::string pictureInPictureParams();
// {"ignoreCache": true}.
std::string reloadIgnoringCacheParams();
// Page.printToPDF's parameters, lengths in inches as given.
std::string pdfParams(const platform::PDFOptions& options);

// The string a script evaluation gave back: the thrown exception's
// description (else the details' text) as the error; a value that is not a
// string is the empty string. Undecodable results are errors.
base::Result<std::string> asyncCallResult(std::string_view resultJSON);
// The bytes of a printed PDF (base64 in the member "data").
base::Result<platform::Bytes> pdfResult(std::string_view resultJSON);

// ---- certificates

// The DER bytes of the first CERTIFICATE block of a PEM text; empty when
// there is none or its base64 is bad.
platform::Bytes pemCertificate(std::string_view pem);

// ---- responses

// The standard reason phrase of an HTTP status, "" for codes without one.
std::string_view reasonPhrase(int status);
// A response's header lines: "Name: value\r\n" for each value, in order.
// A name or value holding CR, LF or NUL would start a line of its own in
// the runtime's response: such a line is left out, and `dropped` (when
// given) counts it.
std::string headerText(const platform::Header& header, int* dropped = nullptr);
// A request header's name in canonical form ("content-type" as
// "Content-Type"): the first letter and each after a "-" upper case, the
// rest lower case. A name holding anything but token characters is kept
// as it came.
std::string canonicalHeaderName(std::string_view name);
// The first value of a header, its name matched without regard to case;
// empty when there is none.
std::string headerValue(const platform::Header& header, std::string_view name);

// ---- user agents

// The agent the set-up applies for the options: the option (the runtime's
// own, `current`, when only a suffix is set), with the suffix after a
// space. Empty: leave the runtime's agent.
std::string setUpAgent(std::string_view agent, std::string_view suffix, std::string_view current);
// What SetUserAgent puts first: the text, with the suffix when both are set.
std::string agentToPut(std::string_view text, std::string_view suffix);
// After an empty SetUserAgent restored the runtime's agent: the agent with
// the suffix, none when there is nothing to add.
std::optional<std::string> suffixedDefault(std::string_view current, std::string_view suffix);

}  // namespace zemi::windows::pure
