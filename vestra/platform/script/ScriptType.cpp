/*
 * Implements the reflection views on top of mono's metadata and object calls. Lookups on a type
 * run through ForEachVisible, which climbs from the class to its bases, filters members by name
 * and binding flags, and hands the matches to a small callback that wraps them in views carrying
 * the type's domain reference. Calls and property access end in ScriptMethod::InvokeRaw, which
 * makes that domain current and turns a managed failure into a C++ exception. Field access skips
 * managed code and copies values to or from the object or the static storage of the domain. The
 * runtime takes arguments and values unchecked, so target, argument and size checks come before
 * the mono call that would use them.
 */
#include "vestra/platform/script/ScriptType.h"

#include <mono/metadata/attrdefs.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "vestra/platform/script/internal/MonoHelpers.h"
#include "vestra/platform/script/ScriptDomain.h"

namespace platform::script {
namespace {

// Kind and visibility are separate tests and both must pass. Instance | Public is 4 + 16 = 20: a
// private instance member needs bit 32, and 20 & 32 is 0, so it is rejected. Public alone matches
// nothing, because neither Instance nor Static is set.
bool Wanted(BindingFlags flags, bool isStatic, bool isPublic) {
  return Has(flags, isStatic ? BindingFlags::Static : BindingFlags::Instance) &&
         Has(flags, isPublic ? BindingFlags::Public : BindingFlags::NonPublic);
}

// Whether a member found on `depth` levels up the hierarchy (0 = the type itself) is visible.
bool Reachable(BindingFlags flags, int depth, bool isStatic, bool isPrivate) {
  // The type's own members are exempt from the inheritance rules, so this test has to come before
  // the one for private members.
  if (depth == 0) return true;
  if (Has(flags, BindingFlags::DeclaredOnly) || isPrivate) return false;
  return !isStatic || Has(flags, BindingFlags::FlattenHierarchy);
}

// Protected and internal members have both isPublic and isPrivate false: they count as NonPublic
// in a lookup yet can still be inherited.
struct Access {
  bool isStatic, isPublic, isPrivate;
};

// The access bits form one enumerated value under a mask, not independent flags, so they are
// masked and compared for equality. Static is a bit of its own.
Access MethodAccess(MonoMethod* m) {
  std::uint32_t f = mono_method_get_flags(m, nullptr);
  std::uint32_t access = f & MONO_METHOD_ATTR_ACCESS_MASK;
  return {(f & MONO_METHOD_ATTR_STATIC) != 0, access == MONO_METHOD_ATTR_PUBLIC, access == MONO_METHOD_ATTR_PRIVATE};
}

Access FieldAccess(MonoClassField* field) {
  std::uint32_t f = mono_field_get_flags(field);
  std::uint32_t access = f & MONO_FIELD_ATTR_FIELD_ACCESS_MASK;
  return {(f & MONO_FIELD_ATTR_STATIC) != 0, access == MONO_FIELD_ATTR_PUBLIC, access == MONO_FIELD_ATTR_PRIVATE};
}

// A property has no access of its own here, so it is derived from its accessors: public if at
// least one is public, private only if none is less restricted. A public getter with a private
// setter gives isPublic = true and isPrivate = false, so the property is found with Public and is
// inherited.
Access PropertyAccess(MonoProperty* p) {
  MonoMethod* get = mono_property_get_get_method(p);
  MonoMethod* set = mono_property_get_set_method(p);
  // isPrivate starts true because it is combined with &&, isPublic starts false because it is
  // combined with ||. Swapping either start value would fix the result whatever the accessors say.
  Access a{false, false, true};
  for (MonoMethod* m : {get, set}) {
    // Read-only and write-only properties have one accessor missing; it must not influence the
    // result.
    if (m == nullptr) continue;
    Access ma = MethodAccess(m);
    a.isStatic = ma.isStatic;
    a.isPublic = a.isPublic || ma.isPublic;
    a.isPrivate = a.isPrivate && ma.isPrivate;
  }
  return a;
}

// Goes by the metadata names: ".ctor" is an instance constructor, ".cctor" the static one. Both
// are listed by mono among the ordinary methods of a class.
bool IsCtor(MonoMethod* m) {
  const char* name = mono_method_get_name(m);
  return std::strcmp(name, ".ctor") == 0 || std::strcmp(name, ".cctor") == 0;
}

// Walks the type and its base classes, calling visit(klass, depth) until it returns true.
template <class Visit>
void WalkHierarchy(MonoClass* klass, Visit visit) {
  int depth = 0;
  // Ends at the root class, whose parent is null. Derived classes come before their bases, which
  // is what lets lookups by name prefer the most derived member.
  for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k), ++depth)
    if (visit(k, depth)) return;
}

