/*
 * Keeps the player's paths and platform in one process-wide record guarded by a mutex. A setter
 * stores an override; a getter returns it or works out the default at each call, so a default is
 * never stored. Asking for the writable path also creates the directory, once for each path set.
 */
#include "vestra/platform/assets/Places.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "vestra/platform/io/Files.h"

namespace platform::assets {
namespace {

// An empty optional means "use the default". `lock` guards every other member, and the functions
// of Places that touch them hold it throughout.
struct Settings {
  std::mutex lock;
  std::optional<std::string> packaged, writable, builtin;
  std::optional<RuntimePlatform> platform;
  bool writableMade = false;
};

// Constructed at first use, so it is ready even when called during the start-up of other static
// objects.
Settings& settings() {
  static Settings s;
  return s;
}

// "/data//" becomes "/data", while "/" alone is kept as the root.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DefaultWritable() {
  // An unset, empty or relative value is passed over, here and for HOME; the temporary directory
  // is the last resort.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/vestra";
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.local/share/vestra";
  return (std::filesystem::temp_directory_path() / "vestra").string();
}

// Indexed by the enum's value in both directions, so the order must match RuntimePlatform and a
// new platform needs its name at the same position.
const char* const kNames[] = {"LinuxPlayer", "LinuxEditor", "WindowsPlayer", "WindowsEditor", "OSXPlayer",
                              "OSXEditor",   "IPhonePlayer", "Android",      "WebGLPlayer"};

}  // namespace

const char* RuntimePlatformName(RuntimePlatform platform) { return kNames[int(platform)]; }

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
  for (int i = 0; i < int(std::size(kNames)); ++i) {
    std::string_view candidate = kNames[i];
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(candidate[k])) == std::tolower(static_cast<unsigned char>(name[k]));
    if (same) return RuntimePlatform(i);
  }
  return std::nullopt;
}

std::string Places::packagedDataPath() {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  return s.packaged ? *s.packaged : platform::io::ExecutableDir() + "/data";
}

void Places::SetPackagedDataPath(std::string path) {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  s.packaged = Trimmed(std::move(path));
}

std::string Places::writableDataPath() {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  std::string path = s.writable ? *s.writable : DefaultWritable();
  // The flag spares later calls the file system. The error code overload keeps a failed creation
  // from throwing; the path is returned either way.
  if (!s.writableMade) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    s.writableMade = true;
  }
  return path;
}

void Places::SetWritableDataPath(std::string path) {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  s.writable = Trimmed(std::move(path));
  // The new path has not been created yet, so the next request must do it.
  s.writableMade = false;
}

std::string Places::builtinResourcesPath() {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  return s.builtin ? *s.builtin : platform::io::ExecutableDir() + "/builtin";
}

void Places::SetBuiltinResourcesPath(std::string path) {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  s.builtin = Trimmed(std::move(path));
}

RuntimePlatform Places::HostPlatform() {
#if defined(__ANDROID__)
  return RuntimePlatform::Android;
#elif defined(__APPLE__)
  return RuntimePlatform::OSXPlayer;
#elif defined(_WIN32)
  return RuntimePlatform::WindowsPlayer;
#else
  return RuntimePlatform::LinuxPlayer;
#endif
}

RuntimePlatform Places::platform() {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  return s.platform.value_or(HostPlatform());
}

void Places::SetPlatform(RuntimePlatform platform) {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  s.platform = platform;
}

void Places::Reset() {
  auto& s = settings();
  std::lock_guard lock(s.lock);
  s.packaged.reset();
  s.writable.reset();
  s.builtin.reset();
  s.platform.reset();
  // Cleared with the path, so that the default directory is created when next asked for.
  s.writableMade = false;
}

}  // namespace platform::assets
