/*
 * Turns the plain numbers, addresses and JSON of the web view runtime into the framework's terms,
 * and builds the texts sent the other way. Address handling has two paths: parseAddress validates
 * and splits, and the origin and server helpers build on it, while browserForm only normalizes, so
 * that askedFor can compare two spellings. Script parameters built here have their counterpart in
 * asyncCallResult, which decodes the reply through the same lenient member lookup as pdfResult.
 * Nothing keeps state between calls, so no order of calls is required.
 */
#include "zemi/internal/windows/pure/webview_events.h"

#include "base/ascii/ascii.h"
#include "base/encoding/base64.h"
#include "base/json/json.h"

#include <fmt/format.h>

#include <charconv>

namespace zemi::windows::pure {

using base::json::Value;

// Reload and Unasked overlap: a reload sets both, a history step sets only Unasked, and an unknown
// kind (-1) is unasked only when the program's own call started it.
platform::Navigation startingNavigation(std::string appURL, bool userInitiated, int kind, bool programmatic) {
  platform::Navigation n;
  n.URL = std::move(appURL);
  n.IsMainFrame = true;
  n.UserInitiated = userInitiated;
  n.Reload = kind == kNavigationReload;
  n.Unasked = programmatic || kind == kNavigationReload || kind == kNavigationBackOrForward;
  return n;
}

bool askedFor(std::string_view asked, std::string_view reported) {
  // An empty request matches nothing, not even an empty reported address.
  if (asked.empty()) return false;
  if (asked == kTextDocument) {
    // The runtime may show a text document under a data: address; a page
    // cannot navigate the top frame to one.
    return reported == kTextDocument || base::ascii::EqualFold(reported.substr(0, 5), "data:");
  }
  // Equal texts match at once; otherwise both are normalized, so a request with an upper-case
  // host, port 443 under https and no path still matches the lower-case form with no port and a
  // path of "/".
  return asked == reported || browserForm(asked) == browserForm(reported);
}

std::string navigationFailedText(int status) {
  return fmt::format("navigation failed (COREWEBVIEW2_WEB_ERROR_STATUS {})", status);
}

// Kinds 1 and 3 give the same reason, so a listener cannot tell them apart.
std::optional<std::string> processGoneReason(int kind) {
  switch (kind) {
    case 0: return "browser-exited";
    case 1: case 3: return "crashed";
    case 2: return "unresponsive";
    default: return std::nullopt;
  }
}

// Adding a case here takes that kind away from the web view's own prompt, because only nullopt
// leaves it there.
std::optional<std::string> permissionName(int kind) {
  switch (kind) {
    case 1: return "microphone";
    case 2: return "camera";
    case 3: return "geolocation";
    case 4: return "notifications";
    default: return std::nullopt;
  }
}

// Unlisted statuses get a general sentence, so the text is never empty.
std::string certificateErrorText(int status) {
  switch (status) {
    case 1: return "the certificate does not match the host";
    case 2: return "the certificate expired";
    case 3: return "the client certificate contains errors";
    case 4: return "the certificate was revoked";
    case 5: return "the certificate is invalid";
    default: return "the certificate does not verify";
  }
}

std::string downloadInterruptedText(int reason) { return fmt::format("zemi: download interrupted (reason {})", reason); }

// ---- addresses

namespace {

// Plain range comparisons keep the answer independent of the locale, and bytes above 0x7F never
// count as letters.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first character must be a letter, so "3d" is refused although a digit may follow later, as
// in "h2".
bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Every "%" starts two hexadecimal digits.
bool escapesValid(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // In "a%2" the sign is at 1 and 1 + 2 reaches the size 3, so the cut-off escape is refused
    // before any read past the end.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// A registered name or IPv4 address: unreserved characters, sub-delimiters
// and escapes.
bool validRegName(std::string_view host) {
  for (char c : host) {
    if (isAlpha(c) || isDigit(c)) continue;
    if (std::string_view("-._~!$&'()*+,;=%").find(c) == std::string_view::npos) return false;
  }
  return escapesValid(host);
}

// Checks the characters only, not the number or length of the groups.
bool validIPv6(std::string_view inner) {
  if (inner.empty()) return false;
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.' && c != '%') return false;
  }
  return true;
}

}  // namespace

std::string address::hostname() const {
  // The size test comes first because front() and back() must not be called on an empty host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// User information never appears, since parseAddress drops it. A default port that was written
// stays, and a bare ":" with no digits adds nothing. Without an authority the result is just the
// scheme and "://".
std::string address::origin() const { return scheme + "://" + host + (port.empty() ? "" : ":" + port); }

std::optional<address> parseAddress(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: UTF-8 bytes would otherwise be negative, compare
    // below 0x20 and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  }
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
  address a;
  a.scheme = base::ascii::ToLower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // Only the part before the query or fragment has its escapes checked; a stray "%" after "?" or
  // "#" does not make the address unreadable.
  std::string_view beforeQuery = rest.substr(0, rest.find_first_of("?#"));
  if (!escapesValid(beforeQuery)) return std::nullopt;
  // Addresses such as about:blank end here, with a scheme, an empty host and hasAuthority false.
  if (rest.substr(0, 2) != "//") return a;
  a.hasAuthority = true;
  // When nothing ends the authority, npos - 2 is still longer than the text, and substr stops at
  // the end.
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // The last "@" ends the user information, so "a@b@host" yields "host".
  size_t at = authority.rfind('@');
  std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = hostPort, port;
  // Brackets are handled before any search for a port, because the colons inside them belong to
  // the address.
  if (!hostPort.empty() && hostPort.front() == '[') {
    size_t close = hostPort.find(']');
    if (close == std::string_view::npos || !validIPv6(hostPort.substr(1, close - 1))) return std::nullopt;
    host = hostPort.substr(0, close + 1);
    std::string_view after = hostPort.substr(close + 1);
    if (!after.empty()) {
      // Only a port may follow the bracket: "[::1]x" is refused, while "[::1]:" is accepted with
      // hasPort set and no digits.
      if (after.front() != ':') return std::nullopt;
      a.hasPort = true;
      port = after.substr(1);
    }
  } else {
    // The last colon splits off the port; from "a:b:80" the host left is "a:b", which validRegName
    // then refuses.
    size_t portColon = hostPort.rfind(':');
    if (portColon != std::string_view::npos) {
      a.hasPort = true;
      host = hostPort.substr(0, portColon);
      port = hostPort.substr(portColon + 1);
    }
    if (!validRegName(host)) return std::nullopt;
  }
  for (char c : port) {
    if (!isDigit(c)) return std::nullopt;
  }
  a.host = std::string(host);
  a.port = std::string(port);
  return a;
}

// Unlike parseAddress this rejects nothing: text without a valid scheme comes back unchanged, and
// user information, path, query and fragment keep their spelling. That makes it fit for comparing,
// not for validating.
std::string browserForm(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || !validScheme(url.substr(0, colon))) return std::string(url);
  const std::string scheme = base::ascii::ToLower(url.substr(0, colon));
  const std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return scheme + ":" + std::string(rest);
  const size_t end = rest.find_first_of("/?#", 2);
  const std::string_view authority = rest.substr(2, end == std::string_view::npos ? end : end - 2);
  const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  const size_t at = authority.rfind('@');
  // Keeps the "@" so that the piece can be put back in front of the host as it stands.
  const std::string_view userinfo = at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
  const std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
  std::string_view host = hostPort, port;
  const size_t portColon = hostPort.rfind(':'), bracket = hostPort.rfind(']');
  // A colon starts a port only after the closing bracket. In "[::1]" the last colon is at 2 and
  // the bracket at 4, so there is no port; in "[::1]:80" the colon at 5 starts one.
  if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
    host = hostPort.substr(0, portColon);
    port = hostPort.substr(portColon + 1);
  }
  const bool web = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
  // An empty port counts as default, so a trailing ":" disappears; 443 under http is kept.
  const bool defaultPort = port.empty() || (port == "80" && (scheme == "http" || scheme == "ws")) ||
                           (port == "443" && (scheme == "https" || scheme == "wss"));
  std::string out = scheme + "://" + std::string(userinfo) + base::ascii::ToLower(host);
  if (!defaultPort) out += ":" + std::string(port);
  // A tail of "?q" becomes "/?q". Other schemes keep an empty path, as the slash is added for web
  // schemes only.
  if (web && (tail.empty() || tail.front() != '/')) out += "/";
  out += tail;
  return out;
}

