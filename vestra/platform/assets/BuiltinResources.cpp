/*
 * Turns a resource name into a live engine object, looking first at content registered in code and
 * then at files under the built-in directory. Load picks the source, returns a cached object if
 * one is still alive, and otherwise has Make decode the bytes and records the result. Scenes take
 * another path: EnableScenes hands the SceneManager a source that searches the same table and
 * directory when a scene is asked for. The table, the cache and the registration flag share one
 * static State that has no lock.
 */
#include "vestra/platform/assets/BuiltinResources.h"

#include <fstream>
#include <map>
#include <unordered_map>

#include "vestra/platform/assets/MediaInfo.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/assets/SceneSources.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/io/Files.h"

namespace platform::assets {

using engine::Console;
using engine::Object;
using engine::Ref;
using engine::TypeInfo;
using errors::Failure;
using errors::Result;

namespace {

struct Added {
  AssetKind kind;
  std::string content;
};

struct State {
  // The transparent comparator lets Load and Remove search with a string_view without building a
  // string first.
  std::map<std::string, Added, std::less<>> added;
  // The two prefixes keep a resource added in code apart from a file of the same name. An entry
  // does not prove the object still exists, so Load tests the Ref before using it.
  std::unordered_map<std::string, Ref<Object>> cache;  // key: "file:<path>" or "code:<name>"
  bool scenesEnabled = false;
};

State& state() {
  static State s;
  return s;
}

// Upper and lower case count the same: "Icon.PNG" gives "png" and so Texture. A name without a dot
// gives an empty extension and falls through to Bytes.
AssetKind KindOfExtension(std::string_view name) {
  std::string_view file = FileNameOf(name);
  size_t dot = file.find_last_of('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(file.substr(dot + 1));
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "prefab") return AssetKind::Prefab;
  if (ext == "scene") return AssetKind::Scene;
  if (ext == "png") return AssetKind::Texture;
  if (ext == "wav") return AssetKind::Audio;
  if (ext == "txt" || ext == "json" || ext == "csv" || ext == "xml") return AssetKind::Text;
  return AssetKind::Bytes;
}

// A dot in first place does not count, so ".txt" is a name without an extension and Load does not
// try it as it stands.
bool HasExtension(std::string_view name) {
  std::string_view file = FileNameOf(name);
  size_t dot = file.find_last_of('.');
  return dot != std::string_view::npos && dot > 0;
}

// A name that stays inside the built-in directory.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  // The bound includes name.size() so that a trailing slash is caught: for "UI/" the second round
  // starts at 3, finds an empty part and refuses the name. For "UI/Box" start becomes 7 after the
  // last part and the loop ends.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

errors::Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  // Opening at the end makes tellg return the file size; the seek back to 0 must come before the
  // read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return errors::Failure{path + ": cannot open"};
  std::streamoff size = in.tellg();
  in.seekg(0);
  std::vector<uint8_t> out(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return errors::Failure{path + ": read failed"};
  return out;
}

using platform::io::IsFile;

// Builds a throwaway entry with just the kind set, because NaturalTypeOf takes an entry. A null
// result makes Load refuse the kind.
const TypeInfo* TypeOfKind(AssetKind kind) {
  AssetEntry e;
  e.kind = kind;
  return NaturalTypeOf(e);
}

// Texture and audio errors get `where` put in front here; the prefab parser is given `where`
// itself, so its error is passed on unchanged.
Result<Object*> Make(AssetKind kind, std::string name, std::vector<uint8_t> bytes, const std::string& where) {
  switch (kind) {
    case AssetKind::Text:
    case AssetKind::Bytes: return engine::NewObject<TextAsset>(std::move(name), std::move(bytes));
    case AssetKind::Texture: {
      auto texture = Texture2D::FromPng(std::move(name), std::move(bytes));
      if (!texture.ok()) return Failure{where + ": " + texture.error()};
      return texture.value();
    }
    case AssetKind::Audio: {
      auto clip = AudioClip::FromWav(std::move(name), std::move(bytes));
      if (!clip.ok()) return Failure{where + ": " + clip.error()};
      return clip.value();
    }
    case AssetKind::Prefab: {
      // A view into bytes, not a copy, so bytes must stay untouched until Parse has returned.
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      auto doc = SceneDocument::Parse(text, SceneDocument::Kind::Prefab, where);
      if (!doc.ok()) return Failure{doc.error()};
      return engine::NewObject<Prefab>(std::move(name), std::move(doc).value());
    }
    default: return Failure{where + ": cannot be loaded as an object"};
  }
}

class BuiltinSceneSource : public DocumentSceneSource {
 protected:
  // Scenes added in code win over files, and the first match in the table's name order is taken. A
  // name that SafeName refuses counts as not found here, not as an error.
  std::optional<Located> Locate(std::string_view name) const override {
    for (const auto& [stored, added] : state().added) {
      if (added.kind != AssetKind::Scene || !SceneNameMatches(stored, name)) continue;
      // The reader gets its own copy, so it still works if the entry is replaced or removed before
      // the scene is read.
      std::string content = added.content;
      return Located{"built-in scene '" + stored + "'", [content]() -> errors::Result<std::vector<uint8_t>> {
                       return std::vector<uint8_t>(content.begin(), content.end());
                     }};
    }
    if (!SafeName(name)) return std::nullopt;
    std::string path = Places::builtinResourcesPath() + "/" + std::string(name);
    // "Launch" becomes "Launch.scene", while "Launch.scene" is kept as it is.
    if (KindOfExtension(name) != AssetKind::Scene) path += ".scene";
    if (!IsFile(path)) return std::nullopt;
    return Located{path, [path] { return ReadWholeFile(path); }};
  }
};

}  // namespace

void BuiltinResources::EnableScenes() {
  RegisterAssetTypes();
  if (state().scenesEnabled) return;
  state().scenesEnabled = true;
  engine::SceneManager::AddSource(std::make_shared<BuiltinSceneSource>());
}

void BuiltinResources::AddText(std::string name, std::string text) {
  EnableScenes();
  // Without this, Load would keep returning the object made from the old text while it is alive.
  // It must come before the next line, which moves name away.
  state().cache.erase("code:" + name);
  state().added[std::move(name)] = Added{AssetKind::Text, std::move(text)};
}

void BuiltinResources::AddPrefab(std::string name, std::string json) {
  EnableScenes();
  state().cache.erase("code:" + name);
  state().added[std::move(name)] = Added{AssetKind::Prefab, std::move(json)};
}

void BuiltinResources::AddScene(std::string name, std::string json) {
  EnableScenes();
  // No cache entry to drop here: Make fails for scenes, so none is ever cached.
  state().added[std::move(name)] = Added{AssetKind::Scene, std::move(json)};
}

void BuiltinResources::Remove(std::string_view name) {
  // Objects already loaded are not destroyed, just forgotten. A later Load of the name goes on to
  // the files.
  if (auto it = state().added.find(name); it != state().added.end()) state().added.erase(it);
  state().cache.erase("code:" + std::string(name));
}

Result<Object*> BuiltinResources::Load(std::string_view name, const TypeInfo* type) {
  EnableScenes();
  // With no type given, every kind that has a natural type fits.
  auto fits = [type](AssetKind kind) {
    const TypeInfo* natural = TypeOfKind(kind);
    return natural && (!type || natural->IsA(type->fullName));
  };
  // A broken resource: the error line, and the same text as the result.
  auto fail = [](const std::string& why) -> Result<Object*> {
    Console::LogError(why);
    return Failure{why};
  };
  // Caches successes only, so a broken resource is decoded and reported again at each Load.
  auto finish = [&](const std::string& key, AssetKind kind, std::string shortName, std::vector<uint8_t> bytes,
                    const std::string& where) -> Result<Object*> {
    auto made = Make(kind, std::move(shortName), std::move(bytes), where);
    if (!made.ok()) return fail(made.error());
    state().cache[key] = made.value();
    return made;
  };

  // An added entry of an unsuitable kind does not end the search: with a text "Info" added, a
  // request for a Prefab goes on to Info.prefab.
  if (auto it = state().added.find(name); it != state().added.end() && fits(it->second.kind)) {
    std::string key = "code:" + it->first;
    if (auto c = state().cache.find(key); c != state().cache.end() && c->second) return c->second.Get();
    const Added& a = it->second;
    return finish(key, a.kind, std::string(StemOf(name)), std::vector<uint8_t>(a.content.begin(), a.content.end()),
                  "built-in resource '" + it->first + "'");
  }
  // Checked after the added entries, whose names are mere keys and never become paths.
  if (!SafeName(name))
    return fail("built-in resource name '" + std::string(name) + "' must stay inside the built-in directory");
  std::string base = Places::builtinResourcesPath() + "/" + std::string(name);
  std::vector<std::string> candidates;
  if (HasExtension(name)) candidates.push_back(base);
  // The order decides between files that share a stem. "Icon.png" is tried as written first, then
  // as "Icon.png.prefab" and so on.
  for (const char* ext : {".prefab", ".txt", ".json", ".csv", ".bytes", ".png", ".wav"}) candidates.push_back(base + ext);
  for (const std::string& path : candidates) {
    AssetKind kind = KindOfExtension(path);
    if (!fits(kind) || !IsFile(path)) continue;
    std::string key = "file:" + path;
    if (auto c = state().cache.find(key); c != state().cache.end() && c->second) return c->second.Get();
    auto bytes = ReadWholeFile(path);
    // A file that exists but cannot be read ends the load; later candidates are not tried.
    if (!bytes.ok()) return fail(bytes.error());
    return finish(key, kind, std::string(StemOf(name)), std::move(bytes).value(), path);
  }
  return Failure{"no built-in resource '" + std::string(name) + "'"};
}

}  // namespace platform::assets
