// Download handlers that decode what they receive: a resource bundle, a texture (PNG), an audio
// clip (WAV). Each keeps the body in memory (data(), as BufferDownloadHandler) and reads it when
// the transfer completes. Bytes that are not what the handler expects end the request with an
// error saying what is wrong, e.g. "Bundle download: <url>: not a bundle (bad magic)" or
// "Texture download: not a PNG image (bad signature)"; nothing is decoded after a failed
// transfer.
//
//   WebRequest request(url);
//   request.SetDownloadHandler(std::make_unique<BundleDownloadHandler>(url));
//   request.Send();
//   co_await request;
//   if (auto* handler = request.downloadHandler<BundleDownloadHandler>(); handler->bundle()) ...
#pragma once

#include "platform/assets/BundleFile.h"
#include "platform/assets/MediaInfo.h"
#include "platform/web/BufferDownloadHandler.h"

#include <memory>
#include <string>

namespace platform::web {

// The body as a bundle read from memory (assets/BundleFile.h); `label` names it in messages.
class BundleDownloadHandler : public BufferDownloadHandler {
 public:
  explicit BundleDownloadHandler(std::string label = "downloaded bundle") : label_(std::move(label)) {}
  void CompleteContent() override;
  // The bundle once the transfer succeeded and the bytes are a sound bundle, else nullptr.
  const std::shared_ptr<assets::BundleFile>& bundle() const { return bundle_; }

 private:
  std::string label_;
  std::shared_ptr<assets::BundleFile> bundle_;
};

// A PNG image: the encoded bytes with the width and height from its header.
class TextureDownloadHandler : public BufferDownloadHandler {
 public:
  void CompleteContent() override;
  bool isValid() const { return valid_; }
  const assets::PngInfo& info() const { return info_; }
  uint32_t width() const { return info_.width; }
  uint32_t height() const { return info_.height; }

 private:
  bool valid_ = false;
  assets::PngInfo info_;
};

// A WAV audio clip: the file's bytes with its channels, rate and length.
class AudioDownloadHandler : public BufferDownloadHandler {
 public:
  void CompleteContent() override;
  bool isValid() const { return valid_; }
  const assets::WavInfo& info() const { return info_; }

 private:
  bool valid_ = false;
  assets::WavInfo info_;
};

}  // namespace platform::web
