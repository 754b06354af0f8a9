#include "vestra/platform/assets/AssetCompression.h"

#include <zstd.h>

#include <memory>

#include "vestra/platform/assets/BundleFormat.h"

namespace platform::assets {
namespace {

struct ContextFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// One context per thread, reused: a context is set up anew by every call, so the output does not
// depend on what the context compressed before.
ZSTD_CCtx* Context() {
  thread_local std::unique_ptr<ZSTD_CCtx, ContextFree> context(ZSTD_createCCtx());
  return context.get();
}

// The compressed size of `bytes` at `level` into `out` (grown to the bound); 0 on failure.
size_t CompressInto(std::vector<uint8_t>& out, std::span<const uint8_t> bytes, int level) {
  out.resize(ZSTD_compressBound(bytes.size()));
  ZSTD_CCtx* context = Context();
  if (!context) return 0;
  const size_t n = ZSTD_compressCCtx(context, out.data(), out.size(), bytes.data(), bytes.size(), level);
  return ZSTD_isError(n) ? 0 : n;
}

constexpr size_t kSample = 4096;

}  // namespace

bool CompressionMayPay(std::span<const uint8_t> bytes) {
  if (bytes.size() < kProbeMinimum) return true;
  thread_local std::vector<uint8_t> scratch;
  const size_t sample = CompressInto(scratch, bytes.first(kSample), 1);
  if (sample != 0 && sample <= kSample - kSample / 4) return true;
  const size_t whole = CompressInto(scratch, bytes, 1);
  return whole != 0 && whole < bytes.size() - bytes.size() / 32;
}

StoredForm CompressForBundle(std::span<const uint8_t> bytes, int level) {
  StoredForm form;
  if (bytes.size() < kCompressMinimum || !CompressionMayPay(bytes)) return form;
  std::vector<uint8_t> packed;
  const size_t n = CompressInto(packed, bytes, level);
  // Worth it only when it saves an eighth; never past what the reader accepts.
  if (n != 0 && n <= bytes.size() - bytes.size() / 8 && bytes.size() / kMaxExpansion <= n) {
    packed.resize(n);
    packed.shrink_to_fit();
    form.compressed = true;
    form.bytes = std::move(packed);
  }
  return form;
}

}  // namespace platform::assets
