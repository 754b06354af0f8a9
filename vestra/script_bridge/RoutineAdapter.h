// The routine adaptor: script enumerators stepped by the engine's routine system.
//
// A script routine is a managed enumerator (a method with `yield return`, or any class that
// implements the enumerator interfaces). RoutineAdapter is the cross-binding adaptor for the
// generic enumerator of objects, the plain enumerator and the disposable interface; its adaptor
// object, RoutineAdapter::Adaptor, carries the enumerator and forwards current element, advance,
// reset and dispose to it, each looked up once (with the fallbacks to explicit interface
// implementations: "get_Current", then "System.Collections.IEnumerator.get_Current"; "Dispose",
// then "System.IDisposable.Dispose").
//
// Run(adaptor) is the engine routine that steps it: advance, look at the current element, wait
// as the managed API's yield instructions say (managed/Routines.cs), and so on until the advance
// gives false; then it disposes the enumerator. Behaviour.StartRoutine in scripts starts it on the
// behaviour's adaptor (Start, bound in bindings/Routines.cpp).
//
//   auto routine = std::make_shared<RoutineAdapter::Adaptor>(domain, enumerator);
//   adaptor->StartRoutine(RoutineAdapter::Run(routine));
//
// An advance whose script method gives anything but a truth value throws ScriptException of kind
// System.InvalidCastException. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <memory>
#include <string>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {
class DomainBridge;
}

class RoutineAdapter : public platform::script::CrossBindingAdaptor {
 public:
  std::vector<std::string> BaseTypes() const override {
    return {"System.Collections.Generic.IEnumerator`1", "System.Collections.IEnumerator", "System.IDisposable"};
  }
  const std::type_info& AdaptorType() const override;
  std::unique_ptr<platform::script::AdaptorObject> CreateCLRInstance(
      const std::shared_ptr<platform::script::ScriptDomain>& domain, MonoObject* instance) override;

  class Adaptor : public platform::script::AdaptorObject {
   public:
    Adaptor(std::shared_ptr<platform::script::ScriptDomain> appdomain, MonoObject* instance);

    MonoObject* ScriptInstance() const override { return instance.Get(); }

    // The current element; null when the class has no such method.
    MonoObject* Current();
    // Advances; false when the class has no MoveNext.
    bool MoveNext();
    void Reset();
    void Dispose();
    // The script's ToString override, else the class's full name (generic arguments in <>).
    std::string ToString();

    platform::script::GcHandle instance;
    std::shared_ptr<platform::script::ScriptDomain> appdomain;
    MonoMethod* mCurrentMethod = nullptr;
    bool mCurrentMethodGot = false;
    MonoMethod* mDisposeMethod = nullptr;
    bool mDisposeMethodGot = false;
    MonoMethod* mMoveNextMethod = nullptr;
    bool mMoveNextMethodGot = false;
    MonoMethod* mResetMethod = nullptr;
    bool mResetMethodGot = false;

   private:
    MonoMethod* Lookup(MonoMethod*& method, bool& got, const char* name, const char* fallback);
    std::shared_ptr<Vestra::Core::DomainBridge> bridge_;
  };

  // Steps `routine` to its end (see above).
  static platform::engine::Routine Run(std::shared_ptr<Adaptor> routine);
  // The adaptor for an enumerator of `domain`: through the domain's registered routine adaptor,
  // or directly when none is registered.
  static std::shared_ptr<Adaptor> Wrap(const std::shared_ptr<platform::script::ScriptDomain>& domain, MonoObject* enumerator);
  // Behaviour.StartRoutine of a script: the enumerator, wrapped, run on `behaviour` (with the
  // domain's pump of asynchronous state machines started first).
  static platform::engine::RoutineHandle Start(platform::engine::Behaviour& behaviour, platform::script::ScriptDomain& domain,
                                               MonoObject* enumerator);
};

namespace Vestra::Core {
// The text of a script object as the routine and state-machine adaptors give it: its class's
// ToString override (declared by a script class), else the class's full name with generic
// arguments in angle brackets.
std::string ScriptObjectText(DomainBridge& bridge, MonoObject* object);
}  // namespace Vestra::Core
