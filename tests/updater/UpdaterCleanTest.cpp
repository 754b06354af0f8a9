// What a completed pass leaves: the current version and, while one is on trial, the last good
// one, never the files of a version no list names any more. Version 1 has three bundles; version
// 2 keeps one and drops the other two (a release that removes content). A large bundle all
// three share keeps version 1's changes a small share of the disk, so they stay loose.
#include "tests/updater/UpdaterFixture.h"

#include "vestra/update/Trial.h"
#include "vestra/update/VDisk.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;

// Bytes that do not compress.
const std::string kBig = [] {
  std::string bytes(8000, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 24);
  return bytes;
}();
const std::map<std::string, std::string> kV0 = {{"Assets/Game/Big/big.txt", kBig},{"Assets/Game/hello.txt", "hello v0, longer"},
                                                {"Assets/Game/UI/title.txt", "title v0"},
                                                {"Assets/Game/Extra/x.txt", "x of v0"}};
const std::map<std::string, std::string> kV1 = {{"Assets/Game/Big/big.txt", kBig},{"Assets/Game/hello.txt", "hello v1, longer"},
                                                {"Assets/Game/UI/title.txt", "title v1"},
                                                {"Assets/Game/Extra/x.txt", "x of v1"}};
const std::map<std::string, std::string> kV2 = {{"Assets/Game/Big/big.txt", kBig},{"Assets/Game/hello.txt", "hello v1, longer"}};
const Strings kDropped = {"assets_game_ui.oriel3d", "assets_game_extra.oriel3d"};

class UpdaterCleanTest : public UpdaterTest {
 protected:
  bool Pass(const std::function<void(Tessel::Updater&)>& configure) {
    SetUp();
    MakeUpdater(configure);
    return RunToHandOver() && !handedOver.empty();
  }
  std::string DlcDir() const { return Dlc("") + "/"; }
};

// Without the virtual disk every file is loose: the dropped bundles are gone after the pass.
TEST_F(UpdaterCleanTest, WithoutTheDiskTheFilesAVersionDropsAreGoneAfterItsPass) {
  auto loose = [](Tessel::Updater& u) { u.enableVFS = false; };
  Publish(Build("v1", 1, kV1));
  ASSERT_TRUE(Pass(loose));
  for (const std::string& b : kDropped) ASSERT_TRUE(DlcHas(b)) << b;
  Release v2 = Build("v2", 2, kV2);
  Publish(v2);
  ASSERT_TRUE(Pass(loose));
  for (const std::string& b : kDropped) EXPECT_FALSE(DlcHas(b)) << b;
  for (const std::string& b : v2.bundles) EXPECT_EQ(vestra::test::ReadFile(Dlc(b)), v2.Read(b)) << b;
  EXPECT_FALSE(DlcHas("ver.superseded"));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1, longer");
}

// With the disk, version 1 installed as loose files over the packaged version 0 and committed:
// version 2's pass takes the dropped files out of place at once, keeps them while version 2 is
// on trial (a rollback brings version 1 back whole), and a commit removes them; the disk's
// records of what no version has any more go with the next fold.
TEST_F(UpdaterCleanTest, TheKeptVersionKeepsTheDroppedFilesUntilTheNewOneIsCommitted) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    fs::remove_all(root_ / "releases");
    auto keepLoose = [](Tessel::Updater& u) { u.foldShare = 0.99f; };
    Package(Build("v0", 0, kV0));
    Release v1 = Build("v1", 1, kV1);
    Publish(v1);
    ASSERT_TRUE(Pass(keepLoose));
    Tessel::Trial::Commit(DlcDir());
    for (const std::string& b : kDropped) ASSERT_EQ(vestra::test::ReadFile(Dlc(b)), v1.Read(b)) << b << " loose";
    ASSERT_FALSE(DlcHas("ver.good"));

    // Keeping version 1 costs at most the bytes of its files that version 2 replaces or drops,
    // and copies of its own small files.
    int64_t lists = 0;
    for (const char* own : {"ver", "ver.sig", "res.loose", "res.keyid"})
      if (DlcHas(own)) lists += int64_t(fs::file_size(Dlc(own)));
    Release v2 = Build("v2", 2, kV2);
    int64_t changed = 0;
    for (const std::string& b : v1.bundles)
      if (!fs::exists(v2.dir / b) || v2.Read(b) != v1.Read(b)) changed += int64_t(v1.Read(b).size());
    Publish(v2);
    ASSERT_TRUE(Pass(keepLoose));
    ASSERT_TRUE(DlcHas("ver.good")) << "version 1 is kept";
    int64_t kept = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Dlc("res.good")))
      if (entry.is_regular_file()) kept += int64_t(entry.file_size());
    for (const auto& entry : fs::directory_iterator(Dlc("")))
      if (entry.path().extension() == ".good" && entry.is_regular_file()) kept += int64_t(entry.file_size());
    EXPECT_LE(kept, changed + lists) << "changed files " << changed << " bytes, lists " << lists << " bytes";
    EXPECT_LT(changed, int64_t(v1.Read("assets_game_big.oriel3d").size()))
        << "the fixture needs the shared bundle to be the larger part";
    for (const std::string& b : kDropped) {
      EXPECT_FALSE(DlcHas(b)) << b << " is out of place after the pass";
      EXPECT_EQ(vestra::test::ReadFile(Dlc("res.good/" + b)), v1.Read(b)) << b << " is kept";
    }
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1, longer");
    if (commit) {
      Tessel::Trial::Commit(DlcDir());
      for (const std::string& b : kDropped) EXPECT_FALSE(DlcHas(b)) << b;
      EXPECT_FALSE(DlcHas("res.good"));
      ASSERT_TRUE(Pass(keepLoose));  // the next start: version 2, nothing fetched
      EXPECT_TRUE(downloader->downloads().empty());
      for (const std::string& b : kDropped) EXPECT_FALSE(DlcHas(b)) << b;
      EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1, longer");
      // The disk still holds version 0's records of what version 2 dropped or changed. Once they
      // reach the fold share, a start folds without downloading anything and they are gone.
      const std::string before = vestra::test::ReadFile(Dlc("res"));
      ASSERT_TRUE(Pass([](Tessel::Updater& u) { u.foldShare = 0.05f; }));
      EXPECT_TRUE(downloader->downloads().empty());
      EXPECT_LT(vestra::test::ReadFile(Dlc("res")).size(), before.size());
      Tessel::VDisk disk;
      ASSERT_TRUE(disk.Load(Dlc("res")));
      Strings names;
      for (const auto& f : disk.files()) names.push_back(f->name);
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (Strings{"assets_game.oriel3d", "assets_game_big.oriel3d", "manifest.oriel3d"}));
      EXPECT_FALSE(DlcHas("res.loose"));
      EXPECT_FALSE(DlcHas("assets_game.oriel3d")) << "folded";
      EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1, longer");
      EXPECT_EQ(LoadText("Assets/Game/Big/big.txt"), kBig);
    } else {
      ASSERT_TRUE(Tessel::Trial::CountStart(DlcDir()));  // a start that never reports healthy
      ASSERT_TRUE(Pass([&](Tessel::Updater& u) {
        keepLoose(u);
        u.trialStarts = 1;
      }));
      ASSERT_TRUE(updater->rollback());
      EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v1.Read("ver"));
      EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v1");
      EXPECT_EQ(LoadText("Assets/Game/Extra/x.txt"), "x of v1");
      EXPECT_FALSE(DlcHas("res.good"));
    }
  }
}

}  // namespace
}  // namespace updatertest