std::string permissionOrigin(std::string_view appURL) {
  std::optional<address> a = parseAddress(appURL);
  return a ? a->origin() : std::string(appURL);
}

std::string messageOrigin(std::string_view url) {
  std::optional<address> a = parseAddress(url);
  // An address without an authority is returned whole: about:blank stays itself, where origin()
  // would shorten it to the scheme and "://".
  if (!a || !a->hasAuthority) return std::string(url);
  return a->origin();
}

std::optional<authServer> authServerOf(std::string_view url) {
  std::optional<address> a = parseAddress(url);
  if (!a) return std::nullopt;
  // The host loses its brackets here, and the scheme's default port stands until a written one is
  // read successfully.
  authServer s{a->hostname(), a->scheme == "https" ? 443 : 80};
  std::int64_t port = 0;
  const char* end = a->port.data() + a->port.size();
  auto [ptr, ec] = std::from_chars(a->port.data(), end, port);
  // parseAddress has already limited the port to digits, so what can still fail is an empty port
  // or a number too large for 64 bits; both keep the default.
  if (!a->port.empty() && ec == std::errc() && ptr == end) s.port = port;
  return s;
}

std::string fileAddress(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:///";
  for (char ch : path) {
    // Works byte by byte on an unsigned value, so that c >> 4 stays within 0 to 15 as an index.
    // The UTF-8 bytes C3 A9 become "%C3%A9", and "%", "#" and "?" are escaped too, so none of them
    // can start an escape or a query.
    unsigned char c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c)) ||
        std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool servesHTMLAt(std::string_view baseURL) {
  if (baseURL.empty()) return false;
  // Without a colon the whole text is compared, so a bare "about" counts as an about: page too.
  return !base::ascii::EqualFold(baseURL.substr(0, baseURL.find(':')), "about");
}

