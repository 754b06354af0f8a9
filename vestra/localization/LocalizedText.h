// Shows the text of one key of the localization table in the UI text on its scene object.
//
// When it starts it registers with Localization (for refreshes), finds the UI text of its
// scene object and calls SetText, which waits 100 ms of real time in a routine and then shows
// Localization::GetString(key) (the text at that moment, so a language change during the wait
// shows already). Registered as "Vestra.Core.LocalizedText" with its field `key`. Main thread.
#pragma once

#include <string>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/ui/Elements.h"

namespace Vestra::Core {

class LocalizedText : public platform::engine::Behaviour {
 public:
  std::string key;
  platform::engine::Ref<platform::ui::Text> text;

  void OnStart() override;
  void SetText();

  static void RegisterType();
};

}  // namespace Vestra::Core
