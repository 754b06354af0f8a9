// Which signing key the installed records were checked under.
//
// A record of the disk "res" or of the loose records "res.loose" vouches for its file by length
// and CRC-32 (Versions::Check), and a CRC-32 is forged in four bytes. With a public key, every
// file that enters the update directory is checked by its signed SHA-256 first; a pass without a
// key checks CRC-32s only. The records themselves say nothing of which pass wrote them, so the
// update directory keeps the key's id in the file "res.keyid" (64 lower-case hexadecimal digits
// and a newline) while every record there was checked under that key:
//
//   - a pass with a key whose id the stamp does not hold checks every file a record vouches for
//     by its signed SHA-256 once, and writes the stamp when it completes;
//   - a pass without a key removes the stamp before it downloads anything;
//   - a copy of the packaged resources (as trusted as the application) writes it for the key.
//
// A missing, unreadable or damaged stamp holds no key: the records are checked again, which costs
// one read of the files they describe and loses nothing.
#pragma once

#include <string>

namespace Tessel {

class KeyStamp {
 public:
  static constexpr const char* Filename = "res.keyid";

  // True when the stamp in directory (ending in '/') names the key of that id text.
  static bool Holds(const std::string& directory, const std::string& keyIdText);
  // Writes the stamp for the key (a temporary file renamed into place). Failing to write it only
  // costs the next pass a check: reported on the console, never thrown.
  static void Write(const std::string& directory, const std::string& keyIdText);
  // Removes the stamp; a stamp that cannot be removed throws platform::io::IOException (nothing may
  // be recorded without a key while it vouches).
  static void Remove(const std::string& directory);
};

}  // namespace Tessel
