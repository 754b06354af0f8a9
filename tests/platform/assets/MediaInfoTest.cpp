/*
 * Feeds small generated PNG and WAV headers to the readers and checks the decoded fields, then
 * damages single bytes or lengths and checks the exact error for each fault.
 */
#include "vestra/platform/assets/MediaInfo.h"

#include <gtest/gtest.h>

#include "tests/platform/assets/AssetFixtures.h"

using namespace platform::assets;
using namespace assets_test;

TEST(MediaInfo, PngSizeFromTheHeader) {
  auto read = ReadPngInfo(PngHeader(1920, 1080));
  ASSERT_TRUE(read.ok()) << read.error();
  const PngInfo& png = read.value();
  EXPECT_EQ(png.width, 1920u);
  EXPECT_EQ(png.height, 1080u);

  auto zero = ReadPngInfo(PngHeader(0, 5));
  EXPECT_FALSE(zero.ok());
  EXPECT_EQ(zero.error(), "corrupt PNG image (width or height out of range)");
  auto wrong_chunk = PngHeader(4, 4);
  // Byte 12 is the first letter of the first chunk's type, after the 8-byte signature and the
  // 4-byte chunk length.
  wrong_chunk[12] = 'X';
  auto wrong = ReadPngInfo(wrong_chunk);
  EXPECT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "corrupt PNG image (first chunk is not IHDR)");
}

TEST(MediaInfo, WavFormatAndLength) {
  auto read = ReadWavInfo(Wav(1, 44100, 16, 22050));
  ASSERT_TRUE(read.ok()) << read.error();
  const WavInfo& wav = read.value();
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.frequency, 44100u);
  EXPECT_EQ(wav.bitsPerSample, 16);
  EXPECT_EQ(wav.samples, 22050u);
  EXPECT_DOUBLE_EQ(wav.length(), 0.5);
  // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header put the samples at 44.
  EXPECT_EQ(wav.dataOffset, 44u);

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // The undamaged file holds 100 frames of 2 channels at 2 bytes, 400 bytes of data. Cutting to 36
  // bytes leaves nothing after the format chunk. Byte 20 starts the encoding tag and byte 22 the
  // channel count. Renaming the chunk at 12 makes the reader skip it and meet the data first.
  // Bytes 16 to 19 hold the format chunk's size, here the 32-bit maximum, which must not wrap in
  // the bounds check.
  const std::vector<Case> cases = {
      {"truncated data", [](auto& b) { b.resize(b.size() - 10); }, "truncated WAV file (data chunk of 400 bytes, 390 present)"},
      {"no data chunk", [](auto& b) { b.resize(44 - 8); }, "corrupt WAV file (no data chunk)"},
      {"compressed", [](auto& b) { b[20] = 2; }, "unsupported WAV encoding 2 (PCM or float only)"},
      {"zero channels", [](auto& b) { b[22] = 0; }, "corrupt WAV file (inconsistent format chunk)"},
      {"not riff", [](auto& b) { b[0] = 'X'; }, "not a WAV file (no RIFF/WAVE header)"},
      {"data before format", [](auto& b) { std::copy_n("junk", 4, b.begin() + 12); }, "corrupt WAV file (data chunk before format chunk)"},
      {"huge fmt chunk", [](auto& b) { b[16] = 0xFF; b[17] = 0xFF; b[18] = 0xFF; b[19] = 0xFF; }, "corrupt WAV file (short format chunk)"},
  };
  for (const Case& c : cases) {
    auto bytes = Wav(2, 8000, 16, 100);
    c.damage(bytes);
    auto damaged = ReadWavInfo(bytes);
    EXPECT_FALSE(damaged.ok()) << c.what;
    EXPECT_EQ(damaged.error(), c.message) << c.what;
  }
}
