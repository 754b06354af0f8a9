// A 128-bit decimal number, exact in base ten: a 96-bit unsigned integer, a sign and a scale
// (the count of digits after the decimal point, 0 to 28). Value = (-1)^sign * integer / 10^scale.
//
// The scale is part of what is stored and written, but not of what is compared:
//
//   Decimal::Parse("1.0") == Decimal::Parse("1.00")     // true: the same number
//   Decimal::Parse("1.0")->ToString()                    // "1.0": text keeps the stored scale
//   Decimal(42).ToString()                               // "42"
//
// Text is plain digits with "." as the separator, "-" before a negative value, never an
// exponent. Zero is written without a sign. Parsing reads what ToString writes (and a leading
// "+"); fraction digits beyond what fits are rounded half to even, an integer part beyond
// 79228162514264337593543950335 is rejected.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::numeric {

class Decimal {
 public:
  static constexpr int MaxScale = 28;

  constexpr Decimal() = default;
  Decimal(int64_t value);   // NOLINT: implicit, like the scripts' integer-to-decimal conversion
  Decimal(uint64_t value);  // NOLINT
  Decimal(int value) : Decimal(int64_t(value)) {}            // NOLINT
  Decimal(unsigned value) : Decimal(uint64_t(value)) {}      // NOLINT
  Decimal(long long value) : Decimal(int64_t(value)) {}      // NOLINT
  Decimal(unsigned long long value) : Decimal(uint64_t(value)) {}  // NOLINT

  // From the parts; nullopt when scale is above 28. `high` holds bits 64..95.
  static std::optional<Decimal> FromParts(uint64_t low, uint32_t high, bool negative, int scale);
  static std::optional<Decimal> Parse(std::string_view text);
  // The shortest decimal that reads back as `value`; nullopt for NaN, infinities and
  // magnitudes beyond the 96-bit range. Values smaller than 1E-28 round to zero.
  static std::optional<Decimal> FromDouble(double value);

  std::string ToString() const;
  double ToDouble() const;

  int Scale() const { return scale_; }
  bool IsNegative() const { return negative_; }
  bool IsZero() const { return low_ == 0 && high_ == 0; }
  uint64_t Low() const { return low_; }
  uint32_t High() const { return high_; }

  // Numeric comparison, whatever the scales: 1.0 == 1.00, 0 == -0.
  friend bool operator==(const Decimal& a, const Decimal& b) { return Compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) { return Compare(a, b) <=> 0; }

 private:
  static int Compare(const Decimal& a, const Decimal& b);

  uint64_t low_ = 0;
  uint32_t high_ = 0;
  bool negative_ = false;
  uint8_t scale_ = 0;
};

}  // namespace platform::numeric
