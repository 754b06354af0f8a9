// The externs of managed/ClassBind.cs: Vestra.Core.ClassBind's AddClass, Active and BindSelf. A
// script's ClassData is read into a native declaration for the call and its run-time state
// written back after it (binding/ClassBind.h).
#include "vestra/binding/ClassBind.h"
#include "vestra/bindings/internal/Calls.h"
#include "vestra/bindings/internal/Files.h"
#include "vestra/platform/script/ScriptType.h"

namespace Vestra::Bindings::internal {
namespace {

using Core::ClassBind;
using Core::ClassData;
using Core::ManagedApi;
using platform::script::ScriptDomain;
using platform::script::ScriptType;

// A script's ClassData object, field by field.
class ManagedClassData {
 public:
  ManagedClassData(ScriptDomain& domain, MonoObject* object)
      : domain_(domain), object_(object), type_(mono_object_get_class(object), domain.shared_from_this()) {}

  ClassData ToNative() const {
    ClassData d;
    d.classNamespace = Text("classNamespace");
    d.className = Text("className");
    d.activeAfter = Flag("activeAfter");
    // Only the number of declared values matters outside a scene's own declarations.
    if (MonoObject* fields = Get("fields")) {
      auto count = ScriptType(mono_object_get_class(fields), domain_.shared_from_this()).Property("Count");
      int n = count ? platform::script::Unbox<std::int32_t>(count->GetValue(fields)) : 0;
      d.fields.items.resize(size_t(n > 0 ? n : 0));
    }
    d.BoundData = Flag("_boundData");
    d.Added = Flag("_added");
    d.Activated = Flag("_activated");
    if (MonoObject* clr = Get("_clrInstance"))
      d.ClrInstance = dynamic_cast<platform::engine::Component*>(ManagedApi::CounterpartOf(domain_, clr));
    if (MonoObject* type = Get("_classType")) d.ClassType.emplace(ClassOf(type), domain_.shared_from_this());
    return d;
  }

  void Update(const ClassData& d) const {
    SetFlag("_boundData", d.BoundData);
    SetFlag("_added", d.Added);
    SetFlag("_activated", d.Activated);
    Set("_clrInstance", ManagedApi::Wrap(domain_, d.ClrInstance.Get()));
    Set("_classType", d.ClassType ? d.ClassType->TypeObject() : nullptr);
  }

 private:
  MonoObject* Get(const char* name) const { return type_.Field(name)->GetValue(object_); }
  void Set(const char* name, MonoObject* value) const { type_.Field(name)->SetValue(object_, value); }
  std::string Text(const char* name) const { return platform::script::ToUtf8(reinterpret_cast<MonoString*>(Get(name))); }
  bool Flag(const char* name) const { return type_.Field(name)->Get<MonoBoolean>(object_) != 0; }
  void SetFlag(const char* name, bool value) const { type_.Field(name)->Set<MonoBoolean>(object_, value ? 1 : 0); }

  ScriptDomain& domain_;
  MonoObject* object_;
  ScriptType type_;
};

// Runs `body` with the script's declaration; a failure (of script code too) comes back as its
// full text in `failure`, which the managed side throws: no C++ exception crosses the call.
template <class F>
MonoObject* WithDeclaration(std::int64_t id, MonoObject* classData, MonoString** failure, F&& body) {
  std::string text;
  MonoObject* result = nullptr;
  try {
    ScriptDomain* domain = Calling();
    auto* cb = As<ClassBind>(id);
    if (domain == nullptr || cb == nullptr || classData == nullptr) return nullptr;
    ManagedClassData managed(*domain, classData);
    ClassData native = managed.ToNative();
    result = body(*cb, native);
    managed.Update(native);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown failure";
  }
  if (!text.empty()) *failure = NewString(text);
  return result;
}

MonoObject* AddClassNative(std::int64_t id, MonoObject* classData, MonoString** failure) {
  return WithDeclaration(id, classData, failure, [](ClassBind& cb, ClassData& d) { return cb.AddClass(d); });
}

void ActiveNative(std::int64_t id, MonoObject* classData, MonoString** failure) {
  WithDeclaration(id, classData, failure, [](ClassBind& cb, ClassData& d) -> MonoObject* {
    cb.Active(d);
    return nullptr;
  });
}

void BindSelfNative(std::int64_t id, MonoString** failure) {
  try {
    if (auto* cb = As<ClassBind>(id)) cb->BindSelf();
  } catch (const std::exception& e) {
    *failure = NewString(e.what());
  }
}

}  // namespace

void BindClassBind(Binder& bind) {
  bind("Vestra.Core.ClassBind::AddClassNative", &AddClassNative);
  bind("Vestra.Core.ClassBind::ActiveNative", &ActiveNative);
  bind("Vestra.Core.ClassBind::BindSelfNative", &BindSelfNative);
}

}  // namespace Vestra::Bindings::internal
