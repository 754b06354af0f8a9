#include "vestra/platform/numeric/Decimal.h"

#include <charconv>
#include <cstdlib>

#include "vestra/platform/numeric/ScientificText.h"

namespace platform::numeric {
namespace {

using u128 = unsigned __int128;

constexpr u128 kMax96 = (u128(1) << 96) - 1;

u128 Pow10(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Fills the buffer from its end, since division yields the last digit first. A 128-bit value has
// at most 39 digits, so 48 characters suffice.
std::string Digits(u128 v) {
  if (v == 0) return "0";
  char buf[48];
  char* p = buf + sizeof buf;
  while (v) {
    *--p = char('0' + int(v % 10));
    v /= 10;
  }
  return std::string(p, size_t(buf + sizeof buf - p));
}

}  // namespace

Decimal::Decimal(int64_t value) {
  negative_ = value < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude 2^63 has
  // no signed counterpart.
  low_ = negative_ ? uint64_t(0) - uint64_t(value) : uint64_t(value);
}

Decimal::Decimal(uint64_t value) : low_(value) {}

std::optional<Decimal> Decimal::FromParts(uint64_t low, uint32_t high, bool negative, int scale) {
  if (scale < 0 || scale > MaxScale) return std::nullopt;
  Decimal d;
  d.low_ = low;
  d.high_ = high;
  d.negative_ = negative;
  d.scale_ = uint8_t(scale);
  return d;
}

std::optional<Decimal> Decimal::Parse(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  u128 mantissa = 0;
  int scale = 0;
  bool any_digit = false, in_fraction = false, full = false;
  int first_dropped = -1;  // first fraction digit that did not fit, -1 when none
  bool sticky = false;     // some later dropped digit was not zero
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      if (in_fraction) return std::nullopt;
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    int digit = c - '0';
    if (!in_fraction) {
      mantissa = mantissa * 10 + u128(digit);
      // Checking after each digit keeps the mantissa within 96 bits, so the next multiplication by
      // ten cannot wrap 128 bits.
      if (mantissa > kMax96) return std::nullopt;
      continue;
    }
    if (!full && scale < MaxScale && mantissa * 10 + u128(digit) <= kMax96) {
      mantissa = mantissa * 10 + u128(digit);
      ++scale;
      continue;
    }
    // Once one digit has been dropped, later ones must not be appended even if they would fit, or
    // they would land in the wrong decimal place.
    full = true;
    if (first_dropped < 0)
      first_dropped = digit;
    else if (digit != 0)
      sticky = true;
  }
  if (!any_digit) return std::nullopt;
  // Half to even: a dropped 5, or 500, rounds up only an odd mantissa, while 501 sets sticky and
  // always rounds up.
  if (first_dropped > 5 || (first_dropped == 5 && (sticky || (mantissa & 1)))) {
    ++mantissa;
    if (mantissa > kMax96) {  // carried out of 96 bits: give up one fraction digit
      if (scale == 0) return std::nullopt;
      // For example 7.92281625142643375935439503355 rounds up to a mantissa of 2^96, ending in
      // 50336. Dividing by ten leaves 5033 and remainder 6, so the result ends in 5034 with scale
      // 27.
      u128 q = mantissa / 10, r = mantissa % 10;
      if (r > 5 || (r == 5 && (q & 1))) ++q;
      mantissa = q;
      --scale;
    }
  }
  Decimal d;
  d.low_ = uint64_t(mantissa);
  d.high_ = uint32_t(mantissa >> 64);
  d.negative_ = negative;
  d.scale_ = uint8_t(scale);
  return d;
}

std::optional<Decimal> Decimal::FromDouble(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return std::nullopt;
  std::string_view sci(buf, size_t(end - buf));
  if (sci.find_first_of("ni") != std::string_view::npos) return std::nullopt;  // nan, inf
  ScientificText parts = SplitScientific(sci);
  if (parts.exponent > 28) return std::nullopt;  // beyond 96 bits whatever the digits
  std::string plain = PlainText(parts);
  std::optional<Decimal> d = Parse(plain);
  // A tiny value such as -1E-30 parses as zero with 28 places and a sign; both are dropped so that
  // it prints as "0".
  if (d && d->IsZero()) {
    d->scale_ = 0;
    d->negative_ = false;
  }
  return d;
}

std::string Decimal::ToString() const {
  std::string digits = Digits((u128(high_) << 64) | low_);
  // Pads so that a digit stands before the point: integer 5 with scale 3 becomes "0005" and then
  // "0.005".
  if (digits.size() <= scale_) digits.insert(0, size_t(scale_) + 1 - digits.size(), '0');
  if (scale_ > 0) digits.insert(digits.size() - scale_, 1, '.');
  if (negative_ && !IsZero()) digits.insert(0, 1, '-');
  return digits;
}

double Decimal::ToDouble() const {
  std::string text = ToString();
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

int Decimal::Compare(const Decimal& a, const Decimal& b) {
  bool a_zero = a.IsZero(), b_zero = b.IsZero();
  if (a_zero && b_zero) return 0;
  bool a_neg = a.negative_ && !a_zero, b_neg = b.negative_ && !b_zero;
  if (a_neg != b_neg) return a_neg ? -1 : 1;
  // Same sign: compare magnitudes as integer part, then fraction part brought to one scale.
  // Each fraction is below 10^scale <= 10^28, so scaling the shorter one up stays in 128 bits.
  u128 ma = (u128(a.high_) << 64) | a.low_, mb = (u128(b.high_) << 64) | b.low_;
  u128 pa = Pow10(a.scale_), pb = Pow10(b.scale_);
  u128 ia = ma / pa, ib = mb / pb, fa = ma % pa, fb = mb % pb;
  int magnitude = 0;
  if (ia != ib) {
    magnitude = ia < ib ? -1 : 1;
  } else {
    // For 1.5 against 1.25 the integer parts tie, 5 is scaled to 50, and 50 beats 25.
    if (a.scale_ < b.scale_) fa *= Pow10(b.scale_ - a.scale_);
    if (b.scale_ < a.scale_) fb *= Pow10(a.scale_ - b.scale_);
    magnitude = fa == fb ? 0 : (fa < fb ? -1 : 1);
  }
  return a_neg ? -magnitude : magnitude;
}

}  // namespace platform::numeric
