/*
 * Checks when asset bytes are stored raw or as zstd, and that assets prepared apart from a
 * BundleWriter give the same bundle as assets added to it directly. Contents() builds a table of
 * inputs with the expected probe answer and stored form. One test holds CompressForBundle against
 * that table and against PaysAtLevel6, a separate level-6 pass, and another runs the same table on
 * four threads. The inputs come from seeded generators, so a failure repeats with the same bytes.
 * The last test compares two bundles byte for byte, then reopens the result with BundleFile.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/platform/assets/AssetFixtures.h"
#include "vestra/platform/assets/AssetCompression.h"
#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/assets/BundleFormat.h"
#include "vestra/platform/assets/BundleWriter.h"

using namespace platform::assets;
using assets_test::RandomBytes;

namespace {

// Each word is five bytes, so the loop can overshoot n and resize cuts the last word: n = 12 grows
// to 15 bytes, then shrinks to 12. The seed makes the text the same on every call.
std::vector<uint8_t> Words(size_t n, unsigned seed = 3) {
  static const char* words[] = {"gold ", "card ", "deck ", "hero ", "rune ", "mana ", "fire ", "moon "};
  std::mt19937 gen(seed);
  std::string text;
  while (text.size() < n) text += words[gen() % 8];
  text.resize(n);
  return {text.begin(), text.end()};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Repeated(const std::vector<uint8_t>& block, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// The rule without the probe: zstd at level 6 of everything of kCompressMinimum bytes or more,
// kept when it saves an eighth (and within the reader's limit of expansion).
bool PaysAtLevel6(const std::vector<uint8_t>& bytes) {
  // Short input stays raw however well it would shrink, so this comes before any compression.
  if (bytes.size() < kCompressMinimum) return false;
  std::vector<uint8_t> out(ZSTD_compressBound(bytes.size()));
  const size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 6);
  // For 64 KiB the result may be at most 65536 - 8192 = 57344 bytes. The last condition is a lower
  // bound: a result too small for its input would pass the reader's limit of expansion, which is
  // what keeps the 64 KiB of zeros raw. ZSTD_isError comes first because an error code is a size_t
  // like any length.
  return !ZSTD_isError(n) && n <= bytes.size() - bytes.size() / 8 && bytes.size() / kMaxExpansion <= n;
}

struct Content {
  const char* what;
  std::vector<uint8_t> bytes;
  bool probeMayPay;  // what the probe says
  bool compressed;   // what is stored
};

std::vector<Content> Contents() {
  std::vector<uint8_t> lowEntropy = RandomBytes(64 << 10, 11);
  // Four bits of each byte remain, so entropy coding alone can about halve the data, even without
  // long repeats.
  for (uint8_t& b : lowEntropy) b &= 0x0F;
  // The two flags differ where the probe may say yes and the bytes still stay raw. With 4 KiB of
  // words before 60 KiB of random bytes, even removing the words entirely saves 4096 bytes, less
  // than the 8192 that an eighth of 64 KiB demands. The sizes one below each minimum pin the
  // boundaries.
  return {
      {"random 64 KiB (an already-compressed texture)", RandomBytes(64 << 10), false, false},
      {"random 16 KiB, the smallest probed", RandomBytes(kProbeMinimum, 9), false, false},
      {"random 1 MiB", RandomBytes(1 << 20, 4), false, false},
      {"words 64 KiB", Words(64 << 10), true, true},
      {"bytes of 16 values 64 KiB", lowEntropy, true, true},
      {"a random 8 KiB block 8 times: only long matches", Repeated(RandomBytes(8 << 10, 5), 8), true, true},
      {"random 4 KiB, then 60 KiB of words", Join(RandomBytes(4 << 10, 6), Words(60 << 10)), true, true},
      {"4 KiB of words, then 60 KiB random", Join(Words(4 << 10), RandomBytes(60 << 10, 8)), true, false},
      {"words below the probe's minimum", Words(kProbeMinimum - 1), true, true},
      {"random below the probe's minimum", RandomBytes(kProbeMinimum - 1, 10), true, false},
      {"words below the compression minimum", Words(kCompressMinimum - 1), true, false},
      {"words at the compression minimum", Words(kCompressMinimum), true, true},
      {"64 KiB of zeros: past the reader's limit of expansion", std::vector<uint8_t>(64 << 10), true, false},
  };
}

}  // namespace

// The probe decides raw or compressed as the full level-6 pass would, for either kind of content.
TEST(AssetCompression, ProbeDecidesAsTheFullPassWould) {
  for (const Content& c : Contents()) {
    // The probe is checked apart from the stored form, so a wrong probe answer shows even when the
    // final decision comes out right.
    EXPECT_EQ(CompressionMayPay(c.bytes), c.probeMayPay) << c.what;
    const StoredForm form = CompressForBundle(c.bytes, 6);
    EXPECT_EQ(form.compressed, c.compressed) << c.what;
    EXPECT_EQ(form.compressed, PaysAtLevel6(c.bytes)) << c.what;
    if (!form.compressed) {
      // A raw result carries no copy of the input; the caller has to store its own bytes.
      EXPECT_TRUE(form.bytes.empty()) << c.what;
      continue;
    }
    std::vector<uint8_t> back(c.bytes.size());
    // ZSTD_decompress returns the decompressed length or an error code, so comparing it with the
    // original size covers both failure and a short result.
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), form.bytes.data(), form.bytes.size()), c.bytes.size()) << c.what;
    EXPECT_EQ(back, c.bytes) << c.what;
  }
}

// Each thread has its own context; what was compressed before changes nothing.
TEST(AssetCompression, SameBytesOnEveryThread) {
  const std::vector<Content> contents = Contents();
  std::vector<std::vector<uint8_t>> expected;
  for (const Content& c : contents) expected.push_back(CompressForBundle(c.bytes, 6).bytes);
  // The outer vector has its full size before the threads start, and each thread appends to its
  // own element, so no lock is needed.
  std::vector<std::vector<std::vector<uint8_t>>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // Runs the table backwards, so each input follows other work in its thread's context than it
      // did in the expected results.
      for (size_t i = contents.size(); i-- > 0;) got[t].push_back(CompressForBundle(contents[i].bytes, 6).bytes);
    });
  for (auto& thread : threads) thread.join();
  // Undoes the reversed order: with 13 contents, run[12] belongs to contents[0] and run[0] to
  // contents[12].
  for (const auto& run : got)
    for (size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(run[contents.size() - 1 - i], expected[i]) << contents[i].what;
}

// Prepare + Add is an Add*, byte for byte; Head and Contents are the bundle in pieces.
TEST(AssetCompression, PreparedAssetsMakeTheSameBundle) {
  using assets_test::PngHeader;
  using assets_test::Wav;
  const std::vector<uint8_t> text = Words(20000), random = RandomBytes(30000), png = PngHeader(4, 2),
                             wav = Wav(1, 8000, 16, 100);
  const std::string json = R"({"a": [1, 2, 3]})";
  // A view into json, which has to outlive the calls that use it.
  const std::span<const uint8_t> jsonBytes(reinterpret_cast<const uint8_t*>(json.data()), json.size());
  BundleWriter direct;
  direct.AddText("a.txt", std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  direct.AddBytes("b.bin", random);
  direct.AddTexture("c.png", png);
  direct.AddAudio("d.wav", wav);
  direct.AddData("e.asset", "Game.Data", json);
  direct.AddPrefab("f.prefab", R"({"objects": []})");

  // Default options, to match the default-constructed writer above; other settings could change
  // the stored bytes.
  const BundleWriter::Options options;
  BundleWriter prepared;
  prepared.Add(BundleWriter::Prepare(AssetKind::Text, "a.txt", text, options));
  prepared.Add(BundleWriter::Prepare(AssetKind::Bytes, "b.bin", std::vector<uint8_t>(random), options));
  prepared.Add(BundleWriter::Prepare(AssetKind::Texture, "c.png", png, options));
  prepared.Add(BundleWriter::Prepare(AssetKind::Audio, "d.wav", wav, options));
  prepared.Add(BundleWriter::Prepare(AssetKind::Data, "e.asset", jsonBytes, options, "Game.Data"));
  const std::string prefab = R"({"objects": []})";
  prepared.Add(BundleWriter::Prepare(AssetKind::Prefab, "f.prefab",
                                     std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(prefab.data()), prefab.size()),
                                     options));
  // Both writers got the same names in the same order, which equality of the whole bundle depends
  // on.
  const std::vector<uint8_t> bytes = direct.ToBytes();
  EXPECT_EQ(prepared.ToBytes(), bytes);
  // Head has to come first, followed by the content pieces in the order Contents gives them.
  std::vector<uint8_t> pieces = prepared.Head();
  for (auto piece : prepared.Contents()) pieces.insert(pieces.end(), piece.begin(), piece.end());
  EXPECT_EQ(pieces, bytes);

  // The writer still refuses a name twice, and Prepare what Add* refuses.
  EXPECT_THROW(prepared.Add(BundleWriter::Prepare(AssetKind::Text, "a.txt", text, options)), BundleError);
  EXPECT_THROW(BundleWriter::Prepare(AssetKind::Texture, "x.png", text, options), BundleError);
  EXPECT_THROW(BundleWriter::Prepare(AssetKind::Data, "x.asset", jsonBytes, options), BundleError);  // no type name
  EXPECT_THROW(BundleWriter::Prepare(AssetKind::Scene, "x.scene", text, options), BundleError);     // not JSON
  EXPECT_THROW(BundleWriter::Prepare(AssetKind::Text, "", text, options), BundleError);

  auto file = BundleFile::FromMemory(bytes, "prepared");
  ASSERT_TRUE(file.ok()) << file.error();
  const AssetEntry* a = file.value()->Find("a.txt");
  ASSERT_TRUE(a);
  // The repeated words compress and the random bytes of b.bin do not, so the prepared bundle holds
  // both stored forms.
  EXPECT_EQ(a->compression, Compression::Zstd);
  EXPECT_EQ(file.value()->Find("b.bin")->compression, Compression::None);
}
