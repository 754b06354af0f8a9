#include "tests/updater/UpdaterFixture.h"

#include <fmt/format.h>

#include "vestra/platform/engine/Time.h"
#include "vestra/update/Repair.h"
#include "vestra/update/VDisk.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/update/VDisk.h"

namespace updatertest {
namespace {

using Tessel::Step;
using Strings = std::vector<std::string>;

const std::map<std::string, std::string> kV1 = {{"Assets/Game/hello.txt", "hello v1"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};
const std::map<std::string, std::string> kV2 = {{"Assets/Game/hello.txt", "hello v2, longer"},
                                                {"Assets/Game/UI/title.txt", "title v1"}};

TEST_F(UpdaterTest, FirstStartCopiesThePackagedDiskThenAsksTheServer) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());

  EXPECT_EQ(recorder.messages, (Strings{"Copying files", "Getting version information...",
                                        "Checking version information...", "Update finished.", "Initializing...",
                                        "Load game scene..."}));
  EXPECT_EQ(recorder.versions, Strings{"Version: 1"});
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_EQ(handedOver, Strings{"Load.scene"});
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver.tmp")), v1.Read("ver"));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("res")), v1.Read("res"));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v1.Read("ver"));
  EXPECT_EQ(ServerPaths(), Strings{"/hot/DLC/Linux/ver"}) << "nothing to download";
  EXPECT_EQ(updater->step(), Step::Prepared) << "completion leaves the step";
  EXPECT_TRUE(capture.Contains("本地流目录版本高于或等于网络目录版本"));
  EXPECT_EQ(Tessel::Assets::updatePath(), Dlc(""));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1") << "the manifest and bundles come from the disk";

  // The bar is full when the pass finishes and starts again at 0 for the game scene's load, whose
  // progress the hand-over's callback shows.
  ASSERT_GE(recorder.progress.size(), 2u);
  EXPECT_EQ(recorder.progress[recorder.progress.size() - 2], 1.0f) << "Update finished.";
  EXPECT_EQ(recorder.progress.back(), 0.0f) << "Load game scene...";
  recorder.progress.clear();
  handOverProgress(0.25f);
  handOverProgress(1.0f);
  EXPECT_EQ(recorder.progress, (std::vector<float>{0.25f, 1.0f}));
  EXPECT_EQ(recorder.messages.back(), "Load game scene...") << "the scene load's progress is no message";
}

TEST_F(UpdaterTest, FirstStartCopiesLooseFilesCountingFromZero) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1, /*loose=*/true);
  Publish(v1);
  MakeUpdater([](Tessel::Updater& u) { u.enableVFS = false; });
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(v1.bundles.size(), 3u);
  EXPECT_EQ(recorder.messages, (Strings{"Copying files：0/3", "Copying files：1/3", "Copying files：2/3",
                                        "Getting version information...", "Checking version information...",
                                        "Update finished.", "Initializing...", "Load game scene..."}));
  std::vector<float> copy(recorder.progress.begin(), recorder.progress.begin() + 3);
  EXPECT_EQ(copy, (std::vector<float>{0.0f, 1.0f / 3, 2.0f / 3}));
  for (const std::string& b : v1.bundles) EXPECT_EQ(vestra::test::ReadFile(Dlc(b)), v1.Read(b)) << b;
  EXPECT_FALSE(DlcHas("res"));
  EXPECT_EQ(ServerPaths(), Strings{"/hot/DLC/Linux/ver"}) << "the copied files match the server's list";
}

// The packaged copy replaces a local file in one step, only once the new copy is whole: a copy
// that fails (or a kill while it runs) leaves the local file as it was, never none.
TEST_F(UpdaterTest, APackagedCopyThatFailsLeavesTheLocalFileInPlace) {
  Release v1 = Build("v1", 1, kV1);
  Publish(v1);
  fs::create_directories(Dlc(""));
  for (const char* file : {"ver", "res"}) fs::copy_file(v1.dir / file, Dlc(file));
  fs::copy_file(v1.dir / "ver", root_ / "packaged/ver");  // a packaged list whose "res" cannot be read
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_TRUE(vestra::test::ReadFile(Dlc("res")) == v1.Read("res"));
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/res"), 0u) << "the local disk was not lost";

  // The same for loose files.
  SetUp();
  fs::remove_all(root_ / "writable");
  fs::remove_all(root_ / "packaged");
  fs::create_directories(root_ / "packaged");
  Package(v1, /*loose=*/true);
  fs::create_directories(Dlc(""));
  for (const std::string& b : v1.bundles) vestra::test::WriteFile(Dlc(b), v1.Read(b));
  const std::string missing = v1.bundles[0];
  fs::remove(root_ / "packaged" / missing);
  MakeUpdater([](Tessel::Updater& u) { u.enableVFS = false; });
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(vestra::test::ReadFile(Dlc(missing)), v1.Read(missing));
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/" + missing), 0u);
}

