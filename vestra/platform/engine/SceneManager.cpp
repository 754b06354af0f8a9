/*
 * Turns a scene name into a loaded scene: a source is found, its build runs while the objects
 * sleep, then the scene enters the loaded list, its roots wake and the events fire. LoadScene does
 * this at once. The asynchronous calls only queue an operation in the world, which AdvanceLoads
 * finishes in a later frame through the same BuildScene and UnloadScene. The loaded list, the
 * active scene and the scene being built live in the world, while the sources are a separate
 * process-wide list.
 */
#include "vestra/platform/engine/SceneManager.h"

#include <algorithm>
#include <map>

#include "vestra/platform/engine/internal/Lifecycle.h"

namespace platform::engine {

using detail::DispatchScope;
using detail::Lifecycle;
using detail::world;

namespace detail {

// Scenes registered in code: the last source asked.
struct CodeSource final : SceneSource {
  // The transparent comparison lets find take a string_view without building a string for each
  // lookup.
  std::map<std::string, std::function<void(Scene&)>, std::less<>> builders;
  bool Has(std::string_view name) const override { return builders.find(name) != builders.end(); }
  void Build(std::string_view name, Scene& scene, ScenePreparation*) override {
    auto it = builders.find(name);
    // A name registered with an empty function still counts as found and gives a scene without
    // objects.
    if (it != builders.end() && it->second) it->second(scene);
  }
};

namespace {
struct Sources {
  std::vector<std::shared_ptr<SceneSource>> added;  // asked last-added first
  std::shared_ptr<CodeSource> code = std::make_shared<CodeSource>();
};
Sources& sources() {
  static Sources& s = *new Sources;  // never destroyed, like the world
  return s;
}
int next_scene_handle = 1;

// Frees a scene's objects without callbacks (a failed build: nothing there ever woke).
void FreeSilently(SceneObject* o) {
  // Children go before their parent. The loop walks a copy, so changes to the child list during
  // the recursion cannot upset it.
  for (SceneObject* c : std::vector<SceneObject*>(o->children())) FreeSilently(c);
  for (Component* c : o->components()) Lifecycle::Kill(c);
  Lifecycle::Kill(o);
}
}  // namespace

Scene* Lifecycle::NewScene(std::string name) {
  World& w = world();
  // The world owns the scene from here on. It starts out unloaded and outside the loaded list, so
  // the caller must do both steps.
  w.scenes.push_back(std::unique_ptr<Scene>(new Scene(std::move(name), next_scene_handle++)));
  return w.scenes.back().get();
}

SceneSource* Lifecycle::FindSource(std::string_view name) {
  Sources& s = sources();
  // Walks backwards so that a source added later hides an earlier one with the same scene name.
  // The result is a plain pointer; the list keeps the ownership.
  for (auto it = s.added.rbegin(); it != s.added.rend(); ++it)
    if ((*it)->Has(name)) return it->get();
  return s.code->Has(name) ? s.code.get() : nullptr;
}

Scene* Lifecycle::BuildScene(std::string_view name, SceneSource& source, LoadSceneMode mode,
                             ScenePreparation* prep, std::string* error) {
  World& w = world();
  DispatchScope scope;
  Scene* scene = NewScene(std::string(name));
  // Kept so that a builder which loads another scene gets its own scene back as the target for new
  // roots once the inner build ends.
  Scene* outer = w.building;
  w.building = scene;
  scene->building_ = true;
  std::string failure;
  try {
    source.Build(name, *scene, prep);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "build failed";
  } catch (...) {
    failure = "build failed";
  }
  w.building = outer;
  scene->building_ = false;
  if (!failure.empty()) {
    // A failed scene never reached the loaded list, so the scenes loaded before and the active one
    // stay as they were.
    for (SceneObject* root : std::vector<SceneObject*>(scene->roots_)) FreeSilently(root);
    scene->roots_.clear();
    if (error) *error = failure;
    return nullptr;
  }

  scene->loaded_ = true;
  w.loaded.push_back(scene);
  if (mode == LoadSceneMode::Single) {
    Scene* previous = w.active;
    // The new scene is loaded and active before the old ones go, so Unload finds no active scene
    // to replace. With A (active) and B loaded, a Single load of C unloads both and raises
    // activeSceneChanged once, from A to C, after they are gone. The loop needs a copy because
    // Unload erases from the loaded list.
    w.active = scene;
    for (Scene* old : std::vector<Scene*>(w.loaded))
      if (old != scene) Unload(old);
    w.sceneLoadTime = w.time;
    if (previous != scene) SceneManager::activeSceneChanged.Invoke(previous, scene);
  }
  // Waking one root runs callbacks that may destroy a later root or move it to another scene. The
  // Ref turns up empty for the first case, and the scene comparison skips the second.
  for (auto& r : std::vector<Ref<SceneObject>>(scene->roots_.begin(), scene->roots_.end()))
    if (SceneObject* o = r.Get(); o && o->scene() == scene) Wake(o);
  SceneManager::sceneLoaded.Invoke(scene, mode);
  return scene;
}

// Unlike UnloadScene, this does not refuse the last loaded scene; that check belongs to the public
// call.
bool Lifecycle::Unload(Scene* scene) {
  World& w = world();
  if (!scene || !scene->loaded_ || scene->survivors_) return false;
  DispatchScope scope;
  // Callbacks may add roots while others go; a few rounds catch them, the rest go silently.
  for (int round = 0; round < 8 && !scene->roots_.empty(); ++round)
    for (SceneObject* root : std::vector<SceneObject*>(scene->roots_))
      if (root->IsAlive()) DestroySceneObject(root);
  for (SceneObject* root : std::vector<SceneObject*>(scene->roots_)) FreeSilently(root);
  scene->roots_.clear();
  // Cleared only after the roots are gone, so an object that a callback creates in this scene
  // still lands here and is caught by the rounds above.
  scene->loaded_ = false;
  std::erase(w.loaded, scene);
  if (w.active == scene) {
    // The scene loaded longest takes over. This happens before sceneUnloaded, whose listeners
    // therefore already see the new active scene.
    w.active = w.loaded.empty() ? nullptr : w.loaded.front();
    SceneManager::activeSceneChanged.Invoke(scene, w.active);
  }
  SceneManager::sceneUnloaded.Invoke(scene);
  return true;
}

void Lifecycle::AdvanceLoads() {
  World& w = world();
  // In start order: a load activates only after the ones started before it.
  for (size_t i = 0; i < w.loads.size(); ++i) {
    // A copy of the pointer keeps the operation alive when a callback queues another load and the
    // vector reallocates; the index loop copes with that growth too.
    std::shared_ptr<SceneLoadOperation> op = w.loads[i];
    if (op->done_) continue;
    // An operation started in frame 10 is first looked at in frame 11. Those behind it started no
    // earlier, so the pass can stop.
    if (op->startFrame_ >= w.frameCount) break;
    SceneSource* source = FindSource(op->name_);
    if (op->preparation_) {
      std::string err = op->preparation_->error();
      if (err.empty() && !op->preparation_->IsDone()) {
        // Preparation fills the first nine tenths: half done shows as 0.45. Stopping here also
        // holds back the loads queued behind this one.
        op->progress_ = 0.9f * std::clamp(op->preparation_->progress(), 0.0f, 1.0f);
        break;
      }
      if (!err.empty()) op->error_ = err;
    }
    // The stored source pointer is only compared, not followed, since the source may have been
    // removed meanwhile. A newer source that now answers to the name fails the load as well.
    if (op->error_.empty() && source != op->source_) op->error_ = "scene \"" + op->name_ + "\" is no longer available";
    if (op->error_.empty()) {
      op->progress_ = 0.9f;
      if (!op->allowSceneActivation) break;
      op->scene_ = BuildScene(op->name_, *source, op->mode_, op->preparation_.get(), &op->error_);
    }
    if (!op->scene_) Console::LogError("LoadSceneAsync: \"" + op->name_ + "\" failed: " + op->error_);
    // A failed load also ends as done with progress 1; the null scene and the error text tell it
    // apart.
    op->done_ = true;
    op->progress_ = 1.0f;
    op->preparation_.reset();
    if (op->completed) Guard([&] { op->completed(*op); });
  }
  std::erase_if(w.loads, [](const std::shared_ptr<SceneLoadOperation>& op) { return op->done_; });

  for (size_t i = 0; i < w.unloads.size(); ++i) {
    std::shared_ptr<SceneUnloadOperation> op = w.unloads[i];
    if (op->done_ || op->startFrame_ >= w.frameCount) continue;
    bool blocked = false;  // loads started earlier still pending
    // An unload from frame 5 waits for pending loads of frame 5 or earlier, but not for one
    // started in frame 6.
    for (auto& l : w.loads)
      if (!l->done_ && l->startFrame_ <= op->startFrame_) blocked = true;
    if (blocked) continue;
    // The public call repeats the checks now, so a scene that has become the last one is refused.
    op->succeeded_ = SceneManager::UnloadScene(op->scene_);
    op->done_ = true;
    if (op->completed) Guard([&] { op->completed(*op); });
  }
  std::erase_if(w.unloads, [](const std::shared_ptr<SceneUnloadOperation>& op) { return op->done_; });
}

}  // namespace detail

void SceneManager::RegisterScene(std::string name, std::function<void(Scene&)> build) {
  detail::sources().code->builders[std::move(name)] = std::move(build);
}

void SceneManager::AddSource(std::shared_ptr<SceneSource> source) {
  if (source) detail::sources().added.push_back(std::move(source));
}

void SceneManager::RemoveSource(const std::shared_ptr<SceneSource>& source) {
  std::erase(detail::sources().added, source);
}

bool SceneManager::CanLoad(std::string_view name) { return Lifecycle::FindSource(name) != nullptr; }

Scene* SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
  world();
  SceneSource* source = Lifecycle::FindSource(name);
  if (!source) {
    Console::LogError("LoadScene: no scene named \"" + std::string(name) +
                      "\" is registered; register it with SceneManager::RegisterScene or add its source");
    return nullptr;
  }
  std::string error;
  Scene* scene = Lifecycle::BuildScene(name, *source, mode, nullptr, &error);
  if (!scene) Console::LogError("LoadScene: \"" + std::string(name) + "\" failed: " + error);
  return scene;
}

