// Small updates stay loose files beside the disk, recorded in "res.loose", until they add up to
// the updater's foldShare of the disk; then one fold packs them all.
#include "tests/updater/UpdaterFixture.h"

#include "vestra/update/VDisk.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;

const std::map<std::string, std::string> kV1 = {{"Assets/Game/hello.txt", "hello v1, longer"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};
const std::map<std::string, std::string> kV2 = {{"Assets/Game/hello.txt", "hello v2, longer"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};

class UpdaterLooseTest : public UpdaterTest {
 protected:
  Strings Downloaded() const {
    Strings names;
    for (const auto& d : downloader->downloads()) names.push_back(d->name);
    return names;
  }
  Strings Recorded() const {
    Strings names;
    for (const auto& [name, file] : Tessel::Versions::LooseData()) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Version 1 installed from the packaged disk, version 2 (hello.txt changed) fetched and kept loose.
  void InstallV2Loose() {
    v1 = Build("v1", 1, kV1);
    v2 = Build("v2", 2, kV2);
    Package(v1);
    Publish(v2);
    MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(Downloaded(), (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
  }
  Release v1, v2;
};

TEST_F(UpdaterLooseTest, ASmallUpdateStaysLooseAndIsTrustedByItsRecord) {
  InstallV2Loose();
  EXPECT_TRUE(vestra::test::ReadFile(Dlc("res")) == v1.Read("res")) << "the disk is not rewritten";
  EXPECT_TRUE(DlcHas("assets_game.oriel3d"));
  EXPECT_TRUE(DlcHas("manifest.oriel3d"));
  EXPECT_EQ(Recorded(), (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
  EXPECT_TRUE(DlcHas("res.loose"));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
  EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v1") << "from the disk";
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v2.Read("ver"));

  // The next start fetches nothing: the records vouch for the loose files.
  SetUp();
  MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
  ASSERT_TRUE(RunToHandOver());
  EXPECT_TRUE(downloader->downloads().empty());
  for (const char* name : {"assets_game.oriel3d", "manifest.oriel3d"})
    EXPECT_EQ(Tessel::Versions::Check(Dlc(name), int64_t(v2.Read(name).size()), Tessel::Utility::GetCRC32Hash(std::string_view(v2.Read(name)))),
              Tessel::Versions::Source::LooseRecord)
        << name;
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// Version 3 goes back to version 1's hello.txt (the disk's stale record has those very bytes)
// and changes title.txt. The loose copy of version 2 shadows the disk, so the disk's record
// must not vouch: hello's bundle is fetched again, and the fold packs everything.
TEST_F(UpdaterLooseTest, ARevertIsFetchedAndTheFoldPacksTheRecordedFiles) {
  InstallV2Loose();
  std::map<std::string, std::string> v3files = kV1;
  v3files["Assets/Game/UI/title.txt"] = "title v3";
  Release v3 = Build("v3", 3, v3files);
  ASSERT_EQ(v3.Read("assets_game.oriel3d"), v1.Read("assets_game.oriel3d")) << "packing is deterministic";
  ASSERT_EQ(v1.Read("assets_game.oriel3d").size(), v2.Read("assets_game.oriel3d").size())
      << "the fixture needs the loose copy to agree in length with the disk's record";
  Publish(v3);
  SetUp();
  // The fold of every pass, as the original design does it, with no version kept on trial (a
  // kept version defers the fold: docs/releasing.md).
  MakeUpdater([](Tessel::Updater& u) {
    u.foldShare = 0;
    u.trialStarts = 0;
  });
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(Downloaded(), (Strings{"assets_game.oriel3d", "assets_game_ui.oriel3d", "manifest.oriel3d"}));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1, longer");
  EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v3");
  for (const std::string& b : v3.bundles) EXPECT_FALSE(DlcHas(b)) << b << " went into the disk";
  EXPECT_FALSE(DlcHas("res.loose"));
  EXPECT_TRUE(Recorded().empty());
  Tessel::VDisk disk;
  ASSERT_TRUE(disk.Load(Dlc("res")));
  EXPECT_EQ(disk.files().size(), 3u);
}

// A pass that fails after a download replaced a loose file (here the manifest is answered 404)
// must not leave anything that vouches for bytes the file no longer has: a later pass with the
// installed list (a rollback, or a cache still serving it) fetches the bundle again instead of
// handing over the failed pass's bytes under the installed version. Both for a loose file that
// "res.loose" recorded and for one that shadows the disk's record of the same length.
TEST_F(UpdaterLooseTest, AFailedPassLeavesNoRecordOfBytesItReplaced) {
  struct Case {
    const char* what;
    bool recorded;  // version 2 installed as recorded loose files; else version 1 in the disk
  } cases[] = {{"a recorded loose file", true}, {"the disk's record", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    Release installed;
    if (c.recorded) {
      InstallV2Loose();
      installed = v2;
      SetUp();
    } else {
      installed = v1 = Build("v1", 1, kV1);
      Package(v1);
    }
    std::map<std::string, std::string> v3files = kV1;
    v3files["Assets/Game/hello.txt"] = "hello v3, longer";
    Release v3 = Build("v3", 3, v3files);
    ASSERT_EQ(v3.Read("assets_game.oriel3d").size(), installed.Read("assets_game.oriel3d").size())
        << "the fixture needs the failed pass's bundle to agree in length with the installed one";
    Publish(v3);
    fs::remove(root_ / "server/hot/DLC/Linux/manifest.oriel3d");
    MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
    downloader->backoff.random = [] { return 1.0f; };
    ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }, 0.02, 2000));
    ASSERT_EQ(Prompt()->content(), "Resource download timeout!");
    ASSERT_EQ(vestra::test::ReadFile(Dlc("assets_game.oriel3d")), v3.Read("assets_game.oriel3d"))
        << "the fixture needs the failed pass to have replaced the loose file";

    // The installed list is served again.
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    Publish(installed);
    SetUp();
    MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(Prompt(), nullptr) << MessageBox::showed().front()->content();
    if (DlcHas("assets_game.oriel3d")) {  // fetched again, or dropped with a fresh copy of the packaged disk
      EXPECT_EQ(vestra::test::ReadFile(Dlc("assets_game.oriel3d")), installed.Read("assets_game.oriel3d"));
    }
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), c.recorded ? "hello v2, longer" : "hello v1, longer");
    EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), installed.Read("ver"));
  }
}

// A packaged disk as new as the installed version or newer replaces the local one; the loose
// downloads of before must not shadow its copies, even where their lengths agree.
TEST_F(UpdaterLooseTest, ANewerPackagedDiskDropsTheLooseFiles) {
  InstallV2Loose();
  std::map<std::string, std::string> v3files = kV2;
  v3files["Assets/Game/hello.txt"] = "hello v3, longer";
  Release v3 = Build("v3", 3, v3files);
  ASSERT_EQ(v3.Read("assets_game.oriel3d").size(), v2.Read("assets_game.oriel3d").size())
      << "the fixture needs a bundle of the same length as the loose one";
  Package(v3);  // the application itself was updated
  Publish(v3);
  SetUp();
  MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
  ASSERT_TRUE(RunToHandOver());
  EXPECT_TRUE(downloader->downloads().empty());
  EXPECT_FALSE(DlcHas("assets_game.oriel3d"));
  EXPECT_FALSE(DlcHas("res.loose"));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v3, longer");
}

// A download whose record was lost (the pass was killed before it was written, or the file is
// damaged) is checked by its CRC-32 and recorded again, without a download.
TEST_F(UpdaterLooseTest, LooseFilesWithoutAReadableRecordAreCheckedAndRecordedAgain) {
  InstallV2Loose();
  vestra::test::WriteFile(Dlc("res.loose"), std::string("\x02\x00\x00\x00\x13", 5));
  SetUp();
  platform::engine::ConsoleCapture capture;
  MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
  ASSERT_TRUE(RunToHandOver());
  EXPECT_TRUE(capture.Contains("Versions: the loose records " + Dlc("res.loose") + " cannot be read ("));
  EXPECT_TRUE(downloader->downloads().empty());
  EXPECT_EQ(Recorded(), (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// A directory where the loose records (or their temporary file) belong made every pass that
// kept its downloads loose fail ("Version file loading failed."). An empty one holds nothing and
// is removed; one with content is left as it is, said so with what to do, and the downloads are
// folded into the disk, which needs no records. The next pass works the same way.
TEST_F(UpdaterLooseTest, ADirectoryWhereTheLooseRecordsBelongDoesNotFailThePass) {
  v1 = Build("v1", 1, kV1);
  v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  struct Case {
    const char* directory;  // below DLC
    const char* inside;     // a file inside it, or nullptr
    bool folds;
    const char* warning;    // the start of the line
  } cases[] = {
      {"res.loose", nullptr, false, "Versions: removed the empty directory "},
      {"res.loose.tmp", nullptr, false, "Versions: removed the empty directory "},
      {"res.loose", "notes.txt", true, "Versions: "},
      {"res.loose.tmp", "notes.txt", true, "Versions: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + (c.inside ? " with a file" : " empty"));
    fs::remove_all(root_ / "writable");
    fs::create_directories(Dlc(c.directory));
    if (c.inside) vestra::test::WriteFile(fs::path(Dlc(c.directory)) / c.inside, "kept");
    for (int pass = 0; pass < 2; ++pass) {
      SetUp();
      platform::engine::ConsoleCapture capture;
      MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0.99f; });
      ASSERT_TRUE(RunToHandOver());
      ASSERT_EQ(Prompt(), nullptr) << "pass " << pass << ": " << MessageBox::showed().front()->content();
      ASSERT_EQ(handedOver.size(), 1u) << "pass " << pass;
      EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer") << "pass " << pass;
      EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v2.Read("ver")) << "pass " << pass;
      if (pass > 0) {
        EXPECT_TRUE(downloader->downloads().empty()) << "nothing is fetched again";
        continue;
      }
      if (c.folds) {
        EXPECT_TRUE(Recorded().empty());
        EXPECT_FALSE(DlcHas("assets_game.oriel3d")) << "folded into the disk";
        EXPECT_FALSE(vestra::test::ReadFile(Dlc("res")) == v1.Read("res"));
        EXPECT_EQ(vestra::test::ReadFile((fs::path(Dlc(c.directory)) / c.inside).string()), "kept");
        EXPECT_TRUE(capture.Contains("Versions: " + Dlc(c.directory) +
                                     " is a directory, where the update keeps the records of its loose downloads; "
                                     "the downloads are folded into " + Dlc("res") +
                                     " instead, which rewrites the whole disk on every update. Move that directory "
                                     "out of " + Dlc("") + " (the update does not use it)."));
      } else {
        EXPECT_EQ(Recorded(), (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
        EXPECT_TRUE(vestra::test::ReadFile(Dlc("res")) == v1.Read("res")) << "the disk is not rewritten";
        EXPECT_TRUE(fs::is_regular_file(Dlc("res.loose")));
        EXPECT_FALSE(DlcHas("res.loose.tmp"));
        EXPECT_TRUE(capture.Contains("Versions: removed the empty directory " + Dlc(c.directory) +
                                     ", where the loose records belong"));
      }
    }
  }
}

}  // namespace
}  // namespace updatertest
