// What the bundle writer and the web download handlers need to know about encoded media
// without decoding it: a PNG's size from its header, a WAV file's format and length.
//
//   auto png = ReadPngInfo(bytes);
//   if (!png.ok()) ...   // png.error(): "not a PNG image (bad signature)"
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vestra/platform/errors/Result.h"

namespace platform::assets {

struct PngInfo {
  uint32_t width = 0;
  uint32_t height = 0;
};

// Reads the signature and the IHDR chunk. Fails with the reason when the bytes are no PNG.
errors::Result<PngInfo> ReadPngInfo(std::span<const uint8_t> bytes);

struct WavInfo {
  uint16_t format = 0;  // 1 integer PCM, 3 IEEE float, 0xFFFE extensible
  uint16_t channels = 0;
  uint32_t frequency = 0;  // sample frames per second
  uint16_t bitsPerSample = 0;
  uint64_t samples = 0;       // sample frames per channel
  uint64_t dataOffset = 0;    // of the sample data in the file
  uint64_t dataSize = 0;      // bytes of sample data
  double length() const { return frequency ? double(samples) / frequency : 0.0; }  // seconds
};

// Walks the RIFF chunks for "fmt " and "data". Fails with the reason when the bytes are no WAV
// file, its format is unusable, or its data chunk runs past the end.
errors::Result<WavInfo> ReadWavInfo(std::span<const uint8_t> bytes);

}  // namespace platform::assets
