#include "vestra/tools/Demo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/tools/BuildScripts.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Output.h"
#include "vestra/tools/Pack.h"
#include "vestra/tools/Serve.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/Versions.h"

extern char** environ;

namespace vestra::tools {
namespace {

namespace fs = std::filesystem;
using namespace platform::engine;

// The native behaviour of the feature-tour game in tools/demo/ (its scene: tools/demo/Game.scene):
// reports the frame rate once a second.
class Heartbeat : public Behaviour {
 public:
  void OnStart() override { Console::Log("Heartbeat: the game scene runs, frame " + std::to_string(Time::frameCount())); }
  void OnUpdate() override {
    ++frames_;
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

void Heading(const std::string& text) {
  std::printf("\n== %s\n", text.c_str());
  std::fflush(stdout);
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string() + "; build the project first (./run build)");
  return {std::istreambuf_iterator<char>(in), {}};
}

// What the player fetched from the server's platform folder while one start ran, from the access
// log (the version list "ver" not counted: it is asked for at every start).
class FetchLog {
 public:
  explicit FetchLog(std::string prefix) : prefix_(std::move(prefix)) {}
  void Record(const std::string& line) {
    // GET /hot/DLC/Linux/name range status bytes
    std::istringstream in(line);
    std::string method, path, range;
    int status = 0;
    long long bytes = 0;
    if (!(in >> method >> path >> range >> status >> bytes) || method != "GET" || !path.starts_with(prefix_)) return;
    if (status != 200 && status != 206) return;
    std::string name = path.substr(prefix_.size());
    if (const size_t query = name.find('?'); query != std::string::npos) name.resize(query);
    if (name == "ver") return;
    std::lock_guard lock(mutex_);
    files_[name] += bytes;
  }
  std::map<std::string, long long> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(files_, {});
  }

