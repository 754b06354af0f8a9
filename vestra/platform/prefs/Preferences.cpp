/*
 * Keeps typed preferences in one process-wide map, loaded from a JSON file on first use and
 * written back whole after a change. The public calls take the store's lock, fetch the map through
 * Values() and, when something changed, call Write(). The path is worked out anew at each use, so
 * a moved data directory makes the next Values() load from the new place. Store's methods do not
 * lock by themselves: the caller must hold the lock.
 */
#include "vestra/platform/prefs/Preferences.h"

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

namespace platform::prefs {

namespace {

using Value = std::variant<std::string, int32_t, float>;
constexpr const char* kFileName = "preferences.json";

// Asked at every use, so a change of the writable data directory moves the store along.
std::filesystem::path DefaultDirectory() { return assets::Places::writableDataPath(); }

// Floats are JSON numbers with a decimal point (so they read back as floats, not ints);
// the values JSON has no number for are tagged strings.
nlohmann::json FloatToJson(float f) {
  if (std::isnan(f)) return {{"float", "NaN"}};
  if (std::isinf(f)) return {{"float", f > 0 ? "Infinity" : "-Infinity"}};
  // Widening to double is exact, so narrowing on load restores the same float.
  return double(f);
}

class Store {
 public:
  static Store& Instance() {
    static Store store;
    return store;
  }

  // Held by the callers, because one hold has to cover the lookup, the change and the write. It is
  // not recursive, so Store's own methods must not take it.
  std::mutex lock;

  std::map<std::string, Value>& Values() {
    // Called for its side effect: it clears loaded_ when the path has changed, which makes the
    // next line reload.
    File();
    if (!loaded_) Load();
    return values_;
  }

  void SetDirectory(const std::filesystem::path& directory) {
    // Nothing is read or written here; the next Values() loads from the new directory. An empty
    // path goes back to the default directory.
    directory_ = directory;
    loaded_ = false;
    values_.clear();
  }

  std::filesystem::path File() {
    std::filesystem::path file = Directory() / kFileName;
    if (loaded_ && file != loadedFrom_) loaded_ = false;  // the data directory moved: read the new one
    return file;
  }

  bool Write() {
    std::filesystem::path file = File();
    // Named per process, so two processes sharing the directory never write one temporary file.
    std::filesystem::path temp = file;
    // The temporary file sits beside the target, so the rename stays within one file system and
    // replaces the old file in one step. A reader sees either the old content or the new, not half
    // of each.
    temp += "." + std::to_string(::getpid()) + ".tmp";
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [key, value] : values_) {
      if (auto* s = std::get_if<std::string>(&value)) values[key] = *s;
      else if (auto* i = std::get_if<int32_t>(&value)) values[key] = *i;
      else values[key] = FloatToJson(std::get<float>(value));
    }
    // Invalid UTF-8 in a key or text is written as U+FFFD rather than failing the whole store.
    std::string text = nlohmann::json{{"preferences", 1}, {"values", values}}.dump(
        2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    std::error_code ec;
    // A failure here is not checked, because the open that follows then fails and is reported.
    std::filesystem::create_directories(file.parent_path(), ec);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < text.size();) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      // A signal may interrupt the write before any byte is taken; the same range is tried again.
      // A short write goes on from done.
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes written counts as failure too, so the loop cannot spin without progress.
      ok = n > 0;
      if (ok) done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // Saved now, because close and the cleanup below may overwrite errno.
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (ok && std::rename(temp.c_str(), file.c_str()) != 0) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      // Only the temporary file is removed; the previous preferences file stays as it was.
      std::filesystem::remove(temp, ec);
      engine::Console::LogError("Preferences: cannot write " + file.string() + ": " + std::strerror(error) +
                                "; the change is kept in memory until the next successful write");
      return false;
    }
    // The rename itself is durable once the directory is.
    int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }

 private:
  std::filesystem::path Directory() { return directory_.empty() ? DefaultDirectory() : directory_; }

