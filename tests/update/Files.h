// Small file helpers for the update tests: a private temporary directory and whole-file I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TempDir.h"

namespace testfiles {

using Bytes = std::vector<uint8_t>;

// The shared temporary directory (support/TempDir.h) with paths as plain strings.
class TempDir {
 public:
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  vestra::test::TempDir dir_;
  // Built from dir_, which must stay declared above it, because members are initialized in
  // declaration order.
  std::string path_ = dir_.path().string();
};

// Replaces whatever the file held. The parent directory must exist, since ofstream creates files
// but no directories.
inline void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void Write(const std::string& path, std::string_view text) {
  Write(path, Bytes(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty, so use Exists to tell the two apart.
inline Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Digits come in whole pairs, with spaces only between pairs: "0a 1B" gives 0x0A, 0x1B.
inline Bytes FromHex(std::string_view hex) {
  Bytes out;
  // Setting bit 0x20 turns an upper-case letter into lower case, so 'B' and 'b' both give 11.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    i += 2;
  }
  return out;
}

inline Bytes Pattern(size_t size, uint32_t seed) {
  Bytes out(size);
  // The + 1 keeps seed 0 off state 0, which the xorshift steps below would never leave; seed 0
  // starts at 1 and its first byte is 0x21.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return out;
}

// Every regular file below dir (relative name -> content).
inline std::map<std::string, Bytes> Snapshot(const std::string& dir) {
  // Directories get no entry of their own, so an empty one leaves no trace.
  std::map<std::string, Bytes> out;
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) out[std::filesystem::relative(entry.path(), dir).string()] = Read(entry.path());
  return out;
}

}  // namespace testfiles
