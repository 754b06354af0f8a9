// The launcher component that sits in the first scene: its settings, constants and the
// process-wide handles that other parts reach through it (the live launcher, the one script
// domain, whether an assembly load succeeded).
//
// Its sequence, in InitVestra.cpp (docs/launcher-sequence.md has the whole story):
//   - creation hook (OnCreate): the newest launcher wins, survives scene loads, starts GameStats,
//     copies `debug` into GameStats::Debug and AssetMgr::Loggable, installs its handler as
//     Tessel::Updater::OnAssetsInitialized (and makes the class-binding declarations known to
//     the scene documents the game loads);
//   - assets initialized: the ten hot-update search paths, then the game scene through
//     AssetMgr::LoadSceneAsync;
//   - scene loaded: LoadHotFixAssembly, "SetupGame", the class binding pass
//     (ClassBindMgr::Instantiate), "RunGame";
//   - LoadHotFixAssembly: a new script domain, the encrypted "HotUpdateScripts.bytes" copied out
//     of its asset, decrypted through VStream while the domain reads it, then the registrations
//     (ScriptRuntimeLoader). Failures write the launcher's error lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vestra/binding/ClassBindMgr.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Object.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/io/Stream.h"

namespace platform::script {
class ScriptDomain;
}

class InitVestra : public platform::engine::Behaviour {
 public:
  // Flags handed unchanged to the script domain's constructor (the interpreter's own values).
  enum class ScriptJitFlag : int32_t {
    None = 0,
    JITOnDemand = 1,
    JITImmediately = 2,
    NoJIT = 4,
    ForceInline = 8,
  };

  static constexpr const char* DllName = "HotUpdateScripts.bytes";
  static constexpr const char* HotMainType = "HotUpdateScripts.Program";
  static constexpr const char* RunGameMethod = "RunGame";
  static constexpr const char* SetupGameMethod = "SetupGame";

  // Settings, in declaration order.
  std::optional<std::string> key;  // key of the encrypted script assembly; none by default
  ScriptJitFlag useJIT = ScriptJitFlag::JITOnDemand;
  bool usePdb = false;
  bool debug = true;

  // The creation hook.
  void OnCreate() override;
  // Creates the script domain anew and loads the assembly into it.
  void LoadHotFixAssembly();
  // Invokes the static, parameterless `method` of HotMainType in Appdomain; silent when the
  // type or method is missing. The result is discarded.
  void InvokeHotUpdate(const std::string& method);

  // Whether the player runs inside the engine's editor (a player setting; devices leave it off).
  static inline bool InsideEditor = false;
  // The class binding pass of the scene-loaded handler: ClassBindMgr::Instantiate. A seam that
  // tests may replace to watch the step; empty, the step is skipped.
  static inline std::function<void()> InstantiateClassBindings = &Vestra::Core::ClassBindMgr::Instantiate;

  // The decrypting stream of the last load (kept after it) and the debug-symbol stream.
  std::shared_ptr<platform::io::Stream> _fs;
  std::shared_ptr<platform::io::Stream> _pdb;

  // The live launcher; empty once it was destroyed.
  static platform::engine::Ref<InitVestra> Instance;
  // The single script domain, replaced at every assembly load. The same handle as
  // ManagedApi::CurrentDomain, through which the layers below the launcher reach it.
  static inline std::shared_ptr<platform::script::ScriptDomain>& Appdomain = Vestra::Core::ManagedApi::CurrentDomain;
  // True once an assembly load succeeded; never set back.
  static inline bool Success = false;
  // The full text of the failure that ended the last scene-loaded sequence (the registrations,
  // "SetupGame", the class binding pass or "RunGame" threw), "" when it got through. The failure
  // itself still ends the handler and reaches the scene routine; this only keeps its text, so
  // that a player can tell a game that started from one that did not.
  static inline std::string StartFailure;
};

inline platform::engine::Ref<InitVestra> InitVestra::Instance;