// Walks the members that `next` enumerates on the type and its base classes (mono's
// mono_class_get_fields, _properties, _methods) and calls take(member, klass) for each one that
// `match` accepts and `flags` make visible, until take returns true.
template <class Next, class AccessOf, class Match, class Take>
void ForEachVisible(MonoClass* klass, BindingFlags flags, Next next, AccessOf accessOf, Match match, Take take) {
  // The inner lambda's result is what stops the climb: true once take is satisfied, false to go on
  // with the parent class.
  WalkHierarchy(klass, [&](MonoClass* k, int depth) {
    // mono keeps its enumeration position in iter, and null means start from the beginning, so it
    // has to be reset for each class.
    void* iter = nullptr;
    while (auto* member = next(k, &iter)) {
      if (!match(member)) continue;
      Access a = accessOf(member);
      // take runs last because it has side effects: it stores the member, and so must only see
      // members that passed both tests.
      if (Wanted(flags, a.isStatic, a.isPublic) && Reachable(flags, depth, a.isStatic, a.isPrivate) &&
          take(member, k))
        return true;
    }
    return false;
  });
}

// Match for the listing functions, which filter by flags but not by name.
constexpr auto kAny = [](auto*) { return true; };

// Static members accept any target, null included; callers then pass null to mono or take the
// static path.
void CheckTarget(MonoObject* target, bool isStatic, const char* what) {
  if (!isStatic && target == nullptr)
    throw std::invalid_argument(std::string("target: an instance is needed for the instance member ") + what);
}

}  // namespace

// ---- ScriptMethod ----

ScriptMethod::ScriptMethod(MonoMethod* method, std::shared_ptr<ScriptDomain> domain)
    : method_(method), domain_(std::move(domain)) {}

std::string ScriptMethod::Name() const { return mono_method_get_name(method_); }
// The receiver is not counted: an instance method Hit(int) gives 1. Cache adds 1 for the receiver
// to get the native argument count.
int ScriptMethod::ParameterCount() const { return int(mono_signature_get_param_count(mono_method_signature(method_))); }
bool ScriptMethod::IsStatic() const { return MethodAccess(method_).isStatic; }
bool ScriptMethod::IsPublic() const { return MethodAccess(method_).isPublic; }
bool ScriptMethod::IsConstructor() const { return IsCtor(method_); }
// The class that declares the method, which may be a base of the type it was looked up on.
ScriptType ScriptMethod::DeclaringType() const { return ScriptType(mono_method_get_class(method_), domain_); }

std::vector<ScriptType> ScriptMethod::ParameterTypes() const {
  std::vector<ScriptType> out;
  void* iter = nullptr;
  MonoMethodSignature* sig = mono_method_signature(method_);
  while (MonoType* t = mono_signature_get_params(sig, &iter)) out.emplace_back(mono_class_from_mono_type(t), domain_);
  return out;
}

