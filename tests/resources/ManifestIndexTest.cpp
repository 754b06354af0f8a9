/*
 * Checks the manifest's JSON form and the index that answers path, dependency and variant
 * questions from it. A manifest refers to its directories and bundles by their position in lists;
 * the index turns these numbers into full asset paths and bundle names, and skips records that do
 * not fit. No files or bundles are involved: each test builds manifests in memory, hands them to
 * OnLoadManifest and reads the answers back. Manifests add up until Clear, so their order matters.
 */
#include <gtest/gtest.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/resources/Manifest.h"
#include "vestra/resources/ManifestIndex.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogEntry;
using platform::engine::LogLevel;
using Tessel::AssetRef;
using Tessel::BundleRef;
using Tessel::Manifest;
using Tessel::ManifestIndex;
using Strings = std::vector<std::string>;

namespace {

// The dependencies are positions in the manifest's bundle list, not names, so moving a bundle in
// that list changes what they mean.
BundleRef Bundle(std::string name, std::vector<int32_t> deps = {}) {
  BundleRef b;
  b.name = std::move(name);
  b.deps = std::move(deps);
  return b;
}

// An asset is given as bundle position, directory position and name. For example {2, 1,
// "UI/Login.png"} is in ui.oriel3d, and its full path is "Assets/HotUpdateResources/UI/Login.png".
Manifest Sample() {
  Manifest m;
  m.dirs = {"Assets/HotUpdateResources/Prefab", "Assets/HotUpdateResources", "Assets/X"};
  m.bundles = {Bundle("prefab.oriel3d", {1}), Bundle("common.oriel3d"), Bundle("ui.oriel3d", {0, 1})};
  m.assets = {{0, 0, "Title.png"}, {2, 1, "UI/Login.png"}, {1, 2, "a.txt"}};
  return m;
}

}  // namespace

TEST(Manifest, JsonRoundTripKeepsEveryField) {
  Manifest m = Sample();
  m.activeVariants = {"ui.hd"};
  m.bundles[1].hash = "cbf43926";
  m.bundles[1].id = 1;
  // Larger than a 32-bit integer can hold, so a length that passes through a narrower type would
  // fail the comparison.
  m.bundles[1].len = 5'000'000'000LL;
  EXPECT_EQ(Manifest::FromJson(m.ToJson()), m);
  EXPECT_EQ(Manifest::FromJson(std::string_view("{}")), Manifest{});  // a new manifest: four empty arrays
}

TEST(Manifest, DamagedJsonNamesTheProblem) {
  struct Case {
    std::string json;
    const char* message;
  } cases[] = {
      {"not json", "manifest: not a JSON document"},
      {"[]", "manifest: not a JSON object"},
      {R"({"dirs":"x"})", "manifest: field 'dirs' of Manifest has the wrong type (string)"},
      {R"({"assets":[{"bundle":"0"}]})", "manifest: field 'bundle' of AssetRef has the wrong type (string)"},
      {R"({"bundles":[{"deps":[1.5]}]})", "manifest: an entry of 'deps' is not an integer"},
      {R"({"bundles":[{"len":1e400}]})", "manifest: not a JSON document"},
      {std::string("{}\0{\"dirs\":\"x\"}", 15), "manifest: not a JSON document"},  // text after a NUL byte
  };
  for (const Case& c : cases) {
    try {
      // The view carries the string's full length, so the parser sees all 15 characters of the
      // last case. As a plain C string it would end at the NUL and look like a valid "{}".
      Manifest::FromJson(std::string_view(c.json));
      // Reached only when nothing was thrown; without it, damaged input that is accepted would
      // pass unnoticed.
      ADD_FAILURE() << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Covers assets, dependencies and variants, first from one manifest and then after a second has
// been laid over it.
TEST(ManifestIndex, BuildsTheThreeTables) {
  ConsoleCapture capture;
  ManifestIndex index;
  Manifest m = Sample();
  m.activeVariants = {"ui.hd", "ui.sd"};
  index.OnLoadManifest(m);
  EXPECT_EQ(capture.Count(), 0u);
  EXPECT_EQ(*index.FindBundle("Assets/HotUpdateResources/Prefab/Title.png"), "prefab.oriel3d");
  EXPECT_EQ(*index.FindBundle("Assets/HotUpdateResources/UI/Login.png"), "ui.oriel3d");
  // FindBundle wants the full path and returns null otherwise; search paths are applied by
  // GetExistPath only.
  EXPECT_EQ(index.FindBundle("Title.png"), nullptr);
  // The names follow the order of the deps {0, 1}. An unknown bundle gives the same empty list as
  // one without dependencies.
  EXPECT_EQ(index.GetAllDependencies("ui.oriel3d"), (Strings{"prefab.oriel3d", "common.oriel3d"}));
  EXPECT_EQ(index.GetAllDependencies("common.oriel3d"), Strings{});
  EXPECT_EQ(index.GetAllDependencies("nothing.oriel3d"), Strings{});
  EXPECT_EQ(index.activeVariants(), (Strings{"ui.hd", "ui.sd"}));
  Strings paths = index.GetAllAssetPaths();
  // Sorted first so that the test does not depend on the order in which the index returns the
  // paths.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (Strings{"Assets/HotUpdateResources/Prefab/Title.png", "Assets/HotUpdateResources/UI/Login.png",
                            "Assets/X/a.txt"}));

  // A second manifest appends variants and replaces entries by name; Clear empties everything.
  Manifest second;
  second.activeVariants = {"ui.hd"};
  second.dirs = {"Assets/X"};
  second.bundles = {Bundle("other.oriel3d"), Bundle("ui.oriel3d")};
  second.assets = {{0, 0, "a.txt"}};
  index.OnLoadManifest(second);
  // Variants are appended without removing duplicates, so "ui.hd" now appears twice.
  EXPECT_EQ(index.activeVariants(), (Strings{"ui.hd", "ui.sd", "ui.hd"}));
  // The asset was in common.oriel3d before. Position 0 is read against the second manifest's own
  // bundle list, not the first one's.
  EXPECT_EQ(*index.FindBundle("Assets/X/a.txt"), "other.oriel3d");
  // The new entry replaces the old one as a whole: the earlier dependencies are not merged in.
  EXPECT_EQ(index.GetAllDependencies("ui.oriel3d"), Strings{});
  index.AddSearchPath("Assets/X");
  index.Clear();
  EXPECT_EQ(index.assetCount(), 0u);
  EXPECT_TRUE(index.activeVariants().empty());
  EXPECT_TRUE(index.searchPaths().empty());
  EXPECT_EQ(index.GetAllDependencies("prefab.oriel3d"), Strings{});
}

