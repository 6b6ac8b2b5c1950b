#pragma once
// A value or an error message: what low-level functions return so that callers can tell
// "failed" from a value without exceptions. Callers at the command boundary turn the message
// into the string the page shows.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace kestrin::util {

// What a caller may act on beyond the message, which is for people: compare kinds, never texts.
enum class ErrorKind {
  failed,      // anything else: the message says what
  cancelled,   // the work was asked to stop and stopped
  changed,     // what was checked is no longer what is there
  unrecorded,  // a record that had to come first could not be written: nothing was done
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::failed;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  // The value, or `fallback` when this holds an error.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(state_).message;
  }
  ErrorKind error_kind() const {
    assert(!ok());
    return std::get<1>(state_).kind;
  }

 private:
  std::variant<T, Error> state_;
};

// For operations that produce no value.
struct Done {};
using Status = Result<Done>;

}  // namespace kestrin::util

// The vocabulary of every layer, spelled without a prefix like the standard library's own types.
namespace kestrin {
using util::Done;
using util::Error;
using util::ErrorKind;
using util::Result;
using util::Status;
}  // namespace kestrin
