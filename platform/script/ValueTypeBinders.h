// Value-type binders of a script domain: native code that knows the layout of a script value
// type, so native code can read and write its values without going through the script.
// A binder is registered for one value type; a later registration for a type that already has
// one is ignored (the first stays). Binders live for the process; the domain points at them.
#pragma once

#include <mono/metadata/class.h>

#include <string_view>
#include <utility>
#include <vector>

namespace platform::script {

class ValueTypeBinder {
 public:
  virtual ~ValueTypeBinder() = default;
  // The full name of the value type it binds ("Vestra.Core.ProtectedInt").
  virtual std::string_view TypeName() const = 0;
};

class ValueTypeBinders {
 public:
  // False when the type already had a binder (this one is then ignored).
  bool Register(MonoClass* type, const ValueTypeBinder& binder) {
    if (Find(type) != nullptr) return false;
    binders_.emplace_back(type, &binder);
    return true;
  }
  const ValueTypeBinder* Find(MonoClass* type) const {
    for (const auto& [t, b] : binders_)
      if (t == type) return b;
    return nullptr;
  }
  size_t Count() const { return binders_.size(); }

 private:
  std::vector<std::pair<MonoClass*, const ValueTypeBinder*>> binders_;
};

}  // namespace platform::script
