// A fresh directory under the system's temporary directory, removed with everything in it when
// the object goes away.
//
//   vestra::test::TempDir dir;
//   dir.Write("DLC/ver", bytes);               // creates DLC/ as needed
//   EXPECT_EQ(dir.Read("DLC/ver"), bytes);
//   std::filesystem::path p = dir / "res";
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vestra::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  // Writes a file below the directory (relative path), creating its directories.
  std::filesystem::path Write(std::string_view relative, std::string_view content) const;
  // The whole content of a file below the directory; empty when it does not exist.
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// The whole content of any file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::string_view content);

}  // namespace vestra::test
