/*
 * Builds a small game, serves it over HTTP and plays it, all within one process. RunDemo makes a
 * key and hands it to BuildGame, which encrypts the script assembly, packs the resources and
 * writes the version list into the folder that FileServer then serves. RunPlay gets the same key
 * and the server's URL, so the two halves meet through the files on disk and these two values. The
 * steps depend on their order: types are registered before the scene that names them is loaded,
 * and the packed files exist before the player asks for them. Exceptions from the steps end in
 * RunDemo, which reports them and returns 1.
 */
#include "tools/Demo.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "launcher/CryptoHelper.h"
#include "platform/assets/Places.h"
#include "platform/engine/Component.h"
#include "platform/engine/Console.h"
#include "platform/engine/Time.h"
#include "platform/engine/TypeRegistry.h"
#include "tools/packer/Packer.h"
#include "tools/Play.h"
#include "tools/Serve.h"
#include "update/pass/Updater.h"
#include "update/Versions.h"

namespace vestra::tools {
namespace {

namespace fs = std::filesystem;
using namespace platform::engine;

// The game scene declares its script behaviours with ClassBind: Radar on "World", and Spinner on
// "Player" with one value of each kind (the last kind, NotSupported, is ignored).
constexpr const char* kGameScene = R"({"version": 1, "objects": [
  {"id": 1, "name": "World", "components": [{"type": "Demo.Heartbeat"},
    {"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Radar"}]}}]},
  {"id": 2, "name": "Player", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
    {"className": "Spinner", "fields": [
      {"fieldType": 0, "fieldName": "speed", "value": "2.5"},
      {"fieldType": 1, "fieldName": "title", "value": "Explorer"},
      {"fieldType": 2, "fieldName": "loud", "value": "True"},
      {"fieldType": 3, "fieldName": "world", "sceneObject": {"ref": 1}},
      {"fieldType": 4, "fieldName": "radar", "value": "World.Radar"},
      {"fieldType": 5, "fieldName": "welcome", "value": "Welcome.txt"},
      {"fieldType": 6, "fieldName": "notes", "value": "not bound"}]}]}}]}
]})";

// A native behaviour of the game scene: reports the frame rate once a second.
class Heartbeat : public Behaviour {
 public:
  void OnStart() override { Console::Log("Heartbeat: the game scene runs, frame " + std::to_string(Time::frameCount())); }
  void OnUpdate() override {
    ++frames_;
    // The window closes at the first update at least one second after the last report, and the
    // real length is printed. With last_ at 2.0 and an update at 3.02 the line says 1.02 s, and
    // the next window starts at 3.02, so lateness is not made up by shorter windows.
    if (Time::time() - last_ >= 1.0) {
      char line[96];
      std::snprintf(line, sizeof line, "Heartbeat: %d frames in the last %.2f s", frames_, Time::time() - last_);
      Console::Log(line);
      last_ = Time::time();
      frames_ = 0;
    }
  }

 private:
  int frames_ = 0;
  double last_ = 0;
};

// The flush makes the heading visible before the step's work begins, even when stdout is a pipe.
void Heading(const std::string& text) {
  std::printf("\n== %s\n", text.c_str());
  std::fflush(stdout);
}

// Replaces an existing file. Writing to a stream that failed to open leaves it failed, so the one
// test at the end covers both opening and writing.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The hint to build the project suits the one caller, which reads the demo's compiled script
// assembly.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string() + "; build the project first (./run build)");
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh key per run: nothing but this process knows it.
std::string RandomKey() {
  // sizeof counts the closing zero byte as well, so one is subtracted below: 62 characters,
  // indexes 0 to 61. The key's 24 characters are 24 bytes, a length that AES accepts (AES-192).
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string key(24, ' ');
  for (char& c : key) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return key;
}

