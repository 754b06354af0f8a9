/*
 * Turns a folder of source files into bundle files and one more bundle holding the manifest that
 * describes them. Pack reads the optional rules, lists the files, gives each file to one bundle,
 * fixes the bundle order, and only then numbers and writes the bundles, since the manifest refers
 * to bundles and directories by index. Sorting the lists keeps those numbers independent of the
 * order in which the file system returns entries. Bad rules and unusable input end the run with a
 * PackError; bundles written before that point stay in the output.
 */
#include "resources/Packer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/assets/BundleWriter.h"
#include "resources/ManifestIndex.h"
#include "update/Utility.h"

namespace Tessel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Looked up in the root of the resource folder and not packed itself; a file of the same name in a
// subfolder is packed like any other.
constexpr const char* kRuleFile = "pack.json";

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters pass through untouched.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// 'ui/icons/a.png' gives 'ui/icons'; a file directly in the root gives the empty string, which is
// a valid directory entry in the manifest.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The answer keeps the dot and is lower-cased: 'Logo.PNG' gives '.png', 'a.tar.gz' gives '.gz'.
// Given a whole path whose only dot is in a directory, as in 'v1.2/readme', it answers
// '.2/readme', which matches no known extension.
std::string Extension(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

// An empty file is valid and gives an empty vector; failing to open and failing while reading both
// throw.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError(fmt::format("cannot read {0}", path.string()));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError(fmt::format("cannot read {0}", path.string()));
  return bytes;
}

std::string HashText(const std::vector<uint8_t>& bytes) { return Utility::GetCRC32Hash(std::span<const uint8_t>(bytes)); }

// Through a temporary file renamed into place, so a failed pack leaves no half-written bundle.
void WriteBytes(const fs::path& target, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  // The error code is not looked at here: when the directory is missing, opening the temporary
  // file fails and the write check below throws.
  fs::create_directories(target.parent_path(), ec);
  fs::path temporary = target;
  temporary += ".tmp";
  {
    // The inner block destroys the stream before the rename, so its buffer is flushed and the file
    // closed by then.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw PackError(fmt::format("cannot write {0}", temporary.string()));
  }
  fs::rename(temporary, target, ec);
  if (ec) throw PackError(fmt::format("cannot write {0}: {1}", target.string(), ec.message()));
}

// One entry of "bundles". `include` holds file paths or directories relative to the resource
// folder, `deps` the names of other bundles.
struct Rule {
  std::string name;
  std::vector<std::string> include;
  std::vector<std::string> deps;
};

struct Rules {
  std::vector<Rule> bundles;
  std::vector<std::string> activeVariants;
};

// A missing field counts as an empty list, while a field of the wrong type throws. `where` names
// the place in the message.
std::vector<std::string> StringArray(const json& object, const char* field, const std::string& where) {
  std::vector<std::string> out;
  auto it = object.find(field);
  if (it == object.end()) return out;
  if (!it->is_array()) throw PackError(fmt::format("{0}: '{1}' must be an array of strings", where, field));
  for (const json& e : *it) {
    if (!e.is_string()) throw PackError(fmt::format("{0}: '{1}' must be an array of strings", where, field));
    out.push_back(e.get<std::string>());
  }
  return out;
}

Rules ReadRules(const fs::path& file) {
  Rules rules;
  // Without a rule file there are no rules, and each file falls to the bundle of its directory.
  if (!fs::exists(file)) return rules;
  std::vector<uint8_t> bytes = ReadFile(file);
  // Parsing runs without exceptions, so a syntax error comes back as a discarded value and is
  // reported below together with the file's path.
  json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
  const std::string where = file.string();
  bool nul = std::find(bytes.begin(), bytes.end(), uint8_t(0)) != bytes.end();  // would end the parser's input early
  if (nul || doc.is_discarded() || !doc.is_object()) throw PackError(fmt::format("{0}: not a JSON object", where));
  rules.activeVariants = StringArray(doc, "activeVariants", where);
  for (const std::string& variant : rules.activeVariants) {
    // Only the presence of a dot is tested: 'ui.hd' passes, 'ui' throws.
    if (variant.find('.') == std::string::npos) {
      throw PackError(fmt::format("{0}: active variant '{1}' must be base.variant", where, variant));
    }
  }
  auto bundles = doc.find("bundles");
  if (bundles == doc.end()) return rules;
  if (!bundles->is_array()) throw PackError(fmt::format("{0}: 'bundles' must be an array", where));
  for (size_t i = 0; i < bundles->size(); ++i) {
    const json& entry = (*bundles)[i];
    const std::string at = fmt::format("{0}: bundles[{1}]", where, i);
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
      throw PackError(fmt::format("{0} needs a \"name\"", at));
    }
    Rule rule;
    rule.name = entry["name"].get<std::string>();
    rule.include = StringArray(entry, "include", at);
    rule.deps = StringArray(entry, "deps", at);
    rules.bundles.push_back(std::move(rule));
  }
  return rules;
}

