// The install identifier: 16 random bytes, as 32 lower-case hexadecimal digits and a newline, in
// the file "install.id" of the writable data directory, made on the first start that needs it.
// It places the install in a staged rollout (ReleaseInfo::Bucket) the same way on every start;
// it says nothing about the player and never leaves the device.
#pragma once

#include <string>

namespace Tessel {

class InstallId {
 public:
  static constexpr const char* Filename = "install.id";

  // The identifier kept in directory (ending in '/'); a missing or damaged file is replaced by a
  // new identifier (a damaged one saying so on the console). When it cannot be written the new
  // identifier is still returned (this start's answer; the console says why).
  static std::string LoadOrCreate(const std::string& directory);
};

}  // namespace Tessel
