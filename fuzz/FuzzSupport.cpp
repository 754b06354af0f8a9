/*
 * Gives the fuzz targets one scratch directory per process and whole-file reads and writes inside
 * it. A directory or file that cannot be written aborts the run, while cleanup errors are
 * swallowed.
 */
#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "vestra/platform/engine/Console.h"

namespace vestra::fuzz {

namespace fs = std::filesystem;

void Quiet() {
  static const bool done = [] {
    platform::engine::Console::SetEcho(false);
    return true;
  }();
  (void)done;
}

ScratchDir::ScratchDir() {
  std::string base;
  if (::access("/dev/shm", W_OK) == 0) {
    base = "/dev/shm";
  } else {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  // mkdtemp overwrites the six X's in place, so after success pattern holds the real directory
  // name.
  std::string pattern = base + "/vestra-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("vestra fuzz: cannot create a scratch directory");
    std::abort();
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void ScratchDir::Clean() const {
  std::error_code ec;
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which ends the loop: an entry that cannot be removed does not stop the
    // rest from going.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

ScratchDir& Scratch() {
  // Created on the first call and removed by the destructor at normal exit; std::abort skips
  // static destructors, so a failed check leaves the directory behind.
  static ScratchDir dir;
  return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!out) {
    std::fprintf(stderr, "vestra fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vestra::fuzz
