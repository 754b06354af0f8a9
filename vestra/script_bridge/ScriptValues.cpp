/*
 * Converts native values to managed objects and back for the ScriptValue specializations. Simple
 * values are boxed or copied directly, while lists, dictionaries, events and JSON go through
 * static managed helpers, which HelperMethod finds and CallHelper invokes. Script objects without
 * a native form travel inside ScriptObjectRef, which asks the script for equality and text. Asset
 * requests cross as an id into a locked table that owns them until they are released.
 */
#include "vestra/script_bridge/ScriptValues.h"

#include <mono/metadata/appdomain.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "vestra/platform/script/ScriptException.h"
#include "vestra/platform/script/ScriptType.h"

namespace Vestra::Helper {

using platform::script::ScriptDomain;
using platform::script::ScriptObject;
using platform::script::ScriptMethod;

namespace detail {
namespace {

// Managed helper methods, found once per script domain (by its serial: a domain's methods
// live as long as it does, and serials are never reused).
MonoMethod* HelperMethod(ScriptDomain& domain, const char* type, const char* method, int parameters) {
  // The lock is held through the lookup as well, so two threads cannot search for and store the
  // same method at once.
  static std::mutex lock;
  static std::map<std::tuple<std::uint64_t, std::string, std::string>, MonoMethod*> found;
  std::lock_guard guard(lock);
  auto key = std::make_tuple(domain.Serial(), std::string(type), std::string(method));
  if (auto it = found.find(key); it != found.end()) return it->second;
  auto t = domain.FindType(type);
  auto m = t ? t->Method(method, parameters) : std::nullopt;
  // A failed lookup throws before anything is stored, so the next call searches again.
  if (!m)
    throw std::logic_error(std::string("the managed API has no ") + type + "." + method +
                           ": the script assembly must reference the Vestra.Engine.dll this build made");
  found[key] = m->Handle();
  return m->Handle();
}

// The number of arguments selects the helper: two arrays for ObjectsByName look for a method with
// two parameters. The helpers are static, hence the null instance.
MonoObject* CallHelper(ScriptDomain& domain, const char* type, const char* method, std::vector<MonoObject*> args) {
  MonoMethod* m = HelperMethod(domain, type, method, int(args.size()));
  return ScriptMethod(m, domain.shared_from_this()).Invoke(nullptr, args);
}

// The length is passed explicitly, so text with embedded zero characters is not cut short. The
// string is made in the thread's current Mono domain.
MonoObject* Str(const std::string& s) { return reinterpret_cast<MonoObject*>(mono_string_new_len(mono_domain_get(), s.data(), unsigned(s.size()))); }

}  // namespace

MonoClass* ClassNamed(ScriptDomain& domain, const char* fullName) {
  auto t = domain.FindType(fullName);
  if (!t) throw std::logic_error(std::string("the script domain does not know ") + fullName);
  return t->Class();
}

// A wrapped script object comes out as the very object that went in, so identity survives a round
// trip. Only the boxed types listed here stay values; a boxed 16-bit integer, for example, matches
// none of them and crosses as its text.
MonoObject* ObjectToScript(ScriptDomain& domain, const Core::ObjectRef& value) {
  if (!value) return nullptr;
  if (auto* s = dynamic_cast<const ScriptObjectRef*>(value.get())) return s->Object().Get();
  if (auto* t = dynamic_cast<const Core::Text*>(value.get())) return Str(t->Value());
  if (auto* v = dynamic_cast<const Core::Boxed<std::int32_t>*>(value.get())) return domain.Box(v->Value());
  if (auto* v = dynamic_cast<const Core::Boxed<std::int64_t>*>(value.get())) return domain.Box(v->Value());
  if (auto* v = dynamic_cast<const Core::Boxed<float>*>(value.get())) return domain.Box(v->Value());
  if (auto* v = dynamic_cast<const Core::Boxed<double>*>(value.get())) return domain.Box(v->Value());
  if (auto* v = dynamic_cast<const Core::Boxed<bool>*>(value.get())) return domain.Box(v->Value());
  return Str(value->ToString());  // a native object of no script kind: its text
}

// Classes are compared exactly, so an enum or a boxed byte is not taken for an int. It is kept as
// a ScriptObjectRef, which ObjectToScript later unwraps unchanged.
Core::ObjectRef ObjectFromScript(ScriptDomain& domain, MonoObject* value) {
  if (value == nullptr) return nullptr;
  MonoClass* k = mono_object_get_class(value);
  if (k == mono_get_string_class()) return Core::MakeText(platform::script::ToUtf8(reinterpret_cast<MonoString*>(value)));
  if (k == mono_get_int32_class()) return Core::Box(platform::script::Unbox<std::int32_t>(value));
  if (k == mono_get_int64_class()) return Core::Box(platform::script::Unbox<std::int64_t>(value));
  if (k == mono_get_single_class()) return Core::Box(platform::script::Unbox<float>(value));
  if (k == mono_get_double_class()) return Core::Box(platform::script::Unbox<double>(value));
  if (k == mono_get_boolean_class()) return Core::Box(platform::script::Unbox<MonoBoolean>(value) != 0);
  return std::make_shared<ScriptObjectRef>(ScriptObject(value, domain.shared_from_this()));
}

platform::engine::Object* EngineObjectFromScript(ScriptDomain& domain, MonoObject* value) {
  if (value == nullptr) return nullptr;
  return Core::ManagedApi::CounterpartOf(domain, value);
}

MonoObject* ObjectsToScript(ScriptDomain& domain, const std::vector<Core::ObjectRef>& values) {
  MonoArray* array = mono_array_new(mono_domain_get(), mono_get_object_class(), values.size());
  // References are stored with setref, which tells the garbage collector about the write; a plain
  // store would not.
  for (size_t i = 0; i < values.size(); ++i) mono_array_setref(array, i, ObjectToScript(domain, values[i]));
  return reinterpret_cast<MonoObject*>(array);
}

// A null array and an empty one both give an empty vector.
std::vector<Core::ObjectRef> ObjectsFromScript(ScriptDomain& domain, MonoObject* array) {
  std::vector<Core::ObjectRef> out;
  if (array == nullptr) return out;
  auto* a = reinterpret_cast<MonoArray*>(array);
  size_t n = mono_array_length(a);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(ObjectFromScript(domain, mono_array_get(a, MonoObject*, i)));
  return out;
}

// Takes the list or dictionary type from the helper's declared return type, so native code need
// not construct generic types itself. Ints with one parameter, for instance, gives List<int>.
MonoClass* HelperResultClass(ScriptDomain& domain, const char* method, int parameters) {
  MonoMethod* m = HelperMethod(domain, "Vestra.Engine.Marshalling", method, parameters);
  return mono_class_from_mono_type(mono_signature_get_return_type(mono_method_signature(m)));
}

MonoObject* EngineObjectsToScript(ScriptDomain& domain, const std::vector<platform::engine::Object*>& values) {
  // The elements are typed as Vestra.Engine.Object rather than plain object; the managed helper
  // then turns the array into the list.
  MonoArray* array = mono_array_new(mono_domain_get(), ClassNamed(domain, "Vestra.Engine.Object"), values.size());
  for (size_t i = 0; i < values.size(); ++i) mono_array_setref(array, i, Core::ManagedApi::Wrap(domain, values[i]));
  return CallHelper(domain, "Vestra.Engine.Marshalling", "Objects", {reinterpret_cast<MonoObject*>(array)});
}

// The dictionary crosses as two parallel arrays filled in one walk: entries a and b give names [a,
// b] and their objects at the same indexes. The shared index must advance once per entry, or names
// and objects no longer pair up.
MonoObject* EngineObjectsByNameToScript(ScriptDomain& domain, const std::map<std::string, platform::engine::Object*>& values) {
  MonoArray* names = mono_array_new(mono_domain_get(), mono_get_string_class(), values.size());
  MonoArray* objects = mono_array_new(mono_domain_get(), ClassNamed(domain, "Vestra.Engine.Object"), values.size());
  size_t i = 0;
  for (const auto& [name, object] : values) {
    mono_array_setref(names, i, Str(name));
    mono_array_setref(objects, i, Core::ManagedApi::Wrap(domain, object));
    ++i;
  }
  return CallHelper(domain, "Vestra.Engine.Marshalling", "ObjectsByName",
                    {reinterpret_cast<MonoObject*>(names), reinterpret_cast<MonoObject*>(objects)});
}

MonoObject* IntsToScript(ScriptDomain& domain, const std::vector<std::int32_t>& values) {
  MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), values.size());
  // Integers are not references, so the plain set is enough here.
  for (size_t i = 0; i < values.size(); ++i) mono_array_set(array, std::int32_t, i, values[i]);
  return CallHelper(domain, "Vestra.Engine.Marshalling", "Ints", {reinterpret_cast<MonoObject*>(array)});
}