// Turns script objects into the raw vector that mono expects: object pointers for reference types,
// pointers to the bare value for value types. Arguments are checked before InvokeRaw checks the
// instance, so a bad argument is reported first when both are wrong.
MonoObject* ScriptMethod::Invoke(MonoObject* instance, std::span<MonoObject* const> args) const {
  MonoMethodSignature* sig = mono_method_signature(method_);
  size_t count = mono_signature_get_param_count(sig);
  if (args.size() != count)
    throw std::invalid_argument("args: " + Name() + " takes " + std::to_string(count) + " arguments, " +
                                std::to_string(args.size()) + " given");
  std::vector<void*> raw(count);
  void* iter = nullptr;
  for (size_t i = 0; i < count; ++i) {
    MonoType* t = mono_signature_get_params(sig, &iter);
    // The runtime takes arguments as they are: one of the wrong type would be used as the
    // parameter's type (and a reference unboxed as a value), so it is refused here.
    const int kind = mono_type_get_type(t);
    const bool generic = kind == MONO_TYPE_VAR || kind == MONO_TYPE_MVAR;
    // An open type parameter has no concrete class to compare with. klass stays null, which skips
    // the class checks below; refuse formats klass and so is called only when it is set.
    MonoClass* klass = generic ? nullptr : mono_class_from_mono_type(t);
    auto refuse = [&](MonoObject* arg) {
      throw std::invalid_argument("args: a " + detail::ClassFullName(mono_object_get_class(arg)) + " cannot be argument " +
                                  std::to_string(i) + " of " + Name() + ", which takes a " + detail::ClassFullName(klass));
    };
    if (mono_type_is_byref(t)) {
      raw[i] = args[i];
    } else if (mono_type_is_reference(t)) {
      // Null is a valid reference, and isinst also accepts subclasses and implementations of an
      // interface parameter.
      if (args[i] != nullptr && klass != nullptr && mono_object_isinst(args[i], klass) == nullptr) refuse(args[i]);
      raw[i] = args[i];
    } else {
      if (args[i] == nullptr)
        throw std::invalid_argument("args: argument " + std::to_string(i) + " of " + Name() +
                                    " is a value type and cannot be null");
      // Value types need the exact class, since the callee reads the bytes as its own type. A
      // boxed long is refused for an int parameter even when its number would fit, and a boxed int
      // is refused for an enum.
      if (klass != nullptr && mono_object_get_class(args[i]) != klass) refuse(args[i]);
      // Unboxing copies nothing: the pointer leads into the boxed object, which must stay alive
      // until the call returns.
      raw[i] = mono_object_unbox(args[i]);
    }
  }
  return InvokeRaw(instance, raw.data());
}

// Checks the receiver but not the arguments: the caller must supply one correctly typed entry per
// parameter.
MonoObject* ScriptMethod::InvokeRaw(MonoObject* instance, void** args) const {
  bool isStatic = IsStatic();
  CheckTarget(instance, isStatic, mono_method_get_name(method_));
  // Managed code has to run in the domain its method was loaded in. Without a domain reference the
  // current one is used as it is.
  if (domain_) domain_->MakeCurrent();
  // Given a place to store it, mono hands back an uncaught managed exception here instead of
  // treating it as unhandled. result is meaningful only when failure stays null, hence the check
  // before returning.
  MonoObject* failure = nullptr;
  MonoObject* result = mono_runtime_invoke(method_, isStatic ? nullptr : instance, args, &failure);
  detail::ThrowIfManaged(failure);
  return result;
}

namespace detail {
// Guards the native signature before the entry point is handed out, because a call through a thunk
// checks nothing. For an instance method Hit(int), expected is 1 + 1 = 2, so a signature declaring
// only the int is refused.
void PrepareThunk(MonoMethod* method, MonoDomain* domain, int expected, int argumentCount, void** thunk) {
  if (expected != argumentCount)
    throw std::invalid_argument(std::string("signature: ") + mono_method_get_name(method) + " needs " +
                                std::to_string(expected) + " native arguments (the receiver counts for instance methods), " +
                                std::to_string(argumentCount) + " declared");
  // The thunk is requested with the method's own domain current; the switch is skipped when that
  // is already so.
  if (mono_domain_get() != domain) mono_domain_set(domain, false);
  *thunk = mono_method_get_unmanaged_thunk(method);
}
// Views made without a domain reference fall back to whichever domain is current at the time of
// the call.
MonoDomain* MonoDomainOf(const std::shared_ptr<ScriptDomain>& domain) {
  return domain ? domain->Handle() : mono_domain_get();
}
}  // namespace detail

