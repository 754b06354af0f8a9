/*
 * Makes and applies binary patches, which are zstd frames compressed with the old file as a
 * prefix, and encrypts or decrypts the script assembly inside a bundle. MakePatch and ApplyPatch
 * both take the window from PatchWindowLog, so they must be given the same source and the same
 * result length. ApplyPatch and CryptScriptAssembly return failures as values; MakePatch throws.
 */
#include "vestra/update/Patch.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader's window size
#include <zstd.h>

#include <bit>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "vestra/platform/assets/BundleFile.h"

namespace Tessel {

using platform::errors::Failure;
using platform::errors::Result;

namespace {

struct DCtxFree {
  void operator()(ZSTD_DCtx* p) const { ZSTD_freeDCtx(p); }
};
struct CCtxFree {
  void operator()(ZSTD_CCtx* p) const { ZSTD_freeCCtx(p); }
};

}  // namespace

// The smallest power of two that covers source and result together, held between zstd's minimum
// and the cap: 1500 + 1500 bytes give bit_width(2999) = 12, a window of 4096, and exactly 2048
// bytes give 11. Subtracting 1 keeps exact powers from doubling; the test for 1 or less keeps 0
// from wrapping.
int PatchWindowLog(uint64_t sourceLen, uint64_t resultLen) {
  const uint64_t span = sourceLen + resultLen;
  int log = span <= 1 ? 0 : int(std::bit_width(span - 1));
  if (log < ZSTD_WINDOWLOG_MIN) log = ZSTD_WINDOWLOG_MIN;
  if (log > kMaxPatchWindowLog) log = kMaxPatchWindowLog;
  return log;
}

Result<void> ApplyPatch(std::span<const uint8_t> source, std::span<const uint8_t> patch, std::span<uint8_t> out) {
  ZSTD_frameHeader header{};
  const size_t got = ZSTD_getFrameHeader(&header, patch.data(), patch.size());
  if (ZSTD_isError(got)) return Failure{std::string("the patch is not a patch (") + ZSTD_getErrorName(got) + ")"};
  // Zero means a whole header was read; a positive value is the number of bytes zstd would need to
  // read it.
  if (got != 0) return Failure{fmt::format("the patch is cut short ({} bytes)", patch.size())};
  if (header.frameType != ZSTD_frame) return Failure{"the patch is not a patch (a skippable frame)"};
  // The exact length is demanded before decoding, so a patch for another result is refused with
  // out untouched.
  if (header.frameContentSize != out.size())
    return Failure{header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN
                       ? std::string("the patch does not say how long its result is")
                       : fmt::format("the patch rebuilds {} bytes, the file has {}", header.frameContentSize, out.size())};
  const uint64_t window = uint64_t(1) << PatchWindowLog(source.size(), out.size());
  if (header.windowSize > window)
    return Failure{fmt::format("the patch asks for a window of {} bytes, more than its source and result need ({})",
                               header.windowSize, window)};
  // Exactly one frame is accepted: ZSTD_decompressDCtx would go on into further frames after the
  // first.
  const size_t frame = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
  if (ZSTD_isError(frame)) return Failure{std::string("the patch is damaged or cut short (") + ZSTD_getErrorName(frame) + ")"};
  if (frame != patch.size()) return Failure{fmt::format("{} bytes follow the patch's frame", patch.size() - frame)};

  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return Failure{"not enough memory for the patch decoder"};
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxPatchWindowLog);
  // The prefix is referenced, not copied, and serves the next frame only; source must stay alive
  // until decoding ends.
  if (size_t r = ZSTD_DCtx_refPrefix(dctx.get(), source.data(), source.size()); ZSTD_isError(r))
    return Failure{std::string("the patch's source cannot be used (") + ZSTD_getErrorName(r) + ")"};
  // A failure here can leave part of the result in out, so the caller must discard it.
  const size_t done = ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), patch.data(), patch.size());
  if (ZSTD_isError(done))
    return Failure{std::string("the patch does not apply (") + ZSTD_getErrorName(done) + ")"};
  if (done != out.size()) return Failure{fmt::format("the patch rebuilt {} bytes of {}", done, out.size())};
  return {};
}

