/*
 * Makes random text keys of a length AES accepts and words the message for a key that has another
 * length; nothing here encrypts.
 */
#include "tools/Keys.h"

#include <cstdio>
#include <random>

#include "tools/ExitCodes.h"

namespace vestra::tools {

std::string KeyLengthProblem(const std::string& key) {
  const size_t n = key.size();
  if (n == 16 || n == 24 || n == 32) return {};
  return "the key has " + std::to_string(n) + (n == 1 ? " byte" : " bytes") +
         "; AES takes keys of 16, 24 or 32 bytes (AES-128, AES-192, AES-256). Make one with `vestra keygen`.";
}

std::string RandomKey(size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // The array is 62 characters plus the terminating null, so sizeof is 63 and the last usable
  // index is 61; both bounds are included.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string key(length, ' ');
  for (char& c : key) c = kAlphabet[pick(random)];
  return key;
}

int RunKeygen(const KeygenCommand& command) {
  // Checked before the cast to size_t below, which would turn a negative length into a huge one.
  if (command.length != 16 && command.length != 24 && command.length != 32) {
    std::fprintf(stderr, "vestra keygen: --length %d: AES takes keys of 16, 24 or 32 bytes\n", command.length);
    return kExitUsage;
  }
  std::printf("%s\n", RandomKey(size_t(command.length)).c_str());
  return kExitSuccess;
}

}  // namespace vestra::tools
