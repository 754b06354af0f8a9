// Versions.LoadBundleFromFile(Async): loose file first, then the record inside the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/update/Files.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/update/Versions.h"
#include "tests/support/FreshState.h"

using namespace Tessel;
using platform::assets::BundleWriter;
using platform::assets::TextAsset;
using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using testfiles::TempDir;

namespace {

// Starts each test with two bundles that exist only as records of dir/res, already loaded as the
// current disk. A test that needs a loose file writes it itself.
class VersionsBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ui.oriel3d", "common.oriel3d"}) {
      BundleWriter w;
      w.AddText("Assets/" + std::string(name) + ".txt", std::string("in ") + name);
      w.WriteTo(dir / name);
    }
    Versions::BuildVersions(dir.path(), {"ui.oriel3d", "common.oriel3d"}, 1);
    ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
    // Removed only after BuildVersions has packed their content into res. With no loose copy left,
    // opening either path can succeed only through its record.
    std::filesystem::remove(dir / "ui.oriel3d");
    std::filesystem::remove(dir / "common.oriel3d");
  }
  static std::string TextOf(platform::assets::Bundle* b, const std::string& name) {
    auto* t = b ? b->LoadAsset<TextAsset>(name).value_or(nullptr) : nullptr;
    return t ? std::string(t->text()) : "<none>";
  }
  TempDir dir;
  vestra::test::FreshState fresh;
};

TEST_F(VersionsBundleTest, OpensFromTheDiskAtTheRecordsOffset) {
  auto* ui = Versions::LoadBundleFromFile(dir / "ui.oriel3d");
  auto* common = Versions::LoadBundleFromFile(dir / "common.oriel3d");
  EXPECT_EQ(TextOf(ui, "ui.oriel3d.txt"), "in ui.oriel3d");
  EXPECT_EQ(TextOf(common, "common.oriel3d.txt"), "in common.oriel3d");
  ASSERT_TRUE(common);
  EXPECT_EQ(common->file().path(), dir / "res");
  // Contents follow the index inside res, so even the first record starts above 0.
  EXPECT_GT(common->file().offset(), 0u);
}

// A bundle in a subdirectory is opened from its own record, not from another bundle of the same
// file name, whether the url is below the disk's directory or below the packaged folder.
TEST_F(VersionsBundleTest, OpensABundleOfASubdirectoryByItsWholeName) {
  for (const char* name : {"ui/x.oriel3d", "x.oriel3d"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    BundleWriter w;
    // The text carries the full relative name, which tells the two bundles apart although their
    // asset names are equal.
    w.AddText("Assets/x.txt", std::string("in ") + name);
    w.WriteTo(dir / name);
  }
  Versions::BuildVersions(dir.path(), {"ui/x.oriel3d", "x.oriel3d"}, 1);
  ASSERT_TRUE(Versions::LoadDisk(dir / "res"));
  std::filesystem::remove_all(dir / "ui");
  std::filesystem::remove(dir / "x.oriel3d");
  EXPECT_EQ(TextOf(Versions::LoadBundleFromFile(dir / "ui/x.oriel3d"), "x.txt"), "in ui/x.oriel3d");
  // This path is outside the disk's directory, so records are matched by its ending. Both
  // "x.oriel3d" and "ui/x.oriel3d" end it, and the longer one must win.
  EXPECT_EQ(TextOf(Versions::LoadBundleFromFile("/packaged/ui/x.oriel3d"), "x.txt"), "in ui/x.oriel3d");
  EXPECT_EQ(TextOf(Versions::LoadBundleFromFile("/packaged/x.oriel3d"), "x.txt"), "in x.oriel3d");
  platform::engine::Engine::Reset();  // the bundles above are unloaded before the next load of the same file
  ConsoleCapture console;
  // Below the disk's directory the relative name must match exactly: "other/x.oriel3d" has no
  // record, and "x.oriel3d" must not stand in for it.
  EXPECT_EQ(Versions::LoadBundleFromFile(dir / "other/x.oriel3d"), nullptr);
  EXPECT_EQ(console.Lines(LogLevel::Error),
            std::vector<std::string>{dir / "other/x.oriel3d" + ": cannot open bundle (No such file or directory)"});
}

TEST_F(VersionsBundleTest, PrefersALooseFile) {
  BundleWriter w;
  w.AddText("Assets/ui.oriel3d.txt", "loose");
  w.WriteTo(dir / "ui.oriel3d");
  // The loaded disk still holds a record of this name with the text "in ui.oriel3d", so reading
  // "loose" shows which source won.
  EXPECT_EQ(TextOf(Versions::LoadBundleFromFile(dir / "ui.oriel3d"), "ui.oriel3d.txt"), "loose");
}

TEST_F(VersionsBundleTest, AMissingBundleFailsWithTheFilesName) {
  ConsoleCapture console;
  EXPECT_EQ(Versions::LoadBundleFromFile(dir / "none.oriel3d"), nullptr);
  EXPECT_EQ(console.Lines(LogLevel::Error),
            std::vector<std::string>{dir / "none.oriel3d" + ": cannot open bundle (No such file or directory)"});
}

TEST_F(VersionsBundleTest, Asynchronously) {
  auto op = Versions::LoadBundleFromFileAsync(dir / "common.oriel3d");
  auto missing = Versions::LoadBundleFromFileAsync(dir / "none.oriel3d");
  // The wait is bounded at 5000 sleeps of 1 ms, roughly five seconds, so a load that never
  // finishes cannot hang the loop.
  for (int i = 0; i < 5000 && !(op->IsDone() && missing->IsDone()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(TextOf(op->bundle(), "common.oriel3d.txt"), "in common.oriel3d");
  ASSERT_TRUE(missing->IsDone());
  EXPECT_EQ(missing->bundle(), nullptr);
  // The operation carries the same message that the synchronous load writes to the console, naming
  // the requested path and not res.
  EXPECT_EQ(missing->error(), dir / "none.oriel3d" + ": cannot open bundle (No such file or directory)");
}

}  // namespace
