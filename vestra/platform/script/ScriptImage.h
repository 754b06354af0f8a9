// An assembly image read from a stream: the first half of loading an assembly.
//
// The bytes come through the stream's own Read calls (ReadToEnd) into a buffer that the image
// then reads in place, so the bytes are copied once, as when the runtime is handed a plain
// buffer. The image is closed, and the buffer freed, when the ScriptImage goes (a loaded
// assembly holds its own reference to the image; ScriptDomain keeps the buffer meanwhile).
#pragma once

#include <mono/metadata/image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vestra/platform/script/AssemblyBytes.h"

namespace platform::script {

class ScriptImage {
 public:
  // Throws ScriptException (kind System.BadImageFormatException) when the bytes are no
  // assembly image; stream failures pass through unchanged.
  static ScriptImage Read(platform::io::Stream& stream, const std::string& name);

  ScriptImage(ScriptImage&& other) noexcept;
  ScriptImage& operator=(ScriptImage&&) = delete;
  ScriptImage(const ScriptImage&) = delete;
  ~ScriptImage();

  MonoImage* Handle() const { return image_; }
  std::size_t Size() const { return bytes_.size; }
  // Hands the bytes over to whoever keeps the image alive longer than this object.
  ByteBuffer TakeBytes() { return std::move(bytes_); }

 private:
  ScriptImage(ByteBuffer bytes, MonoImage* image) : bytes_(std::move(bytes)), image_(image) {}
  ByteBuffer bytes_;
  MonoImage* image_;
};

}  // namespace platform::script