// ---- ScriptField ----

ScriptField::ScriptField(MonoClassField* field, MonoClass* owner, std::shared_ptr<ScriptDomain> domain)
    : field_(field), owner_(owner), domain_(std::move(domain)) {}

std::string ScriptField::Name() const { return mono_field_get_name(field_); }
ScriptType ScriptField::FieldType() const { return ScriptType(mono_class_from_mono_type(mono_field_get_type(field_)), domain_); }
ScriptType ScriptField::DeclaringType() const { return ScriptType(mono_field_get_parent(field_), domain_); }
bool ScriptField::IsStatic() const { return FieldAccess(field_).isStatic; }
bool ScriptField::IsPublic() const { return FieldAccess(field_).isPublic; }

// mono boxes value types on the way out, so the result is a copy: changing it leaves the field as
// it was.
MonoObject* ScriptField::GetValue(MonoObject* target) const {
  bool isStatic = IsStatic();
  CheckTarget(target, isStatic, mono_field_get_name(field_));
  MonoDomain* d = detail::MonoDomainOf(domain_);
  return mono_field_get_value_object(d, field_, isStatic ? nullptr : target);
}

// mono takes the object pointer itself for a reference field but a pointer to the bytes for a
// value field, so data is prepared differently in the three branches and stored once at the end.
void ScriptField::SetValue(MonoObject* target, MonoObject* value) const {
  bool isStatic = IsStatic();
  CheckTarget(target, isStatic, mono_field_get_name(field_));
  MonoType* type = mono_field_get_type(field_);
  MonoClass* klass = mono_class_from_mono_type(type);
  void* data;
  // Declared outside the branches because data may point into it until the store below.
  std::vector<std::uint8_t> zero;
  if (mono_type_is_reference(type)) {
    if (value != nullptr && mono_object_isinst(value, klass) == nullptr)
      throw std::invalid_argument("value: a " + detail::ClassFullName(mono_object_get_class(value)) +
                                  " cannot be stored in the field " + Name() + " of type " + detail::ClassFullName(klass));
    data = value;
  } else if (value == nullptr) {
    // Null stands for the zero value: an int field gets 4 zero bytes, a struct as many as its
    // unboxed size.
    zero.assign(size_t(mono_class_value_size(klass, nullptr)), 0);
    data = zero.data();
  } else {
    // An exact match is required, as the bytes are copied without conversion.
    if (mono_object_get_class(value) != klass)
      throw std::invalid_argument("value: a boxed " + detail::ClassFullName(mono_object_get_class(value)) +
                                  " cannot be stored in the field " + Name() + " of type " + detail::ClassFullName(klass));
    data = mono_object_unbox(value);
  }
  // Static storage exists once per domain and is reached through the class's vtable in that
  // domain; instance storage lies in the target itself.
  if (isStatic)
    mono_field_static_set_value(mono_class_vtable(detail::MonoDomainOf(domain_), mono_field_get_parent(field_)), field_, data);
  else
    mono_field_set_value(target, field_, data);
}

void ScriptField::GetRaw(MonoObject* target, void* out, size_t size) const {
  MonoType* type = mono_field_get_type(field_);
  MonoClass* klass = mono_class_from_mono_type(type);
  // out holds exactly size bytes, so a different field size would overrun it or leave part of it
  // unset. A double field read with a 4-byte T fails as 8 != 4. Only the size is compared: an int
  // field read as float passes, since both are 4. References are refused, as object pointers must
  // not be copied as plain bytes.
  if (mono_type_is_reference(type) || size_t(mono_class_value_size(klass, nullptr)) != size)
    throw std::invalid_argument("T: does not match the type " + detail::ClassFullName(klass) + " of the field " + Name());
  bool isStatic = IsStatic();
  CheckTarget(target, isStatic, mono_field_get_name(field_));
  if (isStatic)
    mono_field_static_get_value(mono_class_vtable(detail::MonoDomainOf(domain_), mono_field_get_parent(field_)), field_, out);
  else
    mono_field_get_value(target, field_, out);
}

