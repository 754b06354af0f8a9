// What the fuzz targets share: a quiet console, a scratch directory for the parsers that read
// files, and a check that stops the run with a message when a property of the code fails.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     vestra::fuzz::Quiet();
//     auto& dir = vestra::fuzz::Scratch();           // one per process, emptied by Clean()
//     vestra::fuzz::WriteFile(dir.Path("ver"), data, size);
//     ...
//     VESTRA_FUZZ_CHECK(list.size() <= count, "more records than the count says");
//   }
//
// A failed check prints the message and aborts, so libFuzzer saves the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vestra::fuzz {

// Switches the engine console's terminal echo off (once per process): the code under test logs
// an error line for most malformed inputs, and printing them would slow the run to a crawl.
void Quiet();

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Removes everything in the directory; the directory stays.
  void Clean() const;

 private:
  std::string path_;
};

// The process's scratch directory: on /dev/shm when that is writable (the parsers write and
// read files thousands of times a second), otherwise under $TMPDIR or /tmp.
ScratchDir& Scratch();

void WriteFile(const std::string& path, const uint8_t* data, size_t size);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path);

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace vestra::fuzz

#define VESTRA_FUZZ_CHECK(condition, what) \
  do {                                     \
    if (!(condition)) ::vestra::fuzz::CheckFailed(what, __FILE__, __LINE__); \
  } while (0)
