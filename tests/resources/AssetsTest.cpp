/*
 * Exercises the asset library against real bundles that are packed into a temporary folder for
 * each test. Source files are written and packed, Initialize fills the path index from the
 * manifest, and loads then hand out shared, reference-counted requests. Unloading only lowers a
 * count: RemoveUnusedAssets takes requests without references out of the registry, and a later
 * frame does the real unloading. So the order unload, collect, run a frame matters in these tests,
 * as does the choice between checking at once and waiting with RunUntil. Settings such as
 * loggable, runtimeMode and MAX_BUNDLES_PERFRAME are static and shared by all loads, so they are
 * set before the calls they should affect.
 */
#include <gtest/gtest.h>

#include "tests/resources/Fixture.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/update/Versions.h"
#include "vestra/platform/engine/SceneManager.h"

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using Tessel::Assets;
using Tessel::AssetType;
using Tessel::LoadState;
using Strings = std::vector<std::string>;

namespace {

// Adds a ready-made library with two bundles, one depending on the other, to the fixture's
// temporary folders. Tests that need other bundles skip Standard and call File, PackAll and
// Initialize themselves, in that order.
class AssetsCore : public testing::resources::ResourcesTest {
 protected:
  // Assets/Game/UI/{login.txt,title.txt} in the bundle of their directory, which depends on
  // the common bundle; Assets/Game/Common/shared.txt.
  void Standard() {
    File("Assets/Game/UI/login.txt", "login");
    File("Assets/Game/UI/title.txt", "title");
    File("Assets/Game/Common/shared.txt", "shared");
    Tessel::PackOptions options;
    // Declared by hand so that loading a UI file must also bring in the common bundle. The
    // reference counts and the order of log lines expected below rest on this link.
    options.dependencies["assets_game_ui.oriel3d"] = {"assets_game_common.oriel3d"};
    PackAll(options);
    Initialize();
    // Lets tests name an asset as "UI/login.txt"; the library resolves it to the full path
    // "Assets/Game/UI/login.txt", under which the request is registered.
    Assets::AddSearchPath("Assets/Game");
  }
  // Matches the url of a bundle taken from the base directory, which PackAll sets to out_ plus a
  // slash. A bundle found in the update directory has another url.
  std::string BundleUrl(const std::string& name) { return out_.string() + "/" + name; }
};

}  // namespace

