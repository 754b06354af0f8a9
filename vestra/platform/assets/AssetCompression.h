// How the bundle writer decides whether an asset is stored compressed, and the compression
// itself.
//
//   StoredForm form = CompressForBundle(bytes, /*level*/ 6);
//   if (form.compressed) ... form.bytes holds the zstd frame; else store `bytes` as they are
//
// The rule: an asset of fewer than kCompressMinimum bytes stays raw; otherwise it is compressed
// with zstd at `level` and kept compressed only when that saves at least an eighth of its size
// (and never past the reader's kMaxExpansion).
//
// Most of a game's bytes are already compressed (PNG, Ogg, video, archives), and zstd at level 6
// takes about thirty times as long to find that out as at level 1. So before the real pass, an
// asset of at least kProbeMinimum bytes is probed at level 1, which runs at several GB/s on such
// bytes: when its first 4 KiB alone save a quarter, the asset is plainly worth the real pass;
// otherwise the whole asset is compressed at level 1, and when that saves less than a 32nd the
// asset stays raw without the real pass (a level that saves under 3% does not get to 12.5% with
// more search). The probe only ever skips the real pass for bytes that would have stayed raw in
// all but contrived cases, and it looks at the bytes only, so its answer is the same on every
// run and every thread.
//
// Thread-safe: each thread keeps its own compression context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::assets {

inline constexpr size_t kCompressMinimum = 256;
inline constexpr size_t kProbeMinimum = 16 * 1024;

struct StoredForm {
  bool compressed = false;
  std::vector<uint8_t> bytes;  // the zstd frame when compressed; empty otherwise
};

// What the probe says of bytes of at least kProbeMinimum: true when the real pass may pay.
// (Smaller inputs always get the real pass; this answers true for them.)
bool CompressionMayPay(std::span<const uint8_t> bytes);

StoredForm CompressForBundle(std::span<const uint8_t> bytes, int level);

}  // namespace platform::assets
