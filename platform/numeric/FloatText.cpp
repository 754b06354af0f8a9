#include "platform/numeric/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::numeric {
namespace {

// `sci` is std::to_chars scientific shortest output: "d[.ddd]e[+-]XX".
std::string reshape(std::string_view sci) {
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(size_t(-exponent - 1), '0');
      out += digits;
    } else if (size_t(exponent) + 1 >= digits.size()) {
      out += digits;
      out.append(size_t(exponent) + 1 - digits.size(), '0');
    } else {
      out += digits.substr(0, size_t(exponent) + 1);
      out += '.';
      out += digits.substr(size_t(exponent) + 1);
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + tail;
}

// T stays the caller's type because the shortest digits depend on it: 0.1f gives "0.1", but
// widened to double it would give "0.10000000149011612".
template <class T>
std::string format(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return reshape(std::string_view(buf, size_t(end - buf)));
}

template <class T>
std::optional<T> parse(std::string_view text) {
  if (text == "NaN") return T(NAN);
  if (text == "Infinity") return T(INFINITY);
  if (text == "-Infinity") return T(-INFINITY);
  std::string s(text);
  for (char& c : s)
    if (c == 'E') c = 'e';
  const char* b = s.data();
  // from_chars does not accept a leading plus, so it is stepped over.
  if (!s.empty() && *b == '+') ++b;
  T value{};
  auto [end, ec] = std::from_chars(b, s.data() + s.size(), value);
  // The whole text must be used up, so "1.5x" is refused, as is a number out of range for T, such
  // as "1e999".
  if (ec != std::errc() || end != s.data() + s.size() || b == end) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatDouble(double value) { return format(value); }
std::string FormatFloat(float value) { return format(value); }
std::optional<double> ParseDouble(std::string_view text) { return parse<double>(text); }
std::optional<float> ParseFloat(std::string_view text) { return parse<float>(text); }

}  // namespace platform::numeric
