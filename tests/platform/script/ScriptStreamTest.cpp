/*
 * Checks reading, seeking and bounds of the in-memory script stream, then the helper that drains a
 * stream into a vector. The helper reads from the current position to the reported length, and a
 * stream that delivers less must raise an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/script/ScriptStream.h"

using namespace platform::script;

TEST(MemoryStream, ReadsSeeksAndReportsTheEnd) {
  MemoryStream s({1, 2, 3, 4, 5});
  std::uint8_t buf[8] = {};
  // The offset applies to the destination, so the bytes land in buf[2] to buf[4].
  EXPECT_EQ(s.Read(buf, 2, 3), 3);
  EXPECT_EQ(buf[2], 1);
  EXPECT_EQ(buf[4], 3);
  EXPECT_EQ(s.Position(), 3);
  // Only two of the five bytes remain; a short read is no error, and the next one returns 0.
  EXPECT_EQ(s.Read(buf, 0, 8), 2);
  EXPECT_EQ(s.Read(buf, 0, 8), 0);
  EXPECT_EQ(s.Seek(-2, SeekOrigin::End), 3);
  EXPECT_EQ(s.Seek(1, SeekOrigin::Current), 4);
  EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
  EXPECT_THROW(s.Seek(-1, SeekOrigin::Begin), std::out_of_range);
  EXPECT_THROW(s.Read(buf, -1, 1), std::out_of_range);
  EXPECT_THROW(s.Read(nullptr, 0, 1), std::invalid_argument);
}

// A stream that claims more bytes than it delivers.
class ShortStream : public ScriptStream {
 public:
  int Read(std::uint8_t*, int, int count) override {
    // Hands out ten bytes in total, then 0.
    int n = std::min(count, 10 - given_);
    given_ += n;
    return n;
  }
  std::int64_t Seek(std::int64_t o, SeekOrigin) override { return o; }
  std::int64_t Length() const override { return 100; }
  std::int64_t Position() const override { return 0; }
  int given_ = 0;
};

TEST(ReadToEnd, ReadsInChunksFromThePositionAndRefusesAShortStream) {
  std::vector<std::uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i);
  MemoryStream s(bytes);
  s.Seek(10, SeekOrigin::Begin);
  auto rest = ReadToEnd(s, 64);
  ASSERT_EQ(rest.size(), 990u);
  EXPECT_EQ(rest[0], 10);
  // Source byte 999 was stored as 999 mod 256 = 231.
  EXPECT_EQ(rest[989], std::uint8_t(999));

  ShortStream shortStream;
  try {
    ReadToEnd(shortStream);
    FAIL() << "a stream that ends early must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "script stream ended after 10 of 100 bytes");
  }
}
