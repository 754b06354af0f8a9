/*
 * Deletes paths and moves whole files between disk and memory. Reading and writing go through a
 * FileStream that is disposed before the method returns its result.
 */
#include "vestra/launcher/DLLMgr.h"

#include <filesystem>
#include <system_error>

#include "vestra/platform/io/BinaryReader.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/platform/io/FileStream.h"

namespace Vestra::Core {

using platform::io::FileMode;
using platform::io::FileStream;

void DLLMgr::Delete(const std::string& path) {
  std::error_code error;
  // is_regular_file follows links, so is_symlink is needed to catch a link to a directory or to
  // nothing; removing the link first keeps its target out of the directory step below.
  if (std::filesystem::is_regular_file(path, error) || std::filesystem::is_symlink(path, error)) {
    // A path that vanished since the test leaves error clear and passes.
    if (!std::filesystem::remove(path, error) && error)
      throw platform::io::IOException("cannot delete " + path + ": " + error.message());
  }
  if (std::filesystem::is_directory(path, error)) {
    std::filesystem::remove_all(path, error);
    if (error) throw platform::io::IOException("cannot delete the directory " + path + ": " + error.message());
  }
}

std::vector<uint8_t> DLLMgr::FileToByte(const std::string& fileUrl) {
  FileStream stream(fileUrl, FileMode::Open);
  std::vector<uint8_t> bytes(size_t(stream.Length()));
  platform::io::BinaryReader(stream).ReadExactly(bytes.data(), bytes.size());
  stream.Dispose();
  return bytes;
}

bool DLLMgr::ByteToFile(std::span<const uint8_t> byteArray, const std::string& fileName) {
  FileStream stream(fileName, FileMode::Create);
  size_t done = 0;
  while (done < byteArray.size()) {
    // The count is an int, so large arrays go in steps of 1 GiB; an empty array skips the loop and
    // leaves an empty file.
    int step = int(std::min<size_t>(byteArray.size() - done, size_t(1) << 30));
    stream.Write(byteArray.subspan(done), 0, step);
    done += size_t(step);
  }
  stream.Dispose();
  return true;
}

}  // namespace Vestra::Core
