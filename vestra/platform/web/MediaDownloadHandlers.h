// Download handlers that decode what they receive: a resource bundle, a texture (PNG), an audio
// clip (WAV). Each keeps the body in memory (data(), as BufferDownloadHandler) and checks it when
// the transfer completes. Bytes that are not what the handler expects end the request with an
// error saying what is wrong, e.g. "Bundle download: <label>: not a bundle (bad magic)" or
// "Texture download: not a PNG image (bad signature)"; nothing is decoded after a failed
// transfer (the request keeps the transfer's own error).
//
//   WebRequest request(url);
//   request.SetDownloadHandler(std::make_unique<BundleDownloadHandler>(url));
//   request.Send();
//   co_await request;
//   if (assets::Bundle* bundle = request.downloadHandler<BundleDownloadHandler>()->bundle()) ...
//
// The engine objects (assets::Bundle, Texture2D, AudioClip) are made on the first call of
// bundle(), texture() or audioClip() after a success; later calls give the same object while it
// lives. They are free-standing engine objects that belong to the caller from then on (Destroy,
// Bundle::Unload); disposing the request or the handler does not destroy them. Main thread.
#pragma once

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/assets/MediaInfo.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/web/BufferDownloadHandler.h"

#include <memory>
#include <string>

namespace platform::web {

// A resource bundle; `label` names it in messages and as the bundle's name (normally the URL).
class BundleDownloadHandler : public BufferDownloadHandler {
 public:
  explicit BundleDownloadHandler(std::string label = "downloaded bundle") : label_(std::move(label)) {}
  void CompleteContent() override;
  // The loaded bundle after a success, else nullptr.
  assets::Bundle* bundle();
  // The checked bundle file behind it (nullptr before a success).
  const std::shared_ptr<assets::BundleFile>& bundleFile() const { return file_; }

 private:
  std::string label_;
  std::shared_ptr<assets::BundleFile> file_;
  engine::Ref<assets::Bundle> bundle_;
  bool made_ = false;
};

// A PNG image: the encoded bytes with the width and height from its header.
class TextureDownloadHandler : public BufferDownloadHandler {
 public:
  explicit TextureDownloadHandler(std::string name = "downloaded texture") : name_(std::move(name)) {}
  void CompleteContent() override;
  // The texture after a success, else nullptr.
  assets::Texture2D* texture();
  bool isValid() const { return valid_; }
  uint32_t width() const { return info_.width; }
  uint32_t height() const { return info_.height; }

 private:
  std::string name_;
  bool valid_ = false, made_ = false;
  assets::PngInfo info_;
  engine::Ref<assets::Texture2D> texture_;
};

// A WAV audio clip: the file's bytes with its channels, rate and length.
class AudioDownloadHandler : public BufferDownloadHandler {
 public:
  explicit AudioDownloadHandler(std::string name = "downloaded audio") : name_(std::move(name)) {}
  void CompleteContent() override;
  // The clip after a success, else nullptr.
  assets::AudioClip* audioClip();
  bool isValid() const { return valid_; }
  const assets::WavInfo& info() const { return info_; }

 private:
  std::string name_;
  bool valid_ = false, made_ = false;
  assets::WavInfo info_;
  engine::Ref<assets::AudioClip> clip_;
};

}  // namespace platform::web
