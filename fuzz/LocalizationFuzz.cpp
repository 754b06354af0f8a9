// The localization table: the input is the text of "Localization.csv", as a downloaded bundle
// delivers it.
//
// The table is read through Localization::Init, or for an input of odd size by the first
// GetString (the text asset comes from the asset loader's development hook), then checked against the table format read on its own here: the lines and
// cells of SplitLines and SplitCells put back together give the text again; the languages are the
// header's distinct, non-empty, lower-cased codes in header order; in every language, every key
// of a line that keeps the rules answers its own cleaned cell, and a key of no line the missing
// key marker. A language not in the table answers the marker or falls back to zh-cn as
// docs/localization.md says. Nothing may escape as an exception; faults are error lines.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "vestra/localization/Localization.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/prefs/Preferences.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"

namespace {

using Vestra::Core::Localization;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Prefix(std::string_view code) { return code.substr(0, code.find('-')); }

// What the table holds, read from the text by the format's rules alone.
struct Expected {
  std::vector<std::string> languages;  // header order
  std::vector<size_t> columns;         // the cell index of each language
  std::vector<std::pair<std::string, std::vector<std::string>>> entries;  // key, text per language
};

Expected Read(std::string_view text) {
  Expected e;
  auto lines = Vestra::Core::SplitLines(text);
  if (lines.empty()) return e;
  auto header = Vestra::Core::SplitCells(lines[0]);
  for (size_t i = 1; i < header.size(); ++i) {
    std::string code = Lower(Localization::_getExactValue(header[i]));
    if (code.empty() || header[i] == "\"") continue;
    if (std::find(e.languages.begin(), e.languages.end(), code) != e.languages.end()) continue;
    e.languages.push_back(code);
    e.columns.push_back(i);
  }
  std::set<std::string> keys;
  for (size_t n = 1; n < lines.size(); ++n) {
    auto cells = Vestra::Core::SplitCells(lines[n]);
    if (cells.size() < header.size()) continue;
    bool bad = false;
    for (size_t i = 0; i < header.size(); ++i) bad = bad || cells[i].empty() || cells[i] == "\"";
    if (bad) continue;
    std::string key = Localization::_getExactValue(cells[0]);
    if (!keys.insert(key).second) continue;
    std::vector<std::string> texts;
    for (size_t column : e.columns) texts.push_back(Localization::_getExactValue(cells[column]));
    e.entries.emplace_back(std::move(key), std::move(texts));
  }
  return e;
}

void CheckSplit(std::string_view text) {
  auto lines = Vestra::Core::SplitLines(text);
  size_t covered = 0;
  for (std::string_view line : lines) {
    VESTRA_FUZZ_CHECK(line.find_first_of("\r\n") == std::string_view::npos, "a line holds a line break");
    covered += line.size();
    auto cells = Vestra::Core::SplitCells(line);
    VESTRA_FUZZ_CHECK(!cells.empty(), "a line has no cells");
    std::string joined;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) joined += ',';
      joined += cells[i];
    }
    VESTRA_FUZZ_CHECK(joined == line, "the cells of a line joined by commas are not the line");
    for (std::string_view cell : cells)
      VESTRA_FUZZ_CHECK(Localization::_getExactValue(cell).size() <= cell.size(), "a cleaned cell is longer");
  }
  size_t breaks = size_t(std::count_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }));
  VESTRA_FUZZ_CHECK(covered + breaks == text.size(), "the lines and their breaks are not the whole text");
}

// Every key in the current language answers its text, and a key of no line the marker.
void CheckLookups(const Expected& e, size_t language) {
  for (const auto& [key, texts] : e.entries)
    VESTRA_FUZZ_CHECK(Localization::GetString(key) == texts[language], "a key does not answer its cell");
  std::string missing = "no such key";
  while (std::any_of(e.entries.begin(), e.entries.end(), [&](const auto& entry) { return entry.first == missing; }))
    missing += '!';
  VESTRA_FUZZ_CHECK(Localization::GetString(missing) == "[invalid key: " + missing + "]",
                    "a missing key does not answer the marker");
}

std::string table;  // the text the asset hook hands out

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vestra::fuzz::Quiet();
  static const bool ready = [] {
    platform::engine::Engine::Reset();
    platform::prefs::Preferences::SetDirectory(vestra::fuzz::Scratch().path());
    return true;
  }();
  (void)ready;
  // A fresh asset layer per input: the table is read anew, not answered from a cache.
  Vestra::Core::AssetMgr::Reset();
  Tessel::Assets::Reset();
  Tessel::Assets::runtimeMode = false;
  Tessel::Assets::loadDelegate = [](const std::string& path, Tessel::AssetType) -> platform::engine::Object* {
    if (path != Localization::CsvLoc) return nullptr;
    return platform::engine::NewObject<platform::assets::TextAsset>("Localization", std::vector<uint8_t>(table.begin(), table.end()));
  };
  table.assign(reinterpret_cast<const char*>(data), size);
  CheckSplit(table);
  const Expected e = Read(table);

  Localization::Reset();
  Localization::ChangeLanguage(e.languages.empty() ? "zh-cn" : e.languages.front());
  if (size % 2 == 0) {
    Localization::Init();
  } else {
    (void)Localization::GetString("title");  // builds the table on first use
  }
  VESTRA_FUZZ_CHECK(Localization::Languages() == e.languages, "the table's languages are not the header's");
  for (size_t i = 0; i < e.languages.size(); ++i) {
    Localization::ChangeLanguage(e.languages[i]);
    VESTRA_FUZZ_CHECK(Localization::CurrentLanguage() == e.languages[i], "a language of the table is not taken");
    CheckLookups(e, i);
  }

  // A language the table lacks: the marker for a known prefix (or zh-cn), else zh-cn in its place.
  const std::string stranger = "qq-fuzz";
  Localization::ChangeLanguage(stranger);
  const bool known = std::any_of(e.languages.begin(), e.languages.end(),
                                 [&](const std::string& code) { return Prefix(code) == Prefix(stranger); }) ||
                     std::find(e.languages.begin(), e.languages.end(), stranger) != e.languages.end();
  const std::string answer = Localization::GetString("title");
  if (known) {
    VESTRA_FUZZ_CHECK(Localization::CurrentLanguage() == stranger, "a language of a known prefix was replaced");
  } else {
    VESTRA_FUZZ_CHECK(Localization::CurrentLanguage() == Localization::FallbackLanguage,
                      "an unknown language was not replaced by zh-cn");
    auto zh = std::find(e.languages.begin(), e.languages.end(), Localization::FallbackLanguage);
    if (zh == e.languages.end())
      VESTRA_FUZZ_CHECK(answer == "[invalid language: zh-cn]", "without zh-cn the lookup is no marker");
    else
      CheckLookups(e, size_t(zh - e.languages.begin()));
  }
  if (known && std::find(e.languages.begin(), e.languages.end(), stranger) == e.languages.end())
    VESTRA_FUZZ_CHECK(answer == "[invalid language: " + stranger + "]", "a language of a known prefix is no marker");

  Vestra::Core::AssetMgr::Reset();
  Tessel::Assets::Reset();
  Localization::Reset();
  platform::engine::Engine::Frame();  // destroyed objects' memory goes at the end of a frame
  return 0;
}
