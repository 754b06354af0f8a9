// The table of engine operations that the managed API serves for scripts (docs/redirections.md).
//
// The engine knows nothing of script classes; the managed API's component queries, named
// messages, delayed calls, clones and log calls serve script types through the adaptors and
// native types through the engine. Each such operation is a redirection: one row of the table,
// one entry per form (the managed method that implements it). The forms come from the list of
// the managed API's internal calls (bindings/Bindings.h: each binding names the forms it
// serves), which installs them at start-up (InstallServedForms). The table of a domain is
// filled from them by RegisterCLRMethodRedirectionHelper (step 2 of the launcher's sequence) and
// by later steps; a form that has an entry already keeps it (the first registration wins). Only
// forms that the domain's managed API really has are recorded.
//
//   auto& table = Vestra::Helper::Redirections(*domain);
//   table.Find("Vestra.Engine.SceneObject", "GetComponent", {"System.String"});   // row 5
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::script {
class ScriptDomain;
}

namespace Vestra::Helper {

struct Redirection {
  int row = 0;                          // 1..18, the table's rows
  std::string role;                     // "add a component given as type argument"
  std::string type;                     // the managed class declaring the form
  std::string method;                   // its name
  int genericArity = 0;                 // 1 for the generic forms
  std::vector<std::string> parameters;  // parameter types' full names; "T" for the type argument
  std::string Display() const;          // "Vestra.Engine.SceneObject.AddComponent<T>()"
};

class RedirectionTable {
 public:
  // False (and nothing recorded) when that form has an entry already.
  bool Register(Redirection entry);
  const Redirection* Find(std::string_view type, std::string_view method, const std::vector<std::string>& parameters,
                          int genericArity = -1) const;
  const std::vector<Redirection>& Entries() const { return entries_; }

 private:
  std::vector<Redirection> entries_;
};

// The table of one domain (created empty on first use; lives as long as the domain).
RedirectionTable& Redirections(platform::script::ScriptDomain& domain);

// Records `entry` in the domain's table when the domain's managed API declares that form
// (a public method of that name, generic arity and parameter types); false when it does not or
// when the form has an entry already.
bool RegisterRedirection(platform::script::ScriptDomain& domain, Redirection entry);

// The forms that the managed API's internal calls serve, in row order: derived from the list of
// internal calls and installed by its registration (Vestra::Bindings::Register) before the first
// script domain. A later call replaces them.
void InstallServedForms(std::vector<Redirection> forms);
const std::vector<Redirection>& ServedForms();

// Every served form, in row order (RegisterCLRMethodRedirectionHelper::Register). Nothing
// before InstallServedForms.
void RegisterMethodRedirections(platform::script::ScriptDomain& domain);

}  // namespace Vestra::Helper
