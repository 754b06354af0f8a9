/*
 * Returns the install's identifier from its file, or makes one from OpenSSL's random source and
 * stores it through a temporary file renamed into place. Trouble with the disk is only logged; a
 * failing random source throws.
 */
#include "vestra/update/InstallId.h"

#include <openssl/rand.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "vestra/platform/engine/Console.h"

namespace Tessel {

namespace fs = std::filesystem;
using platform::engine::Console;

std::string InstallId::LoadOrCreate(const std::string& directory) {
  const std::string path = directory + Filename;
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Accepts exactly 32 digits and the closing newline: the first character outside the
    // hexadecimal set must be the one at index 32, so upper-case digits or a shorter text count as
    // damage.
    if (text.size() == 33 && text.back() == '\n' &&
        text.find_first_not_of("0123456789abcdef") == 32)
      return text.substr(0, 32);
    Console::LogWarning("Updater: the install identifier " + path +
                        " is damaged; a new one is made (this install may fall differently in a staged rollout)");
  }
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("the system's random source failed");
  std::string id;
  for (unsigned char b : bytes) {
    // Two digits and the terminating zero; byte 10 becomes 0a, so the text is 32 characters long.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    id += hex;
  }
  fs::create_directories(directory, ec);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << id << "\n";
    if (!out) {
      Console::LogWarning("Updater: cannot write the install identifier " + path + "; it is made again next start");
      return id;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) Console::LogWarning("Updater: cannot write the install identifier " + path + ": " + ec.message());
  return id;
}

}  // namespace Tessel
