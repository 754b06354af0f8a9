// What the script bridge keeps per script domain: cached method lookups of script classes and
// the batch that delivers the per-frame callbacks of the domain's script behaviours.
//
// Made on first use for a domain and shared by everything of the bridge that works with that
// domain (adaptors, routines); it keeps the domain loaded while any of them lives, and goes with
// the last of them. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vestra/platform/engine/CallbackBatch.h"
#include "vestra/platform/script/CachedMethod.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Core {

// The parameterless argument list every forwarded call without arguments shares (Tools::Param0
// is this same list).
inline const std::vector<MonoObject*> kNoArguments;

class BehaviourBatch;

class DomainBridge {
 public:
  static std::shared_ptr<DomainBridge> For(const std::shared_ptr<platform::script::ScriptDomain>& domain);
  ~DomainBridge();

  const std::shared_ptr<platform::script::ScriptDomain>& domain() const { return domain_; }

  // A method of a script class by name and parameter count: declared by `klass` or by one of its
  // base classes that are script classes too (classes of the managed API and the base library
  // are not searched). With `wholeChain`, every base class is searched. Cached per class, also
  // when there is none.
  MonoMethod* FindMethod(MonoClass* klass, std::string_view name, int parameters, bool wholeChain = false);
  // A class of the managed API or the base library by full name (cached); null when none.
  MonoClass* ApiClass(std::string_view fullName);

  BehaviourBatch& batch() { return *batch_; }

  // Calls `method` on `instance` with raw arguments (pointers to values, objects as they are);
  // a managed failure throws (ScriptException, or the exception adaptor's object).
  MonoObject* Invoke(MonoMethod* method, MonoObject* instance, void** args);

 private:
  explicit DomainBridge(std::shared_ptr<platform::script::ScriptDomain> domain);
  struct Key {
    MonoClass* klass;
    std::string name;
    int parameters;
    bool wholeChain;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  std::shared_ptr<platform::script::ScriptDomain> domain_;
  std::unordered_map<Key, MonoMethod*, KeyHash> methods_;
  std::unordered_map<std::string, MonoClass*> classes_;
  std::unique_ptr<BehaviourBatch> batch_;
};

// The per-frame callbacks of one domain's script behaviours, delivered to managed code in one
// call per run (platform/engine/CallbackBatch.h; the managed half is
// managed/BehaviourBatch.cs). Members are adaptors; one that does not forward leaves the frame
// loop's lists, so a call of a run is due exactly while the member's list position holds.
class BehaviourBatch : public platform::engine::CallbackBatch {
 public:
  explicit BehaviourBatch(DomainBridge& bridge) : bridge_(bridge) {}

  // A member id for an adaptor.
  std::int32_t Join();
  // The member is gone (no managed code runs here: safe from destructors).
  void Leave(std::int32_t member);
  // `method` of `target` becomes the member's callback of `phase`; Unbind forgets it.
  void Bind(platform::engine::FramePhase phase, std::int32_t member, MonoObject* target, MonoMethod* method);
  void Unbind(platform::engine::FramePhase phase, std::int32_t member);

  void Deliver(platform::engine::FramePhase phase, std::span<const platform::engine::BatchedCall> calls) override;
  // The managed half keeps, per run, its members' targets and callbacks in run order.
  void DeliverRun(platform::engine::FramePhase phase, std::span<const platform::engine::BatchedCall> calls,
                  std::uint64_t cut, std::size_t index) override;

 private:
  void Prepare();
  void FlushLeft();
  DomainBridge& bridge_;
  std::int32_t next_ = 0;
  std::vector<std::int32_t> free_;
  std::vector<std::int32_t> left_;  // members whose managed callbacks are still to be cleared
  platform::script::CachedMethod<void(int, void*, int, const volatile void*, std::int64_t, int)> deliver_;
  platform::script::CachedMethod<void(int, int, MonoObject*, MonoObject*)> bind_;
  platform::script::CachedMethod<void(int, int)> unbind_;
  platform::script::CachedMethod<void(void*, int)> clear_;
};

}  // namespace Vestra::Core
