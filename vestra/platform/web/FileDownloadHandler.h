// Writes the body to a file.
//
// The body goes to "<path>.part" next to the destination (missing directories are created) and
// is renamed over the destination only when the transfer succeeded. A failed, aborted or
// refused transfer (an HTTP error status included) removes the partial file and leaves an
// existing file at the destination untouched, so a failed fetch never destroys the last good
// copy. A file that cannot be written ends the request with an error naming the file. With
// SetMaxLength, a body that grows beyond that many bytes ends the request with an error
// saying so (nothing is kept), so an endless answer cannot fill the storage.
#pragma once

#include "vestra/platform/web/DownloadHandler.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace platform::web {

class FileDownloadHandler : public DownloadHandler {
 public:
  explicit FileDownloadHandler(std::filesystem::path path);
  ~FileDownloadHandler() override;

  bool ReceiveData(std::span<const uint8_t> block) override;
  void CompleteContent() override;
  void AbortContent() override;

  // The most body bytes accepted; 0 (the default) for no limit.
  void SetMaxLength(uint64_t bytes) { maxLength_ = bytes; }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path partPath() const;

 private:
  bool Open();
  void Discard();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  uint64_t maxLength_ = 0;
  uint64_t written_ = 0;
};

}  // namespace platform::web
