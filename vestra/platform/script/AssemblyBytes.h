// Reading a script assembly (or its debug symbols) out of a byte stream.
//
// The host reads an assembly through the byte layer's one stream interface (platform/io), so
// whatever delivers the bytes — a plain buffer (io::MemoryStream, also as a view), a file, the
// decrypting stream — plugs in unchanged. Only the stream's own Read calls are used, from its
// current position to its end; its failures reach the caller unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vestra/platform/io/Stream.h"

namespace platform::script {

// Reads what is left of `stream`, in chunks of `chunk` bytes. Throws std::runtime_error when
// the stream ends before its length.
std::vector<std::uint8_t> ReadToEnd(platform::io::Stream& stream, int chunk = 64 * 1024);

// The same into a buffer that is not zero-filled first (the load path of large images).
struct ByteBuffer {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};
ByteBuffer ReadToEndUninitialized(platform::io::Stream& stream, int chunk = 64 * 1024);

}  // namespace platform::script