// ---- scripts and DevTools parameters

const std::string_view kPictureInPictureToggle = R"JS((() => {
  if (document.pictureInPictureElement) {
    document.exitPictureInPicture().catch(() => {});
    return;
  }
  let best = null, bestScore = -1;
  for (const video of document.querySelectorAll("video")) {
    if (video.disablePictureInPicture || video.readyState === 0) continue;
    const r = video.getBoundingClientRect();
    const score = (video.paused ? 0 : 1e9) + r.width * r.height;
    if (score > bestScore) {
      best = video;
      bestScore = score;
    }
  }
  if (best) best.requestPictureInPicture().catch(() => {});
})())JS";

std::string asyncCallParams(std::string_view body) {
  Value v = Value::object();
  // The line break after the body keeps a closing "//" comment in it from swallowing the "})()"
  // that ends the call.
  v["expression"] = "(async () => {\n" + std::string(body) + "\n})()";
  // An async function returns a promise; without waiting for it the reply would describe the
  // promise and not the string that asyncCallResult looks for.
  v["awaitPromise"] = true;
  v["returnByValue"] = true;
  return base::json::Encode(v);
}

std::string pictureInPictureParams() {
  Value v = Value::object();
  v["expression"] = std::string(kPictureInPictureToggle);
  // Browsers grant picture-in-picture only on a user's action, so the evaluation is marked as one.
  // The result is not awaited, as the script swallows its own rejections.
  v["userGesture"] = true;
  return base::json::Encode(v);
}

