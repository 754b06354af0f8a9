// The fresh-state guard, linked with the whole tree: each step of its order undoes what a test
// left, on construction and on destruction, and the world goes first.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/FreshState.h"
#include "tests/support/TempDir.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/Scene.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"

namespace {

using platform::assets::Places;
using platform::prefs::Preferences;
using Tessel::Versions;
using Vestra::Core::Loom;

struct NoJava : platform::android::JavaBackend {
  platform::android::JavaHandle FindClass(std::string_view) override { return 0; }
  platform::android::JavaHandle CallStaticObjectMethod(platform::android::JavaHandle, std::string_view) override { return 0; }
  void CallStaticVoidMethod(platform::android::JavaHandle, std::string_view) override {}
  platform::android::JavaHandle GetObjectClass(platform::android::JavaHandle) override { return 0; }
  void Release(platform::android::JavaHandle) override {}
};

// What the services held when the world freed this object.
struct Witness : platform::engine::Behaviour {
  explicit Witness(std::string* seen) : seen_(seen) {}
  ~Witness() override {
    *seen_ = "maxThreads " + std::to_string(Loom::maxThreads.load()) + ", verifyBy " +
             std::to_string(int(Versions::verifyBy)) + ", packaged " + Places::packagedDataPath();
  }
  std::string* seen_;
};

// Leaves something behind in every step of the guard's order.
void Dirty(const vestra::test::TempDir& dir, std::string* seen) {
  platform::engine::Engine::RunFrames(3, 0.5);
  platform::engine::SceneObject::Create("Left")->AddComponent<Witness>(seen);
  InitVestra::Instance = platform::engine::SceneObject::Create("Launcher")->AddComponent<InitVestra>();
  InitVestra::Success = true;
  InitVestra::InsideEditor = true;
  InitVestra::InstantiateClassBindings = [] {};
  Preferences::SetDirectory(dir.path());
  Vestra::Core::Localization::ChangeLanguage("en");
  Vestra::Core::ClassBindMgr::LoadedScenes = {platform::engine::SceneManager::ActiveScene()};
  ScriptRuntimeLoader::StepObserver = [](std::string_view) {};
  RegisterAndroidHelper::LiveScriptObjects = [](const platform::script::ScriptType&) {
    return std::vector<platform::script::ScriptObject>{};
  };
  // A handle that owns something without a domain behind it: no runtime is needed to see it go.
  Vestra::Core::ManagedApi::CurrentDomain = std::shared_ptr<platform::script::ScriptDomain>(std::make_shared<int>(), nullptr);
  Tessel::Updater::OnAssetsInitialized = [](const std::string&, std::function<void(float)>) {};
  Tessel::Assets::runtimeMode = false;
  Tessel::Assets::loadDelegate = [](const std::string&, Tessel::AssetType) -> platform::engine::Object* { return nullptr; };
  Tessel::Assets::SetBasePath((dir / "base").string() + "/");
  Versions::verifyBy = Tessel::VerifyBy::Size;
  Tessel::VDisk::StepHook = [](std::string_view) {};
  Loom::maxThreads = 2;
  Places::SetPackagedDataPath((dir / "packaged").string());
  platform::android::SetBackend(std::make_shared<NoJava>());
}

void ExpectClean(const std::string& defaultPackaged) {
  EXPECT_EQ(platform::engine::Time::time(), 0);
  EXPECT_EQ(platform::engine::Time::frameCount(), 0);
  EXPECT_EQ(platform::engine::SceneManager::ActiveScene()->name(), "Untitled");
  EXPECT_TRUE(platform::engine::SceneManager::ActiveScene()->rootObjects().empty());
  EXPECT_FALSE(InitVestra::Instance);
  EXPECT_FALSE(InitVestra::Success);
  EXPECT_FALSE(InitVestra::InsideEditor);
  auto* step = InitVestra::InstantiateClassBindings.target<void (*)()>();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step, &Vestra::Core::ClassBindMgr::Instantiate);
  EXPECT_EQ(Vestra::Core::Localization::CurrentLanguage(), "");
  EXPECT_TRUE(Vestra::Core::ClassBindMgr::LoadedScenes.empty());
  EXPECT_FALSE(ScriptRuntimeLoader::StepObserver);
  EXPECT_FALSE(RegisterAndroidHelper::LiveScriptObjects);
  EXPECT_EQ(Vestra::Core::ManagedApi::CurrentDomain.use_count(), 0);
  EXPECT_FALSE(Tessel::Updater::OnAssetsInitialized);
  EXPECT_TRUE(Tessel::Assets::runtimeMode);
  EXPECT_FALSE(Tessel::Assets::loadDelegate);
  EXPECT_EQ(Tessel::Assets::basePath(), "");
  EXPECT_EQ(Versions::verifyBy, Tessel::VerifyBy::Hash);
  EXPECT_FALSE(Tessel::VDisk::StepHook);
  EXPECT_EQ(Loom::maxThreads.load(), 6);
  EXPECT_EQ(Places::packagedDataPath(), defaultPackaged);
  EXPECT_FALSE(platform::android::HasBackend());
}

TEST(FreshStateTest, MadeAndGoneItLeavesEveryLinkedLibraryAsAFreshProcessHasIt) {
  const std::string defaultPackaged = Places::packagedDataPath();
  vestra::test::TempDir dir;
  std::string seen;
  {
    Dirty(dir, &seen);
    vestra::test::FreshState fresh;
    SCOPED_TRACE("made");
    ExpectClean(defaultPackaged);
    // The world went first, while the services still held what the test had set.
    EXPECT_EQ(seen, "maxThreads 2, verifyBy 0, packaged " + (dir / "packaged").string());
    seen.clear();
    Dirty(dir, &seen);
  }
  SCOPED_TRACE("gone");
  ExpectClean(defaultPackaged);
  EXPECT_EQ(seen, "maxThreads 2, verifyBy 0, packaged " + (dir / "packaged").string());
}

}  // namespace
