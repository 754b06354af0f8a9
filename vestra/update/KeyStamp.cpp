/*
 * Stores one key id in a small file, replaced by rename, and compares it on demand. The two
 * failures differ: Write logs and goes on, Remove throws.
 */
#include "vestra/update/KeyStamp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/io/Errors.h"

namespace Tessel {

bool KeyStamp::Holds(const std::string& directory, const std::string& keyIdText) {
  std::ifstream in(directory + Filename, std::ios::binary);
  if (!in) return false;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole content must match, newline included, so a cut or longer file holds no key; without
  // the test for empty, a file of one newline would match an empty id.
  return !keyIdText.empty() && content == keyIdText + "\n";
}

void KeyStamp::Write(const std::string& directory, const std::string& keyIdText) {
  const std::string path = directory + Filename;
  const std::string temporary = path + ".tmp";
  bool ok = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << keyIdText << '\n';
    // Brings a write error out before the rename replaces the old stamp.
    out.flush();
    ok = bool(out);
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return;
  const std::string why = std::strerror(errno);
  std::remove(temporary.c_str());
  platform::engine::Console::LogWarning("Updater: cannot write " + path + " (" + why +
                                        "); the next update pass checks the installed files by their signed SHA-256 again");
}

void KeyStamp::Remove(const std::string& directory) {
  const std::string path = directory + Filename;
  // A stamp already absent is success.
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return;
  throw platform::io::IOException("cannot remove " + path + ": " + std::strerror(errno));
}

}  // namespace Tessel