std::string reloadIgnoringCacheParams() { return R"({"ignoreCache":true})"; }

std::string pdfParams(const platform::PDFOptions& o) {
  Value v = Value::object();
  v["landscape"] = o.Landscape;
  v["printBackground"] = o.Background;
  v["paperWidth"] = o.PageWidth;
  v["paperHeight"] = o.PageHeight;
  v["marginTop"] = o.MarginTop;
  v["marginRight"] = o.MarginRight;
  v["marginBottom"] = o.MarginBottom;
  v["marginLeft"] = o.MarginLeft;
  // Keeps the paper size given above in force even when the page's style sheet declares its own.
  v["preferCSSPageSize"] = false;
  return base::json::Encode(v);
}

namespace {

// An object member, matched as the runtime's records are read: without
// regard to letter case, the last of repeated names winning; null counts
// as absent.
const Value* member(const Value& object, std::string_view name) {
  const Value* found = nullptr;
  // Callers may pass a value of any type: asyncCallResult hands over the exception without
  // checking that it is an object.
  if (!object.is_object()) return nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    // The loop runs on after a match so that the last one wins. With {"value":"a","Value":null}
    // the null is found last, and the member counts as absent.
    if (base::ascii::EqualFold(it.key(), name)) found = &it.value();
  }
  return found && !found->is_null() ? found : nullptr;
}

