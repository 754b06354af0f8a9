// The built-in resources: templates, texts, images, sounds and scenes shipped with the
// application and loaded by name, for example the "MessageBox" prefab of the update screen.
//
//   Prefab* box = BuiltinResources::Load<Prefab>("MessageBox").value();   // builtin/MessageBox.prefab
//   SceneManager::LoadScene("Launch");                               // builtin/Launch.scene
//
// They come from two places, asked in this order:
//   1. resources added in code (Add*), by their name;
//   2. files of the built-in directory (Places::builtinResourcesPath()): "<name>" when the name
//      has an extension, else "<name>.prefab", ".txt", ".json", ".csv", ".bytes", ".png", ".wav"
//      (first that exists and fits the type asked for). Names may have sub-directories
//      ("UI/MessageBox") but never leave the directory (no "..", no absolute names).
// The extension decides the kind: .prefab prefab, .scene scene, .png texture, .wav audio clip,
// .txt .json .csv .xml text, anything else bytes.
//
// Built-in scenes are loaded through the SceneManager by name; EnableScenes (called by every
// function here, and by the player at start-up) registers their source once. Scenes of loaded
// bundles are asked before built-in ones.
//
// Loading a name again gives the same object while it is alive. A missing resource fails the
// load; a broken one (a prefab that does not parse, an image that is no PNG) also writes the
// failure as an error line naming the file. Main thread only.
#pragma once

#include <string>
#include <string_view>

#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/errors/Result.h"

namespace platform::assets {

class BuiltinResources {
 public:
  static errors::Result<engine::Object*> Load(std::string_view name, const engine::TypeInfo* type = nullptr);
  template <class T>
  static errors::Result<T*> Load(std::string_view name) {
    auto loaded = Load(name, TypeOf<T>());
    if (!loaded.ok()) return errors::Failure{loaded.error()};
    T* typed = dynamic_cast<T*>(loaded.value());
    if (!typed) return errors::Failure{"built-in resource '" + std::string(name) + "' is of another type"};
    return typed;
  }

  // Resources made in code; a name added again replaces the earlier one.
  static void AddText(std::string name, std::string text);
  static void AddPrefab(std::string name, std::string json);
  static void AddScene(std::string name, std::string json);
  static void Remove(std::string_view name);

  static void EnableScenes();
};

}  // namespace platform::assets
