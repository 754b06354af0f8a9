#include "vestra/localization/Localization.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_set>

#include "vestra/localization/LocalizedText.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/prefs/Preferences.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/services/Log.h"

namespace Vestra::Core {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view Prefix(std::string_view code) { return code.substr(0, code.find('-')); }

void LineError(size_t line, const std::string& what) {
  Log::PrintError(std::string(Localization::CsvLoc) + " line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // a final break adds no line
  return lines;
}

std::vector<std::string_view> SplitCells(std::string_view line) {
  // A comma splits when an even number of quotes follows it up to the end of the line.
  std::vector<std::string_view> cells;
  size_t quotesAfter = static_cast<size_t>(std::count(line.begin(), line.end(), '"'));
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      --quotesAfter;
    } else if (line[i] == ',' && quotesAfter % 2 == 0) {
      cells.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  cells.push_back(line.substr(start));
  return cells;
}

std::string Localization::_getExactValue(std::string_view val) {
  if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
  std::string out;
  out.reserve(val.size());
  for (size_t i = 0; i < val.size(); ++i) {
    out += val[i];
    if (val[i] == '"' && i + 1 < val.size() && val[i + 1] == '"') ++i;
  }
  return out;
}

const std::string& Localization::CurrentLanguage() { return _language; }

std::string Localization::DeviceCulture() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') continue;
    std::string s(v);
    s = s.substr(0, s.find_first_of(".@"));
    if (s == "C" || s == "POSIX") return "";
    std::replace(s.begin(), s.end(), '_', '-');
    return s;
  }
  return "";
}

void Localization::Init() {
  _phrases.emplace();
  _order.clear();
  _current = nullptr;
  std::string saved = platform::prefs::Preferences::HasKey(LanguageKey)
                          ? platform::prefs::Preferences::GetString(LanguageKey)
                          : DeviceCulture();
  ChangeLanguage(saved);
  auto* asset = dynamic_cast<platform::assets::TextAsset*>(AssetMgr::Load(CsvLoc, Tessel::TextAssetType()));
  if (asset == nullptr) {
    Log::PrintError("Localization模块无效，因为没有获取到表格文件");
    return;
  }
  Load(asset->text());
  Select();
}

void Localization::Load(std::string_view text) {
  std::vector<std::string_view> lines = SplitLines(text);
  if (lines.empty()) {
    LineError(1, "the table has no header line");
    return;
  }
  std::vector<std::string_view> header = SplitCells(lines[0]);
  // The columns that name a language; a repeated or empty code leaves its column out.
  std::vector<std::pair<size_t, std::string>> columns;
  for (size_t i = 1; i < header.size(); ++i) {
    std::string code = Lower(_getExactValue(header[i]));
    if (code.empty() || header[i] == "\"") {
      LineError(1, "column " + std::to_string(i + 1) + " names no language; the column is left out");
      continue;
    }
    if (_phrases->contains(code)) {
      LineError(1, "the language " + code + " is named twice; column " + std::to_string(i + 1) + " is left out");
      continue;
    }
    _phrases->emplace(code, Phrases{});
    _order.push_back(code);
    columns.emplace_back(i, code);
  }
  std::unordered_set<std::string> keys;
  for (size_t n = 1; n < lines.size(); ++n) {
    std::vector<std::string_view> cells = SplitCells(lines[n]);
    size_t lineNumber = n + 1;
    if (cells.size() < header.size()) {
      LineError(lineNumber, "it has " + std::to_string(cells.size()) + " cells, the header " + std::to_string(header.size()) +
                                "; the line is left out");
      continue;
    }
    bool bad = false;
    for (size_t i = 0; i < header.size() && !bad; ++i) {
      if (cells[i].empty()) {
        LineError(lineNumber, "cell " + std::to_string(i + 1) + " is empty; the line is left out");
        bad = true;
      } else if (cells[i] == "\"") {
        LineError(lineNumber, "cell " + std::to_string(i + 1) + " is a lone double quote; the line is left out");
        bad = true;
      }
    }
    if (bad) continue;
    std::string key = _getExactValue(cells[0]);
    if (!keys.insert(key).second) {
      LineError(lineNumber, "the key " + key + " is there already; the line is left out");
      continue;
    }
    for (const auto& [column, code] : columns) (*_phrases)[code].emplace(key, _getExactValue(cells[column]));
  }
}

void Localization::Select() {
  _current = nullptr;
  if (!_phrases) return;
  auto it = _phrases->find(_language);
  if (it != _phrases->end()) _current = &it->second;
}

void Localization::ChangeLanguage(std::string_view lang) {
  _language = Lower(lang);
  platform::prefs::Preferences::SetString(LanguageKey, _language);
  Select();
  if (_phrases && _texts) {
    auto texts = *_texts;  // a refresh may register more
    for (auto& t : texts)
      if (LocalizedText* lt = t.Get()) lt->SetText();
  }
}

void Localization::AddText(LocalizedText* lt) {
  if (_texts == nullptr) _texts = new std::vector<platform::engine::Ref<LocalizedText>>();
  _texts->emplace_back(lt);
}

const std::string& Localization::GetString(std::string_view key) {
  if (!_phrases) [[unlikely]]
    Init();
  if (_current == nullptr) [[unlikely]] {
    bool samePrefix = std::any_of(_order.begin(), _order.end(), [](const std::string& code) { return Prefix(code) == Prefix(_language); });
    if (samePrefix || _language == FallbackLanguage) {
      _answer = "[invalid language: " + _language + "]";
      return _answer;
    }
    Log::PrintError("不存在语言" + _language + "，自动替换为" + FallbackLanguage);
    ChangeLanguage(FallbackLanguage);
    if (_current == nullptr) {  // the table has no zh-cn either
      _answer = "[invalid language: " + _language + "]";
      return _answer;
    }
  }
  auto it = _current->find(key);
  if (it != _current->end()) [[likely]]
    return it->second;
  _answer = "[invalid key: " + std::string(key) + "]";
  return _answer;
}

std::vector<std::string> Localization::Languages() { return _order; }

void Localization::Reset() {
  _phrases.reset();
  _order.clear();
  _language.clear();
  _current = nullptr;
  if (_texts) _texts->clear();
}

}  // namespace Vestra::Core