// A local file that fails its checks when the game loads it is recorded; the next pass fetches it
// again as if it were missing (and says so), folds it in and forgets the record. A disk whose
// index cannot be read is fetched again whole.
TEST_F(UpdaterTest, DamagedLocalFilesAreFetchedAgainByTheNextPass) {
  Release v1 = Build("v1", 1, kV1);
  Publish(v1);  // nothing packaged: every start asks the server
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1");

  // One byte of the bundle that holds hello.txt changes inside the installed disk.
  const std::string bundle = "assets_game.oriel3d";
  Tessel::VDisk disk;
  ASSERT_TRUE(disk.Load(Dlc("res")));
  Tessel::VFilePtr record = disk.GetFile(bundle);
  ASSERT_TRUE(record);
  std::string res = vestra::test::ReadFile(Dlc("res"));
  res[size_t(record->offset + record->len - 2)] ^= 0x20;
  vestra::test::WriteFile(Dlc("res"), res);

  // The next start: the list has not changed, so nothing is fetched; the game's load fails its
  // check, and the damage is recorded.
  SetUp();
  {
    platform::engine::ConsoleCapture quiet;
    MakeUpdater();
    ASSERT_TRUE(RunToHandOver());
    EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/" + bundle), 0u);
    EXPECT_NE(LoadText("Assets/Game/hello.txt").find("is corrupt (CRC mismatch)"), std::string::npos);
    EXPECT_TRUE(quiet.Contains("Repair: the bundle at offset " + std::to_string(record->offset) + " of " + Dlc("res") +
                               " failed its checks; the next update pass downloads it again"));
  }
  ASSERT_TRUE(DlcHas(Tessel::Repair::Filename));

  // The start after: the damaged file is fetched again and folded into the disk.
  SetUp();
  {
    platform::engine::ConsoleCapture capture;
    MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0; });
    ASSERT_TRUE(RunToHandOver());
    EXPECT_TRUE(capture.Contains("Repair: " + bundle + " failed its checks when it was loaded ("));
    EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/" + bundle), 1u);
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1");
    EXPECT_FALSE(DlcHas(Tessel::Repair::Filename)) << "repaired: the record is gone";
    EXPECT_TRUE(vestra::test::ReadFile(Dlc("res")) == v1.Read("res"));
  }

  // A disk whose index is cut short is fetched again whole.
  vestra::test::WriteFile(Dlc("res"), v1.Read("res").substr(0, 6));
  SetUp();
  {
    platform::engine::ConsoleCapture capture;
    MakeUpdater();
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u) << "no prompt: the disk is repaired";
    EXPECT_TRUE(capture.Contains("Repair: the local data file " + Dlc("res") + " is damaged ("));
    EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/res"), 2u);
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1");
  }
}

TEST_F(UpdaterTest, AServerOlderThanThePackagedResourcesIsNotDownloaded) {
  Package(Build("v2", 2, kV2));
  Publish(Build("v1", 1, kV1));
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(recorder.messages, (Strings{"Copying files", "Getting version information...", "Update finished.",
                                        "Initializing...", "Load game scene..."}));
  EXPECT_EQ(ServerPaths(), Strings{"/hot/DLC/Linux/ver"});
  // The content is the packaged version 2, which no installed list names: no version is shown
  // (it showed the server list's 1, which was adopted without its content).
  EXPECT_EQ(recorder.versions, Strings{});
  EXPECT_FALSE(DlcHas("ver")) << "the server's list is not installed without its content";
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// A server list below the packaged version is not downloaded, so it is not installed either:
// the installed list (if any) stays, and a line says why nothing was fetched.
TEST_F(UpdaterTest, AServerListBelowThePackagedVersionKeepsTheInstalledList) {
  struct Case {
    const char* what;
    int32_t installed;  // -1: no installed list
  };
  const Case cases[] = {{"first start, nothing installed", -1}, {"an installed list above the packaged one", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    fs::remove_all(root_ / "server/hot/DLC/Linux");
    fs::create_directories(root_ / "server/hot/DLC/Linux");
    Release v0 = Build("v0", 0, kV1);
    Package(v0);
    // The server's list -5 names files the device does not have.
    vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/ver",
                            VersionList(-5, {{"res", "other bytes"}, {"a.oriel3d", "a"}, {"b.oriel3d", "b"}}));
    std::string installedList;
    if (c.installed >= 0) {
      fs::create_directories(Dlc(""));
      fs::copy_file(v0.dir / "res", Dlc("res"));
      installedList = VersionList(c.installed, {{"res", v0.Read("res")}});
      vestra::test::WriteFile(Dlc("ver"), installedList);
    }
    platform::engine::ConsoleCapture capture;
    const size_t before = ServerPaths().size();  // one server for every case
    MakeUpdater();
    ASSERT_TRUE(RunToHandOver());
    ASSERT_EQ(handedOver.size(), 1u);
    const Strings paths = ServerPaths();
    EXPECT_EQ(Strings(paths.begin() + std::ptrdiff_t(before), paths.end()), Strings{"/hot/DLC/Linux/ver"})
        << "nothing is downloaded";
    EXPECT_EQ(std::count(recorder.messages.begin(), recorder.messages.end(), "Update finished."), 1);
    if (c.installed >= 0) {
      EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), installedList) << "the installed list stays";
      EXPECT_EQ(recorder.versions, Strings{"Version: 3"});
    } else {
      EXPECT_FALSE(DlcHas("ver")) << "the server's list is not installed";
      EXPECT_EQ(recorder.versions, Strings{});
    }
    EXPECT_FALSE(DlcHas("ver.new"));
    EXPECT_TRUE(capture.Contains("has version -5, below the packaged version 0")) << "the line that says why";
    EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1");
    MessageBox::Dispose();
    TearDown();
  }
}

TEST_F(UpdaterTest, AServerListWithOnlyTheDiskRecordComparesNothing) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  // The server's list names only "res" (whatever it holds), and a newer version.
  vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/ver", VersionList(5, {{"res", "other bytes"}}));
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(ServerPaths(), Strings{"/hot/DLC/Linux/ver"});
  EXPECT_TRUE(downloader->downloads().empty());
  EXPECT_EQ(recorder.versions, Strings{"Version: 5"});
  EXPECT_EQ(handedOver.size(), 1u);
}

