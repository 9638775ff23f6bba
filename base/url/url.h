#pragma once
// Every address the program reads or makes goes through this one reading
// of URLs (RFC 3986), so that a host, a path or an escape means the same
// thing wherever it is looked at. Only absolute addresses are read; their
// parts keep their escapes as written.
//
// Characters that no address may hold as they are (a space, the
// delimiters " < > \ ^ ` { | } and bytes beyond ASCII) are read as their
// percent escapes, as a page's addresses are written out; control
// characters and escapes that are no two hexadecimal digits make the text
// no address at all.
//
// Thread rule: plain values and pure functions, any thread.

#include "base/result.h"

#include <string>
#include <string_view>

namespace base::url {

class URL {
 public:
  // A scheme, ":" and the rest; an error for any other text.
  static Result<URL> Parse(std::string_view text);

  std::string Scheme() const;  // lower case
  bool HasAuthority() const;   // "//" follows the scheme
  bool HasUserinfo() const;
  std::string Host() const;  // as written, escapes kept; an IP literal with its brackets
  bool HasPort() const;      // even an empty one after ":"
  std::string Path() const;  // escapes kept

  // Replace a part; errors for a scheme name or a host name that is none.
  Status SetScheme(std::string_view scheme);
  Status SetHost(std::string_view host);

  // The address written out again in standard form.
  const std::string& String() const { return text_; }

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace base::url
