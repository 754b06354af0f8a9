#include "vestra/platform/web/BufferDownloadHandler.h"

#include <algorithm>

namespace platform::web {

namespace {
// An announced length is only a hint: reserve at most this much up front, so a hostile
// Content-Length cannot make us allocate before a byte has arrived.
constexpr uint64_t kMaxReserve = 64ull << 20;
}  // namespace

bool BufferDownloadHandler::ReceiveData(std::span<const uint8_t> block) {
  bytes_.insert(bytes_.end(), block.begin(), block.end());
  return true;
}

void BufferDownloadHandler::ReceiveContentLength(uint64_t length) {
  bytes_.reserve(size_t(std::min(length, kMaxReserve)));
}

}  // namespace platform::web