TEST_F(UpdaterTest, WithoutALocalDiskTheWholeDataFileIsTheOneDownload) {
  Release v2 = Build("v2", 2, kV2);
  Publish(v2);  // nothing packaged
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(downloader->downloads().size(), 1u);
  EXPECT_EQ(downloader->downloads()[0]->name, "res");
  EXPECT_EQ(ServerPaths(), (Strings{"/hot/DLC/Linux/ver", "/hot/DLC/Linux/res"}));
  EXPECT_EQ(vestra::test::ReadFile(Dlc("res")), v2.Read("res")) << "kept as downloaded: no UpdateDisk";
  EXPECT_EQ(std::count(recorder.messages.begin(), recorder.messages.end(), "Update local version information."), 1)
      << "the message is shown, the disk is not rebuilt";
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

TEST_F(UpdaterTest, ChangedFilesAreDownloadedLooseAndFoldedIntoTheDisk) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  MakeUpdater();  // the two downloads are more than a quarter of this small disk
  ASSERT_TRUE(RunToHandOver());
  // hello.txt's bundle changed, and so did the manifest (its record of that bundle); the UI
  // bundle is vouched for by the packaged list.
  Strings downloaded;
  for (const auto& d : downloader->downloads()) downloaded.push_back(d->name);
  EXPECT_EQ(downloaded, (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
  for (const std::string& name : downloaded) EXPECT_FALSE(DlcHas(name)) << name << " went into the disk";
  Tessel::VDisk disk;
  ASSERT_TRUE(disk.Load(Dlc("res")));
  Strings names;
  for (const auto& f : disk.files()) names.push_back(f->name);
  EXPECT_EQ(names, (Strings{"assets_game.oriel3d", "manifest.oriel3d", "assets_game_ui.oriel3d"}));
  EXPECT_EQ(recorder.messages[recorder.messages.size() - 4], "Update local version information.");
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
  EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v1");
}

// A kill while the disk was rewritten left a kept bundle's loose copy cut short beside an intact
// disk. The next pass fetches that bundle again instead of trusting the disk's record, and the
// bundle loads whole.
TEST_F(UpdaterTest, ALooseCopyCutShortByAKillIsFetchedAgainAndFolded) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  const std::string ui = "assets_game_ui.oriel3d";
  ASSERT_NE(std::find(v1.bundles.begin(), v1.bundles.end(), ui), v1.bundles.end());
  fs::create_directories(Dlc(""));
  for (const char* file : {"ver", "res"}) fs::copy_file(v1.dir / file, Dlc(file));
  const std::string whole = v1.Read(ui);
  vestra::test::WriteFile(Dlc(ui), whole.substr(0, whole.size() / 2));
  MakeUpdater([](Tessel::Updater& u) { u.foldShare = 0; });
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/" + ui), 1u);
  EXPECT_FALSE(DlcHas(ui)) << "fetched, then folded into the disk";
  EXPECT_EQ(LoadText("Assets/Game/UI/title.txt"), "title v1");
}

TEST_F(UpdaterTest, TheMessagesOfAWholePassWithDownloads) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  const std::string game = "/hot/DLC/Linux/assets_game.oriel3d";
  server_.SetFault(game, {vestra::test::Fault::Stall, 16, 1});
  const int64_t manifest = int64_t(v2.Read("manifest.oriel3d").size());
  const int64_t total = manifest + int64_t(v2.Read("assets_game.oriel3d").size());
  MakeUpdater();
  downloader->backoff.first = 0;  // frames of no time: the retry must not wait
  // Frames that take no time until the manifest is in and the game bundle has stalled after 16
  // bytes; then one frame of half a second, which takes one speed sample.
  ASSERT_TRUE(RunUntil([&] { return downloader->position() == manifest + 16; }, 0.0));
  Engine::RunFrames(1, 0.5);
  server_.ReleaseStalls();  // the stalled transfer breaks off and is fetched again
  ASSERT_TRUE(RunToHandOver(0.0));
  const std::string downloading = fmt::format("Downloading...{:.2f}B/{:.2f}B, Speed：{:.2f}B/s", double(manifest + 16),
                                              double(total), double(manifest + 16) / 0.5);
  EXPECT_EQ(recorder.messages,
            (Strings{"Copying files", "Getting version information...", "Checking version information...", downloading,
                     "Update local version information.", "Update finished.", "Initializing...",
                     "Load game scene..."}));
  EXPECT_EQ(recorder.versions, Strings{"Version: 2"});
  EXPECT_EQ(handedOver, Strings{"Load.scene"});
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// A kill after a body had fully arrived and before it was verified and moved into place leaves
// whole temporary files, which add nothing to the bytes to fetch. The downloads must still run
// (and verify those files without a request) before the pass folds them into the disk.
TEST_F(UpdaterTest, DownloadsWhoseTemporaryFilesAreWholeAreVerifiedBeforeTheFold) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  fs::create_directories(Dlc(""));
  for (const char* changed : {"assets_game.oriel3d", "manifest.oriel3d"}) {
    const std::string content = v2.Read(changed);
    vestra::test::WriteFile(Dlc(Tessel::Utility::GetCRC32Hash(std::string_view(content))), content);
  }
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  ASSERT_EQ(downloader->downloads().size(), 2u);
  EXPECT_EQ(downloader->size(), 0);
  EXPECT_EQ(ServerPaths(), Strings{"/hot/DLC/Linux/ver"}) << "whole temporary files need no request";
  EXPECT_TRUE(capture.Lines(platform::engine::LogLevel::Exception).empty());
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v2.Read("ver"));
}