// Chooses by extension alone, ignoring case; the content is not looked at, and an unknown or
// absent extension falls back to Bytes.
platform::assets::AssetKind KindOf(const std::string& name) {
  using platform::assets::AssetKind;
  static const std::set<std::string> text{".txt", ".json", ".csv", ".xml", ".md", ".html", ".yaml", ".yml", ".lua", ".js"};
  const std::string ext = Extension(name);
  if (ext == ".png") return AssetKind::Texture;
  if (ext == ".wav") return AssetKind::Audio;
  if (ext == ".prefab") return AssetKind::Prefab;
  if (ext == ".scene") return AssetKind::Scene;
  if (text.count(ext)) return AssetKind::Text;
  return AssetKind::Bytes;
}

void AddAsset(platform::assets::BundleWriter& writer, const std::string& path, const std::vector<uint8_t>& bytes) {
  using platform::assets::AssetKind;
  // A view into `bytes`, not a copy, so it holds only as long as the caller's buffer does.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (KindOf(path)) {
    case AssetKind::Texture: writer.AddTexture(path, bytes); break;
    case AssetKind::Audio: writer.AddAudio(path, bytes); break;
    case AssetKind::Prefab: writer.AddPrefab(path, text); break;
    case AssetKind::Scene: writer.AddScene(path, text); break;
    case AssetKind::Text: writer.AddText(path, text); break;
    default: writer.AddBytes(path, bytes); break;
  }
}

// True when `include` is the file itself or a directory above it, compared with case.
bool Covers(const std::string& include, const std::string& path) {
  if (include == path) return true;
  std::string dir = include;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // The character after the prefix must be '/': 'ui' and 'ui/' both cover 'ui/a.png', but not
  // 'uikit/a.png', where path[2] is 'k'. An include that is empty or only slashes covers all
  // files.
  return dir.empty() || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

struct Bundle {
  std::string name;
  std::vector<std::string> files;  // manifest paths
  std::vector<std::string> deps;
};

}  // namespace

// 'UI/Icons' becomes 'ui_icons.oriel3d' and the root directory 'root.oriel3d'. The mapping is not
// one to one: 'a/b' and 'a_b' share 'a_b.oriel3d', and their files then go into the same bundle.
std::string DirectoryBundleName(const std::string& directory) {
  std::string name = Lower(directory);
  std::replace(name.begin(), name.end(), '/', '_');
  if (name.empty()) name = "root";
  return name + ".oriel3d";
}

std::string ManifestBundleName() { return "manifest.oriel3d"; }

