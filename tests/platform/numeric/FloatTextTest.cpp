/*
 * Checks number formatting and parsing against each other. A table pins exact spellings in both
 * directions, other tests cover single precision and a sweep of magnitudes, and the last feeds
 * text that must give no value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vestra/platform/numeric/FloatText.h"

using namespace platform::numeric;

TEST(FloatText, DoubleForms) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1.5, "1.5"},          {100, "100"},      {0.0001, "0.0001"},     {1e-05, "1E-05"},
      {1e15, "1E+15"},       {1e14, "100000000000000"}, {-0.0, "-0"},  {0.0, "0"},
      {0.1, "0.1"},          {-2.25, "-2.25"},  {1.2345e-7, "1.2345E-07"}, {6.02e23, "6.02E+23"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDouble(c.value), c.text) << c.value;
    auto back = ParseDouble(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.value) << c.text;
  }
  // NaN is unequal to itself, so it would fail the table's equality check and is tested apart.
  EXPECT_EQ(FormatDouble(NAN), "NaN");
  EXPECT_TRUE(std::isnan(*ParseDouble("NaN")));
}

TEST(FloatText, FloatIsShortestForItsOwnPrecision) {
  EXPECT_EQ(FormatFloat(0.1f), "0.1");
  EXPECT_EQ(FormatFloat(0.02f), "0.02");
  EXPECT_EQ(FormatFloat(16777216.0f), "16777216");
  EXPECT_EQ(*ParseFloat("0.1"), 0.1f);
}

TEST(FloatText, RoundTripsEveryFormattedValue) {
  // Steps through roughly 670 magnitudes, since 600 decades are crossed at about 0.89 a step;
  // exact equality means that no digit may be lost.
  for (double v = 1e-300; v < 1e300; v *= 7.77) {
    ASSERT_EQ(*ParseDouble(FormatDouble(v)), v);
    ASSERT_EQ(*ParseDouble(FormatDouble(-v)), -v);
  }
}

TEST(FloatText, RejectsGarbage) {
  for (const char* bad : {"", "abc", "1.5x", "--1", "1e"}) EXPECT_FALSE(ParseDouble(bad)) << bad;
}
