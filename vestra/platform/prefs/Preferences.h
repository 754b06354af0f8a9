// The persistent preferences store: string, int and float values by key.
//
//   platform::prefs::Preferences::SetString("Vestra.Core.Localization.language", "en");
//   std::string language = platform::prefs::Preferences::GetString("Vestra.Core.Localization.language", "zh-cn");
//
// Every change is written through at once to "preferences.json" in the store's directory (by
// default the writable data directory, assets::Places::writableDataPath(); when that setting
// changes the store follows it and reads what is there): the new content goes to a temporary file that is
// flushed to disk and then renamed over the old one, so a crash leaves either the old or the
// new store, never a half-written one. The file is read on first use. A file that cannot be
// read as a store is set aside as "preferences.json.corrupt" with a console warning, and the
// store starts empty.
//
// A key holds one kind of value; asking for another kind answers the fallback. Keys are any
// text. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::prefs {

class Preferences {
 public:
  static void SetString(const std::string& key, const std::string& value);
  static void SetInt(const std::string& key, int32_t value);
  static void SetFloat(const std::string& key, float value);
  static std::string GetString(const std::string& key, const std::string& fallback = "");
  static int32_t GetInt(const std::string& key, int32_t fallback = 0);
  static float GetFloat(const std::string& key, float fallback = 0.0f);

  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  static std::vector<std::string> Keys();

  // Writes the store now (changes are already written through; this retries a failed write).
  // Returns false, with a console error naming the file, when it cannot be written.
  static bool Save();

  // Pins the store to `directory` and reads what is there. An empty path returns to the
  // default, the writable data directory.
  static void SetDirectory(const std::filesystem::path& directory);
  static std::filesystem::path file();
};

}  // namespace platform::prefs
