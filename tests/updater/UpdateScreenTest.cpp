/*
 * Loads the player's real first scene and checks what the update screen shows and what its buttons
 * do, with the updater working against the fixture's test server or with no network. A test
 * prepares packages, local files and reachability first, loads the scene, then runs frames so that
 * the components start and the pass proceeds. The screen is the updater's listener, which is how
 * version, progress and text reach it. A recording Java backend stands in for the Android side.
 */
#include <gtest/gtest.h>

#include "vestra/platform/android/JavaBridge.h"
#include "vestra/platform/assets/BuiltinResources.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/ui/Screen.h"
#include "vestra/updater/UpdateScreen.h"
#include "vestra/updater/UpdateTypes.h"
#include "tests/updater/UpdaterFixture.h"

namespace updatertest {
namespace {

using Strings = std::vector<std::string>;

// Records the calls that would reach the Java side.
class RecordingJava : public platform::android::JavaBackend {
 public:
  // Calls in the order they came, with the handles they were given. FindClass,
  // CallStaticObjectMethod and GetObjectClass return the fixed handles 1, 2 and 3, so an entry
  // shows which earlier result was passed on or released.
  Strings calls;
  platform::android::JavaHandle FindClass(std::string_view name) override {
    calls.push_back("FindClass " + std::string(name));
    return 1;
  }
  platform::android::JavaHandle CallStaticObjectMethod(platform::android::JavaHandle cls, std::string_view m) override {
    calls.push_back("CallStaticObjectMethod " + std::to_string(cls) + " " + std::string(m));
    return 2;
  }
  void CallStaticVoidMethod(platform::android::JavaHandle cls, std::string_view m) override {
    calls.push_back("CallStaticVoidMethod " + std::to_string(cls) + " " + std::string(m));
  }
  platform::android::JavaHandle GetObjectClass(platform::android::JavaHandle object) override {
    calls.push_back("GetObjectClass " + std::to_string(object));
    return 3;
  }
  void Release(platform::android::JavaHandle h) override { calls.push_back("Release " + std::to_string(h)); }
};

class UpdateScreenTest : public UpdaterTest {
 protected:
  // Update types and built-in scenes are set up here because the tests load "Launch" by name.
  void SetUp() override {
    UpdaterTest::SetUp();
    Tessel::RegisterUpdateTypes();
    platform::assets::BuiltinResources::EnableScenes();
  }
  // The player's first scene, with the updater pointed at the test server.
  Tessel::UpdateScreen* LoadLaunchScene() {
    // The checks are EXPECT because ASSERT needs a function returning void. A caller can therefore
    // get null. The base URL is set before the caller runs a frame, so the pass does not start
    // with the scene's own address.
    EXPECT_NE(platform::engine::SceneManager::LoadScene("Launch"), nullptr);
    updater = platform::engine::FindComponentOfType<Tessel::Updater>();
    downloader = platform::engine::FindComponentOfType<Tessel::Downloader>();
    EXPECT_TRUE(updater && downloader);
    if (updater) updater->baseURL = server_.Url("/hot/DLC/");
    return platform::engine::FindComponentOfType<Tessel::UpdateScreen>();
  }
};

TEST_F(UpdateScreenTest, TheFirstSceneShowsAWholePass) {
  Release v1 = Build("v1", 1, {{"Assets/Game/hello.txt", "hello v1"}});
  Package(v1);
  Publish(v1);
  Tessel::UpdateScreen* screen = LoadLaunchScene();
  ASSERT_TRUE(screen);
  Engine::RunFrames(1, 0.02);
  EXPECT_EQ(updater->listener, screen);
  EXPECT_EQ(screen->version->text, "Version: -1") << "no local list yet";
  // RunToHandOver also returns true when the pass stops at a prompt, as the offline test below
  // relies on, so the texts that follow are what prove the pass completed.
  ASSERT_TRUE(RunToHandOver());
  EXPECT_EQ(screen->progressText->text, "Load game scene...");
  EXPECT_EQ(screen->version->text, "Version: 1");
  EXPECT_FLOAT_EQ(screen->progressBar->value(), 0) << "the game scene's load starts the bar again";
  handOverProgress(0.5f);
  EXPECT_FLOAT_EQ(screen->progressBar->value(), 0.5f) << "the hand-over's callback moves the bar";

  // The screen as the terminal draws it.
  platform::ui::Screen drawn = platform::ui::Screen::Capture();
  ASSERT_EQ(drawn.canvases.size(), 1u);
  EXPECT_EQ(drawn.canvases[0].Texts(), (Strings{"Updating game resources", "Load game scene...", "Version: 1"}));
  ASSERT_NE(drawn.ButtonForKey('c'), nullptr);
  drawn.ButtonForKey('c')->Click();  // the Clear button calls the updater
  // The click only raises a confirmation; nothing is confirmed in this test.
  ASSERT_TRUE(Prompt());
  EXPECT_EQ(Prompt()->content(), "After clearing the data, all data needs to be downloaded again. Please confirm!");
}

TEST_F(UpdateScreenTest, LeavingTheFirstSceneDestroysEveryMessageBox) {
  reachability_.Set(platform::web::NetworkReachability::NotReachable);
  LoadLaunchScene();
  ASSERT_TRUE(RunToHandOver());
  auto box = Prompt("Failed to connect to the server.");
  ASSERT_TRUE(box);
  // A second box is answered at once while the first still waits, so the scene change has to deal
  // with both an open box and a finished one.
  auto pooled = MessageBox::Show("NOTICE", "other", "OK", "Quit");
  pooled->HandleEvent(MessageBox::EventId::Ok);
  // The new scene is empty, so no box found afterwards could have come from it.
  platform::engine::SceneManager::RegisterScene("Game", [](platform::engine::Scene&) {});
  ASSERT_TRUE(platform::engine::SceneManager::LoadScene("Game"));
  Engine::RunFrames(2, 0.02);
  // The test still holds both boxes, so it is their scene objects that must be gone, not the boxes
  // themselves.
  EXPECT_FALSE(box->boxObject);
  EXPECT_FALSE(pooled->boxObject);
  EXPECT_TRUE(MessageBox::showed().empty() && MessageBox::hidden().empty());
  EXPECT_TRUE(Engine::IsRunning()) << "the waiting pass went with its scene, without an answer";
}

TEST_F(UpdateScreenTest, TheVersionOfAnExistingLocalListIsShownAtStart) {
  // The list must be on disk before the scene loads, as the version is read at start. With no
  // network, 7 can come only from this file.
  vestra::test::WriteFile(root_ / "writable/DLC/ver", VersionList(7, {}));
  reachability_.Set(platform::web::NetworkReachability::NotReachable);
  Tessel::UpdateScreen* screen = LoadLaunchScene();
  Engine::RunFrames(1, 0.02);
  EXPECT_EQ(screen->version->text, "Version: 7");
}

TEST_F(UpdateScreenTest, TheSupportChatOpensOnAndroidOnly) {
  auto java = std::make_shared<RecordingJava>();
  // The test keeps its own reference to the backend to read the calls afterwards.
  platform::android::SetBackend(java);
  reachability_.Set(platform::web::NetworkReachability::NotReachable);
  Tessel::UpdateScreen* screen = LoadLaunchScene();
  Engine::RunFrames(1, 0.02);
  screen->freshChatBtn->Click();
  EXPECT_TRUE(java->calls.empty()) << "not on this platform";

  // The same button on the same screen now works, so the platform is checked at each click and not
  // once at start.
  platform::assets::Places::SetPlatform(platform::assets::RuntimePlatform::Android);
  screen->freshChatBtn->Click();
  // The class is handle 1, the object it returns is 2, and that object's class, on which showtalk
  // is called, is 3. Each handle is released once, in reverse order of being obtained.
  EXPECT_EQ(java->calls, (Strings{"FindClass com.corvo.classes.FreshChatBridge", "CallStaticObjectMethod 1 SingleClass",
                                  "GetObjectClass 2", "CallStaticVoidMethod 3 showtalk", "Release 3", "Release 2",
                                  "Release 1"}));
}

}  // namespace
}  // namespace updatertest
