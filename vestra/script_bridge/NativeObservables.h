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

#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/services/BindableProperty.h"

namespace Vestra::Helper {

class NativeObservables {
 public:
  static MonoObject* Wrap(platform::script::ScriptDomain& domain, std::shared_ptr<Core::BindableProperty<std::int64_t>> property);
  static MonoObject* Wrap(platform::script::ScriptDomain& domain, std::shared_ptr<Core::BindableProperty<Core::ObjectRef>> property);
  // Views whose managed object is still alive.
  static size_t Count();
};

}  // namespace Vestra::Helper
