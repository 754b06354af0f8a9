// CRC-32C (Castagnoli), the checksum of bundle tables and assets: the processor's CRC
// instruction where there is one (SSE 4.2 on x86-64, the CRC extension on 64-bit ARM), else
// slicing-by-8 tables. Standard parameters: reflected polynomial 0x82F63B78, initial value and
// final complement 0xFFFFFFFF; Crc32c("123456789") is 0xE3069283.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::assets {

// `crc` is a previous result, to continue a running checksum (0 to start).
uint32_t Crc32c(const void* data, size_t size, uint32_t crc = 0);

}  // namespace platform::assets
