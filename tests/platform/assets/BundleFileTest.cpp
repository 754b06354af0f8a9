/*
 * Writes bundles with BundleWriter, reads them back with BundleFile and checks contents, metadata,
 * lookup, compression and error texts. Bundles are opened from memory, from a file of their own,
 * or at an offset inside a larger file. The later tests damage a small bundle at known byte
 * positions. A patch inside the table has to be followed by Reseal, or the table's CRC check
 * reports it before the check under test. Crc32c is itself tested against known values and a
 * bitwise loop, since those patches rely on it.
 */
#include "vestra/platform/assets/BundleFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vestra/platform/assets/ByteOrder.h"
#include "vestra/platform/assets/Crc32c.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "tests/platform/assets/AssetFixtures.h"

using namespace platform::assets;
using namespace assets_test;

namespace {

// Looks the asset up and returns its content, or an empty vector after recording a test failure.
// It uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. An empty result alone therefore does not tell a missing asset from an
// empty one; the recorded failure does.
std::vector<uint8_t> Read(const BundleFile& file, std::string_view name) {
  const AssetEntry* e = file.Find(name);
  EXPECT_NE(e, nullptr) << name;
  std::vector<uint8_t> out;
  if (e) {
    auto bytes = file.Read(*e);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    out = std::move(bytes).value_or({});
  }
  return out;
}

// The bundle that opened, or nullptr with the error written to the test's output.
std::shared_ptr<BundleFile> Opened(platform::errors::Result<std::shared_ptr<BundleFile>> opened) {
  // EXPECT records the failure but lets the caller run on, so callers stop with ASSERT_TRUE on the
  // pointer before they use it.
  EXPECT_TRUE(opened.ok()) << opened.error();
  return std::move(opened).value_or(nullptr);
}

// Seven assets, each added through a different Add method. The tests rely on these names, sizes
// and the default seed of RandomBytes, which they call again to get the expected content.
BundleWriter EveryKind() {
  BundleWriter w;
  w.AddText("Assets/Config/hello.txt", "hello, 世界");
  w.AddBytes("Assets/Dll/HotUpdateScripts.bytes", RandomBytes(1000));
  w.AddTexture("Assets/UI/icon.png", PngHeader(64, 32));
  w.AddAudio("Assets/Sound/click.wav", Wav(2, 22050, 16, 11025));
  w.AddData("Manifest.asset", "Tessel.Manifest", R"({"dirs":["Assets/UI"],"assets":[],"bundles":[]})");
  w.AddPrefab("Assets/UI/MessageBox.prefab", R"({"root":{"name":"MessageBox"}})");
  w.AddScene("Assets/Scenes/Main.scene", R"({"name":"Main","objects":[]})");
  return w;
}

TEST(BundleFile, EveryKindRoundTripsThroughAFile) {
  TempDir dir;
  EveryKind().WriteTo(dir / "a.bundle");
  auto file = Opened(BundleFile::Open(dir / "a.bundle", 0));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->entries().size(), 7u);
  // The bundle fills the whole file here, so its length and the file's size agree.
  EXPECT_EQ(file->length(), std::filesystem::file_size(dir / "a.bundle"));

  EXPECT_EQ(Text(Read(*file, "Assets/Config/hello.txt")), "hello, 世界");
  // Looks up by file name alone, without the directories the asset was added with.
  EXPECT_EQ(Read(*file, "HotUpdateScripts.bytes"), RandomBytes(1000));

  const AssetEntry* tex = file->Find("icon.png");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->kind, AssetKind::Texture);
  EXPECT_EQ(tex->width, 64u);
  EXPECT_EQ(tex->height, 32u);

  const AssetEntry* clip = file->Find("click.wav");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->kind, AssetKind::Audio);
  EXPECT_EQ(clip->channels, 2);
  EXPECT_EQ(clip->frequency, 22050u);
  EXPECT_EQ(clip->bitsPerSample, 16);
  // Counts sample frames, not single values: 11025 frames of 2 channels at 16 bits make 44100
  // bytes of audio data.
  EXPECT_EQ(clip->samples, 11025u);

  const AssetEntry* manifest = file->Find("Manifest.asset");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->kind, AssetKind::Data);
  EXPECT_EQ(manifest->typeName, "Tessel.Manifest");
  EXPECT_EQ(file->Find("MessageBox.prefab")->kind, AssetKind::Prefab);
  EXPECT_EQ(file->Find("Main.scene")->kind, AssetKind::Scene);
}

