#include "vestra/platform/ui/Elements.h"

#include <algorithm>
#include <cmath>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace platform::ui {

using engine::FieldKind;
using engine::FieldInfo;
using engine::FieldValue;
using engine::Object;
using engine::TypeRegistry;

void RegisterTypes() {
  static const bool done = [] {
    TypeRegistry::Register<Canvas>("UI.Canvas").Field("sortingOrder", &Canvas::sortingOrder).Field("modal", &Canvas::modal);
    TypeRegistry::Register<UIRect>("UI.Rect")
        .Field("x", &UIRect::x)
        .Field("y", &UIRect::y)
        .Field("width", &UIRect::width)
        .Field("height", &UIRect::height);
    TypeRegistry::Register<CanvasScaler>("UI.CanvasScaler")
        .Field("referenceWidth", &CanvasScaler::referenceWidth)
        .Field("referenceHeight", &CanvasScaler::referenceHeight);
    TypeRegistry::Register<Text>("UI.Text").Field("text", &Text::text);
    TypeRegistry::Register<Button>("UI.Button")
        .Field("interactable", &Button::interactable)
        .Field("hotkey", &Button::hotkey)
        .Field("target", &Button::target)
        .Field("method", &Button::method);
    // The slider's value goes through SetValue, so a stored value is held in range too.
    FieldInfo value{"value", FieldKind::Float, "",
                    [](const Object& o) -> FieldValue { return double(static_cast<const Slider&>(o).value()); },
                    [](Object& o, const FieldValue& v) {
                      double d;
                      if (auto* p = std::get_if<double>(&v)) d = *p;
                      else if (auto* i = std::get_if<int64_t>(&v)) d = double(*i);
                      else return false;
                      static_cast<Slider&>(o).SetValue(float(d));
                      return true;
                    }};
    TypeRegistry::Register<Slider>("UI.Slider")
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field(value);  // after the range: fields are set in order
    TypeRegistry::Register<ScrollView>("UI.ScrollView").Field("content", &ScrollView::content).Field("viewport", &ScrollView::viewport);
    return true;
  }();
  (void)done;
}

void Button::Click() {
  if (!interactable || !sceneObject() || !sceneObject()->activeInHierarchy()) return;
  onClick.Invoke();
  if (method.empty()) return;
  engine::Component* t = target.Get();
  if (!t) {
    engine::Console::LogError("Button '" + name() + "': the target of '" + method + "' is missing");
    return;
  }
  const engine::TypeInfo* type = t->type();
  const engine::MethodInfo* m = type ? type->FindMethod(method, 0) : nullptr;
  if (!m) {
    engine::Console::LogError("Button '" + name() + "': " + t->TypeFullName() + " has no method '" + method + "'");
    return;
  }
  try {
    m->invoke(*t, {});
  } catch (const std::exception& e) {
    engine::Console::LogException(e.what());
  }
}

std::string Button::label() const {
  if (!sceneObject()) return {};
  if (Text* t = sceneObject()->GetComponentInChildren<Text>(true)) return t->text;
  return {};
}

void Text::SetText(std::string value) {
  text = std::move(value);
  changed.Invoke(*this);
}

void Slider::SetValue(float v) {
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  if (std::isnan(v)) v = lo;
  float next = std::clamp(v, lo, hi);
  if (next == value_) return;
  value_ = next;
  onValueChanged.Invoke(value_);
  changed.Invoke(*this);
}

float Slider::normalizedValue() const {
  float range = maxValue - minValue;
  if (std::fabs(range) < 1e-12f) return 0;
  return std::clamp((value_ - minValue) / range, 0.0f, 1.0f);
}

}  // namespace platform::ui

#include "vestra/platform/ui/Display.h"

namespace platform::ui {
namespace {
SleepTimeout sleepTimeoutSetting = SleepTimeout::SystemSetting;
}
SleepTimeout Display::sleepTimeout() { return sleepTimeoutSetting; }
void Display::SetSleepTimeout(SleepTimeout timeout) { sleepTimeoutSetting = timeout; }
}  // namespace platform::ui
