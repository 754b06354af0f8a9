/*
 * Keeps, for each script domain, a list of managed method forms, and fills it from one
 * process-wide list of served forms. RegisterMethodRedirections offers each served form to
 * RegisterRedirection, which first checks by reflection that the domain's class declares it and
 * then adds it unless an equal form is there. InstallServedForms therefore has to run before a
 * domain is filled. Tables are found by domain serial and dropped once their domain has expired.
 */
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

// The weak pointer beside each table tells when its domain is gone without keeping that domain
// alive.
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
  // A negative arity matches any, so a lookup with -1 gives the first registered of a plain and a
  // generic form with equal parameters.
  return a.type == type && a.method == method && a.parameters == parameters &&
         (genericArity < 0 || a.genericArity == genericArity);
}

// Whether the managed class declares a public method of that name and those parameter types.
bool Declares(platform::script::ScriptDomain& domain, const Redirection& entry) {
  auto type = domain.FindType(entry.type);
  if (!type) return false;
  void* iter = nullptr;
  // The iterator lists the methods the class itself declares, not inherited ones, so an entry must
  // name the declaring class.
  while (MonoMethod* m = mono_class_get_methods(type->Class(), &iter)) {
    if (entry.method != mono_method_get_name(m)) continue;
    if ((mono_method_get_flags(m, nullptr) & kAccessMask) != kPublic) continue;
    MonoMethodSignature* sig = mono_method_signature(m);
    // Equal counts are needed before the loop below, which takes one signature parameter for each
    // wanted name.
    if (mono_signature_get_param_count(sig) != entry.parameters.size()) continue;
    void* p = nullptr;
    bool same = true;
    for (const std::string& want : entry.parameters) {
      MonoType* t = mono_signature_get_params(sig, &p);
      char* name = mono_type_get_name(t);
      same = same && want == name;
      // Mono allocates the name for the caller, so it is freed on each turn, also after a
      // mismatch.
      mono_free(name);
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string Redirection::Display() const {
  std::string s = type + "." + method + (genericArity ? "<T>(" : "(");
  // The separator goes before each parameter but the first: parameters X and Y give "(X, Y)", and
  // none gives "()".
  for (size_t i = 0; i < parameters.size(); ++i) s += (i ? ", " : "") + parameters[i];
  return s + ")";
}

bool RedirectionTable::Register(Redirection entry) {
  // The entry's own arity is passed, so forms of arity 0 and 1 with the same parameters can both
  // be recorded.
  if (Find(entry.type, entry.method, entry.parameters, entry.genericArity)) return false;
  // Growing the vector may move its elements, so a pointer got from Find must not be kept across a
  // later Register.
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
  // Tables of expired domains are swept on each call; a reference to a table must not outlive its
  // domain.
  for (auto it = t.bySerial.begin(); it != t.bySerial.end();) it = it->second.first.expired() ? t.bySerial.erase(it) : std::next(it);
  auto& slot = t.bySerial[domain.Serial()];
  // A null table marks a slot that the line above has just created. The lock covers the map, not
  // later work on the returned table.
  if (!slot.second) slot = {domain.weak_from_this(), std::make_unique<RedirectionTable>()};
  return *slot.second;
}

bool RegisterRedirection(platform::script::ScriptDomain& domain, Redirection entry) {
  if (!Declares(domain, entry)) return false;
  return Redirections(domain).Register(std::move(entry));
}

namespace {
std::vector<Redirection>& served() {
  static std::vector<Redirection> forms;
  return forms;
}
}  // namespace

void InstallServedForms(std::vector<Redirection> forms) { served() = std::move(forms); }
const std::vector<Redirection>& ServedForms() { return served(); }

void RegisterMethodRedirections(platform::script::ScriptDomain& domain) {
  // The result is ignored on purpose: a form the domain lacks, or has already, is skipped and the
  // rest go on.
  for (const Redirection& form : served()) RegisterRedirection(domain, form);
}

}  // namespace Vestra::Helper
