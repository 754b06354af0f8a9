// File helpers for the plain script assembly at DllPath (used by the packaging step, not by
// the running game). File errors pass through as platform::io::IOException.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Vestra::Core {

class DLLMgr {
 public:
  static inline std::string DllPath = "Assets/HotUpdateResources/Dll/Hidden~/HotUpdateScripts.dll";

  // Deletes the file at path if there is one; then a directory at path with all its content.
  static void Delete(const std::string& path);
  // The whole content of the file.
  static std::vector<uint8_t> FileToByte(const std::string& fileUrl);
  // Creates or truncates the file and writes all bytes; true.
  static bool ByteToFile(std::span<const uint8_t> byteArray, const std::string& fileName);
};

}  // namespace Vestra::Core