// A fold into the disk that fails is a failed update: the pass does not report "Update
// finished." nor hand over, "ver" keeps the old version, and Retry runs a new pass.
TEST_F(UpdaterTest, AFailedFoldIsAFailedUpdateThatPromptsAndRetries) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  int failures = 1;
  Tessel::VDisk::StepHook = [&](std::string_view step) {
    if (step == "rename" && failures-- > 0) throw platform::io::IOException("No space left on device");
  };
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->content(), "Version file loading failed.");
  EXPECT_EQ(box->okText() + "/" + box->noText(), "Retry/Quit");
  EXPECT_TRUE(handedOver.empty());
  EXPECT_EQ(std::count(recorder.messages.begin(), recorder.messages.end(), "Update finished."), 0);
  EXPECT_FALSE(DlcHas("ver")) << "the server's list of version 2 is not installed over the content of 1";
  EXPECT_FALSE(capture.Lines(platform::engine::LogLevel::Exception).empty());
  Engine::RunFrames(20, 0.02);
  EXPECT_TRUE(handedOver.empty()) << "nothing goes on while the prompt waits";

  box->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver());
  Tessel::VDisk::StepHook = nullptr;
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(recorder.versions, Strings{"Version: 2"});
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v2.Read("ver"));
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/assets_game.oriel3d"), 1u) << "the verified download is kept";
}

// A full storage is told to the player once, with what to do, instead of being retried in a
// loop; Retry after space was freed goes on. The same prompt comes when the fold into the disk
// runs out of space.
TEST_F(UpdaterTest, AFullStorageIsReportedOnceWithWhatToDo) {
  const std::string text =
      "There is not enough free storage space on the device to save the update. Please free up some space, then "
      "tap Retry.";
  Release v2 = Build("v2", 2, kV2);
  Publish(v2);  // no local disk: the one download is "res"
  fs::create_directories(Dlc(""));
  const std::string temp = Dlc(Tessel::Utility::GetCRC32Hash(std::string_view(v2.Read("res"))));
  fs::create_symlink("/dev/full", temp);  // writing it fails with ENOSPC
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->content(), text);
  EXPECT_EQ(box->okText() + "/" + box->noText(), "Retry/Quit");
  Engine::RunFrames(300, 0.1);  // 30 seconds: no loop, no second prompt, no stall prompt
  EXPECT_EQ(MessageBox::showed().size(), 1u);
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/res"), 1u);
  EXPECT_EQ(capture.Lines(platform::engine::LogLevel::Error).size(), 2u) << "the failure and the pause, once each";

  fs::remove(temp);
  box->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(vestra::test::ReadFile(Dlc("res")), v2.Read("res"));

  // The fold runs out of space.
  SetUp();
  fs::remove_all(root_ / "writable");
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  int failures = 1;
  Tessel::VDisk::StepHook = [&](std::string_view step) {
    if (step == "pack" && failures-- > 0)
      throw platform::io::IOException("cannot write res.tmp: No space left on device", ENOSPC);
  };
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_TRUE(Prompt());
  EXPECT_EQ(Prompt()->content(), text);
  EXPECT_TRUE(handedOver.empty());
  Prompt()->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver());
  Tessel::VDisk::StepHook = nullptr;
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

// "ver" tells the version the content has: while the downloads of version 2 run (a kill here
// leaves the content of version 1), it still says 1, and a start without the server shows 1.
TEST_F(UpdaterTest, TheServerListReplacesVerOnlyWhenTheUpdateCompletes) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  fs::create_directories(Dlc(""));
  fs::copy_file(v1.dir / "ver", Dlc("ver"));  // installed by an earlier pass
  const std::string game = "/hot/DLC/Linux/assets_game.oriel3d";
  server_.SetFault(game, {vestra::test::Fault::Stall, 16, 1});
  MakeUpdater();
  ASSERT_TRUE(RunUntil([&] { return updater->step() == Step::Download && server_.BytesSent(game) >= 16; }, 0.0));
  EXPECT_EQ(Tessel::Versions::LoadVersion(Dlc("ver")), 1) << "the downloads of version 2 are still running";

  // What a start without the server would report now (the process killed here).
  SetUp();
  MakeUpdater([](Tessel::Updater& u) { u.offline = true; });
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(recorder.versions, Strings{"Version: 1"});
  server_.ReleaseStalls();

  // A pass that completes installs the list with the content.
  SetUp();
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v2.Read("ver"));
  EXPECT_FALSE(DlcHas("ver.new"));
  EXPECT_EQ(recorder.versions, Strings{"Version: 2"});
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

TEST_F(UpdaterTest, OfflineCopiesThePackagedResourcesAndNeverAsksTheServer) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(Build("v2", 2, kV2));
  platform::engine::ConsoleCapture capture;
  MakeUpdater([](Tessel::Updater& u) { u.offline = true; });
  ASSERT_TRUE(RunToHandOver());
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(capture.Lines(platform::engine::LogLevel::Warning), Strings{"离线模式直接解压本地资源"});
  EXPECT_EQ(recorder.messages, (Strings{"Copying files", "Update finished.", "Initializing...", "Load game scene..."}));
  EXPECT_TRUE(recorder.versions.empty()) << "no server list, no version text";
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v1");
}

