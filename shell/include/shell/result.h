/*
 * Result holds either a value or a Failure in one variant: ok() tells which is held, value() and
 * error() read it, and Status is Result<Unit> for a command with nothing to return.
 */
#pragma once
// A command's outcome: its value or an error text. Nothing throws across the bridge.
#include <string>
#include <utility>
#include <variant>

namespace shell {

struct Failure {
  std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

struct Unit {};

template <class T>
class Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(Failure failure) : outcome_(std::move(failure)) {}

  bool ok() const { return outcome_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Call only after ok(): std::get on the wrong alternative throws std::bad_variant_access.
  T& value() & { return std::get<0>(outcome_); }
  const T& value() const& { return std::get<0>(outcome_); }
  // On an rvalue the value is moved out, so std::move(result).value() takes it without copying.
  T&& value() && { return std::get<0>(std::move(outcome_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(outcome_).text; }
  Failure failure() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, Failure> outcome_;
};

using Status = Result<Unit>;
// Unit{} becomes a Status through the implicit value constructor.
inline Status success() { return Unit{}; }

}  // namespace shell