// Absent, null and wrongly typed members all become the empty string, so callers cannot tell these
// cases apart.
std::string stringMember(const Value& object, std::string_view name) {
  const Value* v = member(object, name);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

base::Result<std::string> asyncCallResult(std::string_view resultJSON) {
  base::Result<Value> parsed = base::json::Parse(resultJSON);
  if (!parsed) return parsed.error();
  const Value& v = *parsed;
  if (!v.is_object()) return base::Error("zemi: the script's result is not an object");
  // Looked at before the result, because a reply about a thrown exception can carry both, and the
  // exception must win.
  if (const Value* details = member(v, "exceptionDetails")) {
    if (!details->is_object()) return base::Error("zemi: the script's exception details are not an object");
    std::string text = stringMember(*details, "text");
    // The description replaces the general text only when it is not empty; an exception that is no
    // object leaves the text as it was.
    if (const Value* exception = member(*details, "exception")) {
      std::string description = stringMember(*exception, "description");
      if (!description.empty()) text = std::move(description);
    }
    return base::Error(text);
  }
  const Value* result = member(v, "result");
  if (result && !result->is_object()) return base::Error("zemi: the script's result is not an object");
  // A script that returns undefined has no value in its reply; that is a success with an empty
  // string, not an error.
  const Value* value = result ? member(*result, "value") : nullptr;
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

base::Result<platform::Bytes> pdfResult(std::string_view resultJSON) {
  base::Result<Value> parsed = base::json::Parse(resultJSON);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return base::Error("zemi: the printed PDF's result is not an object");
  // A missing or null member is decoded as empty text, while one of another type is an error.
  const Value* data = member(*parsed, "data");
  if (data && !data->is_string()) return base::Error("zemi: the printed PDF's data is not a string");
  return base::encoding::Base64Decode(data ? data->get<std::string>() : std::string());
}

// ---- certificates

platform::Bytes pemCertificate(std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
  // A marker counts only at the start of the text or right after a line break, so one quoted in
  // the middle of a line is passed over.
  size_t begin = pem.find(kBegin);
  while (begin != std::string_view::npos && begin != 0 && pem[begin - 1] != '\n') begin = pem.find(kBegin, begin + 1);
  if (begin == std::string_view::npos) return {};
  size_t lineEnd = pem.find('\n', begin);
  if (lineEnd == std::string_view::npos) return {};
  // The search starts at the line break itself, so a match always has a character before it and
  // pem[end - 1] stays in range.
  size_t end = pem.find(kEnd, lineEnd);
  while (end != std::string_view::npos && pem[end - 1] != '\n') end = pem.find(kEnd, end + 1);
  if (end == std::string_view::npos) return {};
  std::string body;
  // Takes what lies between the two marker lines. With the line break at 27 and the end marker at
  // 93, that is 65 characters from 28 on: a line of 64 and its break, which is then stripped.
  for (char c : pem.substr(lineEnd + 1, end - lineEnd - 1)) {
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') body.push_back(c);
  }
  base::Result<std::string> der = base::encoding::Base64Decode(body);
  return der ? std::move(*der) : platform::Bytes();
}

// ---- responses

std::string_view reasonPhrase(int status) {
  // The table is static and holds string literals, so the returned view stays valid for the whole
  // run of the program.
  static constexpr struct {
    int status;
    std::string_view text;
  } phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
      {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Request Entity Too Large"},
      {414, "Request URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"},
      {417, "Expectation Failed"}, {418, "I'm a teapot"}, {421, "Misdirected Request"},
      {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Too Early"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& p : phrases) {
    if (p.status == status) return p.text;
  }
  return "";
}

namespace {

// The length 3 is needed: built from the literal alone, the view would stop at the NUL and search
// only for CR and LF.
bool breaksLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos; }

bool tokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string headerText(const platform::Header& header, int* dropped) {
  std::string out;
  for (const auto& [name, values] : header) {
    for (const std::string& value : values) {
      // The test is made for each value, so one bad value leaves its neighbours in place, while a
      // bad name drops all its values. The counter is only ever increased, so the caller sets its
      // starting value.
      if (breaksLine(name) || breaksLine(value)) {
        if (dropped) ++*dropped;
        continue;
      }
      out += name + ": " + value + "\r\n";
    }
  }
  return out;
}

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  // The whole name is checked before anything changes, so a refused name is returned untouched and
  // not half converted.
  for (char c : out) {
    if (!tokenChar(c)) return out;
  }
  bool upper = true;
  for (char& c : out) {
    c = upper ? upperASCII(c) : lowerASCII(c);
    // Arms the next letter after each "-": "x-FOO-id" becomes "X-Foo-Id".
    upper = c == '-';
  }
  return out;
}

std::string headerValue(const platform::Header& header, std::string_view name) {
  for (const auto& [key, values] : header) {
    // Equal lengths make name[i] valid in the loop below. A key without values is skipped, so the
    // search goes on to later keys.
    if (key.size() != name.size() || values.empty()) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) same = lowerASCII(key[i]) == lowerASCII(name[i]);
    if (same) return values.front();
  }
  return "";
}

// ---- user agents

std::string setUpAgent(std::string_view agent, std::string_view suffix, std::string_view current) {
  std::string out(agent);
  if (suffix.empty()) return out;
  if (out.empty()) out = current;
  // With neither an option nor a current agent the result stays empty, so a suffix is never sent
  // alone with a leading space.
  if (out.empty()) return out;
  return out + " " + std::string(suffix);
}

// An empty text stays empty even when a suffix is set, since it asks for the runtime's own agent;
// suffixedDefault adds the suffix afterwards.
std::string agentToPut(std::string_view text, std::string_view suffix) {
  if (text.empty() || suffix.empty()) return std::string(text);
  return std::string(text) + " " + std::string(suffix);
}

std::optional<std::string> suffixedDefault(std::string_view current, std::string_view suffix) {
  if (suffix.empty() || current.empty()) return std::nullopt;
  std::string tail = " " + std::string(suffix);
  // Keeps repeated calls from stacking the suffix. The tail includes the space, so an agent ending
  // in "Myapp" does not pass for one suffixed with "app", and the size test keeps the subtraction
  // from wrapping around.
  if (current.size() >= tail.size() && current.substr(current.size() - tail.size()) == tail) return std::nullopt;
  return std::string(current) + tail;
}

}  // namespace zemi::windows::pure
