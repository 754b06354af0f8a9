// Loading the 2 MiB generated assembly of bench/script into a fresh script domain through the
// decrypting stream, against loading the same plain bytes, in the same run. The image-level
// cost (decrypting reads into the image buffer vs the runtime opening plain bytes) is reported
// beside it: there the AES work itself dominates.
#include <benchmark/benchmark.h>
#include <mono/metadata/image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/launcher/CryptoHelper.h"
#include "vestra/launcher/VStream.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptImage.h"

namespace {

// Large() encrypts with this key and each VStream decrypts with it, so both sides must use the
// same value. Its 16 characters give the 16 bytes of an AES-128 key.
const std::string Key = "0123456789abcdef";

struct Assembly {
  std::vector<uint8_t> plain;
  std::shared_ptr<std::vector<uint8_t>> encrypted;
};

// Reads and encrypts the assembly once, on the first call. The benchmarks call it ahead of their
// timed loops, so neither step is measured. A file that cannot be opened ends the process with
// status 2, before any empty input could be timed.
const Assembly& Large() {
  static const Assembly a = [] {
    std::string path = std::string(VESTRA_BENCH_SCRIPTS) + "/Large.dll";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "missing %s\n", path.c_str());
      std::exit(2);
    }
    Assembly out;
    out.plain.assign(std::istreambuf_iterator<char>(in), {});
    out.encrypted = std::make_shared<std::vector<uint8_t>>(*Vestra::Core::CryptoHelper::AesEncrypt(out.plain, Key));
    return out;
  }();
  return a;
}

// The baseline of the ratio. The domain is created, and this reference to it dropped, inside the
// loop, so both count towards the time, just as in the decrypting variant.
void BM_DomainLoadPlain(benchmark::State& state) {
  const auto& a = Large();
  for (auto _ : state) {
    auto domain = platform::script::ScriptDomain::Create();
    auto stream = platform::io::MemoryStream::Over(a.plain);
    domain->LoadAssembly(stream, nullptr, "Large.dll");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.plain.size()));
}

void BM_DomainLoadDecrypting(benchmark::State& state) {
  const auto& a = Large();
  for (auto _ : state) {
    auto domain = platform::script::ScriptDomain::Create();
    // Reading moves the stream's position, so each iteration needs a new one to start at the first
    // byte.
    Vestra::Core::VStream decrypting(a.encrypted, Key);
    domain->LoadAssembly(decrypting, nullptr, "Large.dll");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.plain.size()));
}

void BM_ImagePlainBytes(benchmark::State& state) {
  const auto& a = Large();
  for (auto _ : state) {
    MonoImageOpenStatus status;
    // The true argument makes Mono copy the bytes, so that copy is part of the measured time. The
    // cast is there because the parameter is a non-const char*.
    MonoImage* image = mono_image_open_from_data(reinterpret_cast<char*>(const_cast<uint8_t*>(a.plain.data())),
                                                 uint32_t(a.plain.size()), true, &status);
    mono_image_close(image);
  }
}

void BM_ImageDecrypting(benchmark::State& state) {
  const auto& a = Large();
  for (auto _ : state) {
    Vestra::Core::VStream decrypting(a.encrypted, Key);
    auto image = platform::script::ScriptImage::Read(decrypting, "Large.dll");
    benchmark::DoNotOptimize(image.Handle());
  }
}

BENCHMARK(BM_DomainLoadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomainLoadDecrypting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagePlainBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageDecrypting)->Unit(benchmark::kMicrosecond);
// The measured name comes first, then the baseline: at 10 ms for plain bytes the limit is 15 ms.
// The strings must follow any renaming of the functions.
VESTRA_TARGET_TIME("2 MiB assembly into a fresh domain, decrypting stream vs plain bytes", "BM_DomainLoadDecrypting",
                   "BM_DomainLoadPlain", vestra::bench::AtMost, 1.5);

}  // namespace