// Mirrors GetRaw, with the same size rule protecting the neighbouring fields from an oversized
// write. The const_cast is there because mono's setters take a non-const pointer, though they only
// read from it.
void ScriptField::SetRaw(MonoObject* target, const void* in, size_t size) const {
  MonoType* type = mono_field_get_type(field_);
  MonoClass* klass = mono_class_from_mono_type(type);
  if (mono_type_is_reference(type) || size_t(mono_class_value_size(klass, nullptr)) != size)
    throw std::invalid_argument("T: does not match the type " + detail::ClassFullName(klass) + " of the field " + Name());
  bool isStatic = IsStatic();
  CheckTarget(target, isStatic, mono_field_get_name(field_));
  if (isStatic)
    mono_field_static_set_value(mono_class_vtable(detail::MonoDomainOf(domain_), mono_field_get_parent(field_)), field_,
                                const_cast<void*>(in));
  else
    mono_field_set_value(target, field_, const_cast<void*>(in));
}

// ---- ScriptProperty ----

ScriptProperty::ScriptProperty(MonoProperty* property, MonoClass* owner, std::shared_ptr<ScriptDomain> domain)
    : property_(property), owner_(owner), domain_(std::move(domain)) {}

std::string ScriptProperty::Name() const { return mono_property_get_name(property_); }
bool ScriptProperty::IsStatic() const { return PropertyAccess(property_).isStatic; }
bool ScriptProperty::CanRead() const { return mono_property_get_get_method(property_) != nullptr; }
bool ScriptProperty::CanWrite() const { return mono_property_get_set_method(property_) != nullptr; }

// The accessor is returned even when it is private, so a property found through its public getter
// can also expose a non-public setter.
std::optional<ScriptMethod> ScriptProperty::Getter() const {
  if (MonoMethod* m = mono_property_get_get_method(property_)) return ScriptMethod(m, domain_);
  return std::nullopt;
}
std::optional<ScriptMethod> ScriptProperty::Setter() const {
  if (MonoMethod* m = mono_property_get_set_method(property_)) return ScriptMethod(m, domain_);
  return std::nullopt;
}

ScriptType ScriptProperty::PropertyType() const {
  if (MonoMethod* get = mono_property_get_get_method(property_))
    return ScriptType(mono_class_from_mono_type(mono_signature_get_return_type(mono_method_signature(get))), domain_);
  // Without a getter the type comes from the setter, whose last parameter is the assigned value.
  // For an indexer's setter (int index, string value) the loop ends on string, not on the index.
  MonoMethod* set = mono_property_get_set_method(property_);
  void* iter = nullptr;
  MonoType* last = nullptr;
  while (MonoType* t = mono_signature_get_params(mono_method_signature(set), &iter)) last = t;
  return ScriptType(mono_class_from_mono_type(last), domain_);
}

// The getter is called without arguments, so an indexer, whose getter takes at least one, fails
// Invoke's count check with std::invalid_argument.
MonoObject* ScriptProperty::GetValue(MonoObject* target) const {
  auto get = Getter();
  if (!get) throw std::logic_error("the property " + Name() + " cannot be read");
  return get->Invoke(target);
}

// The value goes through Invoke's argument checks. Unlike ScriptField::SetValue, null is therefore
// refused for a value-typed property rather than meaning zero.
void ScriptProperty::SetValue(MonoObject* target, MonoObject* value) const {
  auto set = Setter();
  if (!set) throw std::logic_error("the property " + Name() + " cannot be written");
  MonoObject* args[] = {value};
  set->Invoke(target, args);
}

// ---- ScriptType ----

ScriptType::ScriptType(MonoClass* klass, std::shared_ptr<ScriptDomain> domain) : class_(klass), domain_(std::move(domain)) {}

