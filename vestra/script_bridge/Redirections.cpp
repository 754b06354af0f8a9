#include "vestra/script_bridge/Redirections.h"

#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>

#include <map>
#include <mutex>

#include "vestra/platform/script/ScriptDomain.h"

namespace Vestra::Helper {
namespace {

// The method attributes' access bits, and their value for a public method (ECMA-335 II.23.1.10).
constexpr std::uint32_t kAccessMask = 0x0007, kPublic = 0x0006;

struct Tables {
  std::mutex lock;
  std::map<std::uint64_t, std::pair<std::weak_ptr<platform::script::ScriptDomain>, std::unique_ptr<RedirectionTable>>> bySerial;
};
Tables& tables() {
  static Tables t;
  return t;
}

bool SameForm(const Redirection& a, std::string_view type, std::string_view method, const std::vector<std::string>& parameters,
              int genericArity) {
  return a.type == type && a.method == method && a.parameters == parameters &&
         (genericArity < 0 || a.genericArity == genericArity);
}

// Whether the managed class declares a public method of that name and those parameter types.
bool Declares(platform::script::ScriptDomain& domain, const Redirection& entry) {
  auto type = domain.FindType(entry.type);
  if (!type) return false;
  void* iter = nullptr;
  while (MonoMethod* m = mono_class_get_methods(type->Class(), &iter)) {
    if (entry.method != mono_method_get_name(m)) continue;
    if ((mono_method_get_flags(m, nullptr) & kAccessMask) != kPublic) continue;
    MonoMethodSignature* sig = mono_method_signature(m);
    if (mono_signature_get_param_count(sig) != entry.parameters.size()) continue;
    void* p = nullptr;
    bool same = true;
    for (const std::string& want : entry.parameters) {
      MonoType* t = mono_signature_get_params(sig, &p);
      char* name = mono_type_get_name(t);
      same = same && want == name;
      mono_free(name);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string Redirection::Display() const {
  std::string s = type + "." + method + (genericArity ? "<T>(" : "(");
  for (size_t i = 0; i < parameters.size(); ++i) s += (i ? ", " : "") + parameters[i];
  return s + ")";
}

bool RedirectionTable::Register(Redirection entry) {
  if (Find(entry.type, entry.method, entry.parameters, entry.genericArity)) return false;
  entries_.push_back(std::move(entry));
  return true;
}

const Redirection* RedirectionTable::Find(std::string_view type, std::string_view method,
                                          const std::vector<std::string>& parameters, int genericArity) const {
  for (const Redirection& e : entries_)
    if (SameForm(e, type, method, parameters, genericArity)) return &e;
  return nullptr;
}

RedirectionTable& Redirections(platform::script::ScriptDomain& domain) {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  for (auto it = t.bySerial.begin(); it != t.bySerial.end();) it = it->second.first.expired() ? t.bySerial.erase(it) : std::next(it);
  auto& slot = t.bySerial[domain.Serial()];
  if (!slot.second) slot = {domain.weak_from_this(), std::make_unique<RedirectionTable>()};
  return *slot.second;
}

bool RegisterRedirection(platform::script::ScriptDomain& domain, Redirection entry) {
  if (!Declares(domain, entry)) return false;
  return Redirections(domain).Register(std::move(entry));
}

void RegisterMethodRedirections(platform::script::ScriptDomain& domain) {
  const std::string so = "Vestra.Engine.SceneObject", comp = "Vestra.Engine.Component", beh = "Vestra.Engine.Behaviour",
                    obj = "Vestra.Engine.Object", str = "System.String", o = "System.Object", type = "System.Type",
                    opts = "Vestra.Engine.SendMessageOptions", v3 = "Vestra.Engine.Vector3", q = "Vestra.Engine.Quaternion",
                    flt = "System.Single", bln = "System.Boolean";
  auto add = [&](int row, const char* role, const std::string& t, const char* method, int arity, std::vector<std::string> params) {
    RegisterRedirection(domain, Redirection{row, role, t, method, arity, std::move(params)});
  };
  add(1, "add a component given as type argument", so, "AddComponent", 1, {});
  add(2, "add a component given as a type object", so, "AddComponent", 0, {type});
  for (const std::string& r : {so, comp}) add(3, "get a component given as type argument", r, "GetComponent", 1, {});
  for (const std::string& r : {so, comp}) add(4, "get all components given as type argument", r, "GetComponents", 1, {});
  for (const std::string& r : {so, comp}) add(5, "get a component by type name", r, "GetComponent", 0, {str});
  const std::pair<int, const char*> messages[] = {{6, "SendMessage"}, {7, "SendMessageUpwards"}, {8, "BroadcastMessage"}};
  for (auto [row, name] : messages)
    for (const std::string& r : {so, comp})
      for (auto params : std::vector<std::vector<std::string>>{{str}, {str, o}, {str, opts}, {str, o, opts}})
        add(row, "send a named message", r, name, 0, params);
  for (const char* m : {"Log", "LogWarning", "LogError"}) add(9, "console log", "Vestra.Engine.Console", m, 0, {o});
  for (const char* m : {"Print", "PrintWarning", "PrintError"}) add(10, "framework log", "Vestra.Core.Log", m, 0, {o});
  add(11, "call a named method after a delay", beh, "Invoke", 0, {str, flt});
  add(12, "call a named method repeatedly", beh, "InvokeRepeating", 0, {str, flt, flt});
  add(13, "cancel pending calls", beh, "CancelInvoke", 0, {});
  add(13, "cancel pending calls", beh, "CancelInvoke", 0, {str});
  add(14, "test for pending calls", beh, "IsInvoking", 0, {});
  add(14, "test for pending calls", beh, "IsInvoking", 0, {str});
  // Row 15, the protocol-buffers serializer's deserialize forms, is registered by the serializer
  // (ScriptRuntimeLoader::ProtobufRegistration).
  add(16, "find all objects of a type", obj, "FindObjectsOfType", 1, {});
  const std::vector<std::vector<std::string>> clones = {
      {"T"}, {"T", so}, {"T", so, bln}, {"T", v3, q}, {"T", v3, q, so}};
  for (const auto& params : clones) add(17, "clone an object", obj, "Instantiate", 1, params);
  for (auto params : clones) {
    params[0] = obj;
    add(17, "clone an object", obj, "Instantiate", 0, params);
  }
}

}  // namespace Vestra::Helper
