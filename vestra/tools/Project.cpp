/*
 * Reads a game folder's JSON project file into defaults for the build, pack, serve and play
 * commands, and writes new game folders that have one. FindProject hands the file it meets to
 * ReadProject, which fills a Project, and the ApplyProject overloads then fill in what a command
 * line left open. They tell this from fields that are still empty or negative, so they have to run
 * after the parse. Paths stay relative inside a Project and are joined to its root when a command
 * takes them. RunInit works the other way round and writes the JSON together with scripts, a scene
 * and keys.
 */
#include "vestra/tools/Project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "vestra/platform/assets/Places.h"
#include "vestra/tools/BuildScripts.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Pack.h"
#include "vestra/tools/Play.h"
#include "vestra/tools/Serve.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/Versions.h"

namespace vestra::tools {

namespace fs = std::filesystem;

std::string Project::Path(const std::string& relative) const {
  // An empty value has to stay empty: joined to root it would name the game folder itself, and a
  // setting switched off with "" would look set. An absolute path replaces root in the join, so a
  // setting may also point outside the folder. With root /g, "a/../b" gives /g/b.
  return relative.empty() ? std::string() : (root / relative).lexically_normal().string();
}

std::string Project::Output() const {
  // The platform is parsed here and not in ReadProject, so a file with an unknown platform still
  // loads and fails only when the pack output is asked for.
  auto parsed = platform::assets::ParseRuntimePlatform(platform);
  if (!parsed)
    throw std::runtime_error(std::string(kProjectFile) + ": unknown platform '" + platform +
                             "' (for example LinuxPlayer, Android, WindowsPlayer)");
  // The part below site matches the path of the default base URL, so players find under that URL
  // what pack wrote, as long as serve has site as its root.
  return Path(site + "/hot/DLC/" + Tessel::Updater::GetPlatformForBundles(*parsed));
}

Project ReadProject(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  // With false as the last argument broken JSON throws nothing but comes back as a discarded
  // value. The check below reports it together with valid JSON of another shape, such as a list.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    throw std::runtime_error(file.string() + " is not a JSON object (docs/tools.md, \"The project file\")");
  Project p;
  // Made absolute first, since the parent of a bare file name is an empty path and later joins
  // must not depend on the working directory.
  p.root = fs::absolute(file).parent_path();
  // The folder's name is the default; a "name" in the file replaces it below.
  p.name = p.root.filename().string();
  // A missing key leaves the member's default alone. A key that is there with another type, null
  // included, is an error and does not fall back to the default.
  auto text = [&](const char* key, std::string& field) {
    if (!doc.contains(key)) return;
    if (!doc[key].is_string()) throw std::runtime_error(file.string() + ": \"" + key + "\" is a text");
    field = doc[key].get<std::string>();
  };
  // Each pair ties a JSON key to the member it fills, so a new text setting needs a member and a
  // pair here. Keys that nothing in this function looks up are ignored without a message.
  for (auto [key, field] : {std::pair{"name", &p.name}, {"platform", &p.platform}, {"scripts", &p.scripts},
                            {"game", &p.game}, {"site", &p.site}, {"keyFile", &p.keyFile},
                            {"signingKey", &p.signingKey}, {"publicKey", &p.publicKey}, {"scene", &p.scene},
                            {"data", &p.data}})
    text(key, *field);
  if (doc.contains("port")) {
    // The type test comes first because get<int> on a text would throw the JSON library's own
    // exception, without the file's name. 8000.0 is refused too, as it is not an integer.
    if (!doc["port"].is_number_integer() || doc["port"].get<int>() < 0 || doc["port"].get<int>() > 65535)
      throw std::runtime_error(file.string() + ": \"port\" is a number from 0 to 65535");
    p.port = doc["port"].get<int>();
  }
  if (doc.contains("baseUrls")) {
    // An empty list is accepted and leaves no URL at all; the default below applies when the key
    // is missing.
    if (!doc["baseUrls"].is_array()) throw std::runtime_error(file.string() + ": \"baseUrls\" is a list of URLs");
    for (const auto& url : doc["baseUrls"]) {
      if (!url.is_string()) throw std::runtime_error(file.string() + ": \"baseUrls\" is a list of URLs");
      p.baseUrls.push_back(url.get<std::string>());
    }
  } else {
    // Has to come after the port was read: with "port": 9000 and no list, the default URL then
    // points at 9000 and not at 8000.
    p.baseUrls.push_back("http://127.0.0.1:" + std::to_string(p.port) + "/hot/DLC/");
  }
  return p;
}

std::optional<Project> FindProject() {
  std::error_code ec;
  for (fs::path dir = fs::current_path(ec); !ec && !dir.empty(); dir = dir.parent_path()) {
    // The first file found decides. If it is broken, ReadProject throws and no other folder is
    // tried.
    if (fs::is_regular_file(dir / kProjectFile, ec)) return ReadProject(dir / kProjectFile);
    // The parent of the root path is the root again, so dir never becomes empty there and the loop
    // condition alone would not stop at it.
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

namespace {

// An empty path and a failed lookup both count as no file, so a setting that names a missing key
// is passed over without an error.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

void ApplyProject(const Project& p, BuildScriptsCommand& c) {
  if (c.sources.empty()) c.sources = p.Path(p.scripts);
  if (c.game.empty()) c.game = p.Path(p.game);
  // A key that ScriptKey finds when called with empty arguments goes before the project's key
  // file. The path is handed on without a test for the file, unlike in the overload for play.
  if (c.key.empty() && c.keyFile.empty() && ScriptKey({}, {}).empty()) c.keyFile = p.Path(p.keyFile);
}

void ApplyProject(const Project& p, PackCommand& c) {
  // Stands before the return below, so that a pack into another output still gets its game folder
  // from the project.
  if (c.folder.empty()) c.folder = p.Path(p.game);
  if (!c.output.empty()) return;  // another output than the project's: only what was asked for
  c.output = p.Output();
  // A project's pack is a release: the next version after the one the output holds.
  if (c.version < 0) {
    std::error_code ec;
    const fs::path ver = fs::path(c.output) / Tessel::Versions::Filename;
    // A list at version 7 makes this pack 8, and no list makes it 1. The max turns a negative
    // result of LoadVersion into 0, so the next version is then 1 as well.
    c.version = fs::is_regular_file(ver, ec) ? std::max<int>(0, Tessel::Versions::LoadVersion(ver.string())) + 1 : 1;
  }
  // Tests for the file and not just the setting, because the default names a key path even in a
  // folder that has no key; signKey then stays empty.
  if (c.signKey.empty() && IsFile(p.Path(p.signingKey))) c.signKey = p.Path(p.signingKey);
}

void ApplyProject(const Project& p, ServeCommand& c, bool portGiven) {
  if (c.root.empty()) c.root = p.Path(p.site);
  // No number can stand for "left out" here, as ReadProject accepts even port 0, so the caller has
  // to say whether the option was given.
  if (!portGiven) c.port = p.port;
}

void ApplyProject(const Project& p, PlayOptions& o) {
  // A list from the command line replaces the project's list whole; the two are not merged.
  if (o.baseURLs.empty()) o.baseURLs = p.baseUrls;  // every server of the project, tried in turn
  if (o.platform.empty()) o.platform = p.platform;
  if (o.gameScene.empty()) o.gameScene = p.scene;
  if (o.dataDir.empty()) o.dataDir = p.Path(p.data);
  // The project's key file comes last, after a key or key file in the options and after what
  // ScriptKey finds by itself. A missing file leaves keyFile empty.
  if (o.key.empty() && o.keyFile.empty() && ScriptKey({}, {}).empty() && IsFile(p.Path(p.keyFile)))
    o.keyFile = p.Path(p.keyFile);
  if (o.publicKey.empty() && IsFile(p.Path(p.publicKey))) o.publicKey = p.Path(p.publicKey);
  // This turns scripts on but never off: with an empty scene in the project the option keeps its
  // value. The project's scene decides, even when the command line named another one.
  if (!p.scene.empty()) o.scripts = true;  // the project's game runs
}

namespace {

// Replaces an existing file whole. The default perms::none means that the mode from creation
// stays; it is not applied as a mode without rights.
void WriteFile(const fs::path& path, const std::string& text, fs::perms mode = fs::perms::none) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Covers a failed open too, since writing to a stream that never opened leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.close();
  if (mode != fs::perms::none) fs::permissions(path, mode);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a name that itself contains the placeholder is
  // not replaced again without end. The text in from must not be empty, as that is found at every
  // position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

// RunInit puts the folder's name in for each @NAME@; the other two templates are written as they
// stand.
constexpr const char* kProgram = R"text(// The game's entry points: the launcher calls SetupGame after it loaded this assembly, binds the
// behaviours the game scene declares (ClassBind), then calls RunGame.
using Vestra.Core;

namespace HotUpdateScripts
{
    public static class Program
    {
        public static void SetupGame()
        {
            Log.Print("@NAME@: scripts loaded");
        }

        public static void RunGame()
        {
            Log.Print("@NAME@: the game runs");
        }
    }
}
)text";

// The class name and the fields title and greeting are repeated as texts in kScene, so a rename
// has to be made in both.
constexpr const char* kHello = R"text(// The behaviour the game scene binds (Game.scene, ClassBind): shows the greeting text.
using Vestra.Core;
using Vestra.Engine;
using Vestra.Engine.UI;

namespace HotUpdateScripts
{
    public class Hello : Behaviour
    {
        // Declared by the game scene.
        public Text title;
        public Vestra.Engine.Object greeting;

        void OnStart()
        {
            var text = greeting as TextAsset;
            title.text = text != null ? text.text.Trim() : "(no greeting)";
            Log.Print("Hello: " + title.text);
        }
    }
}
)text";

// The binding names Hello's fields and the path of Greeting.txt, which RunInit writes below Game/.
// Change the path or the names here and there together.
constexpr const char* kScene = R"text({"version": 1, "objects": [
  {"id": 1, "name": "Screen",
   "components": [
     {"type": "UI.Canvas", "fields": {"sortingOrder": 0}},
     {"type": "UI.Rect", "fields": {"width": 720, "height": 1280}},
     {"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
       {"className": "Hello", "fields": [
         {"fieldType": 4, "fieldName": "title", "value": "Title.Text"},
         {"fieldType": 5, "fieldName": "greeting", "value": "Assets/HotUpdateResources/TextAsset/Greeting.txt"}]}]}}
   ],
   "children": [
     {"name": "Title", "components": [{"type": "UI.Text"}]}
   ]}
]}
)text";

}  // namespace

