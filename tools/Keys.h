// Keys of the encrypted script assembly: AES in ECB mode over the key's UTF-8 bytes, so a key
// must have 16, 24 or 32 bytes (AES-128, AES-192, AES-256).
#pragma once

#include <string>

namespace vestra::tools {

// "" when AES takes the key; otherwise a message that says how long it is and what is needed.
std::string KeyLengthProblem(const std::string& key);
// A random key of `length` characters (letters and digits, so one byte each).
std::string RandomKey(size_t length = 32);

struct KeygenCommand {
  int length = 32;
};
// `vestra keygen`: prints a random key.
int RunKeygen(const KeygenCommand& command);

}  // namespace vestra::tools
