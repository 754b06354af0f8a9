#include "vestra/localization/LocalizedText.h"

#include "vestra/localization/Localization.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace Vestra::Core {
namespace {

platform::engine::Routine ShowLater(platform::engine::Ref<LocalizedText> self) {
  co_await platform::engine::WaitRealSeconds{0.1};
  LocalizedText* lt = self.Get();
  if (lt == nullptr) co_return;
  if (platform::ui::Text* t = lt->text.Get()) t->SetText(Localization::GetString(lt->key));
}

}  // namespace

void LocalizedText::OnStart() {
  Localization::AddText(this);
  text = sceneObject()->GetComponent<platform::ui::Text>();
  SetText();
}

void LocalizedText::SetText() { StartRoutine(ShowLater(platform::engine::Ref<LocalizedText>(this))); }

void LocalizedText::RegisterType() {
  using platform::engine::TypeRegistry;
  if (TypeRegistry::Find("Vestra.Core.LocalizedText")) return;
  TypeRegistry::Register<LocalizedText>("Vestra.Core.LocalizedText").Field("key", &LocalizedText::key);
}

}  // namespace Vestra::Core