// The tables are made at the first lookup: manifests loaded before it read as if each had been
// looked up in turn, and a Clear before it drops them.
TEST(ManifestIndex, ManifestsLoadedBeforeAnyLookupReadInTheirOrder) {
  ManifestIndex index;
  index.OnLoadManifest(Sample());
  Manifest second;
  second.dirs = {"Assets/X"};
  second.bundles = {Bundle("other.oriel3d"), Bundle("ui.oriel3d")};
  second.assets = {{0, 0, "a.txt"}};
  index.OnLoadManifest(std::move(second));
  // Three assets from the first manifest plus one from the second, which has the same full path as
  // an earlier one and so adds no entry.
  EXPECT_EQ(index.assetCount(), 3u);
  EXPECT_EQ(*index.FindBundle("Assets/X/a.txt"), "other.oriel3d");
  EXPECT_EQ(*index.FindBundle("Assets/HotUpdateResources/Prefab/Title.png"), "prefab.oriel3d");
  EXPECT_EQ(index.GetAllDependencies("ui.oriel3d"), Strings{});
  // Not named in the second manifest, so its entry from the first stays as it was.
  EXPECT_EQ(index.GetAllDependencies("prefab.oriel3d"), Strings{"common.oriel3d"});

  index.Clear();
  index.OnLoadManifest(Sample());
  // No lookup has happened since the manifest was loaded, so this Clear has to drop data that is
  // still waiting to be turned into tables.
  index.Clear();
  EXPECT_EQ(index.assetCount(), 0u);
  EXPECT_EQ(index.FindBundle("Assets/X/a.txt"), nullptr);
}

TEST(ManifestIndex, LaterDuplicateAssetWins) {
  ManifestIndex index;
  Manifest m = Sample();
  // Same directory and name as the sample's third asset, but in bundle 2 instead of 1, so the last
  // record decides.
  m.assets.push_back({2, 2, "a.txt"});
  index.OnLoadManifest(m);
  EXPECT_EQ(*index.FindBundle("Assets/X/a.txt"), "ui.oriel3d");
}

// A bad record costs only itself: the rest of the manifest stays usable.
TEST(ManifestIndex, BrokenRecordsAreSkippedWithAnError) {
  ConsoleCapture capture;
  ManifestIndex index;
  Manifest m;
  m.dirs = {"Assets/X"};
  m.activeVariants = {"novariant", "ui.hd"};
  // Of the dependencies of the first bundle, 7 and -1 are out of range and 1 points to a refused
  // name, which leaves 2. The refused bundle keeps its position, so 2 still means
  // "sub/ok.oriel3d".
  m.bundles = {Bundle("good.oriel3d", {7, -1, 1, 2}), Bundle("../escape.oriel3d"), Bundle("sub/ok.oriel3d")};
  m.assets = {{-1, 0, "a.txt"}, {5, 0, "b.txt"}, {0, 3, "c.txt"}, {0, -1, "d.txt"},
              {1, 0, "e.txt"}, {0, 0, "f.txt"},  {2, 0, "g.txt"}};
  index.OnLoadManifest(m);
  // Read before any lookup, so the errors must be logged by OnLoadManifest itself. They come in
  // the order variants, bundle names, dependencies, assets. The asset e.txt, whose bundle was
  // refused, gets no line of its own.
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            (Strings{"novariant is not a variant name (base.variant).", "../escape.oriel3d is not a valid sheaf name.",
                     "good.oriel3d dependency 7 not exist.", "good.oriel3d dependency -1 not exist.",
                     "good.oriel3d dependency 1 not exist.", "Assets/X/a.txt bundle -1 not exist.",
                     "Assets/X/b.txt bundle 5 not exist.", "c.txt dir 3 not exist.", "d.txt dir -1 not exist."}));
  EXPECT_EQ(index.GetAllDependencies("good.oriel3d"), Strings{"sub/ok.oriel3d"});
  EXPECT_EQ(index.activeVariants(), Strings{"ui.hd"});
  // Only f.txt and g.txt remain out of seven records.
  EXPECT_EQ(index.assetCount(), 2u);
  EXPECT_EQ(index.FindBundle("Assets/X/e.txt"), nullptr);
  EXPECT_EQ(*index.FindBundle("Assets/X/g.txt"), "sub/ok.oriel3d");
}