std::shared_ptr<SceneLoadOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
  detail::World& w = world();
  auto op = std::make_shared<SceneLoadOperation>();
  op->name_ = std::string(name);
  op->mode_ = mode;
  op->startFrame_ = w.frameCount;
  op->source_ = Lifecycle::FindSource(name);
  if (!op->source_) {
    op->error_ = "no scene named \"" + op->name_ + "\" is registered";
    Console::LogError("LoadSceneAsync: " + op->error_);
    op->done_ = true;
    op->progress_ = 1.0f;
    return op;
  }
  try {
    // An exception here does not end the operation at once. It is queued with its error, and
    // AdvanceLoads reports it and calls completed in a later frame.
    op->preparation_ = op->source_->Prepare(name);
  } catch (const std::exception& e) {
    op->error_ = e.what();
  }
  w.loads.push_back(op);
  return op;
}

bool SceneManager::UnloadScene(Scene* scene) {
  detail::World& w = world();
  if (!scene || !scene->isLoaded() || scene->isSurvivorHolder()) {
    Console::LogError("UnloadScene: the scene is not loaded");
    return false;
  }
  if (w.loaded.size() == 1) {
    Console::LogError("UnloadScene: \"" + scene->name() +
                      "\" is the last loaded scene and cannot be unloaded; load another one first");
    return false;
  }
  return Lifecycle::Unload(scene);
}