TEST_F(UpdaterTest, OfflineWithoutPackagedResourcesNoticesAndQuits) {
  for (const char* answer : {"Buttons/Ok", "Buttons/No"}) {
    SetUp();
    MakeUpdater([](Tessel::Updater& u) { u.offline = true; });
    ASSERT_TRUE(RunToHandOver());
    auto box = Prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), "NOTICE");
    EXPECT_EQ(box->content(),
              "The offline mode needs to copy the resources to the local. At present, it can't be detected, so the "
              "game can't run normally.");
    EXPECT_EQ(box->okText() + "/" + box->noText(), "confirm/cancel");
    box->boxObject->Find(answer)->GetComponent<platform::ui::Button>()->Click();
    Engine::RunFrames(2, 0.02);
    EXPECT_FALSE(Engine::IsRunning()) << answer;
    EXPECT_TRUE(handedOver.empty());
    EXPECT_TRUE(recorder.messages.empty()) << "the pass ends with the Quit";
    TearDown();
  }
}

TEST_F(UpdaterTest, AnUnreachableDeviceAsksToRetryOrQuit) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  reachability_.Set(platform::web::NetworkReachability::NotReachable);
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt("Failed to connect to the server.");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->okText() + "/" + box->noText(), "Retry/Quit");
  EXPECT_TRUE(server_.Requests().empty());

  // Retry once the network is back: a new pass, which completes. Its frames take no game time:
  // the monitor's next sample would see the network back and begin yet another pass whenever
  // the version request took longer than the sample time (a loaded machine).
  reachability_.Set(platform::web::NetworkReachability::ReachableViaLocalAreaNetwork);
  box->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver(0.0));
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(recorder.starts, 2);
  EXPECT_TRUE(Engine::IsRunning());

  // Quit.
  SetUp();
  Package(v1);
  reachability_.Set(platform::web::NetworkReachability::NotReachable);
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_TRUE(Prompt("Failed to connect to the server."));
  Prompt()->HandleEvent(MessageBox::EventId::No);
  Engine::RunFrames(2, 0.02);
  EXPECT_FALSE(Engine::IsRunning());
  EXPECT_TRUE(handedOver.empty());
}

TEST_F(UpdaterTest, AFailedVersionRequestShowsTheErrorAndRetries) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  // The pass asks three times before it asks the player.
  server_.SetFault("/hot/DLC/Linux/ver", {vestra::test::Fault::Status500, 0, 3});
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 3u);
  EXPECT_EQ(box->content(), "Failed to get server version：HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(box->okText() + "/" + box->noText(), "Retry/Quit");
  EXPECT_EQ(updater->failure(), Tessel::PassFailure::Network);
  box->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/ver"), 4u);
}

// Version requests against a failing server are spaced on the engine's clock: 0.5 s, 1 s, then
// the prompt; the player's Retry waits 2 s, then 4 s, 8 s (the delays go on growing until a
// request succeeds), so answering Retry for ever cannot hammer the server.
TEST_F(UpdaterTest, VersionRequestsBackOffAcrossPassesUntilOneSucceeds) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  const std::string ver = "/hot/DLC/Linux/ver";
  server_.SetFault(ver, {vestra::test::Fault::Status500, 0, 6});
  platform::engine::ConsoleCapture quiet;
  MakeUpdater([](Tessel::Updater& u) { u.versionBackoff.random = [] { return 1.0f; }; });  // no jitter: whole delays
  std::vector<double> sent;  // engine time at which each request was seen
  auto watch = [&] {
    while (sent.size() < server_.RequestCount(ver)) sent.push_back(platform::engine::Time::realtimeSinceStartup());
    return Prompt() != nullptr || !handedOver.empty();
  };
  ASSERT_TRUE(RunUntil(watch, 0.01, 10000));
  ASSERT_TRUE(Prompt());
  Prompt()->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunUntil([&] { return watch() && sent.size() >= 6; }, 0.01, 10000));
  ASSERT_TRUE(Prompt()) << "three more attempts, then the prompt again";
  Prompt()->HandleEvent(MessageBox::EventId::Ok);
  ASSERT_TRUE(RunUntil(watch, 0.01, 10000));
  ASSERT_EQ(handedOver.size(), 1u) << "the seventh request succeeds";
  ASSERT_EQ(sent.size(), 7u);
  const double expected[] = {0.5, 1, 2, 4, 8, 16};  // the last one is capped at 16 s
  for (size_t i = 1; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(sent[i] - sent[i - 1], expected[i - 1] - 1e-6);
    // The request reaches the server a few frames after it is sent (a loaded machine): some slack.
    EXPECT_LT(sent[i] - sent[i - 1], expected[i - 1] + 0.5);
  }
}

