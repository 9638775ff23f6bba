#pragma once
// Result<T> holds either a value or an Error; Result<void> holds only the
// possible error. Functions that can fail return one of these.

#include "base/error.h"

#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

namespace base {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(check()); }
  const T& value() const& { return std::get<0>(check()); }
  T&& value() && { return std::get<0>(std::move(check())); }
  const Error& error() const { return std::get<1>(v_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  T value_or(T fallback) const { return ok() ? std::get<0>(v_) : std::move(fallback); }

 private:
  std::variant<T, Error>& check() {
    if (!ok()) std::abort();  // reading the value of a failed result is a bug
    return v_;
  }
  const std::variant<T, Error>& check() const {
    if (!ok()) std::abort();
    return v_;
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status Ok() { return Status(); }

}  // namespace base