// Follows two bundles and one asset from the first load to an empty library, checking that
// collection ends the registration at once while the bundle reference is given back a frame later.
TEST_F(AssetsCore, ReferenceCountsThroughLoadUnloadAndCollection) {
  Standard();
  auto a = Assets::LoadAsset("UI/login.txt", Tessel::TextAssetType());
  auto b = Assets::LoadAsset("Assets/Game/UI/login.txt", Tessel::Texture2DType());  // same key, type ignored
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  // Both spellings resolve to one path, so the second load returns the first request and raises
  // its count from 1 to 2. Each load therefore needs its own UnloadAsset.
  EXPECT_EQ(a->refCount, 2);
  // The type of the first load stays; the Texture2D asked for by the second is not even checked,
  // because no new load takes place.
  EXPECT_EQ(a->assetType, Tessel::TextAssetType());
  EXPECT_TRUE(a->error().empty()) << a->error();
  EXPECT_TRUE(a->asset);
  auto bundle = Assets::FindBundleRequest(BundleUrl("assets_game_ui.oriel3d"));
  auto common = Assets::FindBundleRequest(BundleUrl("assets_game_common.oriel3d"));
  ASSERT_TRUE(bundle && common);
  EXPECT_EQ(bundle->refCount, 1);  // one asset request holds it
  EXPECT_EQ(common->refCount, 1);  // one dependent holds it

  // Takes the count from 2 to 1, so the collection that follows must leave the request alone.
  Assets::UnloadAsset(a);
  Assets::RemoveUnusedAssets();
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/UI/login.txt"), a);  // still referenced

  Assets::UnloadAsset(a);
  Assets::RemoveUnusedAssets();
  // Nothing is found although no frame has run: the request leaves the registry during the
  // collection itself, and that makes room for a new one under the same path.
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/UI/login.txt"), nullptr);
  auto again = Assets::LoadAsset("UI/login.txt", Tessel::TextAssetType());  // a new request, old not yet unloaded
  EXPECT_NE(again, a);
  EXPECT_EQ(again->refCount, 1);
  EXPECT_EQ(bundle->refCount, 2);  // the old request has not given its bundle back yet

  ConsoleCapture capture;
  Frames(1);  // the old request is unloaded: its bundle reference goes
  EXPECT_EQ(capture.Lines(), Strings{"[Assets]UnloadAsset:Assets/Game/UI/login.txt"});
  // The test's own pointer keeps the request object alive after the library has dropped it, so its
  // emptied state can still be read.
  EXPECT_FALSE(a->asset);
  EXPECT_EQ(bundle->refCount, 1);

  // Unload the last user: the asset first, then one link of the bundle chain per collection.
  Assets::UnloadAsset(again);
  // Each round frees one level. Here the asset goes and the UI bundle drops to 0; the next round
  // unloads that bundle, which drops the common bundle to 0; the third unloads the common one. A
  // single round would leave both bundles registered.
  Assets::RemoveUnusedAssets();
  Frames(1);
  EXPECT_EQ(bundle->refCount, 0);
  Assets::RemoveUnusedAssets();
  Frames(1);
  EXPECT_EQ(Assets::FindBundleRequest(BundleUrl("assets_game_ui.oriel3d")), nullptr);
  EXPECT_EQ(common->refCount, 0);
  EXPECT_TRUE(Assets::FindBundleRequest(BundleUrl("assets_game_common.oriel3d")));
  Assets::RemoveUnusedAssets();
  Frames(1);
  EXPECT_EQ(Assets::bundleCount(), 0u);
  // The capture was not cleared after the first check, so the asset's line appears twice: once for
  // the old request and once for the new one.
  EXPECT_EQ(capture.Lines(), (Strings{"[Assets]UnloadAsset:Assets/Game/UI/login.txt",
                                      "[Assets]UnloadAsset:Assets/Game/UI/login.txt",
                                      "[Assets]UnloadBundle: " + BundleUrl("assets_game_ui.oriel3d"),
                                      "[Assets]UnloadBundle: " + BundleUrl("assets_game_common.oriel3d")}));
}

// A synchronous load logs the bundle first, then its dependency, then the asset, and each line is
// written before the call returns.
TEST_F(AssetsCore, LogLinesOfLoads) {
  Standard();
  ConsoleCapture capture;
  Assets::LoadAsset("UI/title.txt", Tessel::TextAssetType());
  EXPECT_EQ(capture.Lines(), (Strings{"[Assets]LoadBundle: " + BundleUrl("assets_game_ui.oriel3d"),
                                      "[Assets]LoadBundle: " + BundleUrl("assets_game_common.oriel3d"),
                                      "[Assets]LoadAsset:Assets/Game/UI/title.txt"}));
  capture.Clear();
  Assets::loggable = false;
  // The common bundle is already loaded as a dependency, but the asset load and Initialize would
  // both log a line if loggable were still true.
  Assets::LoadAsset("Common/shared.txt", Tessel::TextAssetType());
  Assets::Initialize();
  EXPECT_EQ(capture.Count(), 0u);
}

// An empty path gives a null pointer, while an unknown path gives a finished request that carries
// an error. Callers have to check both the pointer and error().
TEST_F(AssetsCore, ArgumentErrorsAndUncollectedPaths) {
  Standard();
  ConsoleCapture capture;
  EXPECT_EQ(Assets::LoadAsset("", Tessel::TextAssetType()), nullptr);
  EXPECT_EQ(Assets::LoadSceneAsync("", false), nullptr);
  EXPECT_EQ(Assets::LoadBundle(""), nullptr);
  auto plain = Assets::LoadAsset("Assets/Nowhere/x.txt", Tessel::TextAssetType());
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->isDone());
  EXPECT_EQ(plain->progress(), 1.0f);
  EXPECT_EQ(plain->error(), "error! file not exist:Assets/Nowhere/x.txt");
  // The first three messages come from the empty arguments, in call order. The last one is what
  // the index logs for a path that belongs to no bundle, and it comes in addition to the error in
  // the request.
  EXPECT_EQ(capture.Lines(LogLevel::Error),
            (Strings{"invalid path", "invalid path", "sheafName == null", "资源没有收集打包Assets/Nowhere/x.txt"}));
}

