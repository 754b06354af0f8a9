// Keeps the whole body in memory: the plain GET request's handler (WebRequest::Get attaches one).
#pragma once

#include "vestra/platform/web/DownloadHandler.h"

#include <string>
#include <vector>

namespace platform::web {

class BufferDownloadHandler : public DownloadHandler {
 public:
  bool ReceiveData(std::span<const uint8_t> block) override;
  void ReceiveContentLength(uint64_t length) override;

  std::span<const uint8_t> data() const override { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The body as text (the bytes as they came, normally UTF-8).
  std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace platform::web
