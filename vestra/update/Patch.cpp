#include "vestra/update/Patch.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader's window size
#include <zstd.h>

#include <bit>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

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
  if (got != 0) return Failure{fmt::format("the patch is cut short ({} bytes)", patch.size())};
  if (header.frameType != ZSTD_frame) return Failure{"the patch is not a patch (a skippable frame)"};
  if (header.frameContentSize != out.size())
    return Failure{header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN
                       ? std::string("the patch does not say how long its result is")
                       : fmt::format("the patch rebuilds {} bytes, the file has {}", header.frameContentSize, out.size())};
  const uint64_t window = uint64_t(1) << PatchWindowLog(source.size(), out.size());
  if (header.windowSize > window)
    return Failure{fmt::format("the patch asks for a window of {} bytes, more than its source and result need ({})",
                               header.windowSize, window)};
  const size_t frame = ZSTD_findFrameCompressedSize(patch.data(), patch.size());
  if (ZSTD_isError(frame)) return Failure{std::string("the patch is damaged or cut short (") + ZSTD_getErrorName(frame) + ")"};
  if (frame != patch.size()) return Failure{fmt::format("{} bytes follow the patch's frame", patch.size() - frame)};

  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return Failure{"not enough memory for the patch decoder"};
  ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, kMaxPatchWindowLog);
  if (size_t r = ZSTD_DCtx_refPrefix(dctx.get(), source.data(), source.size()); ZSTD_isError(r))
    return Failure{std::string("the patch's source cannot be used (") + ZSTD_getErrorName(r) + ")"};
  const size_t done = ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), patch.data(), patch.size());
  if (ZSTD_isError(done))
    return Failure{std::string("the patch does not apply (") + ZSTD_getErrorName(done) + ")"};
  if (done != out.size()) return Failure{fmt::format("the patch rebuilt {} bytes of {}", done, out.size())};
  return {};
}

std::vector<uint8_t> MakePatch(std::span<const uint8_t> source, std::span<const uint8_t> target, int level) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) throw std::runtime_error("zstd: cannot create a compression context");
  auto check = [](size_t r, const char* what) {
    if (ZSTD_isError(r)) throw std::runtime_error(std::string("zstd: ") + what + ": " + ZSTD_getErrorName(r));
  };
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), "level");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, PatchWindowLog(source.size(), target.size())), "window");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1), "long-distance matching");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1), "content size");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 0), "checksum");  // the result's hashes check it
  check(ZSTD_CCtx_refPrefix(cctx.get(), source.data(), source.size()), "source");
  std::vector<uint8_t> out(ZSTD_compressBound(target.size()));
  const size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), target.data(), target.size());
  check(n, "compress");
  out.resize(n);
  return out;
}

}  // namespace Tessel