// Bundle a depends on itself and on b, and b depends on a. Loading has to register a bundle before
// following its dependencies, or the walk would not end.
TEST_F(AssetsCore, DependencyCyclesLoadEachBundleOnce) {
  File("Assets/A/a.txt", "a");
  File("Assets/B/b.txt", "b");
  // The packer takes bundle names, contents and dependencies from this file in the source folder,
  // so PackAll needs no options here.
  File("pack.json", R"({"bundles":[{"name":"a.oriel3d","include":["Assets/A"],"deps":["a.oriel3d","b.oriel3d"]},
                                     {"name":"b.oriel3d","include":["Assets/B"],"deps":["a.oriel3d"]}]})");
  PackAll();
  Initialize();
  auto request = Assets::LoadAsset("Assets/A/a.txt", Tessel::TextAssetType());
  EXPECT_TRUE(request->asset);
  EXPECT_EQ(Assets::bundleCount(), 2u);
  auto a = Assets::FindBundleRequest(BundleUrl("a.oriel3d"));
  auto b = Assets::FindBundleRequest(BundleUrl("b.oriel3d"));
  EXPECT_EQ(a->refCount, 3);  // the asset, itself, b
  EXPECT_EQ(b->refCount, 1);  // a
  // The dependencies keep the order of the "deps" list. They are the registered requests
  // themselves, not copies, which is why comparing pointers is enough.
  ASSERT_EQ(a->dependencies.size(), 2u);
  EXPECT_EQ(a->dependencies[0], a);
  EXPECT_EQ(a->dependencies[1], b);
  EXPECT_EQ(b->dependencies, (std::vector<std::shared_ptr<Tessel::BundleRequest>>{a}));
}

// With a limit set, asynchronous bundle loads wait in a queue in the state Init, and an update
// starts only as many as the limit allows.
TEST_F(AssetsCore, BundleLimitQueuesAsynchronousLoads) {
  // Each directory becomes a bundle of its own, with its path in lower case and underscores for
  // slashes: Assets/D0 turns into assets_d0.oriel3d.
  for (int i = 0; i < 5; ++i) File("Assets/D" + std::to_string(i) + "/x" + std::to_string(i) + ".txt", "x");
  PackAll();
  Initialize();
  Assets::MAX_BUNDLES_PERFRAME = 2;
  ConsoleCapture capture;
  std::vector<std::shared_ptr<Tessel::BundleRequest>> loads;
  for (int i = 0; i < 5; ++i) loads.push_back(Assets::LoadBundleAsync("assets_d" + std::to_string(i) + ".oriel3d"));
  EXPECT_EQ(capture.Count(), 0u);  // queued loads are not logged
  EXPECT_EQ(Assets::queuedBundleCount(), 5u);
  for (auto& l : loads) EXPECT_EQ(l->loadState, LoadState::Init);
  // Called directly instead of through a frame, so that exactly one pass runs: of the 5 queued
  // loads 2 start and 3 stay in the queue.
  Assets::UpdateBundles();
  int started = 0;
  // The comparison adds 1 for each load that has left Init, whether it is still loading or already
  // finished.
  for (auto& l : loads) started += l->loadState != LoadState::Init;
  EXPECT_EQ(started, 2);
  EXPECT_NE(loads[0]->loadState, LoadState::Init);  // started (perhaps finished already)
  EXPECT_NE(loads[1]->loadState, LoadState::Init);
  EXPECT_EQ(Assets::queuedBundleCount(), 3u);
  // Further loads start only as loads finish: never more than two in flight.
  for (int frame = 0; frame < 500 && Assets::queuedBundleCount() > 0; ++frame) {
    // The loop may spin faster than the loads finish, so it is capped at 500 passes. The limit has
    // to hold after each pass, not just at the end.
    Assets::UpdateBundles();
    EXPECT_LE(Assets::loadingBundleCount(), 2u);
  }
  // An empty queue only means that the last loads have started; frames still have to run until
  // they finish.
  EXPECT_TRUE(RunUntil([&] {
    return std::all_of(loads.begin(), loads.end(), [](auto& l) { return l->isDone(); });
  }));
  for (auto& l : loads) {
    EXPECT_TRUE(l->loadedBundle()) << l->url << " " << l->error();
  }

  Assets::MAX_BUNDLES_PERFRAME = 0;
  capture.Clear();
  File("Assets/D9/x.txt", "x");
  // The bundle of the first loop is asked for again, so the existing request comes back even
  // though it has long finished.
  auto now = Assets::LoadBundleAsync("assets_d0.oriel3d");
  EXPECT_EQ(now, loads[0]);
  EXPECT_EQ(capture.Count(), 0u);  // registered: no new load
}