bool SceneManager::UnloadScene(std::string_view name) {
  Scene* scene = GetSceneByName(name);
  if (!scene) {
    Console::LogError("UnloadScene: no loaded scene is named \"" + std::string(name) + "\"");
    return false;
  }
  return UnloadScene(scene);
}

std::shared_ptr<SceneUnloadOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
  detail::World& w = world();
  auto op = std::make_shared<SceneUnloadOperation>();
  // Nothing is checked yet, not even for null; the outcome is decided when the operation runs.
  op->scene_ = scene;
  op->startFrame_ = w.frameCount;
  w.unloads.push_back(op);
  return op;
}

Scene* SceneManager::CreateScene(std::string name) {
  detail::World& w = world();
  Scene* scene = Lifecycle::NewScene(std::move(name));
  Lifecycle::SetLoaded(scene, true);
  w.loaded.push_back(scene);
  return scene;
}

Scene* SceneManager::ActiveScene() { return world().active; }

bool SceneManager::SetActiveScene(Scene* scene) {
  detail::World& w = world();
  if (!scene || !scene->isLoaded() || scene->isSurvivorHolder()) return false;
  // Choosing the scene that is already active succeeds without raising the event.
  if (w.active == scene) return true;
  Scene* previous = w.active;
  w.active = scene;
  activeSceneChanged.Invoke(previous, scene);
  return true;
}

std::vector<Scene*> SceneManager::LoadedScenes() { return world().loaded; }
size_t SceneManager::sceneCount() { return world().loaded.size(); }

Scene* SceneManager::GetSceneByName(std::string_view name) {
  for (Scene* s : world().loaded)
    if (s->name() == name) return s;
  return nullptr;
}

Scene* SceneManager::SurvivorScene() { return world().survivors; }

}  // namespace platform::engine