// A file the server keeps sending wrong (its bytes do not match the list's hash) is retried a
// bounded number of times with growing delays, then the pass ends with the download prompt and
// its failure says verification; Restart tries again with fresh counts.
TEST_F(UpdaterTest, AFileThatKeepsFailingVerificationEndsInThePromptInsteadOfALoop) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  const std::string game = "/hot/DLC/Linux/assets_game.oriel3d";
  server_.SetFault(game, {vestra::test::Fault::WrongBytes, 10, -1});
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  downloader->backoff.random = [] { return 1.0f; };
  ASSERT_TRUE(RunUntil([&] { return Prompt() != nullptr; }, 0.02, 2000));
  auto box = Prompt();
  EXPECT_EQ(box->content(), "Resource download timeout!");
  EXPECT_EQ(box->okText() + "/" + box->noText(), "Restart/Quit");
  EXPECT_EQ(updater->failure(), Tessel::PassFailure::Verification);
  EXPECT_EQ(server_.RequestCount(game), 5u) << "one try and four retries";
  EXPECT_TRUE(downloader->gaveUp());
  const std::string url = server_.Url(game + "?v=" + Tessel::Utility::GetCRC32Hash(std::string_view(v2.Read("assets_game.oriel3d"))));
  EXPECT_TRUE(capture.Contains("Download gave up after 5 attempts: " + url + ": 下载文件哈希异常:"));
  // Nothing more is fetched while the player has not answered, however long that takes.
  Engine::RunFrames(3000, 0.02);
  EXPECT_EQ(server_.RequestCount(game), 5u);
  EXPECT_EQ(MessageBox::showed().size(), 1u) << "the watchdog asks nothing more";

  server_.ClearFaults();
  box->HandleEvent(MessageBox::EventId::Ok);  // Restart
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

TEST_F(UpdaterTest, FocusRegainedDuringAPromptStartsANewPassInsteadOfQuitting) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  server_.SetFault("/hot/DLC/Linux/ver", {vestra::test::Fault::Status500, 0, 3});
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  Engine::SetFocus(false);
  Engine::SetFocus(true);  // closes the box without an answer; the waiting pass is replaced
  EXPECT_TRUE(box->IsDone());
  ASSERT_TRUE(RunToHandOver());
  EXPECT_TRUE(Engine::IsRunning());
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(recorder.starts, 2);
}

TEST_F(UpdaterTest, AnUnreadableServerListPromptsWithoutWaiting) {
  Package(Build("v1", 1, kV1));
  std::string list = VersionList(3, {{"res", "x"}, {"a.bundle", "y"}});
  vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/ver", list.substr(0, list.size() - 3));  // truncated
  platform::engine::ConsoleCapture capture;
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt("Version file loading failed.");
  ASSERT_TRUE(box);
  EXPECT_FALSE(capture.Lines(platform::engine::LogLevel::Exception).empty());
  box->HandleEvent(MessageBox::EventId::No);
  EXPECT_FALSE(Engine::IsRunning());
}

// The server's answer for "ver" is checked before it replaces the installed list: an answer
// beyond the size limit is refused while it arrives, one that does not read as a list is
// refused after it arrived; the installed list stays as it was either way.
TEST_F(UpdaterTest, AServerListTooLongOrUnreadableLeavesTheInstalledListAlone) {
  struct Case {
    const char* what;
    std::function<void(vestra::test::TestServer&)> serve;
    std::string prompt;  // the prompt's content starts so
  };
  const std::string verPath = "/hot/DLC/Linux/ver";
  const Case cases[] = {
      {"an answer without end",
       [&](vestra::test::TestServer& s) { s.ServeGenerated(verPath, Tessel::Updater::kMaxVersionListBytes + 4096); },
       "Failed to get server version："},
      {"a web page", [&](vestra::test::TestServer& s) { s.Serve(verPath, "<html><body>Please log in</body></html>"); },
       "Version file loading failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fs::remove_all(root_ / "writable");
    Release v1 = Build("v1", 1, kV1);
    Package(v1);
    Publish(v1);
    fs::create_directories(Dlc(""));
    fs::copy_file(v1.dir / "ver", Dlc("ver"));  // installed by an earlier pass
    c.serve(server_);
    platform::engine::ConsoleCapture quiet;
    MakeUpdater();
    ASSERT_TRUE(RunToHandOver());
    auto box = Prompt();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->content().rfind(c.prompt, 0), 0u) << box->content();
    EXPECT_TRUE(vestra::test::ReadFile(Dlc("ver")) == v1.Read("ver")) << "the installed list was replaced";
    for (const auto& entry : fs::directory_iterator(Dlc(""))) {
      if (!entry.is_regular_file()) continue;
      EXPECT_LE(entry.file_size(), Tessel::Updater::kMaxVersionListBytes) << entry.path();
    }

    // Once the server answers properly, Retry completes the pass.
    server_.Remove(verPath);
    box->HandleEvent(MessageBox::EventId::Ok);
    ASSERT_TRUE(RunToHandOver());
    EXPECT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(vestra::test::ReadFile(Dlc("ver")), v1.Read("ver"));
    MessageBox::Dispose();
    TearDown();
  }
}

TEST_F(UpdaterTest, FocusLostMidDownloadKeepsThePartialFileAndFocusRegainedResumesIt) {
  Release v2 = Build("v2", 2, kV2);
  Publish(v2);
  const std::string res = "/hot/DLC/Linux/res";
  server_.SetFault(res, {vestra::test::Fault::Stall, 100, 1});
  MakeUpdater();
  ASSERT_TRUE(RunUntil([&] { return updater->step() == Step::Download && downloader->position() >= 100; }));
  const std::string temp = downloader->downloads()[0]->tempPath();
  Engine::SetFocus(false);
  EXPECT_FALSE(downloader->started());
  ASSERT_TRUE(fs::exists(temp));
  EXPECT_EQ(fs::file_size(temp), 100u);
  server_.ReleaseStalls();
  Engine::RunFrames(5, 0.02);
  EXPECT_EQ(server_.RequestCount(res), 1u) << "nothing is fetched while the focus is away";

  Engine::SetFocus(true);
  ASSERT_TRUE(RunToHandOver());
  ASSERT_EQ(server_.Requests(res).size(), 2u);
  EXPECT_EQ(server_.Requests(res)[1].range, "bytes=100-");
  EXPECT_EQ(vestra::test::ReadFile(Dlc("res")), v2.Read("res"));
  EXPECT_EQ(handedOver.size(), 1u);
}

