/*
 * Creates a uniquely named directory, reads and writes files below it, and deletes the whole tree
 * in the destructor. The members build a path under `path_` and leave the file access to the free
 * functions ReadFile and WriteFile.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace vestra::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vestra-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("TempDir: cannot create " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(std::string_view relative, std::string_view content) const {
  // `relative` must not begin with a slash: joining an absolute path would drop `path_`.
  std::filesystem::path p = path_ / relative;
  WriteFile(p, content);
  return p;
}

std::string TempDir::Read(std::string_view relative) const { return ReadFile(path_ / relative); }

bool TempDir::Exists(std::string_view relative) const { return std::filesystem::exists(path_ / relative); }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // For a file that did not open this inserts nothing, so the result is empty.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("WriteFile: cannot write " + path.string());
}

}  // namespace vestra::test
