// Internal to platform/engine: the engine's state and the lifecycle rules that act on it.
// Other directories include the public headers only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vestra/platform/engine/Clock.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/Scene.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"

namespace platform::engine::detail {

enum Phase { kFixed = 0, kUpdate = 1, kLate = 2 };

// A list entry keeps the behaviour's batch and member id beside it, so that a pass cuts its runs
// of batch members without touching the behaviours themselves.
struct CallbackEntry {
  Behaviour* behaviour;
  CallbackBatch* batch;
  std::int32_t member;
};

// A run of consecutive members of one batch in a list: entries [begin, end) and their calls.
struct BatchRun {
  size_t begin = 0, end = 0;
  CallbackBatch* batch = nullptr;
  std::vector<BatchedCall> calls;
};

// A frame loop list: behaviours in enable order. Removal clears the slot; the list is compacted
// when no pass is running over it. The runs of batch members are cut again at the start of a
// pass when the entries changed since they were cut (`changes`), else the last ones serve.
struct CallbackList {
  std::vector<CallbackEntry> items;
  bool dirty = false;
  int passes = 0;
  std::uint64_t changes = 1;  // counts changes of `items`
  std::uint64_t cutAt = 0;    // `changes` when `runs` were cut
  std::uint64_t cut = 0;      // which cut `runs` are (CallbackBatch::DeliverRun)
  std::vector<BatchRun> runs;
};

struct RoutineState {
  Routine::Handle top;                 // owned
  std::coroutine_handle<> current;     // innermost suspended coroutine
  std::function<bool()> poll;          // resume `current` once true
  Ref<Behaviour> owner;
  bool owned = false;
  bool running = false;
  bool done = false;
  bool stopped = false;
  ~RoutineState();
  void DestroyFrames();
};

struct PendingDestroy {
  Ref<Object> object;
  double due;
};

struct Invocation {
  Ref<Behaviour> target;
  std::string method;
  double due;
  double interval;  // < 0: once
  bool cancelled = false;
};

struct CodeSource;

struct World {
  // scenes
  std::vector<std::unique_ptr<Scene>> scenes;  // all made since Reset, unloaded ones too
  std::vector<Scene*> loaded;                  // load order
  Scene* active = nullptr;
  Scene* survivors = nullptr;
  Scene* building = nullptr;  // the scene a load is building: new roots go there
  std::vector<std::shared_ptr<SceneLoadOperation>> loads;
  std::vector<std::shared_ptr<SceneUnloadOperation>> unloads;

  // frame loop
  CallbackList lists[3];
  std::uint32_t listRemovals = 0;     // CallbackBatch::removals
  std::vector<Ref<Behaviour>> pendingStart;
  std::vector<PendingDestroy> deferred;
  std::vector<Invocation> invocations;
  std::vector<Object*> graveyard;  // dead, freed at the end of the frame (or by Reset)
  int depth = 0;
  // Free-standing objects (NewObject) that are alive; each knows its place (Object::freeIndex_),
  // so adding and removing one is a push and a swap, without a node to allocate.
  std::vector<Object*> freeObjects;
  std::vector<std::shared_ptr<RoutineState>> routines;
  bool routineStep = false;

  // time
  std::shared_ptr<Clock> clock;
  double startReal = 0, lastReal = 0;
  double time = 0, deltaTime = 0, unscaledDelta = 0, fixedTime = 0, accumulator = 0;
  double fixedDelta = 0.02, maxDelta = 1.0 / 3.0, timeScale = 1, sceneLoadTime = 0;
  int64_t frameCount = 0;
  bool inFixed = false;
  bool running = true, focused = true, paused = false;
  bool booted = false;
};

World& world();

// Marks engine code that runs callbacks (for code that must not run inside one).
struct DispatchScope {
  DispatchScope();
  ~DispatchScope();
};

// Runs f, logging an escaping exception with its text.
template <class F>
void Guard(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Console::LogException(e.what());
  } catch (...) {
    Console::LogException("unknown exception");
  }
}

struct Lifecycle {
  // objects
  static void Kill(Object* o);
  static void FreeGraveyard();
  static bool IsEngineOwned(const Object* o) { return o->engineOwned_; }
  static void SetEngineOwned(Object* o) { o->engineOwned_ = true; }
  static void AdoptFree(Object* o);  // engine-owned and in World::freeObjects

  // waking and sleeping
  static bool CanWake(const SceneObject* o);
  static void Wake(SceneObject* o);
  static void WakeComponent(Component* c);
  static void Sleep(SceneObject* o);  // OnDisable for the subtree, routines stopped
  static void EnableBehaviour(Behaviour* b);
  static void DisableBehaviour(Behaviour* b);
  static void SetBehaviourEnabled(Behaviour* b, bool enabled);
  static void SetActive(SceneObject* o, bool active);
  static void UpdateHierarchyFlags(SceneObject* o, bool parentActive);
  static void SetParent(SceneObject* o, SceneObject* parent);
  static void SetScene(SceneObject* o, Scene* scene);
  static Component* Attach(SceneObject* o, std::unique_ptr<Component> c);
  static SceneObject* NewSceneObject(std::string name, SceneObject* parent, Scene* scene);
  static void NotifyHierarchy(SceneObject* o, bool parentChanged);

  // frame loop lists
  static void AddToLists(Behaviour* b);
  static void RemoveFromLists(Behaviour* b);
  static void Unimplemented(Behaviour* b, Phase p);
  static void Compact(CallbackList& list, Phase p);
  static void CutRuns(CallbackList& list, Phase p);
  static void BatchChanged(Behaviour* b);  // its list entries take its batch and member again
  static void RunStarts();
  template <Phase P>
  static void Dispatch();

  // destruction
  static void DestroyNow(Object* o);
  static void DestroyComponent(Component* c);
  static void DestroySceneObject(SceneObject* o);
  static void RunDeferredDestroys();

  // delayed calls
  static void RunInvocations();

  // routines
  static void StopRoutinesOf(Behaviour* b);
  static void Resume(const std::shared_ptr<RoutineState>& s);
  static void RoutineStep();

  // scenes
  static Scene* NewScene(std::string name);
  static Scene* BuildScene(std::string_view name, SceneSource& source, LoadSceneMode mode, ScenePreparation* prep,
                           std::string* error);
  static bool Unload(Scene* scene);
  static void AdvanceLoads();
  static SceneSource* FindSource(std::string_view name);
  static void DetachFromParentOrScene(SceneObject* o);

  // reset
  static void FreeEverything();

  // application notifications
  static void Notify(const std::function<void(Behaviour*)>& fn);

  // private member access for the implementation files
  static std::vector<SceneObject*>& roots(Scene* s) { return s->roots_; }
  static void SetLoaded(Scene* s, bool v) { s->loaded_ = v; }
  static void SetBuilding(Scene* s, bool v) { s->building_ = v; }
  static void SetSurvivors(Scene* s) { s->survivors_ = true; }
};

}  // namespace platform::engine::detail
