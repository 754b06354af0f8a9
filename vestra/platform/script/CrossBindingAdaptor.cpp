#include "vestra/platform/script/CrossBindingAdaptor.h"

#include <mono/metadata/class.h>

#include <stdexcept>

#include "vestra/platform/script/internal/MonoHelpers.h"
#include "vestra/platform/script/ValueTypeBinder.h"

namespace platform::script {

void CrossBindingAdaptors::Register(std::shared_ptr<CrossBindingAdaptor> adaptor) {
  if (!adaptor) throw std::invalid_argument("adaptor: must not be null");
  std::vector<std::string> bases = adaptor->BaseTypes();
  for (const std::string& base : bases)
    if (byBase_.count(base) != 0)
      throw std::logic_error("A cross-binding adaptor for " + base +
                             " is already registered with this script domain; a base type takes one adaptor");
  for (const std::string& base : bases) byBase_.emplace(base, adaptor.get());
  adaptors_.push_back(std::move(adaptor));
}

CrossBindingAdaptor* CrossBindingAdaptors::Find(std::string_view baseTypeFullName) const {
  auto it = byBase_.find(std::string(baseTypeFullName));
  return it == byBase_.end() ? nullptr : it->second;
}

CrossBindingAdaptor* CrossBindingAdaptors::For(MonoClass* klass) const {
  if (klass == nullptr || byBase_.empty()) return nullptr;
  for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k))
    if (CrossBindingAdaptor* a = Find(detail::ClassFullName(k))) return a;
  // Interfaces breadth first: those a class declares, then the ones they extend.
  std::vector<MonoClass*> queue;
  for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k)) {
    void* iter = nullptr;
    while (MonoClass* i = mono_class_get_interfaces(k, &iter)) queue.push_back(i);
  }
  for (size_t n = 0; n < queue.size(); ++n) {
    if (CrossBindingAdaptor* a = Find(detail::ClassFullName(queue[n]))) return a;
    void* iter = nullptr;
    while (MonoClass* i = mono_class_get_interfaces(queue[n], &iter)) queue.push_back(i);
  }
  return nullptr;
}

bool ValueTypeBinders::Register(const std::shared_ptr<ScriptDomain>& domain, std::string typeFullName,
                                std::shared_ptr<ValueTypeBinder> binder) {
  if (!binder || binders_.count(typeFullName) != 0) return false;
  ValueTypeBinder* b = binder.get();
  auto it = binders_.emplace(std::move(typeFullName), std::move(binder)).first;
  b->Bind(domain, it->first);
  return true;
}

ValueTypeBinder* ValueTypeBinders::Find(std::string_view typeFullName) const {
  auto it = binders_.find(typeFullName);
  return it == binders_.end() ? nullptr : it->second.get();
}

}  // namespace platform::script
