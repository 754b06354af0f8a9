// The one general text form of floating-point numbers used everywhere in the system
// (observable values, log lines, JSON exporters and importers).
//
// Shortest text that reads back to the same value, written the way .NET scripts write numbers:
//   1.5 -> "1.5"     100 -> "100"      0.0001 -> "0.0001"   1e-05 -> "1E-05"
//   1e15 -> "1E+15"  -0.0 -> "-0"      NaN -> "NaN"         inf -> "Infinity", "-Infinity"
// Plain digits are used for decimal exponents from -4 up to 14; otherwise the mantissa is
// followed by "E", a sign and at least two exponent digits. The decimal separator is ".".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::numeric {

std::string FormatDouble(double value);
std::string FormatFloat(float value);

// Reads what Format* writes (and ordinary decimal text); nullopt for anything else.
std::optional<double> ParseDouble(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);

}  // namespace platform::numeric