// Without a limit being set, the load starts inside the call: it is logged and in the state
// LoadBundle before any frame runs. A queued load would still be in Init and have logged nothing.
TEST_F(AssetsCore, UnlimitedAsynchronousBundleLoadIsLoggedAtOnce) {
  File("Assets/D/x.txt", "x");
  PackAll();
  Initialize();
  ConsoleCapture capture;
  auto load = Assets::LoadBundleAsync("assets_d.oriel3d");
  EXPECT_EQ(capture.Lines(), Strings{"[Assets]LoadBundle: " + BundleUrl("assets_d.oriel3d")});
  EXPECT_EQ(load->loadState, LoadState::LoadBundle);
}

// Two requests for one path can exist side by side when the older was dropped before it finished.
// Removing the older must not take the newer one's entry, although both share the same key.
TEST_F(AssetsCore, CollectedRequestStillLoadingKeepsNewerRegistration) {
  Standard();
  auto first = Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  Assets::UnloadAsset(first);
  Assets::RemoveUnusedAssets();  // collected while loading
  // The first request is no longer registered, so this load cannot find it and creates a second
  // one.
  auto second = Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  EXPECT_NE(first, second);
  Assets::RemoveUnusedAssets();  // the old one is still in the unused list: the new one stays registered
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/UI/login.txt"), second);
  // The count falls to 0 only once the old request has finished loading and been unloaded; frames
  // do this without a further collection.
  EXPECT_TRUE(RunUntil([&] { return Assets::unusedAssetCount() == 0; }));
  EXPECT_EQ(first->loadState, LoadState::Unload);
  EXPECT_TRUE(RunUntil([&] { return second->isDone(); }));
  EXPECT_TRUE(second->asset);
}

TEST_F(AssetsCore, AsynchronousAssetStatesAndCompletion) {
  Standard();
  auto request = Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  EXPECT_EQ(request->loadState, LoadState::LoadBundle);
  int fired = 0;
  // Attached after the load call but before any frame has run, so the handler cannot miss the
  // completion.
  request->completed += [&](Tessel::AssetRequest& r) { ++fired; };
  EXPECT_TRUE(RunUntil([&] { return fired == 1; }));
  EXPECT_EQ(request->loadState, LoadState::Loaded);
  EXPECT_TRUE(request->asset);
  EXPECT_EQ(request->progress(), 1.0f);
  // A handler attached to a finished request fires only after a new load call.
  request->completed += [&](Tessel::AssetRequest&) { ++fired; };
  Frames(2);
  EXPECT_EQ(fired, 1);
  // The request is returned as it is, yet the call makes it report completion again on the next
  // frame. The count goes from 1 to 2 and not to 3, so the first handler was dropped after it had
  // fired.
  Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  Frames(1);
  EXPECT_EQ(fired, 2);
}

// A failing dependency fails the asset, even though the bundle that holds the asset is intact.
TEST_F(AssetsCore, FailedBundleEndsTheAsynchronousAssetWithItsError) {
  Standard();
  // Deleted only after Standard has packed and initialized, so the index still lists the bundle
  // and the failure shows up when it is loaded.
  std::filesystem::remove(out_ / "assets_game_common.oriel3d");
  auto request = Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  EXPECT_TRUE(RunUntil([&] { return request->isDone(); }));
  EXPECT_FALSE(request->asset);
  // The error names the dependency that could not be loaded, not the asset's own bundle.
  EXPECT_EQ(request->error(), "unable to load sheaf:" + BundleUrl("assets_game_common.oriel3d"));
  auto sync = Assets::LoadAsset("Common/shared.txt", Tessel::TextAssetType());
  EXPECT_FALSE(sync->asset);
  EXPECT_EQ(sync->error(), "unable to load sheaf:" + BundleUrl("assets_game_common.oriel3d"));
}

