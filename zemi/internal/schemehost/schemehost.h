#pragma once
// Pages see a custom scheme's resources under loopback names: an address of
// scheme S and host H is served as http://H.S.localhost (http://S.localhost
// for the host localhost). These functions map addresses between the two
// forms and read a served name back.
// Each takes the scheme test last: whether a name is one of the program's
// schemes. Reading a served host never fails; what does not fit is kept as
// it came, so a foreign origin is judged as itself.
//
// Thread rule: pure functions, any thread (the scheme test must be too).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zemi::schemehost {

using SchemeTest = std::function<bool(const std::string& scheme)>;

// 1 to 253 characters of dot-separated labels, each 1 to 63 characters of
// "a"-"z", "0"-"9" and "-", neither beginning nor ending with "-".
bool validHost(std::string_view name);

struct SchemeHost {
  std::string Scheme, Host;
  bool operator==(const SchemeHost&) const = default;
};

// Splits a served host name (any letter case) into the scheme and host it
// stands for: the longest trailing run of labels before ".localhost" that
// the test accepts is the scheme; the labels before it are the host, which
// must be valid; none before it is the host "localhost". Nothing when the
// name is no served name or the accepted candidate leaves an invalid host.
std::optional<SchemeHost> AppHost(std::string_view name, const SchemeTest& test);

// An app address, S "://" H then path, query and fragment, in its served
// form: "http://" H "." S ".localhost" (S ".localhost" for the host
// localhost) and the rest, written out again in the standard form of
// base::url (so "a b" becomes "a%20b"). Only for an address that reads as
// a URL, of a scheme the test accepts, without user information or port,
// whose host (any letter case) is localhost or valid and reads back through
// AppHost as the same scheme and host. Escapes and dot segments are kept:
// the handler judges the path the page asked for. Any other text (a bad
// escape such as "%zz" among it) is returned unchanged.
std::string WebURL(std::string_view address, const SchemeTest& test);

// A served address back in its app form, the reverse of WebURL: for an
// "http" address that reads as a URL, without user information or port,
// whose host AppHost splits; written out in the same standard form. Any
// other text is returned unchanged.
std::string AppURL(std::string_view address, const SchemeTest& test);

// A served origin in its custom-scheme form, S "://" H: for an "http"
// origin without user information or port, whose path is empty or "/",
// whose host AppHost splits. Any other text is returned unchanged.
std::string AppOrigin(std::string_view origin, const SchemeTest& test);

}  // namespace zemi::schemehost
