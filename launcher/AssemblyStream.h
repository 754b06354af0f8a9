// Hands any byte stream (the decrypting VStream in particular) to the script host's assembly
// loader, which reads through its own ScriptStream interface:
//
//   auto fs = std::make_shared<Vestra::Core::VStream>(bytes, key);
//   Vestra::Core::AssemblyStream source(*fs);
//   domain->LoadAssembly(source);
//
// Every call goes straight to the wrapped stream, so it is the wrapped stream that delivers
// (and, for VStream, decrypts) the bytes, and its failures reach the loader unchanged.
#pragma once

#include <cstdint>
#include <span>

#include "platform/io/Stream.h"
#include "platform/script/ScriptStream.h"

namespace Vestra::Core {

class AssemblyStream : public platform::script::ScriptStream {
 public:
  explicit AssemblyStream(platform::io::Stream& stream) : stream_(stream) {}

  int Read(std::uint8_t* buffer, int offset, int count) override {
    return stream_.Read(std::span<std::uint8_t>(buffer, size_t(offset) + size_t(count)), offset, count);
  }
  std::int64_t Seek(std::int64_t offset, platform::script::SeekOrigin origin) override {
    return stream_.Seek(offset, origin);
  }
  std::int64_t Length() const override { return stream_.Length(); }
  std::int64_t Position() const override { return stream_.Position(); }

 private:
  platform::io::Stream& stream_;
};

}  // namespace Vestra::Core
