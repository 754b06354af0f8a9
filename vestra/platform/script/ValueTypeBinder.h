// Value-type binders: native handling of a managed value type (a vector, a rotation).
//
// A binder knows the layout of one managed value type and copies values between the script's
// representation (the struct's bytes, as managed code and internal calls see them, or a boxed
// object) and a native value. When it is registered with a domain it may also install native
// replacements for operations of the type (Bind), where running them natively pays.
//
//   domain->Binders().Register("Vestra.Engine.Vector3", std::make_shared<Vector3Binder>());
//   auto* binder = domain->Binders().Find("Vestra.Engine.Vector3");
//
// A type keeps the first binder registered for it; later ones are ignored. Each domain has its
// own registry. Main thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform::script {

class ScriptDomain;

class ValueTypeBinder {
 public:
  virtual ~ValueTypeBinder() = default;
  // The size of the managed struct and of the native value, in bytes.
  virtual std::size_t Size() const = 0;
  // Copies a value from the script's representation (the struct's bytes) into a native value,
  // and back.
  virtual void CopyToNative(const void* script, void* native) const = 0;
  virtual void CopyFromNative(const void* native, void* script) const = 0;
  // Called once, when the binder is registered for its type in `domain`.
  virtual void Bind(const std::shared_ptr<ScriptDomain>& domain, std::string_view typeFullName) {}
};

class ValueTypeBinders {
 public:
  // False (and nothing changes) when the type has a binder already, or `binder` is null.
  bool Register(const std::shared_ptr<ScriptDomain>& domain, std::string typeFullName,
                std::shared_ptr<ValueTypeBinder> binder);
  ValueTypeBinder* Find(std::string_view typeFullName) const;
  size_t Count() const { return binders_.size(); }

 private:
  std::map<std::string, std::shared_ptr<ValueTypeBinder>, std::less<>> binders_;
};

}  // namespace platform::script
