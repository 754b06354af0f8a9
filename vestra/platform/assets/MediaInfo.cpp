/*
 * Reads the few header fields needed from PNG and WAV bytes, never touching the pixels or samples.
 * Each reader checks that the bytes are there before loading them and returns a Failure with the
 * reason at the first thing that does not fit. The small loaders at the top check no length
 * themselves, so those checks must stay ahead of them.
 */
#include "vestra/platform/assets/MediaInfo.h"

#include <cstring>

namespace platform::assets {

using errors::Failure;
using errors::Result;

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

Result<PngInfo> ReadPngInfo(std::span<const uint8_t> bytes) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // signature, then the first chunk: length, "IHDR", width, height, ...
  if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0)
    return Failure{"not a PNG image (bad signature)"};
  // 29 bytes: the signature (8), the chunk's length and type (8) and the IHDR body (13).
  if (bytes.size() < 8 + 8 + 13) return Failure{"truncated PNG image (no complete IHDR chunk)"};
  const uint8_t* chunk = bytes.data() + 8;
  if (be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0)
    return Failure{"corrupt PNG image (first chunk is not IHDR)"};
  uint32_t width = be32(chunk + 8), height = be32(chunk + 12);
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
    return Failure{"corrupt PNG image (width or height out of range)"};
  return PngInfo{width, height};
}

Result<WavInfo> ReadWavInfo(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return Failure{"not a WAV file (no RIFF/WAVE header)"};
  WavInfo out;
  bool have_format = false, have_data = false;
  size_t pos = 12;
  while (pos + 8 <= bytes.size() && !have_data) {
    const uint8_t* chunk = bytes.data() + pos;
    // Held in 64 bits so that `body + size` cannot wrap for a size near 4 GiB.
    uint64_t size = le32(chunk + 4);
    uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || body + size > bytes.size()) return Failure{"corrupt WAV file (short format chunk)"};
      const uint8_t* f = bytes.data() + body;
      out.format = le16(f);
      out.channels = le16(f + 2);
      out.frequency = le32(f + 4);
      uint16_t block_align = le16(f + 12);
      out.bitsPerSample = le16(f + 14);
      if (out.format != 1 && out.format != 3 && out.format != 0xFFFE)
        return Failure{"unsupported WAV encoding " + std::to_string(out.format) + " (PCM or float only)"};
      // The block is one sample for every channel, in whole bytes: 16-bit stereo needs 2 * 2 = 4.
      // Refusing zeros here also keeps the division for `samples` below from dividing by zero.
      if (out.channels == 0 || out.frequency == 0 || out.bitsPerSample == 0 || block_align == 0 ||
          block_align != out.channels * ((out.bitsPerSample + 7) / 8))
        return Failure{"corrupt WAV file (inconsistent format chunk)"};
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The sample count is worked out from the format, so the format has to be known first.
      if (!have_format) return Failure{"corrupt WAV file (data chunk before format chunk)"};
      if (body + size > bytes.size())
        return Failure{"truncated WAV file (data chunk of " + std::to_string(size) + " bytes, " +
                       std::to_string(bytes.size() - body) + " present)"};
      out.dataOffset = body;
      out.dataSize = size;
      // 176400 bytes of 16-bit stereo are 176400 / 4 = 44100 frames; an incomplete last frame is
      // not counted.
      out.samples = size / (uint64_t(out.channels) * ((out.bitsPerSample + 7) / 8));
      have_data = true;
    }
    // A chunk of 5 bytes takes up 6. Unknown chunks are skipped this way, and a size leading past
    // the end simply ends the loop.
    pos = body + size + (size & 1);  // chunks are padded to an even length
  }
  if (!have_format || !have_data)
    return Failure{have_format ? "corrupt WAV file (no data chunk)" : "corrupt WAV file (no format chunk)"};
  return out;
}

}  // namespace platform::assets