TEST(BundleFile, OpensAtAnOffsetInsideALargerFileAndFromMemory) {
  TempDir dir;
  std::vector<uint8_t> bundle = EveryKind().ToBytes();
  // An odd-sized prefix puts the bundle at an unaligned position, and the tail added below makes
  // sure the file does not end where the bundle does.
  std::vector<uint8_t> disk = RandomBytes(4099, 1);
  disk.insert(disk.end(), bundle.begin(), bundle.end());
  std::vector<uint8_t> tail = RandomBytes(777, 2);
  disk.insert(disk.end(), tail.begin(), tail.end());
  WriteFile(dir / "res", disk);

  auto inside = Opened(BundleFile::Open(dir / "res", 4099));
  ASSERT_TRUE(inside);
  // The length has to come from the bundle itself, as 777 unrelated bytes follow it in the file.
  EXPECT_EQ(inside->length(), bundle.size());
  EXPECT_EQ(Text(Read(*inside, "hello.txt")), "hello, 世界");
  EXPECT_EQ(Read(*inside, "HotUpdateScripts.bytes"), RandomBytes(1000));

  auto memory = Opened(BundleFile::FromMemory(bundle, "download"));
  ASSERT_TRUE(memory);
  EXPECT_EQ(Read(*memory, "Assets/Dll/HotUpdateScripts.bytes"), RandomBytes(1000));

  // The same bytes one byte off are no bundle.
  auto off = BundleFile::Open(dir / "res", 4098);
  EXPECT_FALSE(off.ok());
  // At offset 4098 the first byte read is the last one of the random prefix, so the magic cannot
  // line up. The message names the offset; errors for bundles opened at offset 0 give the path
  // alone.
  EXPECT_EQ(off.error(), dir / "res" + " at offset 4098: not a bundle (bad magic)");
}

TEST(BundleFile, LargeBundlesReadEachAssetFromTheOpenFile) {
  // Past kReadWholeLimit the file stays open and assets are read one by one.
  TempDir dir;
  BundleWriter w;
  // Random bytes do not compress, so the stored bundle really is larger than the limit.
  w.AddBytes("big.bin", RandomBytes(BundleFile::kReadWholeLimit + 5000, 3));
  w.AddText("small.txt", "small");
  // With 333 bytes in front, a read that forgot to add the bundle's offset would return the wrong
  // bytes.
  std::vector<uint8_t> disk = RandomBytes(333, 4);
  std::vector<uint8_t> bundle = w.ToBytes();
  disk.insert(disk.end(), bundle.begin(), bundle.end());
  WriteFile(dir / "res", disk);
  auto file = Opened(BundleFile::Open(dir / "res", 333));
  ASSERT_TRUE(file);
  EXPECT_EQ(Read(*file, "big.bin"), RandomBytes(BundleFile::kReadWholeLimit + 5000, 3));
  EXPECT_EQ(Text(Read(*file, "small.txt")), "small");

  // The file cut short after opening: a clear error, no crash.
  std::filesystem::resize_file(dir / "res", 333 + 1000);
  // The entry was loaded when the bundle opened, so Find still works; the content of small.txt now
  // lies beyond the 1333 bytes left, and the read itself has to notice.
  auto cut = file->Read(*file->Find("small.txt"));
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), dir / "res" + " at offset 333: unexpected end of file (was it truncated after opening?)");
}

TEST(BundleFile, FindsByFullNameIgnoringCaseAndByFileName) {
  BundleWriter w;
  w.AddText("Assets/A/same.txt", "first");
  w.AddText("Assets/B/same.txt", "second");
  w.AddText("Assets/B/Other.TXT", "other");
  w.AddText("Assets/B/other.txt", "lower");  // differs only in case: exact names still win
  auto file = Opened(BundleFile::FromMemory(w.ToBytes(), "mem"));
  ASSERT_TRUE(file);
  EXPECT_EQ(Text(Read(*file, "Assets/B/same.txt")), "second");
  // No stored name matches this spelling exactly, so the case-blind match on the full name
  // decides.
  EXPECT_EQ(Text(Read(*file, "assets/b/SAME.txt")), "second");
  EXPECT_EQ(Text(Read(*file, "same.txt")), "first");  // the first of a shared file name
  // File names are matched without case, and the first asset added wins: Other.TXT is returned
  // although the later other.txt is spelled exactly like the request. Exact spelling takes
  // precedence for full names, as the next two lines show.
  EXPECT_EQ(Text(Read(*file, "other.txt")), "other");
  EXPECT_EQ(Text(Read(*file, "Assets/B/other.txt")), "lower");
  EXPECT_EQ(Text(Read(*file, "Assets/B/Other.TXT")), "other");
  // Matches two full names when case is ignored; again the first one added is returned.
  EXPECT_EQ(Text(Read(*file, "ASSETS/B/OTHER.TXT")), "other");
  EXPECT_EQ(file->Find("missing.txt"), nullptr);
  EXPECT_EQ(file->Find("same"), nullptr);  // the extension is part of the name
}