TEST(ManifestIndex, SafeBundleNames) {
  // Two dots are refused only as a whole path part, so "a..b" is an ordinary name.
  for (const char* ok : {"a.oriel3d", "sub/a.oriel3d", "a..b", "x/y/z"}) EXPECT_TRUE(ManifestIndex::IsSafeBundleName(ok)) << ok;
  // Covers empty names and parts, absolute paths, "." and ".." as parts, backslashes and colons.
  for (const char* bad : {"", "/etc/passwd", "../a", "a/../../b", "a/./b", "a//b", "a/", "a\\b", "C:x", "http://h/a", ".."})
    EXPECT_FALSE(ManifestIndex::IsSafeBundleName(bad)) << bad;
}

// A path that cannot be resolved comes back unchanged with one logged error, so the result alone
// does not show whether the asset is known.
TEST(ManifestIndex, ExistPathThroughSearchPaths) {
  ConsoleCapture capture;
  ManifestIndex index;
  index.OnLoadManifest(Sample());
  index.AddSearchPath("Assets/HotUpdateResources/Prefab");
  index.AddSearchPath("Assets/HotUpdateResources");
  struct Case {
    const char* path;
    const char* result;
  } cases[] = {
      {"UI/Login.png", "Assets/HotUpdateResources/UI/Login.png"},  // second search path matches
      {"Title.png", "Assets/HotUpdateResources/Prefab/Title.png"},
      {"Assets/X/a.txt", "Assets/X/a.txt"},  // a full manifest path is itself
      {"assets/x/a.txt", "assets/x/a.txt"},  // exact comparison: not collected
      {"https://host/a.png", "https://host/a.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(index.GetExistPath(c.path), c.result) << c.path;
  // Exactly two entries: the three paths that were found must log nothing, not even when the first
  // search path fails and the second matches.
  EXPECT_EQ(capture.Entries(), (std::vector<LogEntry>{{LogLevel::Error, "资源没有收集打包assets/x/a.txt"},
                                                      {LogLevel::Error, "资源没有收集打包https://host/a.png"}}));
}

// Both directories hold an x.txt. "Assets/A" comes first in the manifest's directories, but
// "Assets/B" was registered first as a search path, and that decides.
TEST(ManifestIndex, FirstRegisteredSearchPathWins) {
  ManifestIndex index;
  Manifest m;
  m.dirs = {"Assets/A", "Assets/B"};
  m.bundles = {Bundle("a")};
  m.assets = {{0, 1, "x.txt"}, {0, 0, "x.txt"}};
  index.OnLoadManifest(m);
  index.AddSearchPath("Assets/B");
  index.AddSearchPath("Assets/A");
  EXPECT_EQ(index.GetExistPath("x.txt"), "Assets/B/x.txt");
}

// The part of the name before the dot is compared with the base of each active variant. A name
// without a dot, such as "ui", works too, and a name without a matching base is returned
// unchanged.
TEST(ManifestIndex, VariantRemapping) {
  struct Case {
    Strings variants;
    const char* name;
    const char* result;
    Strings warnings;
  } cases[] = {
      {{"ui.hd", "ui.sd"}, "ui.oriel3d", "ui.hd",
       {"Ambiguous asset bundle variant chosen because there was no matching active variant: ui.hd"}},
      {{"menu.hd"}, "ui.oriel3d", "ui.oriel3d", {}},
      {{}, "ui.oriel3d", "ui.oriel3d", {}},
      {{"menu.hd", "ui.sd"}, "ui", "ui.sd",
       {"Ambiguous asset bundle variant chosen because there was no matching active variant: ui.sd"}},
      {{"uix.hd"}, "ui.oriel3d", "ui.oriel3d", {}},  // bases compare whole
  };
  for (const Case& c : cases) {
    // A new capture and a new index for each case, as both warnings and variants would otherwise
    // pile up from one case to the next.
    ConsoleCapture capture;
    ManifestIndex index;
    Manifest m;
    // The manifest lists no bundles at all: remapping looks at the variant names only and does not
    // check that the chosen bundle exists.
    m.activeVariants = c.variants;
    index.OnLoadManifest(m);
    EXPECT_EQ(index.RemapVariantName(c.name), c.result) << c.name;
    EXPECT_EQ(capture.Lines(LogLevel::Warning), c.warnings) << c.name;
  }
}
