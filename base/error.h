#pragma once
// Errors are values. An Error has a text, an optional wrapped cause that stays
// retrievable, and an optional kind or system code for callers that branch on
// what went wrong.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

namespace base {

enum class ErrorKind {
  None,
  NotExist,      // the file or folder does not exist
  Exist,         // the file already exists
  Permission,    // access denied
  Timeout,       // a time limit ran out
  Canceled,      // the work was cancelled
  Closed,        // the connection or object is closed
  Invalid,       // malformed input
  Unsupported,   // not available on this platform
};

class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::None, long code = 0)
      : text_(std::move(text)), kind_(kind), code_(code) {}

  // An error whose text is `text` and whose cause is `cause`; the text
  // normally ends with (or contains) the cause's own text.
  static Error Wrap(std::string text, Error cause) {
    Error e(std::move(text), cause.kind_, cause.code_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  const std::string& Text() const { return text_; }
  ErrorKind Kind() const { return kind_; }
  // The system's error number (errno or a Windows error code), 0 when none.
  long Code() const { return code_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the kind.
  bool Is(ErrorKind kind) const {
    for (const Error* e = this; e; e = e->Cause()) {
      if (e->kind_ == kind) return true;
    }
    return false;
  }

 private:
  std::string text_;
  ErrorKind kind_;
  long code_;
  std::shared_ptr<const Error> cause_;
};

template <typename... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// Wrapf formats the text (which normally shows the cause through one of its
// arguments) and keeps `cause` as the wrapped error.
template <typename... Args>
Error Wrapf(const Error& cause, fmt::format_string<Args...> format, Args&&... args) {
  return Error::Wrap(fmt::format(format, std::forward<Args>(args)...), cause);
}

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  auto format(const base::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Text(), ctx);
  }
};
