// UI elements: the components a canvas is made of.
//
//   Canvas        marks the root of a screen; `sortingOrder` stacks canvases (higher on top),
//                 `modal` ones take every key while they are shown (message boxes)
//   CanvasScaler  the design size of its canvas (`referenceWidth` x `referenceHeight`); the
//                 canvas size is the UIRect on the same object
//   UIRect        a rectangle: anchored position (x, y) and size (width, height), canvas units
//   Text          a text element (`text`)
//   Button        a click event (`onClick`), a key the terminal maps to it (`hotkey`, optional),
//                 and a stored call: `target` component + `method`, a parameterless method
//                 registered for named messages (TypeRegistry::Method), run on every click
//   Slider        `value` held within [minValue, maxValue]; `onValueChanged` tells changes
//   ScrollView    its `content` and `viewport` rectangles
//
// All are plain components (no per-frame work) registered under "UI.<Name>" with their fields,
// so scene and prefab documents can hold them; RegisterTypes() registers them once (every
// renderer and every layer that builds UI calls it). Main thread only.
#pragma once

#include <string>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Event.h"
#include "vestra/platform/engine/Vector2.h"

namespace platform::ui {

// Registers the element types (idempotent).
void RegisterTypes();

class Canvas : public engine::Component {
 public:
  int sortingOrder = 0;
  bool modal = false;
};

class UIRect : public engine::Component {
 public:
  float x = 0, y = 0;           // anchored position
  float width = 0, height = 0;  // size

  engine::Vector2 anchoredPosition() const { return {x, y}; }
  void SetAnchoredPosition(engine::Vector2 p) {
    x = p.x;
    y = p.y;
  }
  engine::Vector2 size() const { return {width, height}; }
};

class CanvasScaler : public engine::Component {
 public:
  float referenceWidth = 720;
  float referenceHeight = 1280;
  engine::Vector2 referenceResolution() const { return {referenceWidth, referenceHeight}; }
};

class Text : public engine::Component {
 public:
  std::string text;
  // Sets the text and tells `changed` (so a renderer that prints lines misses no message, even
  // several within one frame).
  void SetText(std::string value);
  static inline engine::Event<const Text&> changed;
};

class Button : public engine::Component {
 public:
  bool interactable = true;
  std::string hotkey;  // one character; empty: the renderer numbers the button
  engine::Ref<engine::Component> target;
  std::string method;

  engine::Event<> onClick;

  // What a press does: onClick's handlers in order, then the stored call. Nothing when the
  // button is not interactable or its object is not active in the hierarchy.
  void Click();
  // The label: the first Text on this object or below, "" when none.
  std::string label() const;
};

class Slider : public engine::Component {
 public:
  float minValue = 0;
  float maxValue = 1;

  // Told the new value after SetValue changed it (a value set to what it was tells nobody).
  engine::Event<float> onValueChanged;

  float value() const { return value_; }
  // Holds v in range; tells `changed` when the value changes.
  void SetValue(float v);
  static inline engine::Event<const Slider&> changed;
  // (value - min) / (max - min), 0 when the range is empty.
  float normalizedValue() const;

 private:
  friend void RegisterTypes();
  float value_ = 0;
};

class ScrollView : public engine::Component {
 public:
  engine::Ref<UIRect> content;
  engine::Ref<UIRect> viewport;
};

}  // namespace platform::ui
