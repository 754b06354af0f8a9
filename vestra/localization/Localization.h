// The localization table: for each language a map from text key to text, read once from the
// text asset "Localization.csv", with the chosen language kept in the preferences.
//
//   Localization::GetString("ui.start");        // the text in the current language (builds the
//                                                // table on first use)
//   Localization::ChangeLanguage("en-US");       // lower-cased, saved, every text refreshed
//
// Table format (docs/localization.md): lines at LF, CR or CR LF; cells split at the commas
// outside double quotes; a cell loses one pair of outer quotes and has "" reduced to ". The
// header names the languages (cell 0 is not read, codes are lower-cased); every other line is
// a key and its texts. A line that breaks the table's rules (fewer cells than the header, an
// empty cell, a cell of one lone quote, a repeated key) is left out with an error naming the
// line; a repeated or empty language code leaves its column out; the rest loads.
//
// Languages: the saved preference "Vestra.Core.Localization.language", else the device's
// culture (the environment's locale on Linux, "en_GB.UTF-8" -> "en-gb"). A language missing
// from the table answers "[invalid language: <lang>]" when the table has one with the same
// prefix ("en-gb" with "en-us") or when it is "zh-cn"; otherwise the table falls back to
// "zh-cn" (saved) with the error "不存在语言<lang>，自动替换为zh-cn". A missing key answers
// "[invalid key: <key>]". Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vestra/platform/engine/Object.h"

namespace Vestra::Core {

class LocalizedText;

class Localization {
 public:
  static constexpr const char* CsvLoc = "Localization.csv";
  static constexpr const char* LanguageKey = "Vestra.Core.Localization.language";
  static constexpr const char* FallbackLanguage = "zh-cn";

  // The current language, lower case ("" before the first Init or ChangeLanguage).
  static const std::string& CurrentLanguage();
  // Builds the table anew and applies the saved (or the device's) language.
  static void Init();
  // Sets and saves the language; refreshes every registered text once there is a table.
  static void ChangeLanguage(std::string_view lang);
  static void AddText(LocalizedText* lt);
  // The text of `key` in the current language (or a marker). The reference stays valid until
  // the next call or the next table.
  static const std::string& GetString(std::string_view key);
  // The cell cleaning of the table format.
  static std::string _getExactValue(std::string_view val);

  // The languages of the table, in header order ("" none).
  static std::vector<std::string> Languages();
  // The device's user-interface culture as the environment says it ("en-GB"; "" when unset).
  static std::string DeviceCulture();
  // Tests and shutdown: no table, no language, no texts.
  static void Reset();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Phrases = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;

  static void Load(std::string_view text);
  static void Select();

  static inline std::vector<platform::engine::Ref<LocalizedText>>* _texts = nullptr;
  static inline std::optional<std::unordered_map<std::string, Phrases, Hash, std::equal_to<>>> _phrases;
  static inline std::vector<std::string> _order;  // language codes in header order
  static inline std::string _language;
  static inline const Phrases* _current = nullptr;  // the map of _language, or null
  static inline std::string _answer;                // the last marker answered
};

// Splits table text into lines and a line into cells, as the table format says.
std::vector<std::string_view> SplitLines(std::string_view text);
std::vector<std::string_view> SplitCells(std::string_view line);

}  // namespace Vestra::Core
