/*
 * Streams a response body into a side file and moves it into place at the end. ReceiveData opens
 * that file through Open on the first block it accepts, and CompleteContent closes and renames it.
 * Discard drops the partial file after an abort, a refusal or a failed write. Once failed_ is set
 * Open refuses, so later blocks cannot start a new file.
 */
#include "vestra/platform/web/FileDownloadHandler.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace platform::web {

FileDownloadHandler::FileDownloadHandler(std::filesystem::path path) : path_(std::move(path)) {}

FileDownloadHandler::~FileDownloadHandler() {
  // After CompleteContent file_ is null, so a finished download is not touched here.
  if (file_) Discard();
}

std::filesystem::path FileDownloadHandler::partPath() const {
  std::filesystem::path part = path_;
  part += ".part";
  return part;
}

bool FileDownloadHandler::Open() {
  if (file_) return true;
  if (failed_) return false;
  std::error_code ec;
  // The result is not checked: if the directory is still missing, fopen fails and reports it.
  if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
  file_ = std::fopen(partPath().c_str(), "wb");
  if (!file_) {
    failed_ = true;
    Fail("Cannot write the downloaded file " + partPath().string() + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool FileDownloadHandler::ReceiveData(std::span<const uint8_t> block) {
  // An error status is known before its body arrives: that body is never written.
  if (!requestError().empty()) return true;
  // With a limit of 10 and 8 bytes written, 2 more still fit; 3 would make 11 and end the
  // transfer.
  if (maxLength_ > 0 && written_ + block.size() > maxLength_) {
    Discard();
    failed_ = true;
    Fail("The answer is longer than " + std::to_string(maxLength_) + " bytes, the most accepted for " +
         path_.filename().string() + "; it was not saved");
    return false;
  }
  if (!Open()) return false;
  written_ += block.size();
  if (std::fwrite(block.data(), 1, block.size(), file_) != block.size()) {
    // Saved first, since closing and removing the file in Discard may change errno.
    int err = errno;
    Discard();
    failed_ = true;
    Fail("Cannot write the downloaded file " + partPath().string() + ": " + std::strerror(err));
    return false;
  }
  return true;
}

void FileDownloadHandler::CompleteContent() {
  if (!requestError().empty() || failed_) {
    Discard();
    return;
  }
  if (!Open()) return;  // an empty body still makes an (empty) file
  bool ok = std::fflush(file_) == 0;
  // &= does not short-circuit, so the file is closed even when the flush failed.
  ok &= std::fclose(file_) == 0;
  file_ = nullptr;
  std::error_code ec;
  if (ok) std::filesystem::rename(partPath(), path_, ec);
  if (!ok || ec) {
    // Taken before the removal below, which overwrites ec.
    std::string why = ec ? ec.message() : std::string(std::strerror(errno));
    std::filesystem::remove(partPath(), ec);
    failed_ = true;
    Fail("Cannot save the downloaded file " + path_.string() + ": " + why);
  }
}

void FileDownloadHandler::AbortContent() { Discard(); }

void FileDownloadHandler::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(partPath(), ec);
}

}  // namespace platform::web
