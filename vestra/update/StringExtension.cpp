/*
 * Three public conversions share one template, which narrows the view without copying, deals with
 * the sign itself and leaves digits and range to std::from_chars.
 */
#include "vestra/update/StringExtension.h"

#include <charconv>
#include <limits>

namespace Tessel {

namespace {

template <class T>
T Parse(std::string_view s) {
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  // std::from_chars accepts no leading plus, so it is dropped here.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return 0;
  if constexpr (std::is_unsigned_v<T>) {
    if (s.front() == '-') {  // "-0" is zero; any other negative number does not fit
      s.remove_prefix(1);
      if (s.empty()) return 0;
      for (char c : s)
        if (c != '0') return 0;
      return 0;
    }
  }
  T value{};
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  // Parsing stops at the first non-digit, so "12x" leaves end short of the text and gives 0;
  // "2147483648" as int32_t sets error instead.
  if (error != std::errc() || end != s.data() + s.size()) return 0;
  return value;
}

}  // namespace

int32_t StringExtension::IntValue(std::string_view s) { return Parse<int32_t>(s); }
uint32_t StringExtension::UIntValue(std::string_view s) { return Parse<uint32_t>(s); }
int64_t StringExtension::Int64Value(std::string_view s) { return Parse<int64_t>(s); }

}  // namespace Tessel
