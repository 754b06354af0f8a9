/*
 * Reads a stream to its end, has the runtime open the bytes as an image, and ties both to one
 * move-only owner.
 */
#include "vestra/platform/script/ScriptImage.h"

#include <utility>

#include "vestra/platform/script/ScriptException.h"

namespace platform::script {

ScriptImage ScriptImage::Read(platform::io::Stream& stream, const std::string& name) {
  ByteBuffer bytes = ReadToEndUninitialized(stream);
  MonoImageOpenStatus status = MONO_IMAGE_OK;
  MonoImage* image = mono_image_open_from_data_with_name(reinterpret_cast<char*>(bytes.data.get()),
                                                         std::uint32_t(bytes.size), false, &status, false, name.c_str());
  if (image == nullptr) {
    std::string kind = "System.BadImageFormatException";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name stays;
    // "a/b.dll" becomes "b.dll".
    std::string message = "The script assembly " + name.substr(name.rfind('/') + 1) + " could not be read (" +
                          mono_image_strerror(status) +
                          "): it is not a .NET assembly, or it is damaged or was decrypted with the wrong key";
    throw ScriptException(kind, message, {}, kind + ": " + message);
  }
  return ScriptImage(std::move(bytes), image);
}

// Nulling the source's image_ keeps its destructor from closing the same image again.
ScriptImage::ScriptImage(ScriptImage&& other) noexcept
    : bytes_(std::move(other.bytes_)), image_(std::exchange(other.image_, nullptr)) {}

// This body runs before bytes_ is destroyed, so the image closes before a buffer still held here
// is freed.
ScriptImage::~ScriptImage() {
  if (image_ != nullptr) mono_image_close(image_);
}

}  // namespace platform::script
