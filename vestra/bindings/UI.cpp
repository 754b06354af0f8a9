// The externs of managed/UI.cs: the UI elements as scripts see them (Vestra.Engine.UI.Text,
// Button, Slider) and their EngineEvent; and the managed classes that stand for UI elements when
// native ones are handed to scripts.
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/script_bridge/NativeCallbacks.h"

namespace Vestra::Bindings::internal {
namespace {

using Helper::EventAction;
using Helper::EventActionFloat;
using platform::script::ConvertDelegate;
using platform::script::ToUtf8;

// Exposes text, button and slider elements to scripts, with listeners for clicks and value
// changes. The externs resolve an id to a live element under Guarded, so using a destroyed one
// raises an InvalidOperationException in the script; removing a listener is the tolerant case and
// does nothing then. Script delegates are converted to native actions before an event stores them.
// A start-up step registers the function that names the managed class for a native element.
template <class T>
T& Live(std::int64_t id) {
  T* t = As<T>(id);
  // The cast also gives null for a live object of another type, so a mismatched id ends with this
  // same message.
  if (t == nullptr) throw std::logic_error("the UI element has been destroyed");
  return *t;
}

MonoString* GetText(std::int64_t id) {
  return Guarded([&] { return NewString(Live<platform::ui::Text>(id).text); });
}
void SetText(std::int64_t id, MonoString* text) {
  Guarded([&] { Live<platform::ui::Text>(id).SetText(ToUtf8(text)); });
}
MonoBoolean GetInteractable(std::int64_t id) {
  return Guarded([&]() -> MonoBoolean { return Live<platform::ui::Button>(id).interactable; });
}
void SetInteractable(std::int64_t id, MonoBoolean value) {
  Guarded([&] { Live<platform::ui::Button>(id).interactable = value != 0; });
}
void Click(std::int64_t id) {
  Guarded([&] { Live<platform::ui::Button>(id).Click(); });
}
float GetSliderValue(std::int64_t id) {
  return Guarded([&] { return Live<platform::ui::Slider>(id).value(); });
}
void SetSliderValue(std::int64_t id, float value) {
  Guarded([&] { Live<platform::ui::Slider>(id).SetValue(value); });
}

// which: 0 a button's click (an engine event action without arguments), 1 a slider's change
// (an engine event action with a float).
std::int32_t AddListener(std::int64_t owner, std::int32_t which, MonoObject* call) {
  return Guarded([&]() -> std::int32_t {
    auto& domain = CallerDomain();
    // The id returned comes from this event's own Add, so the script must give RemoveListener the
    // same owner and selector along with it.
    if (which == 0) return Live<platform::ui::Button>(owner).onClick.Add(ConvertDelegate<EventAction>(domain, call));
    // Every selector other than 0 is taken as the slider's, so a button id passed with 1 fails in
    // Live.
    return Live<platform::ui::Slider>(owner).onValueChanged.Add(ConvertDelegate<EventActionFloat>(domain, call));
  });
}
void RemoveListener(std::int64_t owner, std::int32_t which, std::int32_t id) {
  Guarded([&] {
    if (which == 0) {
      // As stands in for Live on purpose here: a script cleaning up after its element is gone gets
      // no exception.
      if (auto* b = As<platform::ui::Button>(owner)) b->onClick.Remove(id);
    } else if (auto* s = As<platform::ui::Slider>(owner)) {
      s->onValueChanged.Remove(id);
    }
  });
}

const char* WrapperName(platform::engine::Object* native) {
  // The first match wins, and dynamic_cast accepts derived types, so a class derived from Text is
  // also presented as Text. Null or any other object gives nullptr.
  if (dynamic_cast<platform::ui::Text*>(native)) return "Vestra.Engine.UI.Text";
  if (dynamic_cast<platform::ui::Button*>(native)) return "Vestra.Engine.UI.Button";
  if (dynamic_cast<platform::ui::Slider*>(native)) return "Vestra.Engine.UI.Slider";
  return nullptr;
}

}  // namespace

void BindUI(Binder& bind) {
  bind.AtStart([] { Core::ManagedApi::AddWrapperNamer(&WrapperName); });
  bind("Vestra.Engine.UI.Text::GetText", &GetText);
  bind("Vestra.Engine.UI.Text::SetText", &SetText);
  bind("Vestra.Engine.UI.Button::GetInteractable", &GetInteractable);
  bind("Vestra.Engine.UI.Button::SetInteractable", &SetInteractable);
  bind("Vestra.Engine.UI.Button::ClickNative", &Click);
  bind("Vestra.Engine.UI.Slider::GetValue", &GetSliderValue);
  bind("Vestra.Engine.UI.Slider::SetValue", &SetSliderValue);
  // One pair of EngineEvent externs serves both kinds of event, which is why the selector travels
  // with each call.
  bind("Vestra.Engine.EngineEvent::AddNative", &AddListener);
  bind("Vestra.Engine.EngineEvent::RemoveNative", &RemoveListener);
}

}  // namespace Vestra::Bindings::internal
