// Phase 4, before a document is written: scene and prefab documents checked as far as the
// packer knows their component types.
#include "vestra/binding/ClassBind.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/tools/packer/internal/Pack.h"

namespace Tessel::packer {

void CheckDocument(const std::string& path, std::string_view text, bool prefab) {
  Vestra::Core::ClassBind::RegisterType();  // the declarations' document form
  using platform::assets::SceneDocument;
  auto checked = SceneDocument::Validate(text, prefab ? SceneDocument::Kind::Prefab : SceneDocument::Kind::Scene, path);
  if (!checked.ok()) throw PackError(checked.error());
}

}  // namespace Tessel::packer