TEST_F(UpdaterTest, FocusAndReachabilityChangesDoNothingBeforeThePassOrAfterIt) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  MakeUpdater();
  EXPECT_EQ(updater->step(), Step::Wait);
  Engine::SetFocus(false);
  Engine::SetFocus(true);
  updater->OnReachablityChanged(platform::web::NetworkReachability::NotReachable);
  EXPECT_TRUE(MessageBox::showed().empty());
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(recorder.starts, 1);
  // After the hand-over: once only.
  Engine::SetFocus(false);
  Engine::SetFocus(true);
  updater->OnReachablityChanged(platform::web::NetworkReachability::ReachableViaCarrierDataNetwork);
  updater->StartUpdate();
  updater->OnComplete();
  Engine::RunFrames(20, 0.02);
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(recorder.starts, 1);
  EXPECT_TRUE(MessageBox::showed().empty());
}

TEST_F(UpdaterTest, ASecondPassStartedWhileOneWaitsPreparesTheDownloadsOnce) {
  Release v1 = Build("v1", 1, kV1);
  Release v2 = Build("v2", 2, kV2);
  Package(v1);
  Publish(v2);
  server_.SetFault("/hot/DLC/Linux/ver", {vestra::test::Fault::Stall, 4, 1});
  MakeUpdater();
  ASSERT_TRUE(RunUntil([&] { return server_.RequestCount("/hot/DLC/Linux/ver") == 1; }));
  Engine::RunFrames(3, 0.02);
  EXPECT_EQ(updater->step(), Step::Versions);
  // The focus comes back while the server's list is on its way: a new pass replaces this one.
  Engine::SetFocus(false);
  Engine::SetFocus(true);
  server_.ReleaseStalls();
  ASSERT_TRUE(RunToHandOver());
  Strings downloaded;
  for (const auto& d : downloader->downloads()) downloaded.push_back(d->name);
  EXPECT_EQ(downloaded, (Strings{"assets_game.oriel3d", "manifest.oriel3d"}));
  EXPECT_EQ(server_.RequestCount("/hot/DLC/Linux/assets_game.oriel3d"), 1u);
  EXPECT_EQ(handedOver.size(), 1u);
  EXPECT_EQ(LoadText("Assets/Game/hello.txt"), "hello v2, longer");
}

TEST_F(UpdaterTest, ReachabilityLostMidDownloadStopsAndAsks) {
  Release v2 = Build("v2", 2, kV2);
  Publish(v2);
  const std::string res = "/hot/DLC/Linux/res";
  server_.SetFault(res, {vestra::test::Fault::Stall, 100, 1});
  MakeUpdater();
  ASSERT_TRUE(RunUntil([&] { return updater->step() == Step::Download && downloader->position() >= 100; }));
  reachability_.Set(platform::web::NetworkReachability::NotReachable);
  ASSERT_TRUE(RunUntil([&] { return bool(Prompt()); }));
  EXPECT_EQ(Prompt()->content(), "Something went wrong, Please check your network.");
  EXPECT_EQ(Prompt()->okText() + "/" + Prompt()->noText(), "OK/Quit");
  EXPECT_FALSE(downloader->started());
  EXPECT_TRUE(updater->reachabilityChanged());
  // Focus changes wait while the change is being handled.
  Engine::SetFocus(false);
  Engine::SetFocus(true);
  EXPECT_TRUE(Prompt());
  server_.ReleaseStalls();
  reachability_.Set(platform::web::NetworkReachability::ReachableViaLocalAreaNetwork);
  Prompt()->HandleEvent(MessageBox::EventId::Ok);
  EXPECT_FALSE(updater->reachabilityChanged());
  // Frames of no game time: no monitor sample restarts the resumed transfer midway.
  ASSERT_TRUE(RunToHandOver(0.0));
  EXPECT_EQ(server_.Requests(res).back().range, "bytes=100-");
  EXPECT_EQ(handedOver.size(), 1u);
}

TEST_F(UpdaterTest, FifteenSecondsWithoutProgressAskToRestart) {
  Release v2 = Build("v2", 2, kV2);
  Publish(v2);
  const std::string res = "/hot/DLC/Linux/res";
  server_.SetFault(res, {vestra::test::Fault::Stall, 100, -1});
  MakeUpdater();
  // A speed sample saw the 100 bytes; from the next one on the speed is 0. (The bytes may come
  // in after a sample that saw none, whose speed 0 is not yet the stall: watch for the move.)
  bool moved = false;
  ASSERT_TRUE(RunUntil([&] {
    moved = moved || downloader->speed() > 0;
    return moved && updater->step() == Step::Download && downloader->position() >= 100;
  }));
  ASSERT_TRUE(RunUntil([&] { return downloader->speed() == 0; }, 0.1));
  const double stalledAt = platform::engine::Time::time();
  ASSERT_TRUE(RunUntil([&] { return bool(Prompt()); }, 0.1, 400));
  const double waited = platform::engine::Time::time() - stalledAt;
  EXPECT_GT(waited, 14.5);
  EXPECT_LT(waited, 16.0);
  auto box = Prompt();
  EXPECT_EQ(box->content(), "Resource download timeout!");
  EXPECT_EQ(box->okText() + "/" + box->noText(), "Restart/Quit");
  EXPECT_FALSE(Tessel::Updater::isStartDownLoadDelay);
  Engine::RunFrames(50, 0.1);
  EXPECT_EQ(MessageBox::showed().size(), 1u) << "one prompt while it is up";

  box->HandleEvent(MessageBox::EventId::Ok);
  EXPECT_TRUE(Tessel::Updater::isStartDownLoadDelay);
  EXPECT_EQ(Tessel::Updater::delayTime, 0);
  EXPECT_EQ(server_.RequestCount(res), 1u) << "Restart leaves the running transfer alone";
  ASSERT_TRUE(RunUntil([&] { return bool(Prompt()); }, 0.1, 400));
  Prompt()->HandleEvent(MessageBox::EventId::No);
  EXPECT_FALSE(Engine::IsRunning());
  server_.ReleaseStalls();
}