std::string ScriptType::FullName() const { return detail::ClassFullName(class_); }
std::string ScriptType::Name() const { return mono_class_get_name(class_); }
// Metadata records the namespace on the outermost type only, so nested types have to climb to it
// first.
std::string ScriptType::Namespace() const {
  MonoClass* k = class_;
  while (MonoClass* outer = mono_class_get_nesting_type(k)) k = outer;
  return mono_class_get_namespace(k);
}
MonoType* ScriptType::Type() const { return mono_class_get_type(class_); }
MonoObject* ScriptType::TypeObject() const {
  return reinterpret_cast<MonoObject*>(mono_type_get_object(detail::MonoDomainOf(domain_), Type()));
}

// Empty for the root class and for interfaces, which have no parent class.
std::optional<ScriptType> ScriptType::BaseType() const {
  if (MonoClass* parent = mono_class_get_parent(class_)) return ScriptType(parent, domain_);
  return std::nullopt;
}

// Gathers the interfaces with a work list, since mono lists only those a class or interface
// declares itself. The type itself is not part of the result, even when it is an interface, and
// the order follows the work list rather than the declarations.
std::vector<ScriptType> ScriptType::Interfaces() const {
  std::vector<MonoClass*> seen;
  std::vector<MonoClass*> pending;
  WalkHierarchy(class_, [&](MonoClass* k, int) {
    pending.push_back(k);
    return false;
  });
  // Classes contribute their declared interfaces, interfaces the ones they extend.
  while (!pending.empty()) {
    MonoClass* k = pending.back();
    pending.pop_back();
    void* iter = nullptr;
    while (MonoClass* i = mono_class_get_interfaces(k, &iter)) {
      // An interface can be reached by several routes, for example through a base class and again
      // through another interface. Queuing it only when first seen keeps the result free of
      // duplicates.
      if (std::find(seen.begin(), seen.end(), i) == seen.end()) {
        seen.push_back(i);
        pending.push_back(i);
      }
    }
  }
  std::vector<ScriptType> out;
  for (MonoClass* i : seen) out.emplace_back(i, domain_);
  return out;
}

bool ScriptType::IsInterface() const { return ((mono_class_get_flags(class_) & MONO_TYPE_ATTR_INTERFACE) != 0); }
bool ScriptType::IsValueType() const { return mono_class_is_valuetype(class_); }
bool ScriptType::IsEnum() const { return mono_class_is_enum(class_); }
// Also true for interfaces and for static classes, which metadata marks as abstract.
bool ScriptType::IsAbstract() const { return (mono_class_get_flags(class_) & MONO_TYPE_ATTR_ABSTRACT) != 0; }

// mono counts a class as a subclass of itself, so equality is excluded first. The final false
// leaves interfaces out of the search.
bool ScriptType::IsSubclassOf(const ScriptType& other) const {
  return class_ != other.class_ && !other.IsInterface() && mono_class_is_subclass_of(class_, other.class_, false);
}

// An interface is assignable from itself, so that case is ruled out. An interface that extends
// `other` does count as implementing it.
bool ScriptType::Implements(const ScriptType& other) const {
  return other.IsInterface() && class_ != other.class_ && mono_class_is_assignable_from(other.class_, class_);
}

bool ScriptType::IsAssignableFrom(const ScriptType& other) const {
  return mono_class_is_assignable_from(class_, other.class_);
}

// Null is an instance of no type, so it is answered before mono is asked.
bool ScriptType::IsInstance(MonoObject* object) const {
  return object != nullptr && mono_object_isinst(object, class_) != nullptr;
}

// take returns false so that the walk covers the whole hierarchy; a field hidden by one of the
// same name in a derived class is listed as well.
std::vector<ScriptField> ScriptType::Fields(BindingFlags flags) const {
  std::vector<ScriptField> out;
  ForEachVisible(class_, flags, mono_class_get_fields, FieldAccess, kAny, [&](MonoClassField* f, MonoClass* k) {
    out.emplace_back(f, k, domain_);
    return false;
  });
  return out;
}

// Stops at the first match, so a field in the type hides one of the same name in a base class. A
// match that the flags reject does not stop the search.
std::optional<ScriptField> ScriptType::Field(std::string_view name, BindingFlags flags) const {
  std::optional<ScriptField> found;
  ForEachVisible(
      class_, flags, mono_class_get_fields, FieldAccess,
      [&](MonoClassField* f) { return name == mono_field_get_name(f); },
      [&](MonoClassField* f, MonoClass* k) {
        found.emplace(f, k, domain_);
        return true;
      });
  return found;
}

