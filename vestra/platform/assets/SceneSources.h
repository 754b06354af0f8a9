// Scene sources for the SceneManager: scenes stored as documents in bundles and among the
// built-in resources. Bundle and BuiltinResources add and remove them; nothing else needs to.
//
// A scene is known by its stored name ("Assets/Scenes/Main.scene"), that name without its
// extension, and its file name without extension ("Main"), all ignoring ASCII case. Synchronous
// loads read and parse the document when the scene is built; asynchronous loads read its bytes on
// the worker thread first. A document that cannot be read or parsed fails the load with an error
// naming the file and what is wrong.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vestra/platform/assets/BundleFile.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/errors/Result.h"

namespace platform::assets {

// Scenes whose documents come from some store of named byte strings.
class DocumentSceneSource : public engine::SceneSource {
 public:
  bool Has(std::string_view name) const override;
  std::shared_ptr<engine::ScenePreparation> Prepare(std::string_view name) override;
  void Build(std::string_view name, engine::Scene& scene, engine::ScenePreparation* prepared) override;

 protected:
  struct Located {
    std::string where;                                         // names it in messages
    std::function<errors::Result<std::vector<uint8_t>>()> read;  // callable from any thread
  };
  // The document for a scene name, or nothing.
  virtual std::optional<Located> Locate(std::string_view name) const = 0;
};

// The scenes of one bundle file.
class BundleSceneSource : public DocumentSceneSource {
 public:
  explicit BundleSceneSource(std::shared_ptr<const BundleFile> file);

 protected:
  std::optional<Located> Locate(std::string_view name) const override;

 private:
  std::shared_ptr<const BundleFile> file_;
  std::vector<const AssetEntry*> scenes_;
};

// True when `name` names the scene stored as `stored` (see above).
bool SceneNameMatches(std::string_view stored, std::string_view name);

}  // namespace platform::assets
