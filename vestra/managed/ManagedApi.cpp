#include "vestra/managed/ManagedApi.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vestra/platform/io/Files.h"

namespace Vestra::Core {

namespace {

namespace fs = std::filesystem;

std::string& ChosenDir() {
  static std::string dir;
  return dir;
}

const char* EnvironmentDir() {
  const char* dir = std::getenv("VESTRA_MANAGED_DIR");
  return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// Whether the running program is one of the build tree that built this library (the command
// line, a test, a benchmark): it uses the build tree's assembly.
bool RunsFromBuildTree() {
  std::error_code ec;
  const std::string build = fs::weakly_canonical(VESTRA_BUILD_DIR, ec).string();
  if (ec || build.empty()) return false;
  return (platform::io::ExecutableDir() + "/").starts_with(build.back() == '/' ? build : build + "/");
}

// Where an installed program finds it: the same place relative to its own, <prefix>/bin/vestra
// finds <prefix>/lib/vestra wherever the prefix is.
std::string InstalledDir() {
  std::string dir = (fs::path(platform::io::ExecutableDir()) / VESTRA_MANAGED_FROM_BIN).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

void ManagedApi::SetAssemblyDir(std::string dir) { ChosenDir() = std::move(dir); }

std::string ManagedApi::AssemblyDir() {
  if (!ChosenDir().empty()) return ChosenDir();
  if (const char* dir = EnvironmentDir()) return dir;
  // An installed program uses its own copy, also one installed inside the build tree; a program
  // of the build tree the build tree's, never an installed one's.
  std::string installed = InstalledDir();
  if (platform::io::IsFile(installed + "/" + AssemblyName + ".dll")) return installed;
  if (RunsFromBuildTree()) return VESTRA_MANAGED_DIR;
  return installed;
}

std::string ManagedApi::MissingText() {
  const std::string path = AssemblyPath();
  if (platform::io::IsFile(path)) return {};
  const std::string what = "the managed API " + path + " is missing; the game's scripts are compiled against it and cannot run without it";
  if (!ChosenDir().empty())
    return what + ". The program chose " + ChosenDir() + " for it (ManagedApi::SetAssemblyDir): put Vestra.Engine.dll there";
  if (const char* dir = EnvironmentDir())
    return what + ". VESTRA_MANAGED_DIR names " + dir +
           ": set it to the folder that holds Vestra.Engine.dll, or unset it to use the one beside the program";
  if (RunsFromBuildTree())
    return what + ". Build the project (cmake --build), or set VESTRA_MANAGED_DIR to the folder that holds Vestra.Engine.dll";
  return what + ". An installed program finds it in " VESTRA_MANAGED_FROM_BIN " from its own folder (" +
         platform::io::ExecutableDir() + "): install Vestra again (cmake --install), or set VESTRA_MANAGED_DIR to the "
         "folder that holds Vestra.Engine.dll";
}

std::string ManagedApi::AssemblyPath() { return AssemblyDir() + "/" + AssemblyName + ".dll"; }

void ManagedApi::Prepare(platform::script::RuntimeSettings& settings) {
  settings.assemblyPaths.push_back(AssemblyDir());
}

}  // namespace Vestra::Core