std::vector<ScriptProperty> ScriptType::Properties(BindingFlags flags) const {
  std::vector<ScriptProperty> out;
  ForEachVisible(class_, flags, mono_class_get_properties, PropertyAccess, kAny, [&](MonoProperty* p, MonoClass* k) {
    out.emplace_back(p, k, domain_);
    return false;
  });
  return out;
}

std::optional<ScriptProperty> ScriptType::Property(std::string_view name, BindingFlags flags) const {
  std::optional<ScriptProperty> found;
  ForEachVisible(
      class_, flags, mono_class_get_properties, PropertyAccess,
      [&](MonoProperty* p) { return name == mono_property_get_name(p); },
      [&](MonoProperty* p, MonoClass* k) {
        found.emplace(p, k, domain_);
        return true;
      });
  return found;
}

// An override and the base method it replaces are separate entries, the derived one first.
std::vector<ScriptMethod> ScriptType::Methods(BindingFlags flags) const {
  std::vector<ScriptMethod> out;
  ForEachVisible(
      class_, flags, mono_class_get_methods, MethodAccess, [](MonoMethod* m) { return !IsCtor(m); },
      [&](MonoMethod* m, MonoClass*) {
        out.emplace_back(m, domain_);
        return false;
      });
  return out;
}

// Among overloads that fit, the first one mono enumerates wins, so pass a count when a name is
// overloaded. With Hit(int) in the type and Hit(int, int) in its base, a count of 2 skips the
// first and finds the base's method.
std::optional<ScriptMethod> ScriptType::Method(std::string_view name, int parameterCount, BindingFlags flags) const {
  std::optional<ScriptMethod> found;
  auto match = [&](MonoMethod* m) {
    if (name != mono_method_get_name(m) || IsCtor(m)) return false;
    return parameterCount < 0 || int(mono_signature_get_param_count(mono_method_signature(m))) == parameterCount;
  };
  ForEachVisible(class_, flags, mono_class_get_methods, MethodAccess, match, [&](MonoMethod* m, MonoClass*) {
    found.emplace(m, domain_);
    return true;
  });
  return found;
}

// Looks at the class alone, since constructors are not inherited, and ignores visibility, so
// private ones are found too.
std::optional<ScriptMethod> ScriptType::Constructor(int parameterCount) const {
  void* iter = nullptr;
  while (MonoMethod* m = mono_class_get_methods(class_, &iter)) {
    // An exact comparison rather than IsCtor, which would also let the static constructor through.
    if (std::strcmp(mono_method_get_name(m), ".ctor") != 0) continue;
    if (int(mono_signature_get_param_count(mono_method_signature(m))) == parameterCount) return ScriptMethod(m, domain_);
  }
  return std::nullopt;
}

MonoObject* ScriptType::CreateUninitialized() const {
  if (IsAbstract() || IsInterface())
    throw std::invalid_argument("type: " + FullName() + " is abstract and has no instances");
  MonoObject* object = mono_object_new(detail::MonoDomainOf(domain_), class_);
  if (object == nullptr) throw std::runtime_error("the script runtime could not create a " + FullName());
  return object;
}

MonoObject* ScriptType::Instantiate() const {
  auto ctor = Constructor(0);
  // Value types commonly declare no parameterless constructor; for them the zeroed object is
  // already the finished default value. For classes the absence is an error, raised before
  // anything is allocated.
  if (!ctor && !IsValueType())
    throw std::invalid_argument("type: " + FullName() + " has no parameterless constructor");
  if (domain_) domain_->MakeCurrent();
  MonoObject* object = CreateUninitialized();
  // A managed exception in the constructor leaves through Invoke, so the half-built object is not
  // returned to the caller.
  if (ctor) ctor->Invoke(object);
  return object;
}

}  // namespace platform::script
