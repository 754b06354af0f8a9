/*
 * Checks that a stream is read in chunks from its current position to its end, and that one
 * running dry early raises an error with the byte counts.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/AssemblyBytes.h"

using platform::io::MemoryStream;
using platform::io::SeekOrigin;
using platform::script::ReadToEnd;

// A stream that claims more bytes than it delivers.
class ShortStream : public MemoryStream {
 public:
  ShortStream() : MemoryStream(std::vector<std::uint8_t>(100)) {}
  int Read(std::span<std::uint8_t> buffer, int offset, int count) override {
    // Delivers ten bytes in total and then zero for each further call, although the length says
    // 100.
    int n = std::min(count, 10 - given_);
    given_ += n;
    return n;
  }
  int given_ = 0;
};

TEST(ReadToEnd, ReadsInChunksFromThePositionAndRefusesAShortStream) {
  std::vector<std::uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i);
  MemoryStream s(bytes);
  s.Seek(10, SeekOrigin::Begin);
  // 990 bytes at 64 a chunk are 15 full chunks and a last one of 30, so the uneven end is covered.
  auto rest = ReadToEnd(s, 64);
  ASSERT_EQ(rest.size(), 990u);
  EXPECT_EQ(rest[0], 10);
  // Index 989 after the skipped ten is byte 999, which wraps to 231.
  EXPECT_EQ(rest[989], std::uint8_t(999));

  ShortStream shortStream;
  try {
    ReadToEnd(shortStream);
    FAIL() << "a stream that ends early must fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "script stream ended after 10 of 100 bytes");
  }
}

TEST(ReadToEnd, ReadsAViewOfBytesInPlace) {
  const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5};
  auto view = MemoryStream::Over(bytes);
  view.Seek(2, SeekOrigin::Begin);
  EXPECT_EQ(ReadToEnd(view), (std::vector<std::uint8_t>{3, 4, 5}));
}
