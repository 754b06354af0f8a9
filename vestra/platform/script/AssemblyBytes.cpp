#include "vestra/platform/script/AssemblyBytes.h"

#include <algorithm>
#include <climits>
#include <span>
#include <stdexcept>
#include <string>

namespace platform::script {

namespace {

size_t Remaining(platform::io::Stream& stream) {
  std::int64_t length = stream.Length(), position = stream.Position();
  if (length < position) return 0;
  if (length - position > std::int64_t(INT32_MAX)) throw std::runtime_error("script stream is larger than 2 GiB");
  return size_t(length - position);
}

void ReadExactly(platform::io::Stream& stream, std::uint8_t* out, size_t size, int chunk) {
  const std::span<std::uint8_t> buffer(out, size);
  size_t done = 0;
  while (done < size) {
    int want = int(std::min<size_t>(size_t(chunk), size - done));
    // Read fills buffer[offset, offset + count): the offset is how far we are.
    int got = stream.Read(buffer, int(done), want);
    if (got <= 0)
      throw std::runtime_error("script stream ended after " + std::to_string(done) + " of " + std::to_string(size) +
                               " bytes");
    done += size_t(got);
  }
}

}  // namespace

std::vector<std::uint8_t> ReadToEnd(platform::io::Stream& stream, int chunk) {
  std::vector<std::uint8_t> bytes(Remaining(stream));
  ReadExactly(stream, bytes.data(), bytes.size(), chunk);
  return bytes;
}

ByteBuffer ReadToEndUninitialized(platform::io::Stream& stream, int chunk) {
  ByteBuffer buffer;
  buffer.size = Remaining(stream);
  buffer.data.reset(new std::uint8_t[buffer.size == 0 ? 1 : buffer.size]);
  ReadExactly(stream, buffer.data.get(), buffer.size, chunk);
  return buffer;
}

}  // namespace platform::script
