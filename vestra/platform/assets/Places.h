// The application's places: where the player keeps its data, and which platform it runs as.
//
//   packaged data   read-only files shipped with the application (the packaged "ver" and "res")
//   writable data   the application's own writable directory (the update directory lives below)
//   built-in        the built-in resources (BuiltinResources.h): templates and scenes by name
//   platform        the running platform; decides, for example, the server's platform folder
//
// All four are settings of the player (tools/vestra sets them from its command line; tests set
// temporary directories). Defaults: packaged "<executable dir>/data", built-in
// "<executable dir>/builtin", writable "$XDG_DATA_HOME/vestra" (or "~/.local/share/vestra"),
// platform the host's player platform (LinuxPlayer on Linux). Paths carry no trailing '/'. The
// writable directory is created when it is first asked for. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::assets {

enum class RuntimePlatform {
  LinuxPlayer,
  LinuxEditor,
  WindowsPlayer,
  WindowsEditor,
  OSXPlayer,
  OSXEditor,
  IPhonePlayer,
  Android,
  WebGLPlayer,
};

// "LinuxPlayer", "Android", ...
const char* RuntimePlatformName(RuntimePlatform platform);
// The platform of that name (ASCII case ignored), or nothing.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);

class Places {
 public:
  static std::string packagedDataPath();
  static void SetPackagedDataPath(std::string path);
  static std::string writableDataPath();
  static void SetWritableDataPath(std::string path);
  static std::string builtinResourcesPath();
  static void SetBuiltinResourcesPath(std::string path);

  static RuntimePlatform platform();
  static void SetPlatform(RuntimePlatform platform);
  // The platform this build runs on.
  static RuntimePlatform HostPlatform();

  // Back to the defaults.
  static void Reset();
};

}  // namespace platform::assets
