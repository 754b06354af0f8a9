#include "vestra/managed/ManagedApi.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Vestra::Core {

namespace {

std::string& ChosenDir() {
  static std::string dir;
  return dir;
}

}  // namespace

void ManagedApi::SetAssemblyDir(std::string dir) { ChosenDir() = std::move(dir); }

std::string ManagedApi::AssemblyDir() {
  if (!ChosenDir().empty()) return ChosenDir();
  if (const char* dir = std::getenv("VESTRA_MANAGED_DIR"); dir != nullptr && *dir != '\0') return dir;
  // The build tree's copy, else the installed one (cmake --install).
  std::error_code ec;
  if (std::filesystem::exists(std::string(VESTRA_MANAGED_DIR) + "/" + AssemblyName + ".dll", ec)) return VESTRA_MANAGED_DIR;
  return VESTRA_INSTALLED_MANAGED_DIR;
}

std::string ManagedApi::AssemblyPath() { return AssemblyDir() + "/" + AssemblyName + ".dll"; }

void ManagedApi::Prepare(platform::script::RuntimeSettings& settings) {
  settings.assemblyPaths.push_back(AssemblyDir());
}

}  // namespace Vestra::Core