TEST(BundleFile, ManyNamesThatShareTheirStartOrEndAreEachFoundByEveryForm) {
  // Lengths from one byte on (short names, names of whole eight-byte words and ones with a tail),
  // long shared prefixes, and file names shared by several paths.
  std::vector<std::string> names = {"a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi", "b"};
  // Numbers of one to three digits give names of different lengths behind the same long prefix.
  for (int i = 0; i < 600; ++i) names.push_back("Assets/Text/Very/Long/Shared/Prefix/t" + std::to_string(i) + ".txt");
  for (int i = 0; i < 40; ++i) names.push_back("Assets/Dir" + std::to_string(i) + "/same.txt");
  BundleWriter w;
  // The content is the index of the name, so a wrong match can be traced to the asset it came
  // from.
  for (size_t i = 0; i < names.size(); ++i) w.AddText(names[i], "#" + std::to_string(i));
  auto file = Opened(BundleFile::FromMemory(w.ToBytes(), "mem"));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->entries().size(), names.size());
  auto upper = [](std::string s) {
    for (char& c : s) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    return s;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    // Compares addresses, not contents: Find returns a pointer into entries(), which keeps the
    // order of adding.
    EXPECT_EQ(file->Find(names[i]), &file->entries()[i]) << names[i];
    EXPECT_EQ(file->Find(upper(names[i])), &file->entries()[i]) << names[i];
    const AssetEntry* byFileName = file->Find(upper(std::string(FileNameOf(names[i]))));
    ASSERT_NE(byFileName, nullptr) << names[i];
    // Forty paths share same.txt, so a lookup by file name cannot lead back to each of them; the
    // check after the loop covers that name.
    if (FileNameOf(names[i]) != "same.txt") {
      EXPECT_EQ(byFileName, &file->entries()[i]) << names[i];
    }
  }
  // 8 short names, 600 numbered ones and 40 shared ones make 648, so the first same.txt has index
  // 648 - 40 = 608 and the content "#608".
  EXPECT_EQ(Text(Read(*file, "SAME.TXT")), "#" + std::to_string(names.size() - 40));  // the first of them
  // Near misses: the empty name, lengths between or beyond stored ones, the number after t599, and
  // a full path that lacks its last letter.
  for (std::string_view missing : {"", "c", "abcde", "abcdefghij", "t600.txt", "Assets/Text/Very/Long/Shared/Prefix/t6.tx"})
    EXPECT_EQ(file->Find(missing), nullptr) << missing;
}

TEST(BundleFile, FirstCaseBlindLookupsFromManyThreadsAtOnceAgree) {
  // The case-blind indexes are made by the first lookup that needs them, whichever thread it is on.
  BundleWriter w;
  for (int i = 0; i < 200; ++i) w.AddText("Assets/T/Name" + std::to_string(i) + ".txt", std::to_string(i));
  std::vector<uint8_t> bytes = w.ToBytes();
  // A new BundleFile each round starts without its case-blind indexes, so the threads meet at
  // their first use twenty times rather than once.
  for (int round = 0; round < 20; ++round) {
    auto file = Opened(BundleFile::FromMemory(bytes, "mem"));
    ASSERT_TRUE(file);
    // One counter per thread: the elements are separate ints, so the threads can write them
    // without a lock and the results are read after the joins.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) {
          // Odd threads ask by file name and even ones by full path, and both spellings differ in
          // case from the stored name. For i = 5, Name5.txt is asked for as name5.TXT or
          // assets/t/name5.txt, so both kinds of case-blind lookup start at once.
          const AssetEntry* e = file->Find(t % 2 ? "name" + std::to_string(i) + ".TXT" : "assets/t/name" + std::to_string(i) + ".txt");
          if (e != &file->entries()[size_t(i)]) ++wrong[size_t(t)];
        }
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0)) << "round " << round;
  }
}

