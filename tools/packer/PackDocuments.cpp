// Phase 4, before a document is written: scene and prefab documents checked as far as the
// packer knows their component types.
#include "binding/ClassBind.h"
#include "platform/assets/SceneDocument.h"
#include "tools/packer/PackInternal.h"

namespace Tessel::packer {

void CheckDocument(const std::string& path, std::string_view text, bool prefab) {
  Vestra::Core::ClassBind::RegisterType();  // the declarations' document form
  using platform::assets::SceneDocument;
  std::string error;
  if (!SceneDocument::Validate(text, prefab ? SceneDocument::Kind::Prefab : SceneDocument::Kind::Scene, path, error))
    throw PackError(error);
}

}  // namespace Tessel::packer