// The wrong type is an error here because this is the first load of the path. Had a request for it
// been registered already, the type would have been ignored.
TEST_F(AssetsCore, MissingAssetInItsBundleIsAnError) {
  Standard();
  auto request = Assets::LoadAsset("UI/login.txt", Tessel::Texture2DType());
  EXPECT_FALSE(request->asset);
  EXPECT_EQ(request->error(), "'Assets/Game/UI/login.txt' in " + BundleUrl("assets_game_ui.oriel3d") +
                                  " is a Engine.TextAsset, not a Engine.Texture2D");
  auto missing = Assets::LoadAsset("UI/none.txt", Tessel::TextAssetType());
  EXPECT_EQ(missing->error(), "error! file not exist:UI/none.txt");  // not collected: a plain request
}

// Loading a scene with false as second argument replaces the current one. The old scene and its
// bundle go without any call to UnloadAsset or RemoveUnusedAssets.
TEST_F(AssetsCore, SingleModeSceneReplacementUnloadsTheOldSceneAndItsBundle) {
  File("Assets/Scenes/One.scene", R"({"objects":[]})");
  File("Assets/Scenes2/Two.scene", R"({"objects":[]})");
  PackAll();
  Initialize();
  auto one = Assets::LoadSceneAsync("Assets/Scenes/One.scene", false);
  EXPECT_EQ(one->refCount, 1);
  EXPECT_TRUE(RunUntil([&] { return one->isDone(); }));
  EXPECT_TRUE(one->error().empty()) << one->error();
  auto oneBundle = one->bundle;
  ASSERT_TRUE(oneBundle);
  ConsoleCapture capture;
  auto two = Assets::LoadSceneAsync("Assets/Scenes2/Two.scene", false);
  // The old scene loses its reference inside the load call, before the new scene has loaded.
  EXPECT_EQ(one->refCount, 0);
  // Both conditions are needed: the new scene must be done, and the old one must have left the
  // list of scenes.
  EXPECT_TRUE(RunUntil([&] { return Assets::sceneCount() == 1 && two->isDone(); }));
  Frames(2);
  EXPECT_TRUE(capture.Contains("[Assets]UnloadScene:Assets/Scenes/One.scene"));
  EXPECT_TRUE(capture.Contains("[Assets]UnloadBundle: " + BundleUrl("assets_scenes.oriel3d")));
  EXPECT_EQ(Assets::FindBundleRequest(BundleUrl("assets_scenes.oriel3d")), nullptr);
}

TEST_F(AssetsCore, InitializeFillsMissingDirectories) {
  File("Assets/A/a.txt", "a");
  PackAll();
  // PackAll has set both paths, so they are blanked here to make Initialize fill in the platform's
  // directories.
  Assets::SetBasePath("");
  Assets::SetUpdatePath("");
  ConsoleCapture capture;
  Assets::Initialize();
  EXPECT_EQ(Assets::basePath(), Tessel::platform_services::PackagedDataPath() + "/");
  EXPECT_EQ(Assets::updatePath(), Tessel::platform_services::WritableDataPath() + "/");
  // The text has to match exactly, including the full-width colon after basePath, while updatePath
  // is followed by an equals sign.
  EXPECT_EQ(capture.Lines()[0], "[Assets]Initialize with: runtimeMode=True\nbasePath：" + Assets::basePath() +
                                    "\nupdatePath=" + Assets::updatePath());
  // Just the empty path is replaced this time; the update path given by the caller stays as it is.
  Assets::SetBasePath("");
  Assets::SetUpdatePath("/dlc/");
  Assets::Initialize();
  EXPECT_EQ(Assets::updatePath(), "/dlc/");
  EXPECT_EQ(Assets::basePath(), Tessel::platform_services::PackagedDataPath() + "/");
}

