/*
 * Takes scientific text apart and sets its digits around the decimal point again, purely as text,
 * so no precision is lost.
 */
#include "vestra/platform/numeric/ScientificText.h"

#include <cstdlib>

namespace platform::numeric {

ScientificText SplitScientific(std::string_view sci) {
  ScientificText s;
  s.negative = !sci.empty() && sci[0] == '-';
  if (s.negative) sci.remove_prefix(1);
  size_t e = sci.find('e');
  for (char c : sci.substr(0, e))
    if (c != '.') s.digits += c;
  s.exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  return s;
}

std::string PlainText(const ScientificText& s) {
  std::string out = s.negative ? "-" : "";
  if (s.exponent < 0) {
    out += "0.";
    // 1.5e-03 has exponent -3, so two zeros follow the point: "0.0015".
    out.append(size_t(-s.exponent - 1), '0');
    out += s.digits;
  } else if (size_t(s.exponent) + 1 >= s.digits.size()) {
    out += s.digits;
    // 1.5e+03 needs four integer digits and has two, so two zeros are appended: "1500".
    out.append(size_t(s.exponent) + 1 - s.digits.size(), '0');
  } else {
    out += s.digits.substr(0, size_t(s.exponent) + 1);
    out += '.';
    out += s.digits.substr(size_t(s.exponent) + 1);
  }
  return out;
}

}  // namespace platform::numeric
