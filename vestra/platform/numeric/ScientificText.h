// The parts of std::to_chars scientific output ("[-]d[.ddd]e[+-]XX") and their plain
// positional spelling, shared by the float text forms and Decimal::FromDouble.
#pragma once

#include <string>
#include <string_view>

namespace platform::numeric {

struct ScientificText {
  bool negative = false;
  std::string digits;  // the mantissa's digits without the point: "15" for 1.5e+03
  int exponent = 0;    // decimal exponent of the first digit
};

ScientificText SplitScientific(std::string_view sci);

// "0.000ddd", "ddd000" or "dd.ddd", with a leading "-" when negative.
std::string PlainText(const ScientificText& s);

}  // namespace platform::numeric
