// An observable value: holds one value and tells its listeners when it changes.
//
//   BindableProperty<int> gold(100);              // constructing tells nobody
//   gold.OnChange += [](int v) { ... };
//   gold.OnChangeWithOldVal += [](int oldVal, int newVal) { ... };
//   gold.Value(120);                              // OnChange(120), then OnChangeWithOldVal(100, 120)
//   gold.Value(120);                              // equal: nothing happens
//   int now = gold;                               // the current value
//
// Value types: bool, uint8_t (byte), int8_t (sbyte), int16_t, uint16_t, int32_t, uint32_t,
// int64_t, uint64_t, char16_t (one 16-bit character), float, double, Decimal; and ObjectRef,
// the one form for everything held by reference (texts, script objects).
//
// Writing compares first, by ValuesEqual / ObjectEquals (services/IObject.h): a NaN equals a
// NaN, 0 equals -0, 1.0 equals 1.00, an equal object equals; an equal write keeps the value
// that was stored (0 stays 0, 1.0 keeps its scale, the first object stays) and tells nobody.
// Otherwise the new value is stored, the OnChange targets are told the new value and then the
// OnChangeWithOldVal targets the old value and the value stored at that moment (a target of
// OnChange that writes again leaves its own value there, and its own write has told both lists
// already). A listener that throws ends the write there and the failure reaches the writer;
// the new value stays stored (the lists are the tree's CallbackList, invoked with
// InvokeOrThrow: platform/callbacks/CallbackList.h).
//
// Text (ToString): "True"/"False", decimal digits, the character, the general float format of
// platform/numeric/FloatText.h, the decimal with its stored scale, "null" for no object or the
// object's own ToString. Not locked: listeners run on the writing thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

#include "vestra/platform/callbacks/CallbackList.h"
#include "vestra/platform/numeric/Decimal.h"
#include "vestra/services/IObject.h"
#include "vestra/services/TextOf.h"

namespace Vestra::Core {

template <class T>
concept ObservableValue =
    std::same_as<T, bool> || std::same_as<T, uint8_t> || std::same_as<T, int8_t> ||
    std::same_as<T, int16_t> || std::same_as<T, uint16_t> || std::same_as<T, int32_t> ||
    std::same_as<T, uint32_t> || std::same_as<T, int64_t> || std::same_as<T, uint64_t> ||
    std::same_as<T, char16_t> || std::same_as<T, float> || std::same_as<T, double> ||
    std::same_as<T, Decimal> || std::same_as<T, ObjectRef>;

template <class T>
class BindableProperty {
  static_assert(ObservableValue<T>,
                "BindableProperty holds bool, the fixed-width integers, char16_t, float, double, "
                "Decimal or ObjectRef (the one form for objects and texts: see services/IObject.h)");

 public:
  using onChange = platform::callbacks::CallbackList<void(T)>;
  using onChangeWithOldVal = platform::callbacks::CallbackList<void(T, T)>;

  onChange OnChange;
  onChangeWithOldVal OnChangeWithOldVal;

  explicit BindableProperty(T val) : _value(std::move(val)) {}
  // Listeners hold on to the property itself: it is not copied or moved.
  BindableProperty(const BindableProperty&) = delete;
  BindableProperty& operator=(const BindableProperty&) = delete;

  const T& Value() const { return _value; }
  void Value(T v) {
    if (Equal(_value, v)) return;
    T old = std::move(_value);
    _value = v;
    OnChange.InvokeOrThrow(v);
    if (OnChangeWithOldVal) OnChangeWithOldVal.InvokeOrThrow(old, T(_value));
  }

  // Stores the default value (false, 0, the zero character, no object) and tells nobody.
  void Clear() { _value = T{}; }

  std::string ToString() const {
    if constexpr (std::same_as<T, ObjectRef>) {
      return _value ? _value->ToString() : "null";
    } else {
      return TextOf(_value);
    }
  }

  operator T() const { return _value; }  // NOLINT: the implicit read the scripts use

 private:
  static bool Equal(const T& a, const T& b) {
    if constexpr (std::same_as<T, ObjectRef>) {
      return ObjectEquals(a, b);
    } else {
      return ValuesEqual(a, b);
    }
  }

  T _value;
};

}  // namespace Vestra::Core
