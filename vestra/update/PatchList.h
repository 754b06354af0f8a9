// The patch list "ver.patches": the byte-level patches a release offers beside its version list,
// each turning one earlier content of a listed file into this release's (docs/patches.md has the
// byte layout and the player's rules).
//
//   auto list = Tessel::PatchList::Parse(bytes);                         // !ok(): not a patch list
//   auto usable = Tessel::PatchList::Check(list.value(), verBytes, key); // !ok(): not for this "ver"
//   const PatchEntry* e = list.value().Find("ui.oriel3d", 1234, "cbf43926", 4567, "0a1b2c3d");
//
// A patch list names the exact "ver" it belongs to (its version, length and SHA-256), so a list
// a cache kept from another release is never mixed with this one. Signed (`vestra pack --sign`),
// it carries an Ed25519 signature by the release key over every byte before it; the entries give
// the SHA-256 of every patch and of every result, so a player with a key installs nothing on a
// CRC-32 alone. "ver" and "res" keep their formats: a player that does not know this file never
// asks for it.
//
// Pure: nothing here reads or writes a file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/errors/Result.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"

namespace Tessel {

// One patch: `name` with content (sourceLen, sourceHash) becomes (len, hash) by applying the
// patch file `patch` (a path relative to the list's directory).
struct PatchEntry {
  std::string name;
  int64_t len = 0;
  std::string hash;
  Sha256::Digest sha256{};
  int64_t sourceLen = 0;
  std::string sourceHash;
  Sha256::Digest sourceSha256{};
  std::string patch;
  int64_t patchLen = 0;
  std::string patchHash;
  Sha256::Digest patchSha256{};
  // What the patch is taken over: the files as they are (kPlain), or with the script assembly
  // inside them decrypted (kScriptAssemblyDecrypted, update/Patch.h: CryptScriptAssembly), which
  // a player applies only when it holds the assembly's key.
  static constexpr int32_t kPlain = 0;
  static constexpr int32_t kScriptAssemblyDecrypted = 1;
  int32_t transform = kPlain;
};

struct PatchList {
  static constexpr const char* Filename = "ver.patches";
  // Where the patch files live, relative to the list: kDirectory + "/" + PatchName(...).
  static constexpr const char* kDirectory = "patches";
  static constexpr char kMagic[4] = {'V', 'P', 'C', 'H'};
  static constexpr int32_t kFormat = 1;
  static constexpr int32_t kUnsigned = 0;
  static constexpr int32_t kEd25519 = 1;
  static constexpr std::string_view kContext = "Vestra patch list signature\n";
  static constexpr size_t kSignatureSize = 64;
  // The longest list a player accepts (as for "ver").
  static constexpr uint64_t kMaxBytes = 16u << 20;

  int32_t version = 0;           // of the "ver" it belongs to
  int64_t listLength = 0;        // the length of that "ver"
  Sha256::Digest listDigest{};   // its SHA-256
  std::vector<PatchEntry> entries;
  int32_t algorithm = kUnsigned;
  Sha256::Digest keyId{};                        // with kEd25519
  std::array<uint8_t, kSignatureSize> signature{};  // with kEd25519

  // "patches/<source hash>-<result hash>.patch": a name says what turns into what, so it always
  // means the same bytes (a release never writes another content under it).
  // A patch over the decrypted script assembly is "...-<result hash>.scripts.patch".
  static std::string PatchPath(std::string_view sourceHash, std::string_view hash, int32_t transform = 0);

  // Everything up to the signature (the algorithm and key id included), as stored.
  std::vector<uint8_t> Unsigned() const;
  // What the key signs: kContext followed by Unsigned().
  std::vector<uint8_t> SignedMessage() const;
  // The whole file.
  std::vector<uint8_t> Serialize() const;
  // Reads a patch list; the reason as the error when the bytes are not one (bad magic, another
  // format or algorithm, cut short, a negative length, an unsafe name, a patch hash text that is
  // not 8 hexadecimal digits, bytes left over).
  static platform::errors::Result<PatchList> Parse(std::span<const uint8_t> bytes);
  // Whether the list may be used with the version list `ver`: it names that list (version,
  // length, SHA-256), and with a key it is signed by that key. The reason as the error.
  static platform::errors::Result<void> Check(const PatchList& list, std::span<const uint8_t> ver,
                                              const SigningPublicKey* key);

  // The entry with the smallest patch that turns the content (sourceLen, sourceHash) of `name`
  // into (len, hash); hash texts compare ignoring case. Entries over a decrypted script assembly
  // count only with `decrypted` (the player holds the key). nullptr when there is none.
  const PatchEntry* Find(std::string_view name, int64_t len, std::string_view hash, int64_t sourceLen,
                         std::string_view sourceHash, bool decrypted = false) const;
};

}  // namespace Tessel
