/*
 * Builds the single-byte read on the virtual Read, so implementations get it for free.
 */
#include "vestra/platform/io/Stream.h"

#include "vestra/platform/io/Errors.h"

namespace platform::io {

Stream::~Stream() = default;

int Stream::ReadByte() {
  uint8_t byte = 0;
  return Read(std::span<uint8_t>(&byte, 1), 0, 1) == 1 ? byte : -1;
}

}  // namespace platform::io
