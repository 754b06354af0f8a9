// Byte-level patches (docs/patches.md): the corpus of typical edits (patch bytes against whole
// bytes), the speed of applying a patch, and `Pack` with patches from one earlier release against
// the same pack without, all measured in this run.
//
// The corpus: a bundle of 48 incompressible 64 KiB assets and 16 texts (3.1 MiB), packed by the
// packer, with one asset changed (and five words of a text), 10% of its assets changed, only a
// text edited, and the same assets in another order; and the encrypted script assembly (compiled
// by mcs from generated sources, AES-ECB as the packaging step stores it) with one method
// changed, patched over the ciphertext and over the plaintext.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/tools/packer/Packer.h"
#include "vestra/tools/packer/Patches.h"
#include "vestra/update/Patch.h"
#include "vestra/update/Versions.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

fs::path Work() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vestra-bench-patches-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::atexit([] { std::error_code ec; fs::remove_all(fs::temp_directory_path() / ("vestra-bench-patches-" + std::to_string(::getpid())), ec); });
    return d;
  }();
  return dir;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A text of about 3 KiB that reads like a game's texts.
std::string Text(int i) {
  std::string t;
  for (int line = 0; line < 60; ++line)
    t += "dialogue_" + std::to_string(i) + "_" + std::to_string(line) + ": the knight opens the gate " +
         std::to_string(line * 7 + i) + "\n";
  return t;
}

// The resource folder of the corpus bundle: edit(files) changes it for a later release.
using Files = std::map<std::string, std::string>;
Files Corpus() {
  Files f;
  for (int i = 0; i < 48; ++i)
    f["Assets/Game/blob" + std::to_string(100 + i) + ".bytes"] = vestra::bench::RandomBytes(64 << 10, 1000 + uint64_t(i));
  for (int i = 0; i < 16; ++i) f["Assets/Game/text" + std::to_string(100 + i) + ".txt"] = Text(i);
  return f;
}

void FiveWords(std::string& text) {
  for (const char* word : {"knight", "gate", "opens", "the", "dialogue"}) {
    const size_t at = text.find(word, text.size() / 2);
    if (at != std::string::npos) text.replace(at, std::strlen(word), std::string(std::strlen(word), 'X'));
  }
}

// Packs the folder's files into dir (bundles, manifest, "ver", "res"); the game bundle's path.
fs::path PackRelease(const Files& files, const fs::path& dir, int version) {
  platform::engine::ConsoleCapture quiet;
  fs::remove_all(dir);
  const fs::path src = dir / "src", out = dir / "out";
  for (const auto& [path, content] : files) WriteFile(src / path, content);
  Tessel::PackResult packed = Tessel::Pack(src.string(), out.string());
  Tessel::Versions::BuildVersions(out.string(), packed.bundles, version);
  return out / "assets_game.oriel3d";
}

struct Row {
  std::string name;
  size_t whole = 0, patch = 0;
  double makeMs = 0;
};
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

Row Measure(const std::string& name, const Bytes& before, const Bytes& after) {
  const auto start = std::chrono::steady_clock::now();
  const Bytes patch = Tessel::MakePatch(before, after, Tessel::PatchLevelFor(int64_t(after.size())));
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  Bytes rebuilt(after.size());
  if (!Tessel::ApplyPatch(before, patch, rebuilt).ok() || rebuilt != after) {
    std::fprintf(stderr, "%s: the patch does not rebuild its target\n", name.c_str());
    std::exit(2);
  }
  return {name, after.size(), patch.size(), ms};
}

// The bundle corpus, once: v1 and the edited releases.
struct Bundles {
  Bytes v1, oneAsset, tenth, text, reordered;
};
const Bundles& BundleCorpus() {
  static const Bundles b = [] {
    Bundles out;
    const Files v1 = Corpus();
    out.v1 = ReadFile(PackRelease(v1, Work() / "v1", 1));
    Files one = v1;
    one["Assets/Game/blob120.bytes"] = vestra::bench::RandomBytes(64 << 10, 7);
    FiveWords(one["Assets/Game/text105.txt"]);
    out.oneAsset = ReadFile(PackRelease(one, Work() / "one", 2));
    Files tenth = v1;
    for (int i : {3, 13, 23, 33, 43}) tenth["Assets/Game/blob" + std::to_string(100 + i) + ".bytes"] = vestra::bench::RandomBytes(64 << 10, 50 + uint64_t(i));
    FiveWords(tenth["Assets/Game/text101.txt"]);
    out.tenth = ReadFile(PackRelease(tenth, Work() / "tenth", 2));
    Files text = v1;
    FiveWords(text["Assets/Game/text109.txt"]);
    out.text = ReadFile(PackRelease(text, Work() / "text", 2));
    // The same assets in the opposite order (another pack rule's order), written by the bundle writer.
    platform::assets::BundleWriter reversed;
    for (auto it = v1.rbegin(); it != v1.rend(); ++it) {
      const std::string file = fs::path(it->first).filename().string();
      if (file.ends_with(".txt")) reversed.AddText(file, it->second);
      else reversed.AddBytes(file, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()));
    }
    out.reordered = reversed.ToBytes();
    return out;
  }();
  return b;
}

// ---- the script assembly ---------------------------------------------------------------------

