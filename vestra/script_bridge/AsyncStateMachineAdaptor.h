// `async` methods of scripts: the state-machine adaptor and the main thread's synchronization
// context.
//
// The runtime's own method builders drive the state machines of script `async` methods, so
// they need nothing native to run. What the bridge adds:
//   - IAsyncStateMachineClassInheritanceAdaptor, the cross-binding adaptor for
//     System.Runtime.CompilerServices.IAsyncStateMachine: native code that holds a script state
//     machine drives it through IAsyncStateMachineAdaptor (advance, set its state machine);
//   - InstallMainThreadContext, run on every new domain when the adaptors are registered: the
//     main thread's synchronization context (managed/MainThreadContext.cs), so that an `await`
//     on the main thread continues on the main thread, in the routine step of a later frame;
//     and the pump, an engine routine that drains the context's queue once per frame in which
//     something was posted (from any thread). A failure escaping an `async void` method is
//     posted there and reported through Log.PrintError; failures that no code catches on other
//     threads are reported the same way (AppDomain.UnhandledException).
// Main thread only, except that the context's posts come from any thread.
#pragma once

#include <mono/metadata/object.h>

#include <memory>
#include <string>

#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {
class DomainBridge;
}

class IAsyncStateMachineClassInheritanceAdaptor : public platform::script::CrossBindingAdaptor {
 public:
  std::vector<std::string> BaseTypes() const override { return {"System.Runtime.CompilerServices.IAsyncStateMachine"}; }
  const std::type_info& AdaptorType() const override;
  std::unique_ptr<platform::script::AdaptorObject> CreateCLRInstance(
      const std::shared_ptr<platform::script::ScriptDomain>& domain, MonoObject* instance) override;

  class IAsyncStateMachineAdaptor : public platform::script::AdaptorObject {
   public:
    IAsyncStateMachineAdaptor(std::shared_ptr<platform::script::ScriptDomain> appdomain, MonoObject* instance);
    MonoObject* ScriptInstance() const override { return instance.Get(); }

    // The script's MoveNext and SetStateMachine; nothing happens when the class lacks one.
    void MoveNext();
    void SetStateMachine(MonoObject* stateMachine);
    std::string ToString();

    platform::script::GcHandle instance;
    std::shared_ptr<platform::script::ScriptDomain> appdomain;
    MonoMethod* mMoveNext = nullptr;         // looked up at construction
    MonoMethod* mSetStateMachine = nullptr;  // likewise

   private:
    std::shared_ptr<Vestra::Core::DomainBridge> bridge_;
  };

  // The main thread's synchronization context for `domain`, and its pump (see above). Called on
  // the main thread; again for the same domain, it restarts the pump if it was stopped
  // (Engine::Reset stops every routine).
  static void InstallMainThreadContext(const std::shared_ptr<platform::script::ScriptDomain>& domain);
  // Restarts the pump of the domain of the calling thread when it is not running (main thread).
  static void EnsurePump(MonoDomain* domain);
  // The internal call behind the context's posts (any thread).
  static void RequestDrain();
};
