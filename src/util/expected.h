#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace checksum_submit {

// A failure's text, as the contestant will read it.
struct Failure {
  std::string text;
};

// Either a value or the failure that prevented it; failures travel up as values.
template <typename T>
class Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}
  Expected(Failure failure) : state_(std::move(failure)) {}

  bool ok() const {
    return std::holds_alternative<T>(state_);
  }
  const T& value() const {
    return std::get<T>(state_);
  }
  T& value() {
    return std::get<T>(state_);
  }
  const std::string& error() const {
    return std::get<Failure>(state_).text;
  }
  // When not ok(): the failure itself, to hand on as another Expected's
  // (`return read.failure();`).
  const Failure& failure() const {
    return std::get<Failure>(state_);
  }

 private:
  std::variant<T, Failure> state_;
};

// An operation that has no value to give: it succeeded (`return {};`) or failed with a text.
template <>
class Expected<void> {
 public:
  Expected() = default;
  Expected(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const {
    return !failure_.has_value();
  }
  const std::string& error() const {
    return failure_->text;
  }
  const Failure& failure() const {
    return *failure_;
  }

 private:
  std::optional<Failure> failure_;
};

}  // namespace checksum_submit
