/*
 * Pins exact results of the hash and number-text helpers: MD5 of texts and streams, hex output of
 * raw bytes, comparison of two hash texts, and decimal parsing that yields 0 where a text is no
 * valid number for the type.
 */
#include <gtest/gtest.h>

#include "vestra/platform/io/MemoryStream.h"
#include "vestra/update/StringExtension.h"
#include "vestra/update/Utility.h"

using namespace Tessel;

TEST(Utility, Md5HashTexts) {
  EXPECT_EQ(Utility::GetMD5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Utility::GetMD5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Utility::GetMD5Hash("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
  platform::io::MemoryStream stream(std::vector<uint8_t>{'x', 'a', 'b', 'c'});
  // Hashing runs from the stream's current position: with the 'x' skipped, "abc" remains, so the
  // digest equals that of the text "abc".
  stream.SetPosition(1);
  EXPECT_EQ(Utility::GetMD5Hash(stream), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Utility::ToHash(std::vector<uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(Utility, VerifyComparesTextsIgnoringCaseWithoutHashing) {
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"CBF43926", "cbf43926", true}, {"cbf43926", "cbf43926", true}, {"cbf43926", "cbf43927", false},
      {"cbf4392", "cbf43926", false}, {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utility::VerifyCrc32Hash(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(Utility::VerifyMd5Hash(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
  // The input is a hash text, not data: "123456789" is not compared with its own hash.
  EXPECT_FALSE(Utility::VerifyCrc32Hash("123456789", "cbf43926"));
}

TEST(StringExtension, DecimalOrZero) {
  struct Case {
    const char* text;
    int32_t i;
    uint32_t u;
    int64_t l;
  } cases[] = {
      {"42", 42, 42, 42},
      {"-7", -7, 0, -7},
      {" 12 ", 12, 12, 12},
      {"+5", 5, 5, 5},
      {"2147483647", 2147483647, 2147483647u, 2147483647},
      {"2147483648", 0, 2147483648u, 2147483648LL},
      {"4294967296", 0, 0, 4294967296LL},
      {"9223372036854775808", 0, 0, 0},
      {"", 0, 0, 0},
      {"12a", 0, 0, 0},
      {"0x10", 0, 0, 0},
      {"1.5", 0, 0, 0},
      {"--1", 0, 0, 0},
  };
  // Range is judged per type: 2147483648 is one past the int32_t maximum and gives 0 there, yet
  // fits the other two. A bad character voids the whole text, so "12a" gives 0, not 12, while
  // surrounding spaces and a leading plus are accepted.
  for (const auto& c : cases) {
    EXPECT_EQ(StringExtension::IntValue(c.text), c.i) << c.text;
    EXPECT_EQ(StringExtension::UIntValue(c.text), c.u) << c.text;
    EXPECT_EQ(StringExtension::Int64Value(c.text), c.l) << c.text;
  }
}