std::vector<std::int32_t> IntsFromScript(ScriptDomain& domain, MonoObject* list) {
  std::vector<std::int32_t> out;
  if (list == nullptr) return out;
  // The helper turns the list into an int array, which native code can read by index without
  // knowing the list's layout.
  auto* a = reinterpret_cast<MonoArray*>(CallHelper(domain, "Vestra.Engine.Marshalling", "IntArray", {list}));
  size_t n = mono_array_length(a);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(mono_array_get(a, std::int32_t, i));
  return out;
}

// An event without bytes passes null, while one with an empty payload passes an array of length
// zero, so the script can tell them apart. The arguments are all object references, so the id
// travels as decimal text: 7 becomes "7".
MonoObject* EventToScript(ScriptDomain& domain, const Net::SocketIOEvent& ev) {
  MonoObject* bytes = nullptr;
  if (const std::string* b = ev.bytes()) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_byte_class(), b->size());
    if (!b->empty()) std::memcpy(mono_array_addr(array, char, 0), b->data(), b->size());
    bytes = reinterpret_cast<MonoObject*>(array);
  }
  return CallHelper(domain, "Vestra.Net.SocketIOEvent", "Of",
                    {Str(ev.name), ev.data ? Str(ev.data->Print()) : nullptr, Str(ev.nsp), Str(std::to_string(ev.id)), bytes});
}

