// Cross-binding adaptors: native stand-ins for managed bases that script classes derive from.
//
// A script class may derive from a class of the managed API (a behaviour) or implement a
// standard interface (an enumerator, an asynchronous state machine) or derive from a standard
// class (an exception) that native code deals with. Native code cannot hold the script object
// as such; an adaptor object does: a native object that carries the script object and forwards
// to it whatever native code asks of it. A CrossBindingAdaptor is the stateless descriptor the
// script domain keeps for one such base: which managed types it adapts, which native class its
// adaptor objects have, and how to make one for a script object.
//
//   domain->Adaptors().Register(std::make_shared<RoutineAdapter>());
//   if (auto* a = domain->Adaptors().For(mono_object_get_class(enumerator)))
//     auto carried = a->CreateCLRInstance(domain, enumerator);
//
// Registering a second adaptor for a base that already has one throws std::logic_error: the
// registration sequence that tried it ends there. Each domain has its own registry; a new domain
// starts empty. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace platform::script {

class ScriptDomain;

// What every adaptor object is: a native object carrying one script object.
class AdaptorObject {
 public:
  virtual ~AdaptorObject() = default;
  // The carried script object; null when there is none (yet).
  virtual MonoObject* ScriptInstance() const = 0;
  // Its class, null when there is none. Adaptors that keep it answer without asking the runtime
  // (lookups over many adaptors ask this first).
  virtual MonoClass* ScriptClass() const {
    MonoObject* o = ScriptInstance();
    return o ? mono_object_get_class(o) : nullptr;
  }
};

class CrossBindingAdaptor {
 public:
  virtual ~CrossBindingAdaptor() = default;
  // Full names of the managed types adapted ("Vestra.Engine.Behaviour", "System.IDisposable").
  virtual std::vector<std::string> BaseTypes() const = 0;
  // The native class of the adaptor objects.
  virtual const std::type_info& AdaptorType() const = 0;
  // A new adaptor object carrying `instance`, owned by the caller.
  virtual std::unique_ptr<AdaptorObject> CreateCLRInstance(const std::shared_ptr<ScriptDomain>& domain,
                                                           MonoObject* instance) = 0;
};

class CrossBindingAdaptors {
 public:
  // Registers `adaptor` for each of its base types. std::logic_error (naming the base) when one
  // of them has an adaptor already; nothing is registered then. std::invalid_argument for null.
  void Register(std::shared_ptr<CrossBindingAdaptor> adaptor);
  // The adaptor of exactly this base type, or null.
  CrossBindingAdaptor* Find(std::string_view baseTypeFullName) const;
  // The adaptor that serves objects of `klass`: that of the nearest adapted class of its class
  // chain (itself first), else of the first adapted interface it implements. Null when none.
  CrossBindingAdaptor* For(MonoClass* klass) const;
  // In registration order.
  const std::vector<std::shared_ptr<CrossBindingAdaptor>>& All() const { return adaptors_; }

 private:
  std::vector<std::shared_ptr<CrossBindingAdaptor>> adaptors_;
  std::unordered_map<std::string, CrossBindingAdaptor*> byBase_;
};

}  // namespace platform::script
