// Native observables handed to scripts: a BindableProperty<int64_t> or BindableProperty<ObjectRef>
// of native code seen as a Vestra.Core.NativeProperty<long> / <object>. Script listeners added to
// its OnChange / OnChangeWithOldVal become native listeners through the delegate conversions of
// BindableProperty<long> and BindableProperty<object>, so native writes reach them.
//
//   auto gold = std::make_shared<BindableProperty<int64_t>>(100);
//   MonoObject* view = NativeObservables::Wrap(*domain, gold);   // pass it to a script
//
// The view holds the observable weakly: native code owns it; once it is gone the view's reads
// and writes throw. Main thread only, except that a view's finalizer may release it on its own
// thread.
#pragma once

#include <mono/metadata/object.h>

#include <cstdint>
#include <memory>
#include <variant>

#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/services/BindableProperty.h"

namespace Vestra::Helper {

class NativeObservables {
 public:
  static MonoObject* Wrap(platform::script::ScriptDomain& domain, std::shared_ptr<Core::BindableProperty<std::int64_t>> property);
  static MonoObject* Wrap(platform::script::ScriptDomain& domain, std::shared_ptr<Core::BindableProperty<Core::ObjectRef>> property);
  // Views whose managed object is still alive.
  static size_t Count();

  // The observable of a view, by the id its managed object keeps (the view's internal calls,
  // bindings/Observables.cpp); std::logic_error when the view was released.
  using Held = std::variant<std::weak_ptr<Core::BindableProperty<std::int64_t>>, std::weak_ptr<Core::BindableProperty<Core::ObjectRef>>>;
  static Held Find(std::int64_t id);
  // Forgets a view (its managed object's finalizer, on the finalizer's thread).
  static void Release(std::int64_t id);
};

}  // namespace Vestra::Helper
