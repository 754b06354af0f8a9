#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/resources/Manifest.h"
#include "vestra/tools/packer/Packer.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using platform::assets::AssetKind;
using platform::assets::BundleFile;
using Tessel::Manifest;
using Tessel::Pack;
using Tessel::PackError;
using Strings = std::vector<std::string>;
using vestra::test::TempDir;
using vestra::test::WriteFile;

namespace {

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
  options.dependencies["assets_game_ui.oriel3d"] = {"common.oriel3d"};
  auto result = Pack(src.string(), (dir.path() / "out").string(), options);

  EXPECT_EQ(result.bundles, (Strings{"ui.hd", "common.oriel3d", "assets_game_ui.oriel3d", "manifest.oriel3d"}));
  Manifest m = ReadManifest(dir.path() / "out");
  EXPECT_EQ(m, result.manifest);
  EXPECT_EQ(m.activeVariants, Strings{"ui.hd"});
  EXPECT_EQ(m.dirs, (Strings{"Assets/Game", "Assets/Game/Common", "Assets/Game/UI", "Assets/Game/UI/hd"}));
  ASSERT_EQ(m.bundles.size(), 3u);
  EXPECT_EQ(m.bundles[0].deps, (std::vector<int32_t>{1, 0}));  // cycles and self-references are kept
  EXPECT_EQ(m.bundles[1].deps, (std::vector<int32_t>{0}));
  EXPECT_EQ(m.bundles[2].deps, (std::vector<int32_t>{1}));
  std::vector<std::tuple<std::string, std::string>> assets;
  for (const auto& a : m.assets) assets.emplace_back(m.dirs[a.dir] + "/" + a.name, m.bundles[a.bundle].name);
  EXPECT_EQ(assets, (std::vector<std::tuple<std::string, std::string>>{
                        {"Assets/Game/logo.txt", "common.oriel3d"},
                        {"Assets/Game/Common/a.bytes", "common.oriel3d"},
                        {"Assets/Game/UI/login.txt", "assets_game_ui.oriel3d"},
                        {"Assets/Game/UI/hd/big.txt", "ui.hd"},
                    }));
  for (size_t i = 0; i < m.bundles.size(); ++i) {
    const auto& b = m.bundles[i];
    EXPECT_EQ(b.id, int32_t(i));
    EXPECT_EQ(b.len, int64_t(fs::file_size(dir.path() / "out" / b.name)));
    EXPECT_EQ(b.hash.size(), 8u);
  }
  auto opened = BundleFile::Open((dir.path() / "out/common.oriel3d").string(), 0);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto common = opened.value();
  const auto* a = common->Find("a.bytes");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, AssetKind::Bytes);
  EXPECT_EQ(common->Find("logo.txt")->kind, AssetKind::Text);
}

TEST(Packer, ErrorsNameWhatIsWrong) {
  struct Case {
    const char* rules;  // pack.json, or nullptr
    Strings files;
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
    for (const auto& f : c.files) WriteFile(src / f, "content");
    if (c.rules) WriteFile(src / "pack.json", c.rules);
    try {
      Pack(src.string(), (dir.path() / "out").string());
      ADD_FAILURE() << c.message;
    } catch (const PackError& e) {
      std::string what = e.what();
      if (c.message.back() == ' ') {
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
  WriteFile(src / "pack.json", std::string("{}\0{\"bundles\":1}", 16));
  EXPECT_THROW(Pack(src.string(), (dir.path() / "out").string()), PackError);
}
