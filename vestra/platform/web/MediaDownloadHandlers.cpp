/*
 * Checks a completed in-memory body and turns it into an engine object on demand. CompleteContent
 * parses the bytes and records either the result or a failure message; the accessors return
 * nullptr until that check has succeeded. The object is built on the first accessor call, so a
 * download nobody asks for creates none.
 */
#include "vestra/platform/web/MediaDownloadHandlers.h"

#include <vector>

namespace platform::web {

namespace {
// data() is only a view, so whatever outlives the handler's buffer gets bytes of its own.
std::vector<uint8_t> Copy(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
}  // namespace

void BundleDownloadHandler::CompleteContent() {
  if (!requestError().empty()) return;
  auto file = assets::BundleFile::FromMemory(Copy(data()), label_);
  if (file.ok()) file_ = std::move(file).value();
  else Fail("Bundle download: " + file.error());
}

assets::Bundle* BundleDownloadHandler::bundle() {
  if (!file_) return nullptr;
  // made_ is tested instead of bundle_, so a bundle that was destroyed later, or could not be
  // made, is not created again.
  if (!made_) {
    made_ = true;
    bundle_ = assets::Bundle::FromFile(file_);
  }
  return bundle_.Get();
}

void TextureDownloadHandler::CompleteContent() {
  if (!requestError().empty()) return;
  auto png = assets::ReadPngInfo(data());
  // Gates texture(): info_ is filled only when this is true.
  valid_ = png.ok();
  if (valid_) info_ = png.value();
  else Fail("Texture download: " + png.error());
}

assets::Texture2D* TextureDownloadHandler::texture() {
  if (!valid_) return nullptr;
  if (!made_) {
    made_ = true;
    texture_ = engine::NewObject<assets::Texture2D>(name_, info_.width, info_.height, Copy(data()));
  }
  return texture_.Get();
}

void AudioDownloadHandler::CompleteContent() {
  if (!requestError().empty()) return;
  auto wav = assets::ReadWavInfo(data());
  valid_ = wav.ok();
  if (valid_) info_ = wav.value();
  else Fail("Audio download: " + wav.error());
}

assets::AudioClip* AudioDownloadHandler::audioClip() {
  if (!valid_) return nullptr;
  if (!made_) {
    made_ = true;
    clip_ = engine::NewObject<assets::AudioClip>(name_, info_.channels, info_.frequency, info_.bitsPerSample,
                                                 info_.samples, Copy(data()));
  }
  return clip_.Get();
}

}  // namespace platform::web
