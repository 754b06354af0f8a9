// Step 6 of the registration sequence: the JSON mapper's exporter and importer pairs.
//
// The mapper (Newtonsoft.Json, libnewtonsoft-json-cil-dev) runs inside the script domain, so
// its registrations live there: Register runs the managed API's table of pairs
// (Vestra.Helper.JsonMapperRegistrations.Register, managed/JsonMapper.cs), whose exporter and
// importer functions are made once and registered again on a repeated run. A script assembly
// that does not reference the managed API has no mapper of the framework to register into; it
// is skipped.
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/script_bridge/RegisterHelpers.h"

namespace Vestra::Helper {

void RegisterJsonMapperHelper::Register(const std::shared_ptr<platform::script::ScriptDomain>& appdomain) {
  constexpr const char* kTable = "Vestra.Helper.JsonMapperRegistrations";
  auto table = appdomain->FindType(kTable);
  if (!table) return;
  appdomain->Invoke(kTable, "Register", nullptr);
}

}  // namespace Vestra::Helper
