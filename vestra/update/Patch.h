// Byte-level patches: one zstd frame compressed against the earlier content of a file (zstd's
// "patch from": the earlier content is the frame's prefix, matched with long-distance matching
// and a window that covers it), which rebuilds the new content (docs/patches.md).
//
//   std::vector<uint8_t> rebuilt(len);
//   auto applied = Tessel::ApplyPatch(installedCopy, patchBytes, rebuilt);  // !ok(): refused, why
//
// The applier checks before it decodes: the patch is exactly one frame, it declares the result's
// length as its content size, and its window is no larger than the source and the result need
// (kMaxWindowLog at most). It decodes in one step into the caller's buffer, so the memory it
// needs is the source, the result and the patch (and the decoder's context, about 100 KiB): a
// window buffer of its own is never allocated. Corrupt or truncated patches, patches made against
// another source (their matches reach where the source has other bytes: the result then fails its
// hash, which the caller checks) and frames of another length are refused with a reason.
// Pure: no file is read or written; safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vestra/platform/errors/Result.h"

namespace Tessel {

// The largest window a patch may declare: 2 GiB (no file the player patches comes near it; the
// player's size limit is far lower).
inline constexpr int kMaxPatchWindowLog = 31;

// The window log a patch for (sourceLen, resultLen) is made with and may declare at most: the
// smallest power of two that holds both, at least zstd's minimum.
int PatchWindowLog(uint64_t sourceLen, uint64_t resultLen);

// Rebuilds into `out` (exactly the result's length) the content `patch` describes over `source`.
platform::errors::Result<void> ApplyPatch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                                          std::span<uint8_t> out);

// The script assembly inside a bundle (docs/patches.md, "The script assembly"): the stored bytes of
// the asset kScriptAssembly (its name's last component), which the packaging step encrypts with AES in ECB mode, run through
// AES-ECB with `key` (its UTF-8 bytes: 16, 24 or 32 of them) in place, decrypting or encrypting;
// one undoes the other, and every other byte of the bundle stays. A patch taken between two
// decrypted bundles saves what ECB's ciphertext hides: an insertion moves every later block.
// Fails (nothing changed) when the bytes are not a bundle, it has no such asset, the asset is
// compressed or not a whole number of blocks, or the key has another length.
inline constexpr const char* kScriptAssembly = "HotUpdateScripts.bytes";
platform::errors::Result<void> CryptScriptAssembly(std::span<uint8_t> bundle, std::string_view key, bool encrypt);

// Makes a patch that turns `source` into `target` (the packer's side; level 1-22, 19 by default).
// The two must be buffers of their own (zstd drops a prefix that overlaps its input).
// Throws std::runtime_error when zstd fails.
std::vector<uint8_t> MakePatch(std::span<const uint8_t> source, std::span<const uint8_t> target, int level = 19);

}  // namespace Tessel