// The name, the platform and the target folder are checked before the first write, so a refusal
// leaves the disk as it was. std::invalid_argument stands for a mistake on the command line and
// gives the usage code; its handler has to precede the one for std::exception, which would catch
// it too.
int RunInit(const InitCommand& command) {
  try {
    if (command.name.empty()) throw std::invalid_argument("name the game folder: vestra init NAME");
    auto platform = platform::assets::ParseRuntimePlatform(command.platform);
    if (!platform) throw std::invalid_argument("--platform " + command.platform + ": unknown platform (for example LinuxPlayer, Android)");
    const fs::path root = fs::absolute(command.name).lexically_normal();
    std::error_code ec;
    // The is_directory test is needed because is_empty also accepts a plain file of size 0.
    if (fs::exists(root, ec) && !(fs::is_directory(root, ec) && fs::is_empty(root, ec)))
      throw std::runtime_error(root.string() + " exists already and is not empty; pick another name, or run vestra init "
                               "in an empty folder");
    const std::string name = root.filename().string();
    const std::string folder = Tessel::Updater::GetPlatformForBundles(*platform);
    // ordered_json keeps the keys in this order, where plain nlohmann::json would sort them by
    // name. They have to be the keys ReadProject looks up, since it ignores others.
    nlohmann::ordered_json project = {
        {"name", name},
        {"platform", command.platform},
        {"scripts", "Scripts"},
        {"game", "Game"},
        {"site", "site"},
        {"port", command.port},
        {"baseUrls", {"http://127.0.0.1:" + std::to_string(command.port) + "/hot/DLC/"}},
        {"keyFile", "key.txt"},
        {"signingKey", "keys/release.key"},
        {"publicKey", "keys/release.key.pub"},
        {"scene", "Game.scene"},
        {"data", "player"}};
    WriteFile(root / kProjectFile, project.dump(2) + "\n");
    WriteFile(root / "Scripts/Program.cs", Replace(kProgram, "@NAME@", name));
    WriteFile(root / "Scripts/Hello.cs", kHello);
    WriteFile(root / "Game/Assets/HotUpdateResources/Scene/Game.scene", kScene);
    WriteFile(root / "Game/Assets/HotUpdateResources/TextAsset/Greeting.txt", "Hello from " + name + ", version 1\n");
    WriteFile(root / "key.txt", RandomKey(32) + "\n", fs::perms::owner_read | fs::perms::owner_write);
    // SigningKey writes its files itself, without WriteFile, so the folder has to be made here. It
    // is narrowed to its owner before the private key goes in.
    fs::create_directories(root / "keys");
    fs::permissions(root / "keys", fs::perms::owner_all);
    const Tessel::SigningKey key = Tessel::SigningKey::Generate();
    key.SavePrivate((root / "keys/release.key").string());
    key.SavePublic((root / "keys/release.key.pub").string());
    // The public key is not listed, so it can be committed along with the project.
    WriteFile(root / ".gitignore",
              "# secrets and what the commands make\nkey.txt\nkeys/release.key\nsite/\nplayer/\n"
              "Game/Assets/HotUpdateResources/Dll/\n");
    std::printf("made the game folder %s (%s, served to %s as site/hot/DLC/%s)\n", root.string().c_str(), kProjectFile,
                command.platform.c_str(), folder.c_str());
    std::printf("  key.txt            the script key (0600; keep it out of version control)\n");
    std::printf("  keys/release.key   the release signing key (0600); keys/release.key.pub goes to players\n");
    std::printf("next: cd %s && vestra build-scripts && vestra pack && (vestra serve &) && vestra play\n",
                command.name.c_str());
    return kExitSuccess;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "vestra init: %s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra init: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace vestra::tools