 private:
  std::string prefix_;
  std::mutex mutex_;
  std::map<std::string, long long> files_;
};

// The files a version list names besides its data file "res", and their bytes.
struct Listed {
  int files = 0;
  long long bytes = 0;
};

Listed ReadList(const fs::path& ver) {
  Listed listed;
  for (const auto& f : Tessel::Versions::LoadVersions(ver.string(), false)) {
    if (f->name == Tessel::Versions::Dataname) continue;
    ++listed.files;
    listed.bytes += f->len;
  }
  return listed;
}

void Run(const char* what, int status) {
  if (status != 0) throw std::runtime_error(std::string(what) + " failed (exit " + std::to_string(status) + ")");
}

// `vestra build-scripts` and `vestra pack` over one copy of the sample's sources.
void BuildVersion(const fs::path& sources, const fs::path& output, const std::string& key, int version,
                  const std::vector<std::string>& patchFrom = {}) {
  BuildScriptsCommand scripts;
  scripts.sources = (sources / "Scripts").string();
  scripts.game = (sources / "Game").string();
  scripts.key = key;
  Run("vestra build-scripts", RunBuildScripts(scripts));
  PackCommand pack;
  pack.folder = (sources / "Game").string();
  pack.output = output.string();
  pack.version = version;
  pack.listBundles = CurrentVerbosity() == Verbosity::Verbose;  // the story says what was packed, -v each bundle
  pack.patchFrom = patchFrom;
  if (!patchFrom.empty()) pack.assemblyKey = key;  // also a patch over the decrypted scripts
  Run("vestra pack", RunPack(pack));
}

// Replaces `from` by `to` in one source file; the demo's edits must all take.
void Edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = Read(file);
  size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("the sample changed: '" + from + "' is not in " + file.string());
  text.replace(at, from.size(), to);
  Write(file, text);
  std::printf("changed %s\n", file.filename().string().c_str());
}

// A start of the player as its own process (a fresh start of the application), through this
// executable's `play` command.
int Start(const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::vector<char*> argv;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  argv.push_back(self.data());
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + self);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// What one start fetched, file by file, against what the server's version list holds.
// Patches (docs/patches.md) count as the files they rebuild; the patch list beside "ver" is told
// on a line of its own, with the bytes the patches saved.
void Report(FetchLog& log, const fs::path& serverList) {
  Listed all = ReadList(serverList);
  long long bytes = 0;
  auto files = log.Take();
  long long listBytes = -1;
  if (auto it = files.find(Tessel::PatchList::Filename); it != files.end()) {
    listBytes = it->second;
    files.erase(it);
  }
  std::map<std::string, const Tessel::PatchEntry*> patches;
  std::optional<Tessel::PatchList> list;
  if (listBytes >= 0) {
    const std::string text = Read(serverList.parent_path() / Tessel::PatchList::Filename);
    auto parsed = Tessel::PatchList::Parse({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (parsed.ok()) list = std::move(parsed.value());
    if (list)
      for (const Tessel::PatchEntry& e : list->entries) patches[e.patch] = &e;
  }
  long long patchBytes = 0, wholeBytes = 0;
  int patched = 0;
  for (const auto& [name, n] : files) {
    if (auto it = patches.find(name); it != patches.end()) {
      std::printf("  fetched %s: %lld bytes (a patch rebuilding %s, %lld bytes whole)\n", name.c_str(), n,
                  it->second->name.c_str(), static_cast<long long>(it->second->len));
      ++patched;
      patchBytes += n;
      wholeBytes += it->second->len;
    } else {
      std::printf("  fetched %s: %lld bytes\n", name.c_str(), n);
    }
    bytes += n;
  }
  std::printf("downloaded %zu of %d files, %lld of %lld bytes (%s of %s)\n", files.size(), all.files, bytes, all.bytes,
              FormatSize(bytes).c_str(), FormatSize(all.bytes).c_str());
  if (listBytes >= 0)
    std::printf("patches: %d %s, %lld bytes fetched instead of %lld for the whole file%s (and the patch list, %lld "
                "bytes)\n",
                patched, patched == 1 ? "file came as a patch" : "files came as patches", patchBytes, wholeBytes,
                patched == 1 ? "" : "s", listBytes);
}

}  // namespace

void RegisterDemoTypes() {
  TypeRegistry::Register<Heartbeat>("Demo.Heartbeat");
}

int RunDemo(const DemoOptions& options) {
  RegisterDemoTypes();
  fs::path work = options.workDir;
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
    for (const char* sub : {"v1", "v2", "shipped", "server", "app", "data"}) fs::remove_all(work / sub, ec);
  }
  int status = 1;
  try {
    const auto platform = platform::assets::RuntimePlatform::LinuxPlayer;
    const std::string platformFolder = Tessel::Updater::GetPlatformForBundles(platform);
    const fs::path server = work / "server";
    const fs::path folder = server / "hot/DLC" / platformFolder;
    const fs::path app = work / "app";
    const std::string key = RandomKey(24);  // a fresh key per run: nothing but this process knows it
    const fs::path sample = VESTRA_SAMPLE_GAME;
    if (!fs::is_directory(sample / "Scripts")) throw std::runtime_error("the sample game is missing: " + sample.string() +
                               " (vestra demo runs from the build tree; the installed package does not ship the sample)");
    const auto copy = fs::copy_options::recursive | fs::copy_options::overwrite_existing;

    Heading("1/6 Build version 1 of the sample game (samples/higher-lower): vestra build-scripts, vestra pack");
    fs::create_directories(work / "v1");
    fs::copy(sample, work / "v1", copy);
    fs::remove_all(work / "v1/Game/Assets/HotUpdateResources/Dll");
    BuildVersion(work / "v1", folder, key, 1);
    // What ships inside the application: version 1 without its card art, which the first start
    // downloads.
    fs::create_directories(app / "data");
    fs::copy(platform::assets::Places::builtinResourcesPath(), app / "builtin", copy);
    fs::create_directories(work / "shipped/Game");
    fs::copy(work / "v1/Game", work / "shipped/Game", copy);
    fs::remove_all(work / "shipped/Game/Assets/HotUpdateResources/Art");
    // An application ships the version list and the data file "res" of its packed content, as
    // version 0: below the server's first version, so every start asks the server.
    PackCommand shipped;
    shipped.folder = (work / "shipped/Game").string();
    shipped.output = (work / "shipped/out").string();
    shipped.version = 0;
    shipped.listBundles = CurrentVerbosity() == Verbosity::Verbose;
    Run("vestra pack", RunPack(shipped));
    for (const char* name : {"ver", "res"}) fs::copy_file(work / "shipped/out" / name, app / "data" / name);
    Listed inApp = ReadList(app / "data/ver");
    std::printf("the application ships %d files, %lld bytes (everything but the card art)\n", inApp.files, inApp.bytes);

    Heading("2/6 Serve it on loopback");
    FetchLog log("/hot/DLC/" + platformFolder + "/");
    FileServer files(server.string(), 0, [&log](const std::string& line) { log.Record(line); });
    std::printf("resource server: %s\n", files.Url("/hot/DLC/").c_str());

    // Both starts play themselves: the game's autoplay picks the answers.
    setenv("HIGHER_LOWER_AUTOPLAY", "1", 1);
    // The key goes to the player through its environment, never on a command line `ps` shows.
    setenv(kScriptKeyVariable, key.c_str(), 1);
    std::vector<std::string> play = {
        "play", "--app", app.string(), "--data", (work / "data").string(), "--platform",
        platform::assets::RuntimePlatformName(platform), "--base-url", files.Url("/hot/DLC/"), "--game-scene",
        "Game.scene", "--ui", options.ui, "--answer", "ok", "--timeout", "60", "--scripts",
        "--script-engine", options.scriptEngine, "--game-seconds", fmt::format("{}", options.seconds)};
    // The player shows as much as the demo does.
    if (CurrentVerbosity() == Verbosity::Verbose) play.insert(play.begin(), "-v");
    if (CurrentVerbosity() == Verbosity::Quiet) play.insert(play.begin(), "-q");
    if (!CurrentLogFile().empty()) play.insert(play.begin(), {"--log", CurrentLogFile()});

    Heading("3/6 First start: copies what ships with the app, downloads the rest, plays version 1");
    Run("the first start", Start(play));
    Report(log, folder / "ver");

    Heading(options.wholeFiles ? "4/6 Build version 2 from the same sources: one rule, one card, one text changed"
                               : "4/6 Build version 2 from the same sources: one rule, one card, one text changed; "
                                 "patches from version 1");
    fs::create_directories(work / "v2");
    fs::copy(work / "v1", work / "v2", copy);
    Edit(work / "v2/Scripts/Rules.cs", "PointsForRight = 1;", "PointsForRight = 2;");
    Edit(work / "v2/Game/Assets/HotUpdateResources/Art/High/K.txt", "|   ♠   |", "|  (♠)  |");
    Edit(work / "v2/Game/Assets/HotUpdateResources/TextAsset/Localization.csv", "title,Higher or Lower,",
         "title,Higher or Lower: double points week,");
    // The output still holds version 1: the pack reads it before version 2 replaces it.
    BuildVersion(work / "v2", folder, key, 2, options.wholeFiles ? std::vector<std::string>{} : std::vector<std::string>{folder.string()});

    Heading("5/6 Next start: downloads only the changed files, plays version 2");
    Run("the next start", Start(play));
    Report(log, folder / "ver");
    status = 0;
    Heading("6/6 Done: version 1 became version 2 without a new install");
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "vestra demo: %s\n", e.what());
    Heading("The demo failed");
    status = 1;
  }
  std::fflush(stdout);
  if (temporary) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return status;
}

}  // namespace vestra::tools
