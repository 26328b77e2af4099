// Failures as values. `Result<T>` holds either a value or an `Error`; `Status` is
// `Result<void>`. An error carries the exact text that reaches the page or the log
// and, for operating-system failures, the errno behind it.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tenquill::support {

struct Error {
  std::string message;
  int os_error = 0;  // errno of an operating-system failure, 0 otherwise

  static Error from_errno(std::string message, int os_error) { return Error{std::move(message), os_error}; }
};

// The operating system's own text for an error number ("No such file or directory").
std::string os_error_text(int os_error);

// Debug form of an operating-system error, as start-up reports print it.
std::string os_error_debug_form(int os_error);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(state_); }
  Error&& take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  Error&& take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok_status() { return {}; }

// Drops a result on purpose. Call sites say why the failure does not matter.
template <typename T>
void drop_result(Result<T>&& /*result*/) {}

}  // namespace tenquill::support

// Error propagation, for functions that return a Result (or anything an Error converts
// to). `TENQUILL_TRY(expression)` evaluates a Result and returns its error;
// `TENQUILL_TRY_ASSIGN(target, expression)` also moves its value into `target`, a
// declaration (`auto rid`) or a variable. It expands to several statements, so it
// stands in a block of its own, never as the body of an unbraced `if`:
//
//   TENQUILL_TRY_ASSIGN(auto menu, target(call, kContainers));
//   TENQUILL_TRY(platform.popup_menu(rendered, *window, at));
#define TENQUILL_TRY(...) \
  do { \
    if (auto tenquill_try_result = (__VA_ARGS__); !tenquill_try_result) { \
      return std::move(tenquill_try_result).take_error(); \
    } \
  } while (false)

#define TENQUILL_TRY_ASSIGN(target, ...) \
  TENQUILL_TRY_ASSIGN_WITH(TENQUILL_TRY_NAME(tenquill_try_result_, __COUNTER__), target, __VA_ARGS__)
#define TENQUILL_TRY_ASSIGN_WITH(result, target, ...) \
  auto result = (__VA_ARGS__); \
  if (!result) return std::move(result).take_error(); \
  target = std::move(result).value()
#define TENQUILL_TRY_NAME(prefix, counter) TENQUILL_TRY_JOIN(prefix, counter)
#define TENQUILL_TRY_JOIN(prefix, counter) prefix##counter
