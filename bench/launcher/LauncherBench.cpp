// Reading an encrypted 4 MiB assembly image through VStream in 4 KiB reads, against one bulk
// AES-ECB decryption of the whole image with OpenSSL, in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/launcher/CryptoHelper.h"
#include "vestra/launcher/VStream.h"

namespace {

// 4,194,304 bytes, or 262,144 whole AES blocks. It must stay a multiple of 16 because the image is
// encrypted without padding.
constexpr size_t ImageSize = 4 << 20;
const std::string Key = "0123456789abcdef";

// Built on the first call and shared afterwards. The fixed seed gives the same bytes in each run.
const std::shared_ptr<std::vector<uint8_t>>& Image() {
  static const auto image = [] {
    std::vector<uint8_t> plain(ImageSize);
    std::mt19937 random(3);
    for (auto& b : plain) b = uint8_t(random());
    return std::make_shared<std::vector<uint8_t>>(*Vestra::Core::CryptoHelper::AesEncryptWithNoPadding(plain, Key));
  }();
  return image;
}

void BM_BulkDecrypt(benchmark::State& state) {
  const auto& image = *Image();
  std::vector<uint8_t> plain(image.size() + 16);
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char*>(Key.data()), nullptr);
    // The image carries no padding. Left on, OpenSSL would hold back the last block and try to
    // read its random bytes as padding.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0, m = 0;
    EVP_DecryptUpdate(ctx, plain.data(), &n, image.data(), int(image.size()));
    // Continues where the update stopped. With padding off and whole blocks, n is already the full
    // image size and m stays 0.
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageSize));
}

void BM_VStreamReads(benchmark::State& state) {
  const int chunk = int(state.range(0));
  std::vector<uint8_t> out(size_t(chunk) + 16);
  for (auto _ : state) {
    // A new stream per iteration starts at the beginning again, so its construction is timed too.
    // With full 4096-byte reads, 1024 of them return data and one more returns 0 to end the loop.
    Vestra::Core::VStream stream(Image(), Key);
    while (stream.Read(out, 0, chunk) > 0) benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageSize));
}

// A read position that is not a multiple of 16 costs a partial block at each end.
void BM_VStreamUnalignedReads(benchmark::State& state) {
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    Vestra::Core::VStream stream(Image(), Key);
    // From position 5 a 4096-byte read covers bytes 5 to 4100, which touches 257 blocks, not 256.
    // Full reads keep that offset of 5 within the block.
    stream.SetPosition(5);
    while (stream.Read(out, 0, 4096) > 0) benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ImageSize));
}

BENCHMARK(BM_BulkDecrypt)->Unit(benchmark::kMicrosecond);
// Arg(4096) becomes the chunk size and adds "/4096" to the benchmark's name, which the target
// below has to spell out.
BENCHMARK(BM_VStreamReads)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VStreamUnalignedReads)->Unit(benchmark::kMicrosecond);
VESTRA_TARGET_TIME("VStream 4KiB reads of 4MiB vs bulk AES-ECB", "BM_VStreamReads/4096", "BM_BulkDecrypt",
                   vestra::bench::AtMost, 1.5);

}  // namespace

VESTRA_BENCH_MAIN();
