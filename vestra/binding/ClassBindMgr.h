// The class binding manager: finds the ClassBind components of the loaded scenes and binds
// their declarations in passes.
//
// The launcher calls Instantiate after the script entry point "SetupGame" and before "RunGame"
// (launcher/InitVestra.h); the manager's creation runs the first pass over the active scene, and
// every later scene load runs one over all loaded scenes. A pass over a list of ClassBind
// components is three sweeps, each over every declaration in list and array order, empty
// elements skipped:
//
//   1. add:       AddClass for each declaration not yet Added
//   2. assign:    SetVal for each not yet BoundData that has its adaptor
//   3. activate:  Active for each not yet Activated that has its adaptor
//
// so every script object of the pass exists before any value is assigned (values may refer to
// each other's components), and every value is assigned before any creation method runs. The
// flags make a later pass skip what an earlier one did; a declaration whose class or adaptor was
// missing is tried (and reported) again by every later pass.
//
// The manager's state is static and its scene handlers are made once per process; they stay
// subscribed and act on that state, also after the manager component is gone.
// Main thread only.
#pragma once

#include <optional>
#include <vector>

#include "vestra/binding/ClassBind.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Scene.h"

namespace Vestra::Core {

class ClassBindMgr : public platform::engine::Behaviour {
 public:
  static constexpr const char* TypeName = "Vestra.Core.ClassBindMgr";

  // Creates the manager (a scene object "ClassBindMgr" that survives scene loads) unless an
  // active one exists.
  static void Instantiate();
  // The creation hook: the first manager sets up the state and the scene handlers and runs a
  // pass; a later one destroys itself.
  void OnCreate() override;

  // A pass over every ClassBind of LoadedScenes (found anew into _cbs).
  static void DoBind();
  // A pass over `cb` alone, unless the last discovery found it.
  static void DoBind(ClassBind* cb);
  // A pass over `cbs`.
  static void DoBind(const std::vector<ClassBind*>& cbs);

  // The manager Instantiate made.
  static platform::engine::Ref<ClassBindMgr> _instance;
  // The scenes the manager knows to be loaded, in load order.
  static inline std::vector<platform::engine::Scene*> LoadedScenes;
  // What the last full discovery found; none before the first manager's creation.
  static inline std::optional<std::vector<platform::engine::Ref<ClassBind>>> _cbs;

  // Forgets the manager and its lists (the scene handlers stay): after Engine::Reset (tests,
  // the player's end) has freed the scenes the lists refer to.
  static void ResetState();
};

inline platform::engine::Ref<ClassBindMgr> ClassBindMgr::_instance;

}  // namespace Vestra::Core