// Each block breaks the manifest load in a different way. A failed load still ends as done and
// Loaded, so only error() tells it from a good one.
TEST_F(AssetsCore, ManifestFailures) {
  ConsoleCapture quiet;
  // No manifest bundle at all.
  {
    // This directory is never created, so no manifest bundle can be found there.
    Assets::SetBasePath((dir_.path() / "empty").string() + "/");
    auto request = Assets::Initialize();
    EXPECT_TRUE(RunUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "sheaf == null");
    EXPECT_EQ(request->loadState, LoadState::Loaded);
  }
  // A manifest bundle without "Manifest.asset".
  {
    Tessel::Assets::Reset();
    File("Assets/A/a.txt", "a");
    PackAll();
    // A sound bundle under the manifest's name: opening it works, and only the lookup of the
    // manifest inside it fails. That separates this case from the one above.
    std::filesystem::copy_file(out_ / "assets_a.oriel3d", out_ / "manifest.oriel3d",
                               std::filesystem::copy_options::overwrite_existing);
    auto request = Assets::Initialize();
    EXPECT_TRUE(RunUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "manifest == null");
    EXPECT_EQ(request->loadState, LoadState::Loaded);
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(Assets::index().assetCount(), 0u);
  }
  // A manifest whose document is damaged: the error says which field.
  {
    Tessel::Assets::Reset();
    platform::assets::BundleWriter writer;
    // The document is valid JSON, but "dirs" is a string where a list belongs. The reader's
    // message is passed on in brackets after "manifest == null".
    writer.AddData("Manifest.asset", "Tessel.Manifest", R"({"dirs":"Assets"})");
    writer.WriteTo((out_ / "manifest.oriel3d").string());
    Assets::SetBasePath(out_.string() + "/");
    auto request = Assets::Initialize();
    EXPECT_TRUE(RunUntil([&] { return request->isDone(); }));
    EXPECT_EQ(request->error(), "manifest == null (manifest: field 'dirs' of Manifest has the wrong type (string))");
    EXPECT_EQ(Assets::index().assetCount(), 0u);
  }
  // Development mode: done at once, no bundle.
  {
    Tessel::Assets::Reset();
    Assets::runtimeMode = false;
    auto request = Assets::Initialize();
    // No RunUntil before this check: the request must be finished when Initialize returns.
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(Assets::bundleCount(), 0u);
  }
}

// A bundle request that is still registered is reused, even after its bundle has been unloaded, so
// the second manifest load ends with an error instead of reading the file again. The fixture's
// Initialize avoids this by releasing and collecting the request.
TEST_F(AssetsCore, SecondManifestLoadGetsTheUnloadedBundleBack) {
  ConsoleCapture quiet;
  File("Assets/A/a.txt", "a");
  PackAll();
  auto first = Assets::Initialize();
  EXPECT_TRUE(RunUntil([&] { return first->isDone(); }));
  EXPECT_TRUE(first->error().empty());
  first->Retain();  // keeps the manifest bundle's request registered through the next Initialize
  auto bundle = Assets::FindBundleRequest(BundleUrl("manifest.oriel3d"));
  bundle->Retain();
  auto second = Assets::Initialize();
  EXPECT_TRUE(RunUntil([&] { return second->isDone(); }));
  EXPECT_EQ(second->error(), "sheaf == null");
}

// With runtimeMode off, assets come from loadDelegate and not from bundles. A null answer gives a
// request with the usual "file not exist" error.
TEST_F(AssetsCore, DevelopmentModeAsksTheLoadDelegate) {
  File("Assets/A/a.txt", "a");
  PackAll();
  // Set before Initialize, which then reads no manifest. The index stays empty, and that is why a
  // path that was packed is still logged as not collected.
  Assets::runtimeMode = false;
  Initialize();
  std::vector<std::string> asked;
  Assets::loadDelegate = [&](const std::string& path, AssetType) -> platform::engine::Object* {
    asked.push_back(path);
    return nullptr;
  };
  ConsoleCapture capture;
  auto request = Assets::LoadAsset("Assets/A/a.txt", Tessel::TextAssetType());
  EXPECT_EQ(asked, Strings{"Assets/A/a.txt"});
  EXPECT_EQ(request->error(), "error! file not exist:Assets/A/a.txt");
  EXPECT_EQ(capture.Lines(LogLevel::Error), Strings{"资源没有收集打包Assets/A/a.txt"});
}