PackResult Pack(const std::string& folder, const std::string& output, const PackOptions& options) {
  std::error_code ec;
  // Both paths are made canonical so that the walk below can recognise the output directory by
  // plain comparison when it lies inside the resource folder. The weak form accepts an output that
  // does not exist yet.
  const fs::path root = fs::weakly_canonical(fs::path(folder), ec);
  if (ec || !fs::is_directory(root)) throw PackError(fmt::format("resource folder {0} does not exist", folder));
  const fs::path out = fs::weakly_canonical(fs::path(output), ec);
  if (ec) throw PackError(fmt::format("output {0} is not a usable path", output));
  const Rules rules = ReadRules(root / kRuleFile);

  // Collect the files: relative generic paths, sorted.
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    // The status is that of the entry itself, so a link to a directory counts as neither directory
    // nor regular file.
    const fs::file_status status = it->symlink_status();
    if (!name.empty() && name[0] == '.') {
      // Hidden directories are left out with everything below them.
      if (fs::is_directory(status)) it.disable_recursion_pending();
      continue;
    }
    if (fs::is_directory(status)) {
      if (p == out) it.disable_recursion_pending();  // never pack our own output
      continue;
    }
    if (!fs::is_regular_file(status)) continue;  // links and specials are not followed
    const std::string rel = fs::relative(p, root).generic_string();
    if (rel == kRuleFile || Extension(name) == ".meta") continue;
    files.push_back(rel);
  }
  // An error while listing only ends the loop, so it is checked here, before an incomplete list
  // can be packed.
  if (ec) throw PackError(fmt::format("cannot list {0}: {1}", folder, ec.message()));
  std::sort(files.begin(), files.end());

  // Assign every file to a bundle: the first rule that covers it, else its directory's bundle.
  std::vector<Bundle> bundles;
  std::map<std::string, size_t> byName;
  // Finds the bundle or appends an empty one. The reference points into `bundles` and is valid
  // only until the next append, so callers use it at once. The stored indices hold until the sort
  // and erase below; after that `byName` serves only to tell whether a name was ever known.
  auto bundleNamed = [&](const std::string& name) -> Bundle& {
    auto [it, added] = byName.emplace(name, bundles.size());
    if (added) bundles.push_back(Bundle{name, {}, {}});
    return bundles[it->second];
  };
  for (const Rule& rule : rules.bundles) {
    if (!ManifestIndex::IsSafeBundleName(rule.name)) {
      throw PackError(fmt::format("pack.json: '{0}' is not a valid bundle name", rule.name));
    }
    if (rule.name == ManifestBundleName()) {
      throw PackError(fmt::format("pack.json: '{0}' is the manifest's own bundle", rule.name));
    }
    // Rules that repeat a name feed one bundle, and their dependencies are joined.
    Bundle& bundle = bundleNamed(rule.name);
    bundle.deps.insert(bundle.deps.end(), rule.deps.begin(), rule.deps.end());
    for (const std::string& include : rule.include) {
      // Tests against the full file list, so an include passes even when an earlier rule takes all
      // its files; one that matches nothing throws.
      if (std::none_of(files.begin(), files.end(), [&](const std::string& f) { return Covers(include, f); })) {
        throw PackError(fmt::format("pack.json: include '{0}' of bundle '{1}' names no file", include, rule.name));
      }
    }
  }
  // Bundles from rules keep the order of the rule file and come first; only those added after this
  // point are sorted by name. Rules 'b', 'a' and directory bundles 'x', 'c' end up as b, a, c, x.
  const size_t ruleBundles = bundles.size();
  std::vector<std::pair<std::string, std::string>> directoryFiles;  // (bundle, file)
  for (const std::string& file : files) {
    const Rule* taker = nullptr;
    for (const Rule& rule : rules.bundles) {
      if (std::any_of(rule.include.begin(), rule.include.end(), [&](const std::string& i) { return Covers(i, file); })) {
        taker = &rule;
        break;
      }
    }
    if (taker) {
      bundleNamed(taker->name).files.push_back(file);
    } else {
      directoryFiles.emplace_back(DirectoryBundleName(DirOf(file)), file);
    }
  }
  std::sort(directoryFiles.begin(), directoryFiles.end());
  // A directory bundle whose name equals a rule's bundle adds its files to that bundle.
  for (const auto& [bundle, file] : directoryFiles) bundleNamed(bundle).files.push_back(file);
  std::sort(bundles.begin() + static_cast<std::ptrdiff_t>(ruleBundles), bundles.end(),
            [](const Bundle& a, const Bundle& b) { return a.name < b.name; });
  // Runs before empty bundles are dropped, so naming one that received no files is accepted here.
  for (const auto& [name, deps] : options.dependencies) {
    auto it = std::find_if(bundles.begin(), bundles.end(), [&name = name](const Bundle& b) { return b.name == name; });
    if (it == bundles.end()) throw PackError(fmt::format("dependencies: '{0}' is not a bundle of this pack", name));
    it->deps.insert(it->deps.end(), deps.begin(), deps.end());
  }
  // Has to come before the numbering: ids are positions in this vector, and removing a bundle
  // later would shift them.
  bundles.erase(std::remove_if(bundles.begin(), bundles.end(), [](const Bundle& b) { return b.files.empty(); }),
                bundles.end());
  std::map<std::string, int32_t> indexOf;
  for (size_t i = 0; i < bundles.size(); ++i) indexOf[bundles[i].name] = static_cast<int32_t>(i);

  PackResult result;
  Manifest& manifest = result.manifest;
  manifest.activeVariants = rules.activeVariants;
  std::set<std::string> dirSet;
  // Only directories that hold files directly are listed: 'a/b/c.txt' adds 'a/b' but not 'a'.
  for (const std::string& file : files) dirSet.insert(DirOf(file));
  manifest.dirs.assign(dirSet.begin(), dirSet.end());
  std::map<std::string, int32_t> dirIndex;
  for (size_t i = 0; i < manifest.dirs.size(); ++i) dirIndex[manifest.dirs[i]] = static_cast<int32_t>(i);

  fs::create_directories(out, ec);
  if (ec) throw PackError(fmt::format("cannot create {0}: {1}", output, ec.message()));
  std::vector<AssetRef> assets;
  for (size_t i = 0; i < bundles.size(); ++i) {
    const Bundle& bundle = bundles[i];
    BundleRef ref;
    ref.id = static_cast<int32_t>(i);
    ref.name = bundle.name;
    std::set<std::string> seenDeps;
    for (const std::string& dep : bundle.deps) {
      auto it = indexOf.find(dep);
      if (it == indexOf.end()) {
        if (byName.count(dep)) continue;  // an empty bundle: nothing to load first
        throw PackError(fmt::format("bundle '{0}' depends on '{1}', which is not a bundle of this pack", bundle.name, dep));
      }
      // A dependency named by both a rule and the options is recorded once, at its first place, so
      // the load order is kept.
      if (seenDeps.insert(dep).second) ref.deps.push_back(it->second);
    }
    platform::assets::BundleWriter writer(platform::assets::BundleWriter::Options{.compress = options.compress});
    // File names must be unique within a bundle, ignoring case and directory: 'ui/Icon.png' and
    // 'hud/icon.png' cannot share one.
    std::map<std::string, std::string> fileNames;  // lower-cased file name -> path
    for (const std::string& file : bundle.files) {
      auto [it, added] = fileNames.emplace(Lower(NameOf(file)), file);
      if (!added) {
        throw PackError(fmt::format("bundle '{0}' would hold two assets named '{1}': {2} and {3}", bundle.name,
                                    NameOf(file), it->second, file));
      }
      try {
        AddAsset(writer, file, ReadFile(root / file));
      } catch (const platform::assets::BundleError& e) {
        throw PackError(fmt::format("{0}: {1}", file, e.what()));
      }
      assets.push_back(AssetRef{ref.id, dirIndex.at(DirOf(file)), NameOf(file)});
    }
    std::vector<uint8_t> bytes = writer.ToBytes();
    // Length and hash are taken from the same bytes that are written, so they describe the
    // finished file and not its sources.
    ref.len = static_cast<int64_t>(bytes.size());
    ref.hash = HashText(bytes);
    WriteBytes(out / bundle.name, bytes);
    manifest.bundles.push_back(std::move(ref));
    result.bundles.push_back(bundle.name);
  }
  // Orders assets by directory and then name across all bundles. The comparison reads
  // `manifest.dirs`, which must be complete by now.
  std::sort(assets.begin(), assets.end(), [&](const AssetRef& a, const AssetRef& b) {
    return std::tie(manifest.dirs[a.dir], a.name) < std::tie(manifest.dirs[b.dir], b.name);
  });
  manifest.assets = std::move(assets);

  // The manifest goes last, so a run that fails earlier does not replace an existing one. It is
  // written with default options, not `options.compress`, and appears in `result.bundles` but not
  // among the manifest's own bundles.
  platform::assets::BundleWriter manifestWriter;
  manifestWriter.AddData("Manifest.asset", std::string(Manifest::TypeName), manifest.ToJson());
  WriteBytes(out / ManifestBundleName(), manifestWriter.ToBytes());
  result.bundles.push_back(ManifestBundleName());
  return result;
}

}  // namespace Tessel
