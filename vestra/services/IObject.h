// Objects held by reference, with their own equality and text form: what the scripts' runtime
// calls "object". Observables of objects (BindableProperty<ObjectRef>) and the dispatcher's
// one-argument callbacks pass them around.
//
//   ObjectRef a = MakeText("gold"), b = MakeText("gold");   // two objects, equal texts
//   ObjectEquals(a, b);        // true: a's own Equals decides
//   ObjectEquals(a, nullptr);  // false; ObjectEquals(nullptr, nullptr) is true
//   Box(42)->ToString();       // "42"
//
// Value equality (ValuesEqual) is the same everywhere in the services: numbers compare by
// value, a NaN equals a NaN, 0 equals -0, decimals compare whatever their scale.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "vestra/platform/numeric/Decimal.h"
#include "vestra/services/TextOf.h"

namespace Vestra::Core {

using platform::numeric::Decimal;

// An object with its own equality and text; implement it for anything a script passes around.
class IObject {
 public:
  virtual ~IObject() = default;
  // Whether this object considers `other` equal to itself. The default is identity.
  virtual bool Equals(const IObject& other) const { return this == &other; }
  virtual std::string ToString() const = 0;
};

using ObjectRef = std::shared_ptr<IObject>;

// Equality of two values of one value type, as the services use it.
template <class T>
bool ValuesEqual(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b || (std::isnan(a) && std::isnan(b));  // == already makes 0 equal to -0
  } else {
    return a == b;
  }
}

// Both none or the same object: equal. Exactly one none: unequal. Otherwise a's own Equals.
inline bool ObjectEquals(const ObjectRef& a, const ObjectRef& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->Equals(*b);
}

// A value held as an object. Equal to another Boxed of the same type holding an equal value.
template <class T>
class Boxed final : public IObject {
 public:
  explicit Boxed(T value) : value_(std::move(value)) {}
  const T& Value() const { return value_; }
  bool Equals(const IObject& other) const override {
    auto* same = dynamic_cast<const Boxed*>(&other);
    return same && ValuesEqual(value_, same->value_);
  }
  std::string ToString() const override { return TextOf(value_); }

 private:
  T value_;
};

// Text is a reference type too: two Text objects with the same characters are equal.
using Text = Boxed<std::string>;

template <class T>
ObjectRef Box(T value) {
  return std::make_shared<Boxed<std::decay_t<T>>>(std::move(value));
}
inline ObjectRef MakeText(std::string text) { return std::make_shared<Text>(std::move(text)); }

}  // namespace Vestra::Core
