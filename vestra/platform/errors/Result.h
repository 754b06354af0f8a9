// The result of a step that can fail on what it is given: reading, parsing or verifying a file,
// a document, a key, a signature. Either the value or the error: a text that says what is wrong
// and what to do about it, ready for a console line or a prompt (docs/building.md, "Errors").
//
//   Result<PngInfo> ReadPngInfo(std::span<const uint8_t> bytes) {
//     if (bytes.size() < 8) return Failure{"not a PNG image (bad signature)"};
//     return PngInfo{width, height};
//   }
//
//   auto png = ReadPngInfo(bytes);
//   if (!png.ok()) return Failure{"texture 'icon.png': " + png.error()};   // passed on, with context
//   uint32_t width = png.value().width;
//
// Result<void> is a step with nothing to hand back (`return {};` is success). The error is a
// std::string unless the step names another type (Result<T, E>, for a caller that builds its
// message from parts, e.g. what is wrong and what to do as two texts).
//
// The type is [[nodiscard]]: a result that is dropped is a compiler warning, so no failure goes
// unseen by accident; drop one on purpose with (void). value() of a failed result is a bug of
// the caller and throws BadResultAccess naming the error. Exceptions stay what they are for:
// misuse (a bad argument, value() of a failure) and I/O failures of streams and files
// (platform/io/Errors.h).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform::errors {

// The failed outcome, converted into any Result whose error type it fits: `return Failure{text};`.
template <class E = std::string>
struct Failure {
  E error;
};
template <class E>
Failure(E) -> Failure<E>;
Failure(const char*) -> Failure<std::string>;

// value() of a failed result.
class BadResultAccess : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace detail {
// Throws BadResultAccess: "value() of a failed result: <error>" (without the error when it is
// not text).
[[noreturn]] void ThrowBadAccess(std::string_view error);

template <class E>
[[noreturn]] void ThrowBadAccessOf(const E& error) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    ThrowBadAccess(std::string_view(error));
  } else {
    ThrowBadAccess(std::string_view());
  }
}
}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  // Implicit, both: `return value;` and `return Failure{...};`.
  Result(T value) : value_(std::move(value)) {}
  template <class G>
    requires std::is_constructible_v<E, G&&>
  Result(Failure<G> failure) : error_(std::move(failure.error)) {}

  bool ok() const { return value_.has_value(); }

  // The value; throws BadResultAccess when the step failed.
  T& value() & {
    if (!ok()) detail::ThrowBadAccessOf(error_);
    return *value_;
  }
  const T& value() const& {
    if (!ok()) detail::ThrowBadAccessOf(error_);
    return *value_;
  }
  T&& value() && {
    if (!ok()) detail::ThrowBadAccessOf(error_);
    return std::move(*value_);
  }
  // The value, or `fallback` when the step failed.
  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(*value_) : std::move(fallback); }

  // What is wrong and what to do; empty when ok().
  const E& error() const { return error_; }

 private:
  std::optional<T> value_;
  E error_{};
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;  // success
  template <class G>
    requires std::is_constructible_v<E, G&&>
  Result(Failure<G> failure) : failed_(true), error_(std::move(failure.error)) {}

  bool ok() const { return !failed_; }
  // Throws BadResultAccess when the step failed.
  void value() const {
    if (failed_) detail::ThrowBadAccessOf(error_);
  }
  const E& error() const { return error_; }

 private:
  bool failed_ = false;
  E error_{};
};

}  // namespace platform::errors