TEST_F(UpdaterTest, ClearAsksThenRemovesEverythingDownloaded) {
  Release v1 = Build("v1", 1, kV1);
  Package(v1);
  Publish(v1);
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  ASSERT_TRUE(DlcHas("res"));

  updater->Clear();
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->content(), "After clearing the data, all data needs to be downloaded again. Please confirm!");
  EXPECT_EQ(box->okText() + "/" + box->noText(), "OK/cancel");
  box->HandleEvent(MessageBox::EventId::No);
  EXPECT_TRUE(DlcHas("res"));

  updater->Clear();
  recorder.messages.clear();
  recorder.progress.clear();
  Prompt()->HandleEvent(MessageBox::EventId::Ok);
  EXPECT_EQ(recorder.messages, Strings{"Data cleared"});
  EXPECT_EQ(recorder.progress, std::vector<float>{0});
  EXPECT_EQ(recorder.clears, 1);
  EXPECT_FALSE(fs::exists(Dlc("")));
  EXPECT_EQ(updater->step(), Step::Wait);
  EXPECT_TRUE(updater->versions().empty());
  // Nothing restarts the pass.
  Engine::SetFocus(false);
  Engine::SetFocus(true);
  Engine::RunFrames(10, 0.02);
  EXPECT_FALSE(fs::exists(Dlc("")));
  EXPECT_EQ(recorder.starts, 1);
}

TEST_F(UpdaterTest, AFailedInitializationPromptsAndQuits) {
  // A server list without a manifest bundle: the disk is complete, the library is not.
  Release v1 = Build("v1", 1, {{"Assets/Game/hello.txt", "x"}});
  vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/ver", VersionList(1, {{"res", "x"}}));
  vestra::test::WriteFile(root_ / "server/hot/DLC/Linux/res", "x");
  MakeUpdater();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->content().rfind("Initialization exception error：", 0), 0u) << box->content();
  EXPECT_TRUE(box->content().ends_with("Please contact technical support")) << box->content();
  EXPECT_EQ(box->okText() + "/" + box->noText(), "confirm/cancel");
  box->HandleEvent(MessageBox::EventId::Ok);
  Engine::RunFrames(2, 0.02);
  EXPECT_FALSE(Engine::IsRunning());
  EXPECT_TRUE(handedOver.empty());
}

TEST_F(UpdaterTest, ServerURLsFollowThePlatformFolder) {
  using platform::assets::RuntimePlatform;
  struct Case {
    RuntimePlatform platform;
    const char* folder;
  } cases[] = {{RuntimePlatform::OSXPlayer, "OSX"},         {RuntimePlatform::OSXEditor, "OSX"},
               {RuntimePlatform::WindowsPlayer, "Windows"}, {RuntimePlatform::WindowsEditor, "Windows"},
               {RuntimePlatform::IPhonePlayer, "iOS"},      {RuntimePlatform::Android, "Android"},
               {RuntimePlatform::WebGLPlayer, "WebGL"},     {RuntimePlatform::LinuxPlayer, "Linux"},
               {RuntimePlatform::LinuxEditor, ""}};
  for (const Case& c : cases) EXPECT_EQ(Tessel::Updater::GetPlatformForBundles(c.platform), c.folder);

  struct Base {
    RuntimePlatform platform;
    std::string expected;
  } bases[] = {{RuntimePlatform::Android, "/data/app/"},
               {RuntimePlatform::WindowsPlayer, "file:////data/app/"},
               {RuntimePlatform::LinuxPlayer, "file:///data/app/"}};
  platform::assets::Places::SetPackagedDataPath("/data/app");
  for (const Base& b : bases) {
    platform::assets::Places::SetPlatform(b.platform);
    EXPECT_EQ(Tessel::Updater::GetBasePath(), b.expected);
  }

  // A base URL without its slash gets one; a platform outside the table has no folder.
  for (auto [platform, path] : {std::pair{RuntimePlatform::Android, "/hot/DLC/Android/ver"},
                                std::pair{RuntimePlatform::LinuxEditor, "/hot/DLC//ver"}}) {
    SetUp();
    platform::assets::Places::SetPlatform(platform);
    MakeUpdater([&](Tessel::Updater& u) { u.baseURL = server_.Url("/hot/DLC"); });
    ASSERT_TRUE(RunToHandOver());
    EXPECT_EQ(updater->baseURL, server_.Url("/hot/DLC/"));
    EXPECT_EQ(server_.Requests().back().path, path);
    MessageBox::Dispose();
    TearDown();
  }
}

}  // namespace
}  // namespace updatertest
