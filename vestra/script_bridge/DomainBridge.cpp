#include "vestra/script_bridge/DomainBridge.h"

#include <mono/metadata/class.h>
#include <mono/metadata/reflection.h>

#include <cstdint>
#include <functional>
#include <map>

#include "vestra/platform/script/ScriptType.h"

namespace Vestra::Core {
namespace {

using platform::script::ScriptDomain;

// By domain serial: a later domain at the address of an unloaded one is another domain.
std::map<std::uint64_t, std::weak_ptr<DomainBridge>>& bridges() {
  static auto* m = new std::map<std::uint64_t, std::weak_ptr<DomainBridge>>;  // never destroyed
  return *m;
}

}  // namespace

std::shared_ptr<DomainBridge> DomainBridge::For(const std::shared_ptr<ScriptDomain>& domain) {
  if (!domain) return nullptr;
  auto& all = bridges();
  auto& slot = all[domain->Serial()];
  if (auto existing = slot.lock()) return existing;
  std::erase_if(all, [](const auto& entry) { return entry.second.expired(); });
  auto made = std::shared_ptr<DomainBridge>(new DomainBridge(domain));
  all[domain->Serial()] = made;
  return made;
}

DomainBridge::DomainBridge(std::shared_ptr<ScriptDomain> domain)
    : domain_(std::move(domain)), batch_(std::make_unique<BehaviourBatch>(*this)) {}

DomainBridge::~DomainBridge() = default;

size_t DomainBridge::KeyHash::operator()(const Key& k) const {
  return std::hash<void*>()(k.klass) ^ (std::hash<std::string>()(k.name) * 31) ^ size_t(k.parameters * 7 + k.wholeChain);
}

MonoMethod* DomainBridge::FindMethod(MonoClass* klass, std::string_view name, int parameters, bool wholeChain) {
  if (klass == nullptr) return nullptr;
  Key key{klass, std::string(name), parameters, wholeChain};
  auto it = methods_.find(key);
  if (it != methods_.end()) return it->second;
  MonoMethod* found = nullptr;
  for (MonoClass* k = klass; k != nullptr && found == nullptr; k = mono_class_get_parent(k)) {
    if (!wholeChain && !domain_->IsScriptClass(k)) break;
    found = mono_class_get_method_from_name(k, key.name.c_str(), parameters);
  }
  methods_.emplace(std::move(key), found);
  return found;
}

MonoClass* DomainBridge::ApiClass(std::string_view fullName) {
  std::string name(fullName);
  auto it = classes_.find(name);
  if (it != classes_.end()) return it->second;
  auto type = domain_->FindType(name);
  MonoClass* k = type ? type->Class() : nullptr;
  classes_.emplace(std::move(name), k);
  return k;
}

MonoObject* DomainBridge::Invoke(MonoMethod* method, MonoObject* instance, void** args) {
  return platform::script::ScriptMethod(method, domain_).InvokeRaw(instance, args);
}

// ---- BehaviourBatch ----

void BehaviourBatch::Prepare() {
  if (deliver_) return;
  auto type = bridge_.domain()->FindType("Vestra.Engine.BehaviourBatch");
  if (!type)
    throw std::logic_error("the script domain does not know Vestra.Engine.BehaviourBatch: load a script assembly "
                           "that references Vestra.Engine first");
  deliver_ = type->Method("Deliver", 6)->Cache<void(int, void*, int, const volatile void*, std::int64_t, int)>();
  bind_ = type->Method("Bind", 4)->Cache<void(int, int, MonoObject*, MonoObject*)>();
  unbind_ = type->Method("Unbind", 2)->Cache<void(int, int)>();
  clear_ = type->Method("Clear", 2)->Cache<void(void*, int)>();
}

std::int32_t BehaviourBatch::Join() {
  // Ids of members that left are given out again once their managed callbacks are cleared.
  FlushLeft();
  if (!free_.empty()) {
    std::int32_t m = free_.back();
    free_.pop_back();
    return m;
  }
  return next_++;
}

void BehaviourBatch::Leave(std::int32_t member) {
  if (member < 0 || member >= next_) return;
  left_.push_back(member);
}

void BehaviourBatch::FlushLeft() {
  if (left_.empty()) return;
  std::vector<std::int32_t> members;
  members.swap(left_);
  if (clear_) clear_(members.data(), int(members.size()));  // else nothing was ever bound
  free_.insert(free_.end(), members.begin(), members.end());
}

void BehaviourBatch::Bind(platform::engine::FramePhase phase, std::int32_t member, MonoObject* target, MonoMethod* method) {
  Prepare();
  FlushLeft();
  MonoObject* info = reinterpret_cast<MonoObject*>(mono_method_get_object(bridge_.domain()->Handle(), method, nullptr));
  bind_(int(phase), member, target, info);
}

void BehaviourBatch::Unbind(platform::engine::FramePhase phase, std::int32_t member) {
  if (!unbind_) return;  // nothing was ever bound
  unbind_(int(phase), member);
}

void BehaviourBatch::Deliver(platform::engine::FramePhase phase, std::span<const platform::engine::BatchedCall> calls) {
  DeliverRun(phase, calls, 0, 0);  // cut 0: nothing kept
}

void BehaviourBatch::DeliverRun(platform::engine::FramePhase phase, std::span<const platform::engine::BatchedCall> calls,
                                std::uint64_t cut, std::size_t index) {
  Prepare();
  FlushLeft();
  if (index > std::size_t(INT32_MAX)) cut = 0, index = 0;
  deliver_(int(phase), const_cast<platform::engine::BatchedCall*>(calls.data()), int(calls.size()),
           platform::engine::CallbackBatch::removals(), std::int64_t(cut), int(index));
}

}  // namespace Vestra::Core