std::string ScriptSource(bool changed) {
  std::string s = "using System;\nnamespace HotUpdateScripts {\n";
  for (int c = 0; c < 120; ++c) {
    s += "public class Behaviour" + std::to_string(c) + " {\n  public int hits;\n  public string label = \"b" +
         std::to_string(c) + "\";\n";
    for (int m = 0; m < 8; ++m) {
      s += "  public int Method" + std::to_string(m) + "(int x) {\n";
      if (changed && c == 60 && m == 3)
        s += "    int bonus = x > 10 ? 2 : 1;\n    hits += bonus;\n    return x * bonus + " + std::to_string(m) + ";\n";
      else
        s += "    hits++;\n    return x * " + std::to_string(m + 1) + " + label.Length;\n";
      s += "  }\n";
    }
    s += "}\n";
  }
  return s + "}\n";
}

Bytes Compile(bool changed) {
  const fs::path src = Work() / (changed ? "b.cs" : "a.cs"), dll = Work() / (changed ? "b.dll" : "a.dll");
  WriteFile(src, ScriptSource(changed));
  const std::string command = "mcs -nologo -target:library -optimize+ -out:" + dll.string() + " " + src.string() + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  return ReadFile(dll);
}

Bytes EncryptEcb(const Bytes& plain) {
  const unsigned char key[16] = {'m', 'X', '7', '#', 'p', 'L', '2', 'q', '_', 'R', 't', '9', '!', 'w', 'Z', 'e'};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr);
  Bytes out(plain.size() + 16);
  int n = 0, tail = 0;
  EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), int(plain.size()));
  EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + tail));
  return out;
}

// ---- cases -------------------------------------------------------------------------------------

void BM_Corpus(benchmark::State& state) {
  const Bundles& b = BundleCorpus();
  for (auto _ : state) {
    Rows().clear();
    Rows().push_back(Measure("one 64 KiB asset of 48 (and 5 words) changed", b.v1, b.oneAsset));
    Rows().push_back(Measure("10% of the assets (5 of 48, and a text)", b.v1, b.tenth));
    Rows().push_back(Measure("a text asset edited (5 words)", b.v1, b.text));
    Rows().push_back(Measure("the same assets in another order", b.v1, b.reordered));
    const Bytes a = Compile(false), c = Compile(true);
    if (!a.empty() && !c.empty()) {
      Rows().push_back(Measure("script assembly, one method changed (encrypted)", EncryptEcb(a), EncryptEcb(c)));
      Rows().push_back(Measure("  the same over the decrypted assembly", a, c));
    }
  }
  std::printf("\n%-52s %12s %12s %8s %9s\n", "corpus case", "whole bytes", "patch bytes", "share", "make ms");
  for (const Row& r : Rows())
    std::printf("%-52s %12zu %12zu %7.2f%% %9.1f\n", r.name.c_str(), r.whole, r.patch,
                100.0 * double(r.patch) / double(r.whole), r.makeMs);
  std::printf("\n");
  const Row& one = Rows()[0];
  const Row& tenth = Rows()[1];
  vestra::bench::Report("single-asset edit of a 3 MiB bundle: KiB fetched", double(one.patch) / 1024.0,
                        vestra::bench::AtMost, 70.0);
  vestra::bench::Report("single-asset edit: patch / whole", double(one.patch) / double(one.whole), vestra::bench::AtMost, 0.10);
  vestra::bench::Report("10% edit: patch / whole", double(tenth.patch) / double(tenth.whole), vestra::bench::AtMost, 0.30);
}

void BM_Apply(benchmark::State& state) {
  const Bundles& b = BundleCorpus();
  const Bytes patch = Tessel::MakePatch(b.v1, b.oneAsset, Tessel::PatchLevelFor(int64_t(b.oneAsset.size())));
  const size_t len = b.oneAsset.size();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Bytes out(len);  // a fresh result buffer each time, as the player allocates one per patch
    auto applied = Tessel::ApplyPatch(b.v1, patch, out);
    benchmark::DoNotOptimize(applied.ok());
    benchmark::DoNotOptimize(out.data());
  }
  Bytes out(len);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  vestra::bench::Report("apply: MB/s of rebuilt output", double(state.iterations()) * double(out.size()) / seconds / 1e6,
                        vestra::bench::AtLeast, 500.0);
}

// Pack of the edited release, without patches and with patches from v1.
void BM_Pack(benchmark::State& state) {
  const bool patches = state.range(0) != 0;
  BundleCorpus();
  Files one = Corpus();
  one["Assets/Game/blob120.bytes"] = vestra::bench::RandomBytes(64 << 10, 7);
  for (auto _ : state) {
    PackRelease(one, Work() / "pack", 2);
    if (patches) {
      Tessel::PatchesWritten written = Tessel::WritePatches((Work() / "pack/out").string(), {(Work() / "v1/out").string()});
      benchmark::DoNotOptimize(written.listBytes);
    }
  }
}

BENCHMARK(BM_Corpus)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

VESTRA_TARGET_TIME("pack with patches from one release / pack without", "BM_Pack/1/min_time:1.000", "BM_Pack/0/min_time:1.000",
                   vestra::bench::AtMost, 2.0);

}  // namespace

VESTRA_BENCH_MAIN();