// The value is printed and parsed again on the other side, so the two trees are independent and
// later changes to one do not show in the other.
MonoObject* JsonToScript(ScriptDomain& domain, const platform::json::JsonObject& json) {
  return CallHelper(domain, "Vestra.Json.JsonText", "Parse", {Str(json.Print())});
}

platform::json::JsonObject JsonFromScript(ScriptDomain& domain, MonoObject* token) {
  if (token == nullptr) return {};
  MonoObject* text = CallHelper(domain, "Vestra.Json.JsonText", "Print", {token});
  return platform::json::JsonObject::Parse(platform::script::ToUtf8(reinterpret_cast<MonoString*>(text)));
}

MonoObject* RequestToScript(ScriptDomain& domain, Tessel::AssetRequest& request) {
  auto type = domain.FindType("Tessel.AssetRequest");
  if (!type) throw std::logic_error("the script domain does not know Tessel.AssetRequest");
  MonoObject* o = type->CreateUninitialized();
  // No constructor has run on this object, so its id is set by hand. Each crossing takes a new
  // table entry: the same request passed twice has two ids and needs two releases. The request
  // must already be owned by a shared_ptr for shared_from_this to work.
  type->Field("_id")->Set<std::int64_t>(o, HeldRequests::Hold(request.shared_from_this()));
  return o;
}

MonoObject* UnhandledToScript(ScriptDomain& domain, const UnhandledErrorEvent& ev) {
  auto type = domain.FindType("System.UnhandledExceptionEventArgs");
  MonoObject* o = type->CreateUninitialized();
  // Here the constructor does run, and takes its arguments as objects, so the flag is boxed.
  domain.RunConstructor(o, std::vector<MonoObject*>{ObjectToScript(domain, ev.exceptionObject), domain.Box(ev.isTerminating)});
  return o;
}

}  // namespace detail

bool ScriptObjectRef::Equals(const Core::IObject& other) const {
  auto* o = dynamic_cast<const ScriptObjectRef*>(&other);
  if (o == nullptr) return false;
  // Identity is settled first without a managed call, which also makes two nulls equal. Otherwise
  // the static two-argument Object.Equals decides; it accepts a null on either side and uses the
  // left object's own Equals.
  if (object_.Get() == o->object_.Get()) return true;
  auto& domain = object_.Domain();
  if (!domain) return false;
  std::vector<MonoObject*> args{object_.Get(), o->object_.Get()};
  MonoObject* r = domain->Invoke("System.Object", "Equals", nullptr, args);
  return r != nullptr && platform::script::Unbox<MonoBoolean>(r) != 0;
}

std::string ScriptObjectRef::ToString() const {
  MonoObject* o = object_.Get();
  if (o == nullptr) return "null";
  MonoObject* failure = nullptr;
  MonoString* text = mono_object_to_string(o, &failure);
  // An exception thrown by the script's ToString is caught in failure and must be raised here,
  // before the text is used.
  platform::script::detail::ThrowIfManaged(failure);
  return platform::script::ToUtf8(text);
}

// ---- requests held by scripts ----

namespace {
// A managed finalizer releases on its own thread; the requests are let go on the main thread,
// at its next use of the table.
struct Held {
  std::mutex lock;
  std::unordered_map<std::int64_t, std::shared_ptr<Tessel::AssetRequest>> requests;
  // Only Hold empties this list; Find, Release and Count leave it as it is.
  std::vector<std::shared_ptr<Tessel::AssetRequest>> released;
  std::int64_t next = 1;
};
Held& held() {
  static Held h;
  return h;
}
}  // namespace

std::int64_t HeldRequests::Hold(std::shared_ptr<Tessel::AssetRequest> request) {
  Held& h = held();
  // Declared before the guard, so it is destroyed after it: the last references go once the lock
  // is free, and a request's destructor may use this table without deadlocking.
  std::vector<std::shared_ptr<Tessel::AssetRequest>> drop;
  std::lock_guard guard(h.lock);
  drop.swap(h.released);
  std::int64_t id = h.next++;
  h.requests.emplace(id, std::move(request));
  return id;
}
// The shared pointer is copied under the lock, so the caller's request stays alive even if the id
// is released right afterwards.
std::shared_ptr<Tessel::AssetRequest> HeldRequests::Find(std::int64_t id) {
  Held& h = held();
  std::lock_guard guard(h.lock);
  auto it = h.requests.find(id);
  return it == h.requests.end() ? nullptr : it->second;
}
// Moves the reference aside instead of dropping it. After Release(5), Find(5) gives null, but the
// request lives at least until the next Hold. An unknown or already released id does nothing.
void HeldRequests::Release(std::int64_t id) {
  Held& h = held();
  std::lock_guard guard(h.lock);
  if (auto it = h.requests.find(id); it != h.requests.end()) {
    h.released.push_back(std::move(it->second));
    h.requests.erase(it);
  }
}
// Requests released but not yet let go are not counted.
size_t HeldRequests::Count() {
  Held& h = held();
  std::lock_guard guard(h.lock);
  return h.requests.size();
}

}  // namespace Vestra::Helper

