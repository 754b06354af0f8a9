// The scene manager: loading, unloading and the active scene.
//
// Scenes come from sources. Scenes built in code are registered by name:
//
//   SceneManager::RegisterScene("Menu", [](Scene& scene) {
//     auto* root = SceneObject::Create("Canvas");     // goes into the scene being built
//     root->AddComponent<MenuScreen>();
//   });
//   SceneManager::LoadScene("Menu");                   // Single: unloads the others first
//   SceneManager::LoadScene("Overlay", LoadSceneMode::Additive);
//
// Other layers add SceneSource implementations (scene files in bundles) with AddSource.
// A load builds the scene with its objects asleep, then wakes them (OnCreate, OnEnable, in
// hierarchy order), then raises sceneLoaded. A Single load first unloads every loaded scene
// (destroying its objects at once, except those that survive scene loads; sceneUnloaded for each)
// and restarts Time::timeSinceSceneLoad. LoadScene is synchronous; LoadSceneAsync completes in the
// frame loop of a later frame and can be awaited by routines.
//
// There is always a loaded, active scene: Engine::Reset makes an empty one named "Untitled".
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/engine/Event.h"
#include "vestra/platform/engine/Scene.h"

namespace platform::engine {

enum class LoadSceneMode { Single, Additive };

// Work a source does before it can build a scene (reading a file on a worker, loading a bundle).
class ScenePreparation {
 public:
  virtual ~ScenePreparation() = default;
  virtual bool IsDone() = 0;
  virtual float progress() { return IsDone() ? 1.0f : 0.0f; }
  // Non-empty when the preparation failed; the load then fails with this text.
  virtual std::string error() { return {}; }
};

// A place scenes come from.
class SceneSource {
 public:
  virtual ~SceneSource() = default;
  virtual bool Has(std::string_view name) const = 0;
  // Starts what must happen before Build for an asynchronous load; nullptr when nothing.
  virtual std::shared_ptr<ScenePreparation> Prepare(std::string_view name) { return nullptr; }
  // Fills `scene`: SceneObject::Create puts roots into it while this runs. `prepared` is what
  // Prepare returned (nullptr for synchronous loads). Throw std::exception to fail the load.
  virtual void Build(std::string_view name, Scene& scene, ScenePreparation* prepared) = 0;
};

// An asynchronous load in progress. Pollable: routines can co_await it.
class SceneLoadOperation {
 public:
  bool IsDone() const { return done_; }
  // 0..0.9 while preparing, 0.9 while waiting for activation, 1 when done.
  float progress() const { return progress_; }
  // When false the load waits after preparing (progress 0.9) until it is set again.
  bool allowSceneActivation = true;
  // The loaded scene once done (nullptr if the load failed).
  Scene* scene() const { return scene_; }
  // Non-empty when the load failed.
  const std::string& error() const { return error_; }
  const std::string& sceneName() const { return name_; }
  // Called once when done.
  std::function<void(SceneLoadOperation&)> completed;

 private:
  friend struct detail::Lifecycle;
  friend class SceneManager;
  std::string name_;
  LoadSceneMode mode_ = LoadSceneMode::Single;
  SceneSource* source_ = nullptr;
  std::shared_ptr<ScenePreparation> preparation_;
  int64_t startFrame_ = 0;
  bool done_ = false;
  float progress_ = 0;
  Scene* scene_ = nullptr;
  std::string error_;
};

// An asynchronous unload in progress. Pollable.
class SceneUnloadOperation {
 public:
  bool IsDone() const { return done_; }
  float progress() const { return done_ ? 1.0f : 0.0f; }
  // False when the scene could not be unloaded (not loaded any more, or the last one).
  bool succeeded() const { return succeeded_; }
  Scene* scene() const { return scene_; }
  std::function<void(SceneUnloadOperation&)> completed;

 private:
  friend struct detail::Lifecycle;
  friend class SceneManager;
  Scene* scene_ = nullptr;
  int64_t startFrame_ = 0;
  bool done_ = false;
  bool succeeded_ = false;
};

class SceneManager {
 public:
  // A scene built in code. Registering a name again replaces the builder.
  static void RegisterScene(std::string name, std::function<void(Scene&)> build);
  // Adds a source; sources added later are asked first, code-built scenes last.
  static void AddSource(std::shared_ptr<SceneSource> source);
  static void RemoveSource(const std::shared_ptr<SceneSource>& source);
  // True when some source can build the named scene.
  static bool CanLoad(std::string_view name);

  // Loads a scene now. nullptr, with an error line, when no source has it or its build failed.
  static Scene* LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
  // Starts a load that completes in a later frame. An unknown name gives an operation that is
  // done at once with an error.
  static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(std::string_view name,
                                                            LoadSceneMode mode = LoadSceneMode::Single);
  // Unloads a loaded scene now: its objects are destroyed (callbacks run), then sceneUnloaded.
  // The last loaded scene cannot be unloaded (error line, false).
  static bool UnloadScene(Scene* scene);
  static bool UnloadScene(std::string_view name);
  // Unloads in the load step of a later frame (after loads started before it). A scene that is
  // not loaded by then, or is the last one, ends the operation unsucceeded with an error line.
  static std::shared_ptr<SceneUnloadOperation> UnloadSceneAsync(Scene* scene);

  // A new empty loaded scene (like an additive load of nothing). sceneLoaded is not raised.
  static Scene* CreateScene(std::string name);

  static Scene* ActiveScene();
  // Makes a loaded scene the active one (new roots go there). False for an unloaded scene.
  static bool SetActiveScene(Scene* scene);
  // Loaded scenes, in load order (the survivor holder is never among them).
  static std::vector<Scene*> LoadedScenes();
  static size_t sceneCount();
  // The first loaded scene with this name, or nullptr.
  static Scene* GetSceneByName(std::string_view name);
  // The scene that holds the objects that survive scene loads.
  static Scene* SurvivorScene();

  // Raised after a scene was loaded and its objects woken.
  inline static Event<Scene*, LoadSceneMode> sceneLoaded;
  // Raised after a scene was unloaded and its objects destroyed.
  inline static Event<Scene*> sceneUnloaded;
  // Raised when the active scene changes (previous, next).
  inline static Event<Scene*, Scene*> activeSceneChanged;
};

}  // namespace platform::engine
