/*
 * Checks a decimal number made of 96 bits of digits, a sign and a scale from 0 to 28. The scale is
 * kept for printing but ignored in comparisons, so 1.0 and 1.00 print differently and are equal.
 * Text, integers, doubles and raw parts all lead to the same type, and input that does not fit
 * yields an empty result instead of a clamped number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vestra/platform/numeric/Decimal.h"

using platform::numeric::Decimal;

namespace {
// Parses text a test relies on. Bad text is reported as a failure, and the test goes on with a
// default value instead of reading an empty optional.
Decimal D(const char* text) {
  auto d = Decimal::Parse(text);
  EXPECT_TRUE(d) << text;
  return d.value_or(Decimal());
}
}  // namespace

TEST(Decimal, TextKeepsTheStoredScale) {
  // The scale is the number of digits kept after the point, and zero loses its sign. In the
  // rounding cases 1.5 units of the last place become 2 and 2.5 also become 2, since ties go to
  // the even digit, but 2.50001 becomes 3 because it is past the tie.
  struct Case {
    const char* in;
    const char* out;
    int scale;
  } cases[] = {
      {"1.0", "1.0", 1},
      {"1.00", "1.00", 2},
      {"0", "0", 0},
      {"-0.0", "0.0", 1},
      {"+12.5", "12.5", 1},
      {"-12.50", "-12.50", 2},
      {".5", "0.5", 1},
      {"5.", "5", 0},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001", 28},
      {"79228162514264337593543950335", "79228162514264337593543950335", 0},
      {"-79228162514264337593543950335", "-79228162514264337593543950335", 0},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950335", 28},
      // Digits beyond what fits are rounded half to even.
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002", 28},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002", 28},
      {"0.000000000000000000000000000250001", "0.0000000000000000000000000003", 28},
      {"1.23456789012345678901234567891", "1.2345678901234567890123456789", 28},
      {"12.3456789012345678901234567895", "12.345678901234567890123456790", 27},
  };
  for (const Case& c : cases) {
    Decimal d = D(c.in);
    EXPECT_EQ(d.ToString(), c.out) << c.in;
    EXPECT_EQ(d.Scale(), c.scale) << c.in;
  }
}

// The two long numbers probe the upper end: the first is one above the maximum, and the second
// would round up to that same number.
TEST(Decimal, RejectsWhatIsNoDecimal) {
  for (const char* bad : {"", "-", ".", "1.2.3", "1e5", "abc", "1 ", " 1", "--1",
                          "79228162514264337593543950336", "79228162514264337593543950335.9"})
    EXPECT_FALSE(Decimal::Parse(bad)) << bad;
}

TEST(Decimal, EqualityAndOrderIgnoreTheScale) {
  EXPECT_EQ(D("1.0"), D("1.00"));
  EXPECT_EQ(D("1"), D("1.0000000000000000000000000000"));
  EXPECT_EQ(D("0"), D("-0.000"));
  EXPECT_EQ(Decimal(7), D("7.00"));
  EXPECT_NE(D("1.0"), D("1.01"));
  EXPECT_NE(D("1"), D("-1"));
  EXPECT_LT(D("1.09"), D("1.1"));
  EXPECT_LT(D("-2"), D("-1.5"));
  EXPECT_LT(D("-0.1"), D("0"));
  // Both sides have the same digits and differ only in scale, 0 against 28, so comparing the
  // digits alone would call them equal.
  EXPECT_GT(D("79228162514264337593543950335"), D("7.9228162514264337593543950335"));
  EXPECT_LT(D("0.0000000000000000000000000001"), D("0.0000000000000000000000000002"));
}

TEST(Decimal, FromIntegersAndDoubles) {
  EXPECT_EQ(Decimal(int64_t(-42)).ToString(), "-42");
  // The magnitude of this minimum is one more than int64_t can hold, so negating it in that type
  // would overflow.
  EXPECT_EQ(Decimal(std::numeric_limits<int64_t>::min()).ToString(), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<uint64_t>::max()).ToString(), "18446744073709551615");
  struct Case {
    double in;
    const char* out;
  } cases[] = {{0.1, "0.1"}, {1.5, "1.5"}, {-2.25, "-2.25"}, {1e20, "100000000000000000000"},
               {1.2345e-7, "0.00000012345"}, {0.0, "0"}, {-0.0, "0"}, {1e-30, "0"}};
  for (const Case& c : cases) {
    auto d = Decimal::FromDouble(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->ToString(), c.out) << c.in;
  }
  // 1e29 is above the maximum of about 7.9e28 and is refused, whereas 1e-30 in the table above is
  // merely too small for 28 places and becomes 0.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e29, -1e300})
    EXPECT_FALSE(Decimal::FromDouble(bad)) << bad;
  EXPECT_EQ(D("0.1").ToDouble(), 0.1);
  EXPECT_EQ(D("-12.50").ToDouble(), -12.5);
}

TEST(Decimal, FromParts) {
  // The parts are the low 64 bits, the high 32 bits, the negative flag and the scale, so 15 with
  // scale 1 reads as -1.5. All 96 bits set give the maximum, and scale 29 is one too many.
  auto d = Decimal::FromParts(15, 0, true, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ToString(), "-1.5");
  auto top = Decimal::FromParts(~uint64_t(0), ~uint32_t(0), false, 0);
  EXPECT_EQ(top->ToString(), "79228162514264337593543950335");
  EXPECT_FALSE(Decimal::FromParts(1, 0, false, 29));
}
