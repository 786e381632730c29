// File: platform/host/shared/host_result.h
//
// HostResult<T>: what every reader and step of the host gives (the bundle's Info.plist, the
// notification file, the result document's place, a driver's step, the banner tool's
// steps): its value, or the HostError (host_error.h) that ends the run. An expected-like
// type, the one way the host fails; the run writes the error and exits with its status.
//
// Thread contract: a plain value.
//
// Example:
//   platform::HostResult<platform::NSExtensionBundle> bundle =
//       platform::readExtensionBundle(directory);
//   if (!bundle) return failWithHostError(bundle.error());  // "...: the bundle is broken: ..."
//   use(bundle->principalClass);

#pragma once

#include <utility>
#include <variant>

#include "platform/host/shared/host_error.h"

namespace platform {

// The value of a step that can end the run, or the HostError that ends it. Unchecked
// access is a programming fault: value() of an error and error() of a value both stop the
// process (std::get's exception is not caught).
template <class T>
class [[nodiscard]] HostResult {
 public:
  // Implicit, as std::expected's: a step returns its value or its error as they are.
  HostResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  HostResult(HostError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] T& value() & { return std::get<0>(state_); }
  [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] const HostError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, HostError> state_;
};

// A step that gives nothing but can end the run.
template <>
class [[nodiscard]] HostResult<void> {
 public:
  HostResult() = default;
  HostResult(HostError error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  [[nodiscard]] bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const HostError& error() const { return error_; }

 private:
  HostError error_;
  bool failed_ = false;
};

}  // namespace platform