// Step 1: the game's resource folder, packed into the server's platform folder as version 1.
void BuildGame(const fs::path& work, const fs::path& serverFolder, const std::string& key) {
  // The plain sources go beside the server folder, not inside it; what Pack produces is written to
  // the server folder.
  const fs::path src = work / "src";
  const std::string dll = Read(VESTRA_DEMO_GAME_DLL);
  auto encrypted = Vestra::Core::CryptoHelper::AesEncrypt(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(dll.data()), dll.size()), std::string_view(key));
  if (!encrypted) throw std::runtime_error("the script assembly could not be encrypted");
  // The path and file name are part of the contract with the launcher, which loads the script
  // assembly from this resource.
  Write(src / "Assets/HotUpdateResources/Dll/HotUpdateScripts.bytes",
        std::string(encrypted->begin(), encrypted->end()));
  Write(src / "Assets/HotUpdateResources/Scene/Game.scene", kGameScene);
  Write(src / "Assets/HotUpdateResources/TextAsset/Welcome.txt", "Welcome to the demo game.\n");
  // Some level data of incompressible bytes, so that the download takes a moment to watch.
  std::string level(2 << 20, '\0');
  // The fixed seed gives the same 2 MiB in every run, since the standard defines this generator's
  // output.
  std::mt19937 bytes(1);
  for (char& c : level) c = char(bytes());
  Write(src / "Assets/HotUpdateResources/Other/Level1.bytes", level);
  std::printf("script assembly: %zu bytes, encrypted with a key made for this run\n", dll.size());

  // Pack must come first: the version list is built from the bundles it returns.
  Tessel::PackResult packed = Tessel::Pack(src.string(), serverFolder.string());
  Tessel::Versions::BuildVersions(serverFolder.string(), packed.bundles, 1);
  std::printf("packed %zu assets into %zu bundles, version list 1 in %s\n", packed.manifest.assets.size(),
              packed.manifest.bundles.size(), serverFolder.string().c_str());
}

}  // namespace

void RegisterDemoTypes() {
  // The string must equal the "type" value in kGameScene, through which the scene finds this
  // class.
  TypeRegistry::Register<Heartbeat>("Demo.Heartbeat");
}

int RunDemo(const DemoOptions& options) {
  RegisterDemoTypes();
  fs::path work = options.workDir;
  // Remembered for the end: a folder made here is removed, while one named by the user is kept
  // with its contents.
  bool temporary = work.empty();
  if (temporary) {
    std::string pattern = (fs::temp_directory_path() / "vestra-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("vestra demo: cannot create a temporary directory");
      return 1;
    }
    work = pattern;
  } else {
    // Every run packs with a key of its own: an earlier run's game and downloads go first.
    std::error_code ec;
    // These are the four subfolders that a run creates; anything else in the user's folder is left
    // alone.
    for (const char* sub : {"src", "server", "app", "data"}) fs::remove_all(work / sub, ec);
  }
  int status = 1;
  try {
    const auto platform = platform::assets::RuntimePlatform::LinuxPlayer;
    const fs::path server = work / "server";
    // The last folder name comes from the updater's own function, given the same platform that is
    // passed to the player below. If the two differed, the player would look for its files in
    // another folder than the one packed here.
    const fs::path folder = server / "hot/DLC" / Tessel::Updater::GetPlatformForBundles(platform);
    const std::string key = RandomKey();

    Heading("1/3 Build the game: script assembly, game scene, bundles, version list");
    BuildGame(work, folder, key);

    Heading("2/3 Serve it on loopback");
    // The server lives until the end of the try block. It therefore outlasts RunPlay and is gone
    // before the temporary folder is removed.
    FileServer files(server.string());
    std::printf("resource server: %s\n", files.Url("/hot/DLC/").c_str());

    Heading("3/3 Play: the update pass downloads version 1, the launcher starts the scripts");
    // The player's application directory: its built-in resources, no packaged data.
    const fs::path app = work / "app";
    // The data folder stays empty, so version 1 has to come from the server.
    fs::create_directories(app / "data");
    fs::copy(platform::assets::Places::builtinResourcesPath(), app / "builtin",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    PlayOptions play;
    play.appDir = app.string();
    play.dataDir = (work / "data").string();
    play.platform = platform::assets::RuntimePlatformName(platform);
    play.baseURL = files.Url("/hot/DLC/");
    // Names the scene file that BuildGame wrote; the two must change together.
    play.gameScene = "Game.scene";
    play.ui = options.ui;
    play.answers = {"ok"};
    play.timeout = 60;
    play.scripts = true;
    // The launcher must decrypt with the very key that BuildGame used.
    play.key = key;
    play.scriptEngine = options.scriptEngine;
    play.gameSeconds = options.seconds;
    // The player's exit code is returned unchanged, so its different kinds of failure stay
    // distinguishable.
    status = RunPlay(play);

    Heading(status == 0 ? "Done: downloaded, decrypted, loaded and ran the game's scripts" : "The demo failed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra demo: %s\n", e.what());
    status = 1;
  }
  std::fflush(stdout);
  // Reached after success and failure alike, because the handler above does not return.
  if (temporary) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return status;
}

}  // namespace vestra::tools