// No bundle is called "ui.oriel3d". The part before the dot, "ui", is matched against the active
// variants, and the first one with that base, "ui.hd", is loaded.
TEST_F(AssetsCore, VariantRemappingOfBundleLoads) {
  File("Assets/UI/hd/a.txt", "hd");
  File("Assets/UI/sd/a.txt", "sd");
  File("pack.json", R"({"bundles":[{"name":"ui.hd","include":["Assets/UI/hd"]},{"name":"ui.sd","include":["Assets/UI/sd"]}],
                        "activeVariants":["ui.hd","ui.sd"]})");
  PackAll();
  Initialize();
  ConsoleCapture capture;
  auto bundle = Assets::LoadBundle("ui.oriel3d");
  EXPECT_EQ(bundle->url, BundleUrl("ui.hd"));
  EXPECT_TRUE(bundle->loadedBundle()) << bundle->error();
  // Neither active variant equals the requested name, so the first with the right base is taken
  // and the choice is reported as a warning.
  EXPECT_EQ(capture.Lines(LogLevel::Warning),
            Strings{"Ambiguous asset bundle variant chosen because there was no matching active variant: ui.hd"});
  EXPECT_EQ(Assets::LoadBundle("ui.sd"), bundle);  // every bundle name is remapped, also a variant's own
}

// The library's per-frame work hangs on one scene object, which must neither be doubled by a
// second Initialize nor be lost when another scene is loaded.
TEST_F(AssetsCore, OneAssetsObjectDrivesTheUpdatesAcrossSceneLoads) {
  Standard();
  auto holders = platform::engine::FindComponentsOfType<Assets>(true);
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0]->sceneObject()->name(), "Assets");
  {
    ConsoleCapture quiet;
    auto manifest = Assets::Initialize();
    EXPECT_TRUE(RunUntil([&] { return manifest->isDone(); }));
  }
  EXPECT_EQ(platform::engine::FindComponentsOfType<Assets>(true).size(), 1u);
  platform::engine::SceneManager::RegisterScene("Other", [](platform::engine::Scene&) {});
  platform::engine::SceneManager::LoadScene("Other");
  auto request = Assets::LoadAssetAsync("Assets/Game/Common/shared.txt", Tessel::TextAssetType());
  // The count can reach 0 only if something still updates the library after the scene change,
  // since the test itself calls no update.
  EXPECT_TRUE(RunUntil([&] { return Assets::loadingAssetCount() == 0; }));  // still driven each frame
  EXPECT_TRUE(request->asset);
}

// Clear collects and unloads what nobody references, without a frame being run. Referenced
// requests stay registered, but the index and the search paths are gone, so short paths no longer
// resolve.
TEST_F(AssetsCore, ClearKeepsReferencedRequestsAndEmptiesTheIndex) {
  Standard();
  auto held = Assets::LoadAsset("UI/login.txt", Tessel::TextAssetType());
  auto dropped = Assets::LoadAsset("Common/shared.txt", Tessel::TextAssetType());
  // The count is now 0 but nothing has been collected yet, which leaves the work to Clear.
  Assets::UnloadAsset(dropped);
  Assets::loggable = false;
  Assets::Clear();
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/UI/login.txt"), held);
  EXPECT_EQ(Assets::FindAssetRequest("Assets/Game/Common/shared.txt"), nullptr);
  EXPECT_FALSE(dropped->asset);  // unloaded by Clear's own passes
  EXPECT_EQ(Assets::index().assetCount(), 0u);
  EXPECT_TRUE(Assets::index().searchPaths().empty());
}

// Two requests are in flight when the handler of one clears the library. The other still has its
// reference, so it must survive the Clear and finish with its asset.
TEST_F(AssetsCore, CompletionHandlerMayClearTheLibrary) {
  Standard();
  auto request = Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  auto other = Assets::LoadAssetAsync("Common/shared.txt", Tessel::TextAssetType());
  int fired = 0;
  request->completed += [&](Tessel::AssetRequest&) {
    ++fired;
    Assets::Clear();  // runs inside the asset pass: the nested pass is skipped, the outer goes on
  };
  other->completed += [&](Tessel::AssetRequest&) { ++fired; };
  EXPECT_TRUE(RunUntil([&] { return fired == 2; }));
  EXPECT_TRUE(other->asset);
}

