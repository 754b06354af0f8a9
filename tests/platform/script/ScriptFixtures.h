// Shared helpers of the script host tests: the C# fixtures compiled at build time and a stream
// that counts how it is read.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/io/MemoryStream.h"

namespace script_test {

inline std::string FixturePath(const std::string& name) { return std::string(VESTRA_SCRIPT_FIXTURES) + "/" + name; }

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Wraps a stream and counts the calls it gets.
class CountingStream : public platform::io::MemoryStream {
 public:
  explicit CountingStream(std::vector<std::uint8_t> bytes) : MemoryStream(std::move(bytes)) {}
  int Read(std::span<std::uint8_t> buffer, int offset, int count) override {
    ++reads;
    return MemoryStream::Read(buffer, offset, count);
  }
  int reads = 0;
};

// A fresh domain with the fixture assembly `name` ("Scripts" for Scripts.dll) loaded, with its
// debug symbols unless told otherwise.
inline std::shared_ptr<platform::script::ScriptDomain> LoadFixture(const std::string& name, bool symbols = true,
                                                                   std::uint32_t flags = 1) {
  auto domain = platform::script::ScriptDomain::Create(flags);
  platform::io::MemoryStream dll(ReadFile(FixturePath(name + ".dll")));
  if (symbols) {
    platform::io::MemoryStream mdb(ReadFile(FixturePath(name + ".dll.mdb")));
    domain->LoadAssembly(dll, &mdb);
  } else {
    domain->LoadAssembly(dll);
  }
  return domain;
}

}  // namespace script_test
