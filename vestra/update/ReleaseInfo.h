// The release info "ver.release" of a staged rollout (docs/releasing.md): beside the "ver" that a
// channel serves (the stable release), it names a candidate release in a folder below the
// channel's, the share of players that take it, whether the rollout is paused, and the minimum
// app and managed-API versions the candidate needs. Signed with the release key, like "ver.sig"
// and "ver.patches".
//
// Little-endian; strings as in docs/formats-versions.md (a 7-bit varint byte count, then UTF-8):
//
//   magic "VREL" | int32 format 1 | string channel | string platform
//   int32 stable version | 32 bytes SHA-256 of the stable "ver"
//   int32 candidate version | 32 bytes SHA-256 of the candidate "ver" | string candidate folder
//   int32 percent (0-100) | int32 flags (bit 0: paused; others 0)
//   string minimum app version ("" none) | int32 minimum managed-API version (0 none)
//   int32 signature algorithm (0 none, 1 Ed25519) | with 1: 32 bytes key id, 64 bytes signature
//
// The signature is Ed25519 over the 30 bytes "Vestra release info signature\n" followed by every
// byte before the signature. A player falls in the rollout by Bucket: the SHA-256 of its install
// identifier, the channel and the candidate version, so the answer depends on the release and
// not on the percent, and raising the percent keeps every player that was in.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/errors/Result.h"
#include "vestra/update/Sha256.h"

namespace Tessel {

class SigningPublicKey;

struct ReleaseInfo {
  static constexpr const char* Filename = "ver.release";
  static constexpr std::string_view kContext = "Vestra release info signature\n";

  std::string channel;
  std::string platform;
  int32_t stableVersion = 0;
  Sha256::Digest stableSha256{};
  int32_t candidateVersion = 0;
  Sha256::Digest candidateSha256{};
  std::string candidateFolder;  // below the channel's platform folder: one plain name
  int32_t percent = 0;
  bool paused = false;
  std::string minAppVersion;
  int32_t minApiVersion = 0;
  int32_t algorithm = 0;  // 0 unsigned, 1 Ed25519
  Sha256::Digest keyId{};
  std::array<uint8_t, 64> signature{};

  // The bytes a signature covers follow kContext: everything before the signature (algorithm and
  // key id included). With algorithm 0 it is the whole file.
  std::vector<uint8_t> SignedPart() const;
  // The file: SignedPart and, with algorithm 1, the signature.
  std::vector<uint8_t> Serialize() const;

  // Reads a whole file; refuses, with the reason, a wrong magic or format, a percent outside
  // 0-100, unknown flags, a folder that is not one plain name, a short file or bytes after it.
  static platform::errors::Result<ReleaseInfo> Parse(std::span<const uint8_t> bytes);
  // "" when `key` signed `info` (parsed from `bytes`), else why not.
  static std::string Check(const ReleaseInfo& info, std::span<const uint8_t> bytes, const SigningPublicKey& key);

  // 0-99: the player's place in the candidate's rollout; in when below percent.
  static int Bucket(std::string_view installId, std::string_view channel, int32_t candidateVersion);
  // Compares dotted version texts by their numbers ("1.10" > "1.9"; missing parts are 0); a part
  // that is not a number compares as 0.
  static int CompareAppVersions(std::string_view a, std::string_view b);
};

}  // namespace Tessel