  void Load() {
    values_.clear();
    std::filesystem::path file = File();
    // Set before reading, so a missing or rejected file counts as loaded and empty instead of
    // being read again at every access.
    loaded_ = true;
    loadedFrom_ = file;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;  // no store yet
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    try {
      const std::string content = text.str();
      if (content.find('\0') != std::string::npos) throw std::runtime_error("a NUL byte in the file");
      nlohmann::json doc = nlohmann::json::parse(content);
      if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object())
        throw std::runtime_error("no \"values\" object");
      for (const auto& [key, value] : doc["values"].items()) {
        // The spelling of a number decides its type: 3 loads as an int, 3.0 as a float.
        if (value.is_string()) values_[key] = value.get<std::string>();
        else if (value.is_number_integer()) values_[key] = value.get<int32_t>();
        else if (value.is_number_float()) values_[key] = value.get<float>();
        else if (value.is_object() && value.contains("float") && value["float"].is_string()) {
          std::string f = value["float"];
          values_[key] = f == "NaN" ? NAN : f == "-Infinity" ? -INFINITY : INFINITY;
        } else {
          // One unusable value rejects the whole file, not just its own key.
          throw std::runtime_error("the value of \"" + key + "\" is neither text nor a number");
        }
      }
      return;
    } catch (const std::exception& e) {
      problem = e.what();
    }
    // Drops the entries read before the failure, so a partly read file is not used.
    values_.clear();
    std::filesystem::path aside = file;
    aside += ".corrupt";
    std::error_code ec;
    // Moving the file away keeps its content from being replaced by the next Write(). An earlier
    // .corrupt file of that name is overwritten.
    std::filesystem::rename(file, aside, ec);
    engine::Console::LogWarning("Preferences: " + file.string() + " is not a readable preferences file (" + problem +
                                "); it was moved to " + aside.string() + " and the preferences start empty");
  }

  std::filesystem::path directory_;
  std::filesystem::path loadedFrom_;
  bool loaded_ = false;
  std::map<std::string, Value> values_;
};

template <class T>
void Set(const std::string& key, T value) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  auto& values = store.Values();
  auto it = values.find(key);
  // An equal value of the same type costs no disk write. The type is tested first, because
  // std::get throws on another alternative, and a changed type must be stored. NaN never equals
  // itself, so setting it writes each time.
  if (it != values.end() && std::holds_alternative<T>(it->second) && std::get<T>(it->second) == value) return;
  values[key] = std::move(value);
  // The result is not needed: Write() logs a failure, and the map keeps the new value.
  store.Write();
}

template <class T>
T Get(const std::string& key, const T& fallback) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  auto& values = store.Values();
  auto it = values.find(key);
  if (it == values.end()) return fallback;
  // Types are not converted: after SetInt of 3, GetFloat returns its fallback.
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return fallback;
}

}  // namespace

void Preferences::SetString(const std::string& key, const std::string& value) { Set<std::string>(key, value); }
void Preferences::SetInt(const std::string& key, int32_t value) { Set<int32_t>(key, value); }
void Preferences::SetFloat(const std::string& key, float value) { Set<float>(key, value); }

std::string Preferences::GetString(const std::string& key, const std::string& fallback) {
  return Get<std::string>(key, fallback);
}
int32_t Preferences::GetInt(const std::string& key, int32_t fallback) { return Get<int32_t>(key, fallback); }
float Preferences::GetFloat(const std::string& key, float fallback) { return Get<float>(key, fallback); }

bool Preferences::HasKey(const std::string& key) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.Values().count(key) > 0;
}

void Preferences::DeleteKey(const std::string& key) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  // Deleting an absent key erases nothing and so writes nothing.
  if (store.Values().erase(key)) store.Write();
}

void Preferences::DeleteAll() {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  if (store.Values().empty()) return;
  store.Values().clear();
  store.Write();
}

std::vector<std::string> Preferences::Keys() {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  std::vector<std::string> keys;
  // The map is ordered, so the keys come out sorted.
  for (const auto& [key, value] : store.Values()) keys.push_back(key);
  return keys;
}

bool Preferences::Save() {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  // Loads the store if that has not happened yet; otherwise a Save before any other call would
  // overwrite the existing file with an empty map.
  store.Values();
  return store.Write();
}

void Preferences::SetDirectory(const std::filesystem::path& directory) {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  store.SetDirectory(directory);
}

std::filesystem::path Preferences::file() {
  Store& store = Store::Instance();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.File();
}

}  // namespace platform::prefs
