// Writes the body to a file.
//
// The body goes to "<path>.part" next to the destination (missing directories are created) and
// is renamed over the destination only when the transfer succeeded. A failed, aborted or
// refused transfer (an HTTP error status included) removes the partial file and leaves an
// existing file at the destination untouched, so a failed fetch never destroys the last good
// copy. A file that cannot be written ends the request with an error naming the file.
#pragma once

#include "platform/web/DownloadHandler.h"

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

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path partPath() const;

 private:
  bool Open();
  void Discard();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace platform::web