Result<void> CryptScriptAssembly(std::span<uint8_t> bundle, std::string_view key, bool encrypt) {
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                             : key.size() == 32 ? EVP_aes_256_ecb()
                                                : nullptr;
  if (!cipher) return Failure{fmt::format("the script assembly's key has {} bytes; AES takes 16, 24 or 32", key.size())};
  // Parsed from a copy that serves only to find the entry; the cipher works on the caller's bytes.
  auto opened = platform::assets::BundleFile::FromMemory(std::vector<uint8_t>(bundle.begin(), bundle.end()), "patch");
  if (!opened.ok()) return Failure{opened.error()};
  const platform::assets::AssetEntry* entry = nullptr;
  for (const auto& e : opened.value()->entries()) {
    const std::string_view name = e.name;
    const size_t slash = name.rfind('/');
    // Only the last path component is compared; if several entries match, the last one is taken.
    if ((slash == std::string_view::npos ? name : name.substr(slash + 1)) == kScriptAssembly) entry = &e;
  }
  if (!entry) return Failure{std::string("the bundle holds no ") + kScriptAssembly};
  // Compressed data or a partial block could not be ciphered in place at an unchanged length.
  if (entry->compression != platform::assets::Compression::None || entry->storedSize == 0 || entry->storedSize % 16 != 0)
    return Failure{std::string("the bundle's ") + kScriptAssembly + " is not stored as whole AES blocks"};
  // The content section starts after the 40-byte header and the table (its size at offset 20).
  uint32_t table = 0;
  // Little-endian: bytes 00 01 00 00 give 256, so an entry at offset 64 begins at 40 + 256 + 64 =
  // 360.
  for (int i = 0; i < 4; ++i) table |= uint32_t(bundle[20 + size_t(i)]) << (8 * i);
  const uint64_t at = 40 + uint64_t(table) + entry->offset;
  if (at + entry->storedSize > bundle.size()) return Failure{"the script assembly lies outside the bundle"};
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, nullptr, encrypt ? 1 : 0) != 1)
    return Failure{"the cipher cannot be set up"};
  // Padding would add a block when encrypting and strip bytes when decrypting; without it the
  // length stays the same, as overwriting in place needs.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  uint8_t* data = bundle.data() + at;
  int done = 0;
  if (EVP_CipherUpdate(ctx.get(), data, &done, data, int(entry->storedSize)) != 1 || uint64_t(done) != entry->storedSize)
    return Failure{"the cipher failed"};
  return {};
}

std::vector<uint8_t> MakePatch(std::span<const uint8_t> source, std::span<const uint8_t> target, int level) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::runtime_error("zstd: cannot create a compression context");
  auto check = [](size_t r, const char* what) {
    if (ZSTD_isError(r)) throw std::runtime_error(std::string("zstd: ") + what + ": " + ZSTD_getErrorName(r));
  };
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), "level");
  // The same window ApplyPatch allows for these sizes; a frame that asks for more is refused
  // there.
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, PatchWindowLog(source.size(), target.size())), "window");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "long-distance matching");
  // ApplyPatch refuses a frame that does not state its content size.
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1), "content size");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 0), "checksum");  // the result's hashes check it
  check(ZSTD_CCtx_refPrefix(cctx.get(), source.data(), source.size()), "source");
  // The bound covers the worst case for this input size, so compression cannot run out of room;
  // the unused end is cut off below.
  std::vector<uint8_t> out(ZSTD_compressBound(target.size()));
  const size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), target.data(), target.size());
  check(n, "compress");
  out.resize(n);
  return out;
}

}  // namespace Tessel
