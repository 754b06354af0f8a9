#include <gtest/gtest.h>

#include "tests/resources/Fixture.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/resources/BuildinSceneLoader.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using Tessel::Assets;
using Tessel::AssetType;
using Tessel::LoadState;
using Vestra::Core::AssetMgr;
using Strings = std::vector<std::string>;

namespace {

class Facade : public testing::resources::ResourcesTest {
 protected:
  // The files must exist before PackAll() bundles them. The search path lets "UI/login.txt" stand
  // for "Assets/Game/UI/login.txt", and loggable is off to keep the library's own load and unload
  // lines out of the captures.
  void SetUp() override {
    ResourcesTest::SetUp();
    File("Assets/Game/UI/login.txt", "login");
    File("Assets/Game/Scenes/Menu.scene", R"({"objects":[]})");
    PackAll();
    Initialize();
    Assets::AddSearchPath("Assets/Game");
    Assets::loggable = false;
  }
  // Marks the errors that AssetMgr reports itself; lines of the library, such as "invalid path",
  // come without it.
  const std::string kError = "<color=#db4259>[Vestra Error]</color> ";
};

}  // namespace

TEST_F(Facade, LoadAnswersFromTheCache) {
  auto* first = AssetMgr::Load("UI/login.txt", Tessel::TextAssetType());
  ASSERT_TRUE(first);
  auto request = Assets::FindAssetRequest("Assets/Game/UI/login.txt");
  EXPECT_EQ(AssetMgr::Load("UI/login.txt", Tessel::TextAssetType()), first);
  EXPECT_EQ(request->refCount, 1);  // the library was asked once
  // Another spelling of the path is another cache entry, served by the same library request.
  EXPECT_EQ(AssetMgr::Load("Assets/Game/UI/login.txt", Tessel::TextAssetType()), first);
  // Each cache entry holds one library reference, however often it is asked: one spelling loaded
  // twice gives 1, the second spelling makes it 2.
  EXPECT_EQ(request->refCount, 2);
  EXPECT_EQ(AssetMgr::State("UI/login.txt"), LoadState::Init);  // synchronous requests keep Init
  // Progress is already 1 while the state is still Init, so State() cannot tell whether a
  // synchronous load is done.
  EXPECT_EQ(AssetMgr::Progress("UI/login.txt"), 1.0f);
  EXPECT_EQ(AssetMgr::Error("UI/login.txt"), "");
}

TEST_F(Facade, LoadUnloadLoad) {
  auto* first = AssetMgr::Load("UI/login.txt", Tessel::TextAssetType());
  ASSERT_TRUE(first);
  auto request = Assets::FindAssetRequest("Assets/Game/UI/login.txt");
  AssetMgr::Unload("UI/login.txt");
  // The count drops from 1 to 0 and the asset is released, but the request stays registered until
  // RemoveUnusedAssets(). A load in between finds that emptied request and gets null.
  EXPECT_EQ(request->refCount, 0);
  EXPECT_FALSE(request->asset);  // let go at once
  EXPECT_EQ(AssetMgr::Load("UI/login.txt", Tessel::TextAssetType()), nullptr);  // same request back, asset none
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/UI/login.txt"), request);
  EXPECT_EQ(request->refCount, 1);
  AssetMgr::Unload("UI/login.txt");
  AssetMgr::RemoveUnusedAssets();
  // Collected requests are unloaded by the update of a frame. After that the path gets a new
  // request; `request` still holds the old one, so the two pointers cannot be equal by chance.
  Frames(1);
  EXPECT_TRUE(AssetMgr::Load("UI/login.txt", Tessel::TextAssetType()));  // afresh
  EXPECT_NE(Assets::FindAssetRequest("Assets/Game/UI/login.txt"), request);
}

