#include "platform/web/MediaDownloadHandlers.h"

namespace platform::web {

void BundleDownloadHandler::CompleteContent() {
  if (!requestError().empty()) return;
  std::string error;
  bundle_ = assets::BundleFile::FromMemory(bytes(), label_, error);
  if (!bundle_) Fail("Bundle download: " + error);
}

void TextureDownloadHandler::CompleteContent() {
  if (!requestError().empty()) return;
  std::string error;
  valid_ = assets::ReadPngInfo(data(), info_, error);
  if (!valid_) Fail("Texture download: " + error);
}

void AudioDownloadHandler::CompleteContent() {
  if (!requestError().empty()) return;
  std::string error;
  valid_ = assets::ReadWavInfo(data(), info_, error);
  if (!valid_) Fail("Audio download: " + error);
}

}  // namespace platform::web
