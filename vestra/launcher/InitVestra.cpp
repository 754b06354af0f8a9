/*
 * Carries the launcher from creation to a running script game through two chained callbacks.
 * OnCreate installs the assets handler, which adds the search paths, counts a trial start and
 * requests the game scene; the scene handler then loads the assembly and invokes the entry points.
 * The handlers hold no launcher: the scene handler looks up Instance when it runs. Instance,
 * Appdomain, Success and StartFailure are static, so successive launchers share them.
 */
#include "vestra/launcher/InitVestra.h"

#include <exception>
#include <vector>

#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#include "vestra/launcher/LauncherTrial.h"
#include "vestra/launcher/VStream.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptException.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/services/GameStats.h"
#include "vestra/services/Log.h"
#include "vestra/updater/Updater.h"

namespace {

using Vestra::Core::AssetMgr;
using Vestra::Core::Log;

constexpr const char* kSearchPaths[] = {
    "Assets/HotUpdateResources/Controller", "Assets/HotUpdateResources/Dll",
    "Assets/HotUpdateResources/Material",   "Assets/HotUpdateResources/Other",
    "Assets/HotUpdateResources/Prefab",     "Assets/HotUpdateResources/Scene",
    "Assets/HotUpdateResources/ScriptableObject", "Assets/HotUpdateResources/TextAsset",
    "Assets/HotUpdateResources/UI",         "Assets/HotUpdateResources/Sounds",
};

// The failure's full text: a script failure's own (kind, message, managed trace), otherwise
// the native kind and message.
std::string FailureText(const std::exception_ptr& failure) {
  // An exception_ptr does not reveal its type, so it is rethrown to let the catch clauses pick the
  // text.
  try {
    std::rethrow_exception(failure);
  } catch (const platform::script::ScriptException& e) {
    return e.what();
  } catch (...) {
    return Vestra::Core::TextOfException(std::current_exception());
  }
}

// Scene-loaded handler: created once, reused on every install.
const std::function<void(bool)>& SceneLoadedHandler() {
  static const std::function<void(bool)> handler = [](bool loaded) {
    // Reflects the CountStart made in the assets handler before this scene was requested.
    const bool onTrial = Vestra::Core::LauncherTrial::Counted();
    if (!loaded) {
      if (onTrial) Vestra::Core::LauncherTrial::Failed("the game scene did not load");
      return;
    }
    InitVestra* launcher = InitVestra::Instance.Get();
    // The launcher can be destroyed while the scene loads; the start sequence is then skipped
    // without a log line.
    if (launcher == nullptr) return;
    InitVestra::StartFailure.clear();
    try {
      // An assembly that fails to load is logged inside and does not throw, so the later steps
      // still run; Started learns the outcome through Success.
      launcher->LoadHotFixAssembly();
      launcher->InvokeHotUpdate(InitVestra::SetupGameMethod);
      if (InitVestra::InstantiateClassBindings) InitVestra::InstantiateClassBindings();
      launcher->InvokeHotUpdate(InitVestra::RunGameMethod);
    } catch (...) {
      // Not handled here: the failure goes on to the scene routine; its text is kept.
      InitVestra::StartFailure = FailureText(std::current_exception());
      if (onTrial) Vestra::Core::LauncherTrial::Failed("the game's start sequence threw: " + InitVestra::StartFailure);
      throw;
    }
    if (onTrial) Vestra::Core::LauncherTrial::Started(*launcher, InitVestra::Success);
  };
  return handler;
}

// Assets-initialized handler: created once, reused on every install.
const Tessel::Updater::AssetsInitialized& AssetsInitializedHandler() {
  static const Tessel::Updater::AssetsInitialized handler = [](const std::string& gameScene,
                                                               std::function<void(float)> progress) {
    for (const char* path : kSearchPaths) Tessel::Assets::AddSearchPath(path);
    // A version on trial counts this start before its scene and scripts load, so that a kill counts too.
    Vestra::Core::LauncherTrial::CountStart();
    AssetMgr::LoadSceneAsync(gameScene, false, std::move(progress), SceneLoadedHandler());
  };
  return handler;
}

}  // namespace

void InitVestra::OnCreate() {
  if (InitVestra* previous = Instance.Get(); previous != nullptr && previous != this)
    platform::engine::Destroy(previous->sceneObject());
  Instance = this;
  // The scene handler looks this launcher up after the game scene has loaded, so it must outlast
  // the scene change.
  platform::engine::SurviveSceneLoads(sceneObject());
  Vestra::Core::GameStats::Initialize();
  Vestra::Core::GameStats::Debug = debug;
  AssetMgr::Loggable(debug);
  Tessel::Updater::OnAssetsInitialized = AssetsInitializedHandler();
  Vestra::Core::ClassBind::RegisterType();
}

void InitVestra::LoadHotFixAssembly() {
  // Replaced before the asset is fetched, so an early return below leaves a fresh domain without
  // the assembly.
  Appdomain = platform::script::ScriptDomain::Create(std::uint32_t(useJIT));  // the previous one is dropped
  _pdb.reset();

  platform::engine::Object* asset = AssetMgr::Load(DllName, Tessel::TextAssetType());
  if (asset == nullptr || !asset->IsAlive()) return;
  auto* text = dynamic_cast<platform::assets::TextAsset*>(asset);
  if (text == nullptr)
    throw std::logic_error(std::string(DllName) + " is a " + asset->TypeFullName() + ", not a text asset");
  // Copied because Unload follows: the stream reads this buffer, not the asset's bytes.
  auto copy = std::make_shared<std::vector<std::uint8_t>>(text->bytes());
  AssetMgr::Unload(DllName, true);

  try {
    Vestra::Core::VStream::Key streamKey;
    if (key) streamKey = *key;
    auto stream = std::make_shared<Vestra::Core::VStream>(copy, streamKey);
    // Stored in the member before loading, so the stream outlives this call even when loading
    // fails.
    _fs = stream;
    Appdomain->LoadAssembly(*stream, nullptr);  // _pdb: no symbol stream is ever opened
  } catch (...) {
    Log::PrintError("加载热更DLL错误：\n" + FailureText(std::current_exception()));
    if (!usePdb) {
      Log::PrintError(
          "加载热更DLL失败，请确保HotUpdateResources/Dll里面有HotUpdateScripts.bytes文件，并且Build Bundle后将BrioDLC传入服务器");
      Log::PrintError("也有可能是密码不匹配或密码包含特殊字符导致的");
      return;
    }
    if (InsideEditor) {
      Log::PrintError(
          "PDB不可用，可能是DLL和PDB版本不一致，可能DLL是Release，如果是Release出包，请取消UsePdb选项，本次已跳过使用PDB");
      // Clearing the flag bounds the recursion: a second failure takes the branch above and
      // returns. The retry starts over with a new domain; if it succeeds, it has already set
      // Success and run the registrations, so the outer call just returns.
      usePdb = false;
      LoadHotFixAssembly();
    }
    return;
  }
  // Set before the registrations, which run outside the try, so an exception from them reaches the
  // caller with Success already true.
  Success = true;
  ScriptRuntimeLoader::InitializeScriptRuntime(Appdomain);
}

void InitVestra::InvokeHotUpdate(const std::string& method) {
  // Without a domain the call is silently dropped.
  if (!Appdomain) return;
  Appdomain->Invoke(HotMainType, method, nullptr, {});
}