TEST_F(Facade, ErrorsAndUnknownPaths) {
  ConsoleCapture capture;
  EXPECT_EQ(AssetMgr::Load("UI/missing.txt", Tessel::TextAssetType()), nullptr);
  AssetMgr::Unload("never/loaded.txt");
  // Two Unload() calls for the same unknown path leave just one error line in the list below.
  AssetMgr::Unload("never/loaded.txt", true);
  AssetMgr::UnloadBundle("never.oriel3d");
  EXPECT_EQ(AssetMgr::Load("", Tessel::TextAssetType()), nullptr);
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            (Strings{"资源没有收集打包UI/missing.txt",
                     kError + "Error when loading 'UI/missing.txt': error! file not exist:UI/missing.txt",
                     kError + "Resource 'never/loaded.txt' has not loaded yet",
                     kError + "Bundle 'never.oriel3d' has not loaded yet", "invalid path"}));
  EXPECT_EQ(AssetMgr::Error("UI/missing.txt"), "error! file not exist:UI/missing.txt");
  // A path that was never loaded gives defaults rather than an error: no text, Init and 0.
  EXPECT_EQ(AssetMgr::Error("other"), "");
  EXPECT_EQ(AssetMgr::State("other"), LoadState::Init);
  EXPECT_EQ(AssetMgr::Progress("other"), 0.0f);
}

TEST_F(Facade, LoadAsyncCompletesThroughTheLibrary) {
  auto result = AssetMgr::LoadAsync("UI/login.txt", Tessel::TextAssetType());
  // Nothing is cached until the load completes, so this second call also goes to the library. That
  // is why the reference count is 2 further down.
  auto shared = AssetMgr::LoadAsync("UI/login.txt", Tessel::TextAssetType());
  EXPECT_FALSE(result.IsDone());
  EXPECT_EQ(AssetMgr::State("UI/login.txt"), LoadState::Init);  // not cached before completion
  EXPECT_EQ(AssetMgr::Progress("UI/login.txt"), 0.0f);
  int calls = 0;
  // Counts only calls that deliver an object, so a completion with null would leave the count at
  // 0.
  result.OnCompleted([&](platform::engine::Object* o) { calls += o != nullptr; });
  EXPECT_TRUE(RunUntil([&] { return result.IsDone(); }));
  EXPECT_TRUE(shared.IsDone());  // same update pass
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(result.value());
  // Unlike a synchronous load, an asynchronous one ends in Loaded.
  EXPECT_EQ(AssetMgr::State("UI/login.txt"), LoadState::Loaded);
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/UI/login.txt")->refCount, 2);
  auto cached = AssetMgr::LoadAsync("UI/login.txt", Tessel::TextAssetType());
  EXPECT_TRUE(cached.IsDone());  // from the cache, at once
  EXPECT_EQ(cached.value(), result.value());
  EXPECT_TRUE(AssetMgr::LoadAsync("", Tessel::TextAssetType()).IsDone());
}

TEST_F(Facade, LoadBundleAsyncTwiceUsesTheCache) {
  auto first = AssetMgr::LoadBundleAsync("assets_game_ui.oriel3d");
  EXPECT_TRUE(RunUntil([&] { return first.IsDone(); }));
  ASSERT_TRUE(first.value());
  auto request = Assets::FindBundleRequest(out_.string() + "/assets_game_ui.oriel3d");
  auto second = AssetMgr::LoadBundleAsync("assets_game_ui.oriel3d");
  EXPECT_TRUE(second.IsDone());
  EXPECT_EQ(second.value(), first.value());
  // Still 1, because the second load came from the cache and never reached the library. One
  // UnloadBundle() is therefore enough to let the bundle go, although it was asked for three
  // times.
  EXPECT_EQ(request->refCount, 1);
  EXPECT_EQ(AssetMgr::LoadBundle("assets_game_ui.oriel3d"), first.value());
  AssetMgr::UnloadBundle("assets_game_ui.oriel3d");
  EXPECT_FALSE(request->loadedBundle());
}