TEST_F(AssetsCore, BundlesFromTheVirtualDiskAndTheUpdateDirectory) {
  File("Assets/A/a.txt", "packaged");
  auto result = PackAll();
  // Fold the bundles into "res" and remove the loose copies: the loader finds them in the disk.
  Tessel::Versions::BuildVersions(out_.string(), result.bundles, 1);
  // The loose files may go only after BuildVersions has folded them into "res"; from here on the
  // disk is their only source.
  for (const auto& name : result.bundles) std::filesystem::remove(out_ / name);
  ASSERT_TRUE(Tessel::Versions::LoadDisk((out_ / "res").string()));
  // Has to follow LoadDisk, because the loose bundles no longer exist.
  Initialize();
  auto fromDisk = Assets::LoadAsset("Assets/A/a.txt", Tessel::TextAssetType());
  // The cast gives null for a missing asset as well as for one of another type, so the check below
  // prints the request's error.
  auto* text = dynamic_cast<platform::assets::TextAsset*>(fromDisk->asset.Get());
  ASSERT_TRUE(text) << fromDisk->error();
  EXPECT_EQ(text->text(), "packaged");
  EXPECT_EQ(std::static_pointer_cast<Tessel::BundleAssetRequest>(fromDisk)->bundle->url, BundleUrl("assets_a.oriel3d"));  // no loose file: the base directory
  // Closes the virtual disk, so that the bundles in the update directory are the ones read next.
  Tessel::Versions::Reset();

  // A loose bundle in the update directory wins over the base directory.
  std::filesystem::path dlc = dir_.path() / "dlc";
  std::filesystem::path other = dir_.path() / "other";
  testing::resources::WriteText(other / "src/Assets/A/a.txt", "updated");
  // Calls Pack directly because PackAll would pack the fixture's own source folder into out_. The
  // same asset path gives the same bundle name, assets_a.oriel3d, in the other directory.
  Tessel::Pack((other / "src").string(), dlc.string());
  // The same path that PackAll has already set; until the folder was filled just now, loads fell
  // back to the base directory.
  Assets::SetUpdatePath(dlc.string() + "/");
  Assets::loggable = false;
  auto async = Assets::LoadAssetAsync("Assets/A/a.txt", Tessel::TextAssetType());
  EXPECT_EQ(async, fromDisk);  // still registered: same key
  // Two calls for two references: one from the synchronous load and one from the asynchronous load
  // that returned the same request.
  Assets::UnloadAsset(fromDisk);
  Assets::UnloadAsset(fromDisk);
  // The first round unloads the asset and frees its bundle, the second unloads the bundle. Without
  // this, the next load would get the old content back.
  for (int i = 0; i < 3; ++i) {
    Assets::RemoveUnusedAssets();
    Frames(1);
  }
  auto updated = Assets::LoadAsset("Assets/A/a.txt", Tessel::TextAssetType());
  EXPECT_EQ(std::static_pointer_cast<Tessel::BundleAssetRequest>(updated)->bundle->url, dlc.string() + "/assets_a.oriel3d");
  EXPECT_EQ(dynamic_cast<platform::assets::TextAsset*>(updated->asset.Get())->text(), "updated");
}

// The second load needs a bundle that the first has only begun to load. It must finish that bundle
// within the call, since no frame runs in between, and must not disturb the first request.
TEST_F(AssetsCore, SynchronousLoadWaitsForABundleStillLoadingAsynchronously) {
  Standard();
  auto async = Assets::LoadAssetAsync("UI/login.txt", Tessel::TextAssetType());
  auto sync = Assets::LoadAsset("UI/title.txt", Tessel::TextAssetType());  // same bundle, same frame
  auto* text = dynamic_cast<platform::assets::TextAsset*>(sync->asset.Get());
  ASSERT_TRUE(text) << sync->error();
  EXPECT_EQ(text->text(), "title");
  EXPECT_TRUE(RunUntil([&] { return async->isDone(); }));
  EXPECT_TRUE(async->asset);
}
