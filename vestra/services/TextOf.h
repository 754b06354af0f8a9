// The text form of a value, as the scripts' runtime would write it: the form every log line,
// observable value and display text uses.
//
//   text and characters as they are      bool -> "True" / "False"
//   char16_t -> that character in UTF-8  integers in decimal digits
//   float, double -> platform/numeric/FloatText.h
//   exceptions -> "<kind>: <what()>", e.g. "std::runtime_error: boom" (exception_ptr likewise)
//   a null pointer / nullopt -> "" (the caller's "missing")
//   anything with a ToString() member, or streamable with operator<<, by that.
#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "vestra/platform/numeric/FloatText.h"

namespace Vestra::Core {

template <class T>
std::string TextOf(const T& value);

// "std::runtime_error: boom": the failure's kind (its dynamic type) and its message.
std::string TextOfException(const std::exception& failure);
// The same for a captured failure; a failure that is no std::exception is "unknown failure".
std::string TextOfException(const std::exception_ptr& failure);
// One UTF-16 code unit as UTF-8; a lone surrogate becomes U+FFFD.
std::string TextOfChar16(char16_t unit);

namespace detail {
template <class T>
concept HasToString = requires(const T& v) {
  { v.ToString() } -> std::convertible_to<std::string>;
};
template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };
}  // namespace detail

template <class T>
std::string TextOf(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return value ? "True" : "False";
  } else if constexpr (std::is_same_v<U, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_same_v<U, char16_t>) {
    return TextOfChar16(value);
  } else if constexpr (std::is_same_v<U, float>) {
    return platform::numeric::FormatFloat(value);
  } else if constexpr (std::is_floating_point_v<U>) {
    return platform::numeric::FormatDouble(double(value));
  } else if constexpr (std::is_integral_v<U>) {
    return std::to_string(value);
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return value ? std::string(value) : std::string();
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return {};
  } else if constexpr (std::is_base_of_v<std::exception, U>) {
    return TextOfException(static_cast<const std::exception&>(value));
  } else if constexpr (std::is_same_v<U, std::exception_ptr>) {
    return value ? TextOfException(value) : std::string();
  } else if constexpr (detail::HasToString<U>) {
    return value.ToString();
  } else if constexpr (requires { value.has_value(); *value; }) {
    return value ? TextOf(*value) : std::string();
  } else if constexpr (requires { value.get(); *value; }) {  // smart pointers
    return value ? TextOf(*value) : std::string();
  } else if constexpr (detail::Streamable<U>) {
    std::ostringstream os;
    os << value;
    return os.str();
  } else {
    static_assert(sizeof(U) == 0, "TextOf: no text form for this type");
  }
}

}  // namespace Vestra::Core
