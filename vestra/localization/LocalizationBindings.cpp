// Internal calls of Vestra.Core.Localization (managed/Localization.cs).
#include "vestra/localization/Localization.h"
#include "vestra/localization/LocalizedText.h"
#include "vestra/localization/LocalizationBindings.h"
#include "vestra/managed/InternalCalls.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {
namespace {

using namespace internal_calls;
using platform::script::ToUtf8;

MonoString* CurrentLanguage() { return NewString(Localization::CurrentLanguage()); }
void Init() { Localization::Init(); }
void ChangeLanguage(MonoString* lang) { Localization::ChangeLanguage(ToUtf8(lang)); }
MonoString* GetString(MonoString* key) { return NewString(Localization::GetString(ToUtf8(key))); }

}  // namespace

void RegisterLocalizationCalls() {
  Bind("Vestra.Core.Localization::GetCurrentLanguage", &CurrentLanguage);
  Bind("Vestra.Core.Localization::InitNative", &Init);
  Bind("Vestra.Core.Localization::ChangeLanguageNative", &ChangeLanguage);
  Bind("Vestra.Core.Localization::GetStringNative", &GetString);
  LocalizedText::RegisterType();
}

}  // namespace Vestra::Core
