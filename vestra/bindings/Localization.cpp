// The externs of managed/Localization.cs: Vestra.Core.Localization (localization/Localization.h).
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/localization/Localization.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::Localization;
using platform::script::ToUtf8;

// These four only convert strings on the way in and out; the current language and the lookup
// itself belong to Core::Localization.
MonoString* CurrentLanguage() { return NewString(Localization::CurrentLanguage()); }
void Init() { Localization::Init(); }
void ChangeLanguage(MonoString* lang) { Localization::ChangeLanguage(ToUtf8(lang)); }
MonoString* GetString(MonoString* key) { return NewString(Localization::GetString(ToUtf8(key))); }

}  // namespace

// The runtime finds a call by this string, so it must match the managed extern exactly, while the
// C++ function can have another name, as Init has for InitNative.
void BindLocalization(Binder& bind) {
  bind("Vestra.Core.Localization::GetCurrentLanguage", &CurrentLanguage);
  bind("Vestra.Core.Localization::InitNative", &Init);
  bind("Vestra.Core.Localization::ChangeLanguageNative", &ChangeLanguage);
  bind("Vestra.Core.Localization::GetStringNative", &GetString);
}

}  // namespace Vestra::Bindings::internal