TEST(BundleFile, CompressesOnlyWhenItPays) {
  std::string repetitive;
  // Each line is 7 bytes, which makes 14000 bytes in all; the stored size checked below must be
  // under 3500.
  for (int i = 0; i < 2000; ++i) repetitive += "line " + std::to_string(i % 10) + "\n";
  BundleWriter w;
  w.AddText("big.txt", repetitive);
  w.AddBytes("noise.bin", RandomBytes(5000));
  w.AddText("small.txt", std::string(200, 'a'));
  auto file = Opened(BundleFile::FromMemory(w.ToBytes(), "mem"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Find("big.txt")->compression, Compression::Zstd);
  EXPECT_LT(file->Find("big.txt")->storedSize, repetitive.size() / 4);
  EXPECT_EQ(file->Find("noise.bin")->compression, Compression::None);
  // 200 equal bytes would shrink well, yet they are stored raw: being compressible is not enough
  // by itself.
  EXPECT_EQ(file->Find("small.txt")->compression, Compression::None);
  EXPECT_EQ(Text(Read(*file, "big.txt")), repetitive);
  EXPECT_EQ(Read(*file, "noise.bin"), RandomBytes(5000));

  // The same text that was compressed above stays raw when the option is off, so the option
  // overrides the decision by content.
  BundleWriter raw(BundleWriter::Options{.compress = false});
  raw.AddText("big.txt", repetitive);
  auto plain = Opened(BundleFile::FromMemory(raw.ToBytes(), "mem"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Find("big.txt")->compression, Compression::None);
}

TEST(BundleFile, AnEmptyBundleIsValid) {
  auto file = Opened(BundleFile::FromMemory(BundleWriter().ToBytes(), "empty"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->entries().empty());
  // With no assets there is neither table nor content, and the header is the whole bundle.
  EXPECT_EQ(file->length(), kBundleHeaderSize);
}

TEST(BundleWriter, RejectsWhatItCannotStore) {
  struct Case {
    const char* what;
    std::function<void(BundleWriter&)> add;
    const char* message;
  };
  // Messages are compared in full, so rewording one in the writer means changing it here. The
  // short PNG is cut from 33 bytes to 20, which keeps the signature and the width but loses the
  // height.
  const std::vector<Case> cases = {
      {"duplicate", [](BundleWriter& w) { w.AddText("a.txt", "again"); }, "asset 'a.txt' is added twice"},
      {"empty name", [](BundleWriter& w) { w.AddText("", "x"); }, "an asset needs a name"},
      {"not a png", [](BundleWriter& w) { w.AddTexture("t.png", RandomBytes(100)); },
       "texture 't.png': not a PNG image (bad signature)"},
      {"short png", [](BundleWriter& w) { auto b = PngHeader(1, 1); b.resize(20); w.AddTexture("t.png", b); },
       "texture 't.png': truncated PNG image (no complete IHDR chunk)"},
      {"not a wav", [](BundleWriter& w) { w.AddAudio("c.wav", PngHeader(1, 1)); },
       "audio clip 'c.wav': not a WAV file (no RIFF/WAVE header)"},
      {"bad scene", [](BundleWriter& w) { w.AddScene("s.scene", "{\"objects\": ["); },
       "scene 's.scene' is not a JSON document"},
      {"bad prefab", [](BundleWriter& w) { w.AddPrefab("p.prefab", "nope"); },
       "prefab 'p.prefab' is not a JSON document"},
      {"untyped data", [](BundleWriter& w) { w.AddData("m.asset", "", "{}"); },
       "data asset 'm.asset' needs a type name"},
  };
  for (const Case& c : cases) {
    BundleWriter w;
    // Gives the duplicate case a name to collide with, and every case a known count to compare
    // with afterwards.
    w.AddText("a.txt", "first");
    try {
      c.add(w);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const BundleError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
    // A refused asset must leave the writer as it was, with a.txt as its one entry.
    EXPECT_EQ(w.count(), 1u) << c.what;
  }
}

TEST(BundleWriter, WriteToReportsAnUnwritablePath) {
  TempDir dir;
  try {
    EveryKind().WriteTo(dir / "missing/dir/a.bundle");
    ADD_FAILURE() << "no error";
  } catch (const BundleError& e) {
    // The message names the path with .tmp added, the file the writer tries to create. A search
    // for part of the text leaves room for a reason after the path.
    EXPECT_NE(std::string(e.what()).find("cannot write " + dir / "missing/dir/a.bundle.tmp"),
              std::string::npos)
        << e.what();
  }
}

TEST(Crc32c, KnownValuesAndRunningSums) {
  // The usual check value of CRC-32C, the checksum of the nine digits.
  EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
  EXPECT_EQ(Crc32c("", 0), 0u);
  auto bytes = RandomBytes(1001);
  uint32_t whole = Crc32c(bytes.data(), bytes.size());
  // The third argument is the checksum of the bytes before, so a sum can be built in pieces: 333 +
  // 668 = 1001 bytes give the same value as one pass.
  EXPECT_EQ(Crc32c(bytes.data() + 333, 668, Crc32c(bytes.data(), 333)), whole);
}

TEST(Crc32c, EveryLengthAndAlignmentMatchesTheBitwiseDefinition) {
  // Long inputs run as interleaved streams that are joined again; the bitwise definition is the
  // judge at every length around and across the stream sizes, from every alignment.
  auto bitwise = [](const uint8_t* p, size_t n, uint32_t crc) {
    // Inverting the given checksum undoes the inversion at the end of the previous call, which
    // lets the loop carry on from a running sum; for 0 it gives the usual start of all ones.
    uint32_t c = ~crc;
    while (n--) {
      c ^= *p++;
      // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the XOR takes
      // place for set bits without a branch.
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0x82F63B78u & (0u - (c & 1)));
    }
    return ~c;
  };
  // The 16 spare bytes leave room for the shifted starts: 8192 bytes from position 3 end at 8195.
  auto bytes = RandomBytes(8192 + 16, 9);
  // Runs through every length up to 1536 + 192 + 20 = 1748, each from three starting positions.
  for (size_t n = 0; n <= 3 * 512 + 3 * 64 + 20; ++n)
    for (size_t at : {size_t(0), size_t(1), size_t(5)})
      ASSERT_EQ(Crc32c(bytes.data() + at, n), bitwise(bytes.data() + at, n, 0)) << n << " from " << at;
  // Longer inputs with a nonzero starting checksum, which has to be carried correctly into the
  // joined streams.
  for (size_t n : {size_t(3 * 512 * 2), size_t(4099), size_t(8192)})
    ASSERT_EQ(Crc32c(bytes.data() + 3, n, 0x12345678u), bitwise(bytes.data() + 3, n, 0x12345678u)) << n;
}

// ---- corrupt and hostile bundles ----------------------------------------------------------

// Layout of the test bundle: header, then table entries; the first entry starts at byte 40.
constexpr size_t kFirstEntry = kBundleHeaderSize;

// Writes v with its low byte first, the order LoadLE32 reads in Reseal. The position is not
// checked, so it has to lie inside the vector; Put32 and Put64 work the same way.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  for (int i = 0; i < 2; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
// Recomputes the table CRC so that a patched table reaches the checks behind it.
void Reseal(std::vector<uint8_t>& b) {
  // The table's size is taken from the header, so that field must be intact when Reseal runs. The
  // case that damages it leaves Reseal out.
  uint32_t size = LoadLE32(b.data() + 20);
  Put32(b, 24, Crc32c(b.data() + kBundleHeaderSize, size));
}

// Compression is off so that every position and size is fixed: 40 bytes of header, a table of 82
// (two entries of 36 fixed bytes plus a 5-letter name) and 11 + 4 = 15 bytes of content, 137 in
// all. The numbers in the expected messages come from this layout.
std::vector<uint8_t> TwoTexts() {
  BundleWriter w(BundleWriter::Options{.compress = false});
  w.AddText("a.txt", "alpha alpha");
  w.AddText("b.txt", "beta");
  return w.ToBytes();
}

TEST(BundleFile, CorruptAndHostileFilesFailWithAClearError) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;  // after "<path>: "
  };
  // 40 + 36 + 5 = 81, the byte where the entry of b.txt starts.
  const size_t second_entry = kFirstEntry + kBundleEntryFixedSize + 5;  // after "a.txt"
  // Each case is written to fail at one particular check, so the order of the reader's checks
  // matters as well. Header damage needs no Reseal because the CRC covers the table alone, and the
  // bit flip leaves it out on purpose to reach the CRC check. Within an entry the patches use byte
  // 0 for the kind, 1 for compression, 2 for the name's length, 8 for the offset, 16 for the
  // stored size and 24 for the full size.
  const std::vector<Case> cases = {
      {"empty file", [](auto& b) { b.clear(); }, "truncated: 0 bytes, a bundle header needs 40"},
      {"text file", [](auto& b) { b.assign({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}); },
       "not a bundle (bad magic)"},
      {"bad magic", [](auto& b) { b[0] = 'X'; }, "not a bundle (bad magic)"},
      {"header cut short", [](auto& b) { b.resize(30); }, "truncated: 30 bytes, a bundle header needs 40"},
      {"version 0", [](auto& b) { Put32(b, 8, 0); }, "corrupt header (format version 0)"},
      {"newer version", [](auto& b) { Put32(b, 8, 99); },
       "format version 99 is newer than this reader (1); update the player or repack the bundle"},
      {"table past the end", [](auto& b) { Put32(b, 20, 0x7FFFFFFF); },
       "truncated: the table of 2147483647 bytes runs past the end (97 bytes after the header)"},
      {"content cut off", [](auto& b) { b.resize(b.size() - 3); },
       "truncated: the content of 15 bytes runs past the end (12 bytes after the table)"},
      {"huge content size", [](auto& b) { Put64(b, 32, ~uint64_t(0)); },
       "truncated: the content of 18446744073709551615 bytes runs past the end (15 bytes after the table)"},
      {"entry count too large", [](auto& b) { Put32(b, 16, 1000000); },
       "corrupt header (1000000 assets cannot fit in a table of 82 bytes)"},
      {"table bit flip", [](auto& b) { b[kFirstEntry + 40] ^= 1; }, "corrupt table (CRC mismatch)"},
      {"unknown kind", [](auto& b) { b[kFirstEntry] = 42; Reseal(b); }, "unknown asset kind 42 for asset 'a.txt'"},
      {"unknown compression", [](auto& b) { b[kFirstEntry + 1] = 9; Reseal(b); },
       "unknown compression 9 for asset 'a.txt'"},
      {"name past the table", [](auto& b) { Put16(b, second_entry + 2, 500); Reseal(b); },
       "corrupt table (asset #1: name or metadata runs past the table)"},
      {"empty name", [&](auto& b) {
         // shift "b.txt" out: zero length name, leftover bytes become trailing garbage
         Put16(b, second_entry + 2, 0); Reseal(b); },
       "corrupt table (asset #1 has an empty name)"},
      {"texture metadata missing", [](auto& b) { b[kFirstEntry] = uint8_t(AssetKind::Texture); Reseal(b); },
       "corrupt table (asset 'a.txt': 0 metadata bytes for a Texture asset)"},
      {"offset past the content", [](auto& b) { Put64(b, kFirstEntry + 8, 14); Reseal(b); },
       "asset 'a.txt' lies past the end of the bundle (offset 14 + 11 bytes > content of 15)"},
      {"size past the content", [](auto& b) { Put64(b, kFirstEntry + 16, ~uint64_t(0) - 3); Reseal(b); },
       "asset 'a.txt' lies past the end of the bundle (offset 0 + 18446744073709551612 bytes > content of 15)"},
      {"raw size differs", [](auto& b) { Put64(b, kFirstEntry + 24, 1u << 30); Reseal(b); },
       "corrupt table (asset 'a.txt': size 1073741824 differs from stored size 11)"},
      {"compression bomb", [](auto& b) {
         // The entry has to be marked as zstd first, since a raw entry with differing sizes fails
         // with the message of the case above. 11 stored bytes then claim 2^40 = 1099511627776,
         // which is refused at opening, before an asset is read.
         b[kFirstEntry + 1] = uint8_t(Compression::Zstd); Put64(b, kFirstEntry + 24, uint64_t(1) << 40); Reseal(b); },
       "corrupt table (asset 'a.txt' claims 1099511627776 bytes from 11 compressed)"},
      {"duplicate name", [&](auto& b) { b[second_entry + kBundleEntryFixedSize] = 'a'; Reseal(b); },
       "corrupt table (asset 'a.txt' appears twice)"},
      {"bytes after the last entry", [](auto& b) { Put32(b, 16, 1); Reseal(b); },
       "corrupt table (bytes left after the last asset)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // A new bundle for each case, so one case's damage cannot reach the next.
    std::vector<uint8_t> bytes = TwoTexts();
    c.damage(bytes);
    std::string path = dir / "bad.bundle";
    WriteFile(path, bytes);
    auto opened = BundleFile::Open(path, 0);
    EXPECT_FALSE(opened.ok()) << c.what;
    EXPECT_EQ(opened.error(), path + ": " + c.message) << c.what;
    // The same bytes from memory must give the same message, with the given name in place of the
    // path.
    auto fromMemory = BundleFile::FromMemory(bytes, "mem");
    EXPECT_FALSE(fromMemory.ok()) << c.what;
    EXPECT_EQ(fromMemory.error(), std::string("mem: ") + c.message) << c.what;
  }
}

TEST(BundleFile, CorruptContentFailsWhenTheAssetIsRead) {
  TempDir dir;
  std::vector<uint8_t> bytes = TwoTexts();
  // Turns the final 'a' into 'A'. The table is untouched, so the bundle still opens.
  bytes[bytes.size() - 1] ^= 0x20;  // inside "beta"
  WriteFile(dir / "b.bundle", bytes);
  auto file = Opened(BundleFile::Open(dir / "b.bundle", 0));
  ASSERT_TRUE(file);
  // Content checksums are kept per asset and checked on reading, so damage to b.txt leaves a.txt
  // readable.
  auto a = file->Read(*file->Find("a.txt"));
  EXPECT_TRUE(a.ok()) << a.error();
  auto b = file->Read(*file->Find("b.txt"));
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.error(), dir / "b.bundle" + ": asset 'b.txt' is corrupt (CRC mismatch)");
}

TEST(BundleFile, CorruptCompressedStreamFailsWhenRead) {
  std::string text;
  // 500 pieces of 10 bytes make 5000 bytes of repeating text, enough to be stored as zstd; the
  // ASSERT below makes sure of it.
  for (int i = 0; i < 500; ++i) text += "abcabcabc" + std::to_string(i % 3);
  BundleWriter w;
  w.AddText("z.txt", text);
  std::vector<uint8_t> bytes = w.ToBytes();
  auto good = Opened(BundleFile::FromMemory(bytes, "mem"));
  ASSERT_TRUE(good);
  const AssetEntry e = *good->Find("z.txt");
  ASSERT_EQ(e.compression, Compression::Zstd);
  // Damage the stream behind its frame header and fix the CRC, so zstd itself sees it.
  size_t content = bytes.size() - e.storedSize;
  for (size_t i = content + 8; i < bytes.size(); i += 3) bytes[i] ^= 0x5A;
  // The checksum at byte 32 of the entry covers the stored, compressed bytes. It is part of the
  // table, so Reseal has to come after this line; the other way round, the table's CRC would be
  // stale and opening would fail.
  Put32(bytes, kFirstEntry + 32, Crc32c(bytes.data() + content, e.storedSize));
  Reseal(bytes);
  auto bad = Opened(BundleFile::FromMemory(bytes, "mem"));
  ASSERT_TRUE(bad);
  auto read = bad->Read(*bad->Find("z.txt"));
  EXPECT_FALSE(read.ok());
  // rfind with position 0 tests for a prefix; the reason inside the parentheses is left open.
  EXPECT_EQ(read.error().rfind("mem: asset 'z.txt' is corrupt (", 0), 0u) << read.error();
}

TEST(BundleFile, MissingFilesAndOffsetsPastTheEnd) {
  TempDir dir;
  auto missing = BundleFile::Open(dir / "none.bundle", 0);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), dir / "none.bundle" + ": cannot open bundle (No such file or directory)");
  WriteFile(dir / "a.bundle", TwoTexts());
  auto past = BundleFile::Open(dir / "a.bundle", 1000);
  EXPECT_FALSE(past.ok());
  // The size in the message is that of the whole file, 40 + 82 + 15 = 137 bytes.
  EXPECT_EQ(past.error(), dir / "a.bundle" + " at offset 1000: offset lies past the end of the file (137 bytes)");
  // On POSIX systems a directory can be opened for reading, so a failed open is not enough to
  // catch this; the message shows a separate check of the file type.
  auto directory = BundleFile::Open(dir.path(), 0);
  EXPECT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), dir.path() + ": not a regular file");
}

}  // namespace
