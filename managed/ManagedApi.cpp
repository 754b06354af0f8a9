#include "managed/ManagedApi.h"

#include <cstdlib>

namespace Vestra::Core {

std::string ManagedApi::AssemblyDir() {
  if (const char* dir = std::getenv("VESTRA_MANAGED_DIR"); dir != nullptr && *dir != '\0') return dir;
  return VESTRA_MANAGED_DIR;
}

std::string ManagedApi::AssemblyPath() { return AssemblyDir() + "/" + AssemblyName + ".dll"; }

void ManagedApi::Prepare(platform::script::RuntimeSettings& settings) {
  settings.assemblyPaths.push_back(AssemblyDir());
}

void ManagedApi::Register() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterLogCalls();
  RegisterEngineCalls();
  RegisterAsyncCalls();
}

}  // namespace Vestra::Core
