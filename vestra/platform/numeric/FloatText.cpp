/*
 * Formats by respelling the shortest scientific text from std::to_chars, and parses by passing
 * lightly normalized text to std::from_chars. The templates keep float and double apart, so a
 * float gets the shortest digits for its own precision rather than those of the widened double.
 * NaN, infinities and zero are settled before digits are produced.
 */
#include "vestra/platform/numeric/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vestra/platform/numeric/ScientificText.h"

namespace platform::numeric {
namespace {

// `sci` is std::to_chars scientific shortest output: "d[.ddd]e[+-]XX".
std::string reshape(std::string_view sci) {
  ScientificText s = SplitScientific(sci);
  // 1.5e+14 is still spelled out as "150000000000000", while 1.5e+16 becomes "1.5E+16".
  if (s.exponent >= -4 && s.exponent < 15) return PlainText(s);
  std::string out = s.negative ? "-" : "";
  out += s.digits[0];
  if (s.digits.size() > 1) {
    out += '.';
    out += s.digits.substr(1);
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", s.exponent < 0 ? '-' : '+', std::abs(s.exponent));
  return out + tail;
}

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
  // std::from_chars accepts a leading minus but no plus, so the plus is stepped over.
  if (!s.empty() && *b == '+') ++b;
  T value{};
  auto [end, ec] = std::from_chars(b, s.data() + s.size(), value);
  // The whole text must be consumed, so "1.5x" is refused, as is a number out of range.
  if (ec != std::errc() || end != s.data() + s.size() || b == end) return std::nullopt;
  return value;
}

}  // namespace

std::string FormatDouble(double value) { return format(value); }
std::string FormatFloat(float value) { return format(value); }
std::optional<double> ParseDouble(std::string_view text) { return parse<double>(text); }
std::optional<float> ParseFloat(std::string_view text) { return parse<float>(text); }

}  // namespace platform::numeric
