#include "vestra/binding/ClassBindMgr.h"

#include <algorithm>

#include "vestra/binding/ToolsTypes.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"

namespace Vestra::Core {
namespace {

using platform::engine::LoadSceneMode;
using platform::engine::Scene;
using platform::engine::SceneManager;
using platform::engine::SceneObject;

// The scene handlers: stateless, made and subscribed once per process (a second manager after
// the first was destroyed subscribes nothing more, so a load binds once).
void SubscribeSceneHandlers() {
  static const bool done = [] {
    SceneManager::sceneLoaded.Add([](Scene* scene, LoadSceneMode) {  // the load mode is ignored
      ClassBindMgr::LoadedScenes.push_back(scene);
      ClassBindMgr::DoBind();
    });
    SceneManager::sceneUnloaded.Add([](Scene* scene) { std::erase(ClassBindMgr::LoadedScenes, scene); });
    return true;
  }();
  (void)done;
}

// Calls visit(cb, data) for every non-empty declaration of `cbs` in order; a component
// destroyed meanwhile is passed over.
template <class Visit>
void Sweep(const std::vector<ClassBind*>& cbs, Visit visit) {
  for (ClassBind* cb : cbs) {
    if (cb == nullptr || !cb->IsAlive()) continue;
    for (size_t i = 0; i < cb->scriptsToBind.size() && cb->IsAlive(); ++i) {
      std::shared_ptr<ClassData> data = cb->scriptsToBind[i];  // kept while the step runs
      if (data) visit(*cb, *data);
    }
  }
}

}  // namespace

void ClassBindMgr::Instantiate() {
  if (ClassBindMgr* existing = platform::engine::FindComponentOfType<ClassBindMgr>(false);
      existing != nullptr && existing->isActiveAndEnabled())
    return;
  SceneObject* holder = SceneObject::Create("ClassBindMgr");
  // The creation hook runs inside AddComponent, before _instance is assigned.
  auto* manager = holder->AddComponent<ClassBindMgr>();
  _instance = manager;
  platform::engine::SurviveSceneLoads(manager);
}

void ClassBindMgr::OnCreate() {
  if (_instance) {
    platform::engine::Destroy(this);
    return;
  }
  LoadedScenes = {SceneManager::ActiveScene()};
  _cbs.emplace();
  SubscribeSceneHandlers();
  DoBind();
}

void ClassBindMgr::DoBind() {
  std::vector<ClassBind*> found = Tools::FindObjectsOfTypeAll<ClassBind>();
  _cbs.emplace(found.begin(), found.end());
  DoBind(found);
}

void ClassBindMgr::DoBind(ClassBind* cb) {
  if (_cbs && std::find(_cbs->begin(), _cbs->end(), cb) != _cbs->end()) return;
  DoBind(std::vector<ClassBind*>{cb});
}

void ClassBindMgr::DoBind(const std::vector<ClassBind*>& cbs) {
  Sweep(cbs, [](ClassBind& cb, ClassData& data) {
    if (!data.Added) cb.AddClass(data);
  });
  Sweep(cbs, [](ClassBind& cb, ClassData& data) {
    if (!data.BoundData && data.ClrInstance) cb.SetVal(data);
  });
  Sweep(cbs, [](ClassBind& cb, ClassData& data) {
    if (!data.Activated && data.ClrInstance) cb.Active(data);
  });
}

void ClassBindMgr::ResetState() {
  _instance = nullptr;
  LoadedScenes.clear();
  _cbs.reset();
}

}  // namespace Vestra::Core
