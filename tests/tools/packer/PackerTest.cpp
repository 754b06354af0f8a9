/*
 * Packs small source folders built in temporary directories and checks what comes out: the
 * manifest, the bundles, the version files and the errors thrown. The path is the same throughout:
 * write a tree, call Pack on it, then compare its returned result with what is read back from
 * disk, through BundleFile for contents or as raw bytes for lengths and hashes. Helpers make the
 * content from fixed seeds, so two packs of a tree can be compared byte for byte. The later tests
 * repeat a pack with different worker counts, since neither the output nor the reported failure
 * may depend on timing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/resources/Manifest.h"
#include "vestra/tools/packer/Packer.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using platform::assets::AssetKind;
using platform::assets::BundleFile;
using Tessel::Manifest;
using Tessel::Pack;
using Tessel::PackError;
using Strings = std::vector<std::string>;
using vestra::test::ReadFile;
using vestra::test::TempDir;
using vestra::test::WriteFile;

namespace {

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which does not
// compile in a function that returns a Manifest.
Manifest ReadManifest(const fs::path& out) {
  auto opened = BundleFile::Open((out / "manifest.oriel3d").string(), 0);
  EXPECT_TRUE(opened.ok()) << opened.error();
  auto file = opened.value();
  const auto* entry = file->Find("Manifest.asset");
  EXPECT_TRUE(entry);
  EXPECT_EQ(entry->kind, AssetKind::Data);
  EXPECT_EQ(entry->typeName, "Tessel.Manifest");
  auto read = file->Read(*entry);
  EXPECT_TRUE(read.ok()) << read.error();
  // A failed read leaves an empty vector, already reported by the check above. The string_view
  // below points into these bytes, so they must stay alive until FromJson returns.
  const std::vector<uint8_t> bytes = read.value_or({});
  return Manifest::FromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

TEST(Packer, DirectoryBundlesRulesAndDependencies) {
  TempDir dir;
  fs::path src = dir.path() / "game";
  WriteFile(src / "Assets/Game/UI/login.txt", "login");
  WriteFile(src / "Assets/Game/UI/hd/big.txt", "big");
  WriteFile(src / "Assets/Game/Common/a.bytes", "aaa");
  WriteFile(src / "Assets/Game/logo.txt", "logo");
  // This file, the .meta file and .git/config must leave no trace. Prefab holds nothing else, so
  // the expectations below list neither a directory nor a bundle for it.
  WriteFile(src / "Assets/Game/Prefab/.hidden", "x");
  WriteFile(src / "Assets/Game/Prefab/p.txt.meta", "x");
  WriteFile(src / ".git/config", "x");
  WriteFile(src / "pack.json", R"({
    "bundles": [
      {"name": "ui.hd", "include": ["Assets/Game/UI/hd"], "deps": ["common.oriel3d", "ui.hd"]},
      {"name": "common.oriel3d", "include": ["Assets/Game/Common", "Assets/Game/logo.txt"], "deps": ["ui.hd"]}
    ],
    "activeVariants": ["ui.hd"]
  })");
  Tessel::PackOptions options;
  // Gives a dependency to a bundle that no rule names: it is made from what the rules leave in
  // Assets/Game/UI, here login.txt.
  options.dependencies["assets_game_ui.oriel3d"] = {"common.oriel3d"};
  auto result = Pack(src.string(), (dir.path() / "out").string(), options);

  // Bundles made by rules come first, in the order of pack.json, then the one made from a
  // directory, and the manifest's own bundle last.
  EXPECT_EQ(result.bundles, (Strings{"ui.hd", "common.oriel3d", "assets_game_ui.oriel3d", "manifest.oriel3d"}));
  Manifest m = ReadManifest(dir.path() / "out");
  EXPECT_EQ(m, result.manifest);
  EXPECT_EQ(m.activeVariants, Strings{"ui.hd"});
  // The directories are sorted, and an asset refers to one by its index. Assets/Game is listed
  // because logo.txt lies directly in it.
  EXPECT_EQ(m.dirs, (Strings{"Assets/Game", "Assets/Game/Common", "Assets/Game/UI", "Assets/Game/UI/hd"}));
  // Four bundles are written but three are listed: the manifest does not list the bundle that
  // holds it.
  ASSERT_EQ(m.bundles.size(), 3u);
  // Dependencies are indices into m.bundles, in the order the rule names them: common.oriel3d is 1
  // and ui.hd is 0, which gives {1, 0}.
  EXPECT_EQ(m.bundles[0].deps, (std::vector<int32_t>{1, 0}));  // cycles and self-references are kept
  EXPECT_EQ(m.bundles[1].deps, (std::vector<int32_t>{0}));
  EXPECT_EQ(m.bundles[2].deps, (std::vector<int32_t>{1}));
  std::vector<std::tuple<std::string, std::string>> assets;
  for (const auto& a : m.assets) assets.emplace_back(m.dirs[a.dir] + "/" + a.name, m.bundles[a.bundle].name);
  // Assets follow the order of the directories, not of the bundles: the bundle indices here run 1,
  // 1, 2, 0.
  EXPECT_EQ(assets, (std::vector<std::tuple<std::string, std::string>>{
                        {"Assets/Game/logo.txt", "common.oriel3d"},
                        {"Assets/Game/Common/a.bytes", "common.oriel3d"},
                        {"Assets/Game/UI/login.txt", "assets_game_ui.oriel3d"},
                        {"Assets/Game/UI/hd/big.txt", "ui.hd"},
                    }));
  for (size_t i = 0; i < m.bundles.size(); ++i) {
    const auto& b = m.bundles[i];
    // The id equals the position in the list, so the indices in deps and in the assets can be read
    // as ids too.
    EXPECT_EQ(b.id, int32_t(i));
    EXPECT_EQ(b.len, int64_t(fs::file_size(dir.path() / "out" / b.name)));
    EXPECT_EQ(b.hash.size(), 8u);
  }
  auto opened = BundleFile::Open((dir.path() / "out/common.oriel3d").string(), 0);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto common = opened.value();
  // Inside a bundle an asset is found by its bare file name, without its folder. That is why two
  // files of the same name cannot share a bundle.
  const auto* a = common->Find("a.bytes");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, AssetKind::Bytes);
  EXPECT_EQ(common->Find("logo.txt")->kind, AssetKind::Text);
}

// Runs a table of faulty inputs, one fault each, and compares the text of the PackError. The pair
// a.txt and A.TXT shows that asset names clash even when they differ in case alone.
TEST(Packer, ErrorsNameWhatIsWrong) {
  struct Case {
    const char* rules;  // pack.json, or nullptr
    Strings files;
    // A message that ends in a space must open the error text, and the rest after it is left free.
    // Other messages may stand anywhere in the text.
    std::string message;
  } cases[] = {
      {"[1]", {"Assets/a.txt"}, "pack.json: not a JSON object"},
      {R"({"bundles":[{"include":["Assets"]}]})", {"Assets/a.txt"}, "pack.json: bundles[0] needs a \"name\""},
      {R"({"bundles":[{"name":"x","include":["Assets/none"]}]})", {"Assets/a.txt"},
       "pack.json: include 'Assets/none' of bundle 'x' names no file"},
      {R"({"bundles":[{"name":"../x","include":["Assets"]}]})", {"Assets/a.txt"},
       "pack.json: '../x' is not a valid bundle name"},
      {R"({"bundles":[{"name":"x","include":["Assets"],"deps":["y"]}]})", {"Assets/a.txt"},
       "bundle 'x' depends on 'y', which is not a bundle of this pack"},
      {R"({"activeVariants":["hd"]})", {"Assets/a.txt"}, "pack.json: active variant 'hd' must be base.variant"},
      {R"({"bundles":[{"name":"x","include":["Assets"]}]})", {"Assets/A/a.txt", "Assets/B/A.TXT"},
       "bundle 'x' would hold two assets named 'A.TXT': Assets/A/a.txt and Assets/B/A.TXT"},
      {nullptr, {"Assets/bad.png"}, "Assets/bad.png: "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::path src = dir.path() / "src";
    // The same text goes into each file. It is fine for a .txt file but is no PNG, which is the
    // whole fault of the bad.png case.
    for (const auto& f : c.files) WriteFile(src / f, "content");
    if (c.rules) WriteFile(src / "pack.json", c.rules);
    try {
      Pack(src.string(), (dir.path() / "out").string());
      // Reached when Pack returns normally. Without it a fault that goes unnoticed would pass the
      // test.
      ADD_FAILURE() << c.message;
    } catch (const PackError& e) {
      std::string what = e.what();
      if (c.message.back() == ' ') {
        // rfind with position 0 tries a match at the start alone, so a result of 0 means "begins
        // with".
        EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
      } else {
        EXPECT_NE(what.find(c.message), std::string::npos) << what;
      }
    }
  }
  EXPECT_THROW(Pack("/nonexistent/folder", "/tmp/x"), PackError);

  // Rules with text after a NUL byte (which the JSON parser takes for the end of its input).
  TempDir dir;
  fs::path src = dir.path() / "src";
  WriteFile(src / "Assets/a.txt", "content");
  // The length is given because a string built from the bare literal would end at the NUL and
  // leave a valid "{}". The 16 bytes are 2 for the braces, 1 for the NUL and 13 for the text after
  // it.
  WriteFile(src / "pack.json", std::string("{}\0{\"bundles\":1}", 16));
  EXPECT_THROW(Pack(src.string(), (dir.path() / "out").string()), PackError);
}

namespace {

// The standard fixes the sequence of mt19937 for a given seed, so the bytes are the same on each
// run. The cast keeps the low 8 bits of each number.
std::string RandomText(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// Appends whole words until there are at least n bytes, then cuts to exactly n, perhaps inside a
// word: for n = 7 two words make 10 bytes, of which 7 stay. The modulus must match the number of
// words.
std::string Words(size_t n, unsigned seed) {
  static const char* words[] = {"gold ", "card ", "deck ", "hero ", "rune ", "mana ", "fire ", "moon "};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < n) text += words[random() % 8];
  text.resize(n);
  return text;
}

// Makes a PNG signature and the start of its header, followed by filler, so it is no image that
// could be decoded. The literals contain NUL bytes, hence the explicit lengths 16 and 5. The loop
// writes width and height with the high byte first, as PNG requires: 3 becomes 00 00 00 03.
std::string Png(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += char((v >> shift) & 0xFF);
  png += std::string("\x08\x06\0\0\0", 5);
  png += RandomText(2000, width);  // the rest of a compressed image: does not compress
  return png;
}

// Several bundles of every kind of content: random (kept raw), words and JSON (compressed), PNG,
// documents, small and large files, and a bundle made by a rule.
fs::path MixedFolder(const fs::path& root) {
  const fs::path src = root / "src";
  for (int d = 0; d < 4; ++d) {
    const std::string dir = "Assets/D" + std::to_string(d) + "/";
    for (int i = 0; i < 25; ++i) {
      // With i below 25 no two files get the same seed, and 98 and 99 stay free for the big files
      // below. The PNGs take their seed from the width instead, so p3.png is the same in all four
      // folders.
      const unsigned seed = unsigned(d * 100 + i);
      // The kind goes by i % 5 and the size by i % 10, so a kind meets two sizes: random files
      // have 100 or 3200 bytes, mixed ones 1600 or 51200. The PNGs ignore the size.
      const size_t size = size_t(100) << (i % 10);  // 100 bytes to 51 KiB
      switch (i % 5) {
        case 0: WriteFile(src / (dir + "r" + std::to_string(i) + ".bin"), RandomText(size, seed)); break;
        case 1: WriteFile(src / (dir + "w" + std::to_string(i) + ".txt"), Words(size, seed)); break;
        case 2: WriteFile(src / (dir + "j" + std::to_string(i) + ".json"), "{\"text\": \"" + Words(size, seed) + "\"}"); break;
        case 3: WriteFile(src / (dir + "p" + std::to_string(i) + ".png"), Png(uint32_t(i + 1), 3)); break;
        default: WriteFile(src / (dir + "m" + std::to_string(i) + ".bin"), RandomText(size / 2, seed) + Words(size / 2, seed)); break;
      }
    }
    WriteFile(src / (dir + "Level.scene"), R"({"version": 1, "objects": [{"id": 1, "name": "Hero"}]})");
    WriteFile(src / (dir + "Box.prefab"), R"({"version": 1, "root": {"name": "Box"}})");
  }
  WriteFile(src / "Assets/Big/huge.bin", RandomText(3 << 20, 99));
  WriteFile(src / "Assets/Big/long.txt", Words(2 << 20, 98));
  // The rule names the bundle for Assets/Big. With the four D folders and the manifest that makes
  // the six bundles the thread test counts.
  WriteFile(src / "pack.json", R"({"bundles": [{"name": "big.oriel3d", "include": ["Assets/Big"]}]})");
  return src;
}

// name -> bytes of every file below dir.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  // Keys are relative to dir, so trees packed into different output folders can be compared name
  // by name.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).generic_string()] = ReadFile(entry.path());
  return files;
}

std::string Crc(const std::string& bytes) { return Tessel::Utility::GetCRC32Hash(std::string_view(bytes)); }

}  // namespace

// The same input gives the same files, byte for byte, on one worker or many.
TEST(Packer, SameBytesWhateverTheThreadCount) {
  TempDir dir;
  const fs::path src = MixedFolder(dir.path());
  std::map<std::string, std::string> first;
  // The pass with one thread comes first and is the reference for the others.
  for (int threads : {1, 2, 3, 8, 0}) {
    const fs::path out = dir.path() / ("out" + std::to_string(threads));
    Tessel::PackOptions options;
    options.version = 4;
    options.threads = threads;
    auto result = Pack(src.string(), out.string(), options);
    EXPECT_EQ(result.bundles.size(), 6u);
    const auto files = Tree(out);
    if (first.empty()) {
      first = files;
      EXPECT_EQ(first.size(), 8u);  // the bundles, "ver" and "res"
      continue;
    }
    EXPECT_EQ(files.size(), first.size()) << threads << " threads";
    // Equal counts plus each reference name being present mean the same set of files. Comparing
    // inside EXPECT_TRUE keeps megabytes of binary data out of a failure message, and count guards
    // at, which would throw on a missing name.
    for (const auto& [name, bytes] : first) EXPECT_TRUE(files.count(name) && files.at(name) == bytes) << name << ", " << threads << " threads";
  }
}

// With a version the pack writes "ver" and "res" itself, from the bundles in memory: the same
// bytes BuildVersions writes from the bundle files. The lengths and hashes it reports, combined
// from those of the pieces, are those of the files.
TEST(Packer, VersionFilesAreThoseBuildVersionsWrites) {
  TempDir dir;
  const fs::path src = MixedFolder(dir.path());
  Tessel::PackOptions options;
  options.version = 7;
  const auto direct = Pack(src.string(), (dir.path() / "direct").string(), options);
  const auto plain = Pack(src.string(), (dir.path() / "plain").string());
  EXPECT_TRUE(plain.versionFiles.empty());
  // Runs after the pack because it works from the bundle files in that folder. The version must
  // equal the one in options, or the files compared below would differ.
  Tessel::Versions::BuildVersions((dir.path() / "plain").string(), plain.bundles, 7);
  EXPECT_EQ(direct.bundles, plain.bundles);
  for (const char* name : {"ver", "res"})
    EXPECT_TRUE(ReadFile(dir.path() / "direct" / name) == ReadFile(dir.path() / "plain" / name)) << name;

  ASSERT_EQ(direct.versionFiles.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Tessel::PackedFile& file = direct.versionFiles[i];
    EXPECT_EQ(file.name, i == 0 ? "ver" : "res");
    const std::string bytes = ReadFile(dir.path() / "direct" / file.name);
    EXPECT_EQ(file.bytes, int64_t(bytes.size())) << file.name;
    EXPECT_EQ(file.hash, Crc(bytes)) << file.name;
  }
  for (const auto& bundle : direct.manifest.bundles) {
    const std::string bytes = ReadFile(dir.path() / "direct" / bundle.name);
    EXPECT_EQ(bundle.len, int64_t(bytes.size())) << bundle.name;
    EXPECT_EQ(bundle.hash, Crc(bytes)) << bundle.name;
  }
  // The manifest's bundle is not in its own list, so the loop above did not cover it and its
  // length and hash are checked here.
  EXPECT_EQ(direct.manifestBundle.name, "manifest.oriel3d");
  const std::string manifest = ReadFile(dir.path() / "direct/manifest.oriel3d");
  EXPECT_EQ(direct.manifestBundle.bytes, int64_t(manifest.size()));
  EXPECT_EQ(direct.manifestBundle.hash, Crc(manifest));
}

// Files are prepared ahead of the writer on many workers, yet a failure is the one of the first
// faulty file in plan order, whichever worker met it first; nothing half-written stays behind
// in place of "res".
TEST(Packer, FirstFailureInPlanOrderWhateverTheThreadCount) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string message;  // the failure starts with it
  } cases[] = {
      {"a bad texture before a bad clip",
       {{"Assets/A/z.png", "no png"}, {"Assets/B/a.wav", "no wav"}},
       "Assets/A/z.png: texture"},
      {"a bad clip after many good files",
       {{"Assets/B/zz.wav", "no wav"}, {"Assets/C/a.png", "no png"}},
       "Assets/B/zz.wav: audio clip"},
      {"a bad document before a bad texture in its bundle",
       {{"Assets/A/m.scene", "not json"}, {"Assets/A/n.png", "no png"}},
       "Assets/A/m.scene"},
  };
  // The first faulty file sits late in its bundle, after 60 good ones in the first two cases,
  // while the fault in the next bundle comes early: a.wav sorts before g0.txt. Several workers may
  // therefore meet the later fault first.
  for (const Case& c : cases) {
    for (int threads : {1, 4, 16}) {
      TempDir dir;
      const fs::path src = dir.path() / "src";
      for (int i = 0; i < 60; ++i) WriteFile(src / ("Assets/A/f" + std::to_string(i) + ".bin"), RandomText(5000, unsigned(i)));
      for (int i = 0; i < 60; ++i) WriteFile(src / ("Assets/B/g" + std::to_string(i) + ".txt"), Words(5000, unsigned(i)));
      for (const auto& [name, bytes] : c.files) WriteFile(src / name, bytes);
      Tessel::PackOptions options;
      // A version makes Pack write "ver" and "res", which gives the check that "res" is absent its
      // meaning.
      options.version = 1;
      options.threads = threads;
      try {
        Pack(src.string(), (dir.path() / "out").string(), options);
        ADD_FAILURE() << c.what;
      } catch (const PackError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ", " << threads << " threads: " << e.what();
      }
      EXPECT_FALSE(fs::exists(dir.path() / "out/res")) << c.what;
    }
  }
}

// Bundles are written on workers while later ones are made: a bundle that cannot be written
// fails the pack with its own failure even when a later file is faulty too.
TEST(Packer, AWriteFailureComesBeforeTheFailuresOfLaterFiles) {
  for (int threads : {1, 4, 16}) {
    TempDir dir;
    const fs::path src = dir.path() / "src", out = dir.path() / "out";
    for (int i = 0; i < 40; ++i) WriteFile(src / ("Assets/A/f" + std::to_string(i) + ".bin"), RandomText(3000, unsigned(i)));
    for (int i = 0; i < 40; ++i) WriteFile(src / ("Assets/B/g" + std::to_string(i) + ".txt"), Words(3000, unsigned(i)));
    WriteFile(src / "Assets/C/bad.png", "no png");
    // A directory at this path cannot be opened as a file for writing, so writing bundle A fails
    // while its contents are good.
    fs::create_directories(out / "assets_a.oriel3d.tmp");  // where bundle A's file is written first
    Tessel::PackOptions options;
    options.threads = threads;
    try {
      Pack(src.string(), out.string(), options);
      ADD_FAILURE() << threads << " threads";
    } catch (const PackError& e) {
      // The text must begin with the write failure and its path. An error about Assets/C/bad.png,
      // which comes later in the plan, would not match.
      EXPECT_EQ(std::string(e.what()).rfind("cannot write " + (out / "assets_a.oriel3d.tmp").string(), 0), 0u)
          << threads << " threads: " << e.what();
    }
  }
}