TEST_F(Facade, SceneRoutineReportsProgressThenTheResult) {
  std::vector<float> progress;
  std::vector<bool> finished;
  AssetMgr::LoadSceneAsync("Scenes/Menu.scene", false, [&](float p) { progress.push_back(p); },
                           [&](bool ok) { finished.push_back(ok); });
  EXPECT_TRUE(RunUntil([&] { return !finished.empty(); }, 2000));
  EXPECT_EQ(finished, std::vector<bool>{true});
  // Progress stays below 1; the end is told only by the second callback, which must come exactly
  // once.
  for (float p : progress) EXPECT_LT(p, 1.0f);
}

TEST_F(Facade, SceneWhoseBundleFailedReportsFailure) {
  // Removed after packing, so the manifest still lists the bundle and the failure comes when it is
  // loaded. The null progress callback below must be tolerated too.
  std::filesystem::remove(out_ / "assets_game_scenes.oriel3d");
  std::vector<bool> finished;
  ConsoleCapture capture;
  AssetMgr::LoadSceneAsync("Scenes/Menu.scene", true, nullptr, [&](bool ok) { finished.push_back(ok); });
  EXPECT_TRUE(RunUntil([&] { return !finished.empty(); }, 2000));
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            Strings{kError + "Error when loading 'Scenes/Menu.scene': unable to load sheaf:" + out_.string() +
                    "/assets_game_scenes.oriel3d"});
}

TEST_F(Facade, EmptyScenePathFinishesWithFalse) {
  std::vector<bool> finished;
  ConsoleCapture capture;
  AssetMgr::LoadSceneAsync("", false, nullptr, [&](bool ok) { finished.push_back(ok); });
  // No frame has run: for an empty path the callback comes before LoadSceneAsync() returns.
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_EQ(capture.Lines(LogLevel::Error), Strings{"invalid path"});
}

namespace {
// The path is taken by value because the coroutine outlives the call that started it; `seen` is
// only pointed to and must outlive the coroutine.
platform::engine::Routine AwaitLoad(std::string path, std::vector<std::string>* seen) {
  auto result = AssetMgr::LoadAsync(path, Tessel::TextAssetType());
  co_await result;
  // The cast yields null both for a failed load and for an asset of another type; either is
  // recorded as "none".
  auto* text = dynamic_cast<platform::assets::TextAsset*>(result.value());
  seen->push_back(text ? std::string(text->text()) : "none");
}
}  // namespace

TEST_F(Facade, RoutinesAwaitLoadResults) {
  std::vector<std::string> seen;
  platform::engine::StartRoutine(AwaitLoad("UI/login.txt", &seen));
  // The routine has run up to its co_await and is suspended there until the load completes.
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(RunUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, Strings{"login"});
  platform::engine::StartRoutine(AwaitLoad("UI/login.txt", &seen));  // cached: no suspension
  EXPECT_EQ(seen, (Strings{"login", "login"}));
}

TEST_F(Facade, BuildinSceneLoaderLoadsByBuildIndex) {
  platform::engine::SceneManager::RegisterScene("Second", [](platform::engine::Scene&) {});
  // The position in this list is the build index, so 1 means "Second". "First" needs no
  // registration, since it is never loaded.
  Vestra::Core::BuildinSceneLoader::SetBuildScenes({"First", "Second"});
  auto* holder = platform::engine::SceneObject::Create("loader");
  auto* loader = holder->AddComponent<Vestra::Core::BuildinSceneLoader>();
  ConsoleCapture capture;
  loader->Load(5);
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            Strings{"Scene with build index 5 is not in the build's scene list (2 scenes); add it with "
                    "BuildinSceneLoader::SetBuildScenes."});
  loader->Load(1);
  EXPECT_TRUE(RunUntil([] { return platform::engine::SceneManager::GetSceneByName("Second") != nullptr; }));
  // The list is static and would otherwise still be there for later tests.
  Vestra::Core::BuildinSceneLoader::SetBuildScenes({});
}
