#include "vestra/tools/Play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <fmt/printf.h>
#include <nlohmann/json.hpp>

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/ClassBindMgr.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/launcher/LauncherTrial.h"
#include "vestra/launcher/VStream.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/assets/AssetTypes.h"
#include "vestra/platform/assets/BuiltinResources.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Clock.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneManager.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/platform/ui/TerminalRenderer.h"
#include "vestra/platform/web/Reachability.h"
#include "vestra/resources/AssetMgr.h"
#include "vestra/resources/Assets.h"
#include "vestra/resources/AssetType.h"
#include "vestra/tools/Diff.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/GameWatchdog.h"
#include "vestra/update/Channel.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Output.h"
#include "vestra/update/Repair.h"
#include "vestra/update/Signature.h"
#include "vestra/updater/Updater.h"
#include "vestra/updater/UpdateTypes.h"

namespace vestra::tools {

using platform::assets::Places;
using platform::engine::Engine;
using platform::ui::TerminalRenderer;

namespace {

// http://127.0.0.1:8000/..., http://localhost/..., http://[::1]:80/..., and file:///... (a folder
// of this machine, read without a server).
bool IsLoopbackURL(const std::string& url) {
  if (url.starts_with("file://")) return true;
  size_t start = url.find("://");
  if (start == std::string::npos) return false;
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (host.starts_with("[")) host = host.substr(1, host.find(']') - 1);
  else if (size_t colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// The order the managed API needs: its directory on the search path, the runtime with the chosen
// engine, then the internal calls. "" when the runtime runs; otherwise why the scripts cannot.
std::string StartScriptRuntime(const PlayOptions& options) {
  using platform::script::ExecutionEngine;
  // Without the managed API the game's assembly cannot resolve a single engine type: say so
  // before the update pass, not as an exception after the hand-over.
  if (std::string missing = Vestra::Core::ManagedApi::MissingText(); !missing.empty()) return missing;
  try {
    auto settings = platform::script::RuntimeSettings::FromEnvironment();
    settings.engine = options.scriptEngine == "interpreter" ? ExecutionEngine::Interpreter : ExecutionEngine::Jit;
    Vestra::Core::ManagedApi::Prepare(settings);
    platform::script::ScriptRuntime::Initialize(settings);
    Vestra::Core::RegisterInternalCalls();
  } catch (const std::exception& e) {
    return std::string("the script runtime did not start: ") + e.what();
  }
  return {};
}

// The debug symbols `vestra build-scripts --debug` ships beside the script assembly (encrypted the
// same way), for the runtime to name files and lines in the traces of script exceptions. The
// launcher itself never loads symbols; the player looks them up when the assembly loads.
void LoadShippedSymbols(const std::string& key) {
  platform::script::ScriptDomain::SetSymbolSource([key](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    static constexpr const char* kSymbols = "Assets/HotUpdateResources/Dll/HotUpdateScripts.mdb.bytes";
    std::string bundle;
    if (name != "HotUpdateScripts.dll" || !Tessel::Assets::GetBundleName(kSymbols, bundle)) return std::nullopt;
    auto* text = dynamic_cast<platform::assets::TextAsset*>(Vestra::Core::AssetMgr::Load(kSymbols, Tessel::TextAssetType()));
    if (!text) return std::nullopt;
    auto copy = std::make_shared<std::vector<uint8_t>>(text->bytes());
    Vestra::Core::AssetMgr::Unload(kSymbols, true);
    try {
      Vestra::Core::VStream stream(copy, key.empty() ? Vestra::Core::VStream::Key() : Vestra::Core::VStream::Key(key));
      std::vector<uint8_t> plain(size_t(stream.Length()));
      int done = 0;
      while (size_t(done) < plain.size()) {
        const int n = stream.Read(plain, done, int(plain.size()) - done);
        if (n <= 0) break;
        done += n;
      }
      plain.resize(size_t(done));
      return plain;
    } catch (const std::exception&) {
      return std::nullopt;  // not decryptable with this key: the assembly will say so itself
    }
  });
}

// The end of a run that stops before the update pass: a usage error (2), a first scene that
// cannot run (1), scripts that cannot run at all (3). Told the way every run's end is told: a
// line on standard error, and with --json the result event, the one line on standard output.
int EndBeforePass(const PlayOptions& options, int code, const std::string& why) {
  if (options.ui == "json") {
    const char* result = code == kExitScriptLoad ? "script-load-failed" : code == kExitUsage ? "usage" : "error";
    const nlohmann::json event = {{"event", "result"}, {"result", result}, {"exit", code}, {"files", 0}, {"of", 0},
                                  {"bytes", 0}, {"resumed", 0}, {"total", 0}, {"seconds", 0}, {"message", why}};
    std::printf("%s\n", event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
    if (code == kExitScriptLoad) return code;
  }
  std::fprintf(stderr, "vestra play: %s\n", why.c_str());
  return code;
}

// What to tell about a start sequence that threw: its first line, and for an assembly that
// could not be found where the runtime looks for it.
std::string StartFailureText(const std::string& failure) {
  const std::string first = failure.substr(0, failure.find('\n'));
  std::string text = "the game's scripts did not start: " + first;
  if (first.find(std::string("'") + Vestra::Core::ManagedApi::AssemblyName + ",") != std::string::npos)
    text += " (the managed API " + Vestra::Core::ManagedApi::AssemblyPath() +
            " is there but did not load: install Vestra again (cmake --install), or set VESTRA_MANAGED_DIR to the folder "
            "that holds a working Vestra.Engine.dll)";
  else if (first.starts_with("System.IO.FileNotFoundException") || first.starts_with("System.IO.FileLoadException"))
    text += " (the runtime looks for the assemblies the scripts reference in " + Vestra::Core::ManagedApi::AssemblyDir() +
            ", beside the managed API, and in its global assembly cache: ship the missing one there)";
  else
    text += " (the error lines above say where)";
  return text;
}

// What the pass fetched: completed downloads out of how many, the bytes this run moved for the
// files (also for those that did not finish; a patch's bytes when a file came as one), those an
// earlier run had fetched, the bytes of every download; how many came as patches, and what their
// whole files would have cost. Counted before a stop, which replaces the running downloads by
// fresh copies.
struct Fetched {
  int files = 0;
  int total = 0;
  int64_t bytes = 0;
  int64_t resumed = 0;
  int64_t totalBytes = 0;
  int patched = 0;
  int64_t patchedWhole = 0;
  int64_t patchBytes = 0;
  nlohmann::json list = nlohmann::json::array();  // per completed file
};

Fetched Count(const Tessel::Downloader* downloader) {
  Fetched f;
  if (!downloader) return f;
  for (const Tessel::DownloadPtr& d : downloader->downloads()) {
    ++f.total;
    // What this run moved for the file: a break-off fetched again counts once.
    const bool completed = downloader->IsCompleted(d->id);
    const int64_t need = completed ? d->transferred() : d->transferLength();
    f.totalBytes += need;
    f.bytes += std::max<int64_t>(0, (completed ? need : std::min(d->position, need)) - d->resumed);
    f.resumed += d->resumed;
    if (completed) {
      ++f.files;
      if (d->patched) {
        ++f.patched;
        f.patchedWhole += d->len;
        f.patchBytes += d->transferred();
      }
      f.list.push_back({{"name", d->name}, {"bytes", d->transferred()}, {"len", d->len}, {"patch", d->patched},
                        {"saved", d->len - d->transferred()}});
    }
  }
  return f;
}

// "Fetched 1 of 1 files (3.00MB) in 1.4 s.", "Fetched 0 of 1 files (570.00KB of 3.00MB) in 2.0
// s.", "Fetched 1 of 1 files (2.00MB, and 1.00MB an earlier run had fetched) in 1.0 s."
// Then what the installed version lists: "; version 2 has 7 files, 9.61KB."
std::string SummaryText(const Fetched& f, double seconds, const std::optional<ListTotals>& installed) {
  std::string size = FormatSize(f.bytes);
  if (f.files < f.total) size += " of " + FormatSize(f.totalBytes);
  if (f.resumed > 0) size += ", and " + FormatSize(f.resumed) + " an earlier run had fetched";
  std::string text = fmt::format("Fetched {} of {} files ({}) in {:.1f} s", f.files, f.total, size, seconds);
  if (installed)
    text += fmt::format("; version {} has {} file{}, {}", installed->version, installed->files,
                        installed->files == 1 ? "" : "s", FormatSize(installed->bytes));
  return text + ".";
}

// In a pipe the download's progress is a sparse line: at every tenth of the way, or after 5 s.
class ProgressLines {
 public:
  void Frame(const Tessel::Downloader* d) {
    if (!d || !d->started() || d->size() <= 0) return;
    const int64_t position = std::min(d->position(), d->size());
    const int tenth = int(position * 10 / d->size());
    const auto now = std::chrono::steady_clock::now();
    if (position == 0 || position >= d->size() || (tenth <= tenth_ && now - last_ < std::chrono::seconds(5)) || position == printed_) return;
    tenth_ = tenth;
    last_ = now;
    printed_ = position;
    std::string line = fmt::format("Downloading: {} of {} ({}%)", FormatSize(position), FormatSize(d->size()),
                                   position * 100 / d->size());
    if (d->speed() > 0)
      line += fmt::format(", {}/s, ETA {}", FormatSize(int64_t(d->speed())),
                          FormatDuration(double(d->size() - position) / double(d->speed())));
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }

 private:
  int tenth_ = -1;
  std::chrono::steady_clock::time_point last_{};
  int64_t printed_ = -1;
};

// What the repair list says failed its checks, for the closing message; "" when nothing did.
std::string DamageText() {
  std::vector<Tessel::Repair::Entry> damaged = Tessel::Repair::Damaged();
  if (damaged.empty()) return {};
  std::string text = "local resources failed their checks (" + damaged.front().reason;
  if (damaged.size() > 1) text += fmt::format(", and {} more", damaged.size() - 1);
  return text + "); the next start downloads them again";
}

// The game scene after the hand-over: `seconds` of 60 fps frames, paced in real time, drawn by the
// renderer, whose keys press the game's buttons. The length is counted in frames, not read off
// the wall clock, so a busy machine stretches the run instead of cutting the game short.
void RunGame(double seconds, TerminalRenderer& renderer, const std::function<void()>& engineFrame) {
  const auto frame = std::chrono::duration<double>(1.0 / 60);
  const long frames = std::lround(std::ceil(seconds * 60));
  for (long i = 0; i < frames && Engine::IsRunning(); ++i) {
    const auto begin = std::chrono::steady_clock::now();
    engineFrame();
    renderer.Frame();
    std::this_thread::sleep_until(begin + frame);
  }
}

// The text of --public-key: the file's content, or the value itself when it is the key's digits.
platform::errors::Result<std::string> PublicKeyText(const std::string& value) {
  using platform::errors::Failure;
  if (Tessel::SigningPublicKey::Parse(value).ok()) return value;
  std::ifstream in(value, std::ios::binary);
  if (!in)
    return Failure{"cannot read the public key file " + value +
                   " (pass KEY.pub of `vestra keygen --signing`, or the key's 64 hexadecimal digits)"};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (auto key = Tessel::SigningPublicKey::Parse(text); !key.ok()) return Failure{value + ": " + key.error()};
  return text;
}

}  // namespace

int RunPlay(const PlayOptions& given) {
  PlayOptions options = given;
  // Folders as the working directory names them: a relative --app must find its packaged data.
  for (std::string* dir : {&options.appDir, &options.dataDir})
    if (!dir->empty()) *dir = std::filesystem::absolute(*dir).lexically_normal().string();
  try {
    options.key = ScriptKey(options.key, options.keyFile);
  } catch (const std::exception& e) {
    return EndBeforePass(options, kExitUsage, fmt::sprintf("--key-file: %s", e.what()));
  }
  if (!options.appDir.empty() && !std::filesystem::is_directory(options.appDir)) {
    return EndBeforePass(options, kExitError, fmt::sprintf("--app %s: no such folder (the application folder holds builtin/ and data/)",
                 given.appDir.c_str()));
  }
  std::string publicKey;
  if (!options.publicKey.empty()) {
    auto text = PublicKeyText(options.publicKey);
    if (!text.ok()) {
      return EndBeforePass(options, kExitUsage, fmt::sprintf("--public-key: %s", text.error().c_str()));
    }
    publicKey = std::move(text).value();
  }
  if (std::string problem = Tessel::Channel::Problem(options.channel); !problem.empty()) {
    std::fprintf(stderr, "vestra play: --channel %s: %s; a channel is a plain name (letters, digits, '-' and '_')\n",
                 options.channel.c_str(), problem.c_str());
    return kExitUsage;
  }
  if (!options.key.empty()) {
    if (std::string problem = KeyLengthProblem(options.key); !problem.empty()) {
      return EndBeforePass(options, kExitUsage, fmt::sprintf("%s: %s", !given.key.empty() ? "--key" : !given.keyFile.empty() ? "--key-file" : kScriptKeyVariable,
                   problem.c_str()));
    }
  }
  if (!options.appDir.empty()) {
    Places::SetBuiltinResourcesPath(options.appDir + "/builtin");
    Places::SetPackagedDataPath(options.appDir + "/data");
  }
  if (!options.dataDir.empty()) Places::SetWritableDataPath(options.dataDir);
  if (!options.platform.empty()) {
    auto platform = platform::assets::ParseRuntimePlatform(options.platform);
    if (!platform) {
      return EndBeforePass(options, kExitUsage, fmt::sprintf("unknown platform '%s' (for example LinuxPlayer, Android, WindowsPlayer)",
                   options.platform.c_str()));
    }
    Places::SetPlatform(*platform);
  }

  if (options.scripts) {
    if (options.scriptEngine != "jit" && options.scriptEngine != "interpreter") {
      return EndBeforePass(options, kExitUsage, fmt::sprintf("unknown script engine '%s' (jit or interpreter)", options.scriptEngine.c_str()));
    }
    if (std::string problem = StartScriptRuntime(options); !problem.empty()) return EndBeforePass(options, kExitScriptLoad, problem);
  }

  Engine::Reset();
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  Tessel::RegisterUpdateTypes();
  Vestra::Core::ClassBind::RegisterType();  // game scenes declare their script behaviours
  platform::assets::BuiltinResources::EnableScenes();
  if (!platform::engine::SceneManager::CanLoad(options.firstScene)) {
    return EndBeforePass(options, kExitError,
                         "the first scene '" + options.firstScene + "' is not among the built-in resources in " +
                             Places::builtinResourcesPath() + "; pass the application directory with --app");
  }
  if (!platform::engine::SceneManager::LoadScene(options.firstScene))
    return EndBeforePass(options, kExitError, "the first scene '" + options.firstScene + "' did not load (the lines above say why)");
  Tessel::Updater* updater = platform::engine::FindComponentOfType<Tessel::Updater>(true);
  if (!updater) {
    return EndBeforePass(options, kExitError, "the first scene '" + options.firstScene + "' has no updater");
  }
  platform::engine::Ref<Tessel::Updater> pass = updater;
  if (!options.baseURLs.empty()) {
    updater->baseURL = options.baseURLs.front();
    if (options.baseURLs.size() > 1) {
      updater->baseURLs.clear();
      for (const std::string& base : options.baseURLs) updater->baseURLs += (updater->baseURLs.empty() ? "" : " ") + base;
    }
  }
  if (!options.caFile.empty()) {
    platform::web::TransportSettings transport = platform::web::GetTransportSettings();
    transport.certificateAuthorityFile = options.caFile;
    platform::web::SetTransportSettings(transport);
  }
  if (options.maxDownloads > 0)
    if (auto* d = updater->GetComponent<Tessel::Downloader>())
      d->maxDownloads = options.maxDownloads;
  if (!options.gameScene.empty()) updater->gameScene = options.gameScene;
  updater->offline = options.offline;
  updater->startOffline = options.offlineStart;
  updater->trialStarts = options.trialStarts;
  Vestra::Core::LauncherTrial::healthySeconds = options.trialSeconds;
  updater->enableVFS = options.enableVFS;
  updater->development = options.development;
  if (!publicKey.empty()) updater->publicKey = publicKey;
  if (!options.channel.empty()) updater->channel = options.channel;
  if (!options.appVersion.empty()) updater->appVersion = options.appVersion;
  if (options.apiVersion > 0) updater->apiVersion = options.apiVersion;
  // The key the launcher decrypts the scripts with also opens patches over the decrypted assembly.
  if (!options.key.empty()) updater->assemblyKey = options.key;

  // A server on this machine (or a file:// folder) is always reachable, also on a host without a
  // network interface (the device's reachability would say "not reachable" there).
  std::optional<platform::web::ScopedReachability> loopback;
  const std::vector<std::string> bases = Tessel::BaseUrlList::Split(updater->baseURLs);
  if (IsLoopbackURL(updater->baseURL) && std::all_of(bases.begin(), bases.end(), IsLoopbackURL))
    loopback.emplace(platform::web::NetworkReachability::ReachableViaLocalAreaNetwork);

  // The launcher survives into the game scene; its creation hook takes the hand-over.
  if (options.scripts) {
    auto* launcher = platform::engine::SceneObject::Create("Launcher")->AddComponent<InitVestra>();
    if (!options.key.empty()) launcher->key = options.key;
    LoadShippedSymbols(options.key);
  }
  // The hand-over ends the update pass; the launcher's handler (when there is one) goes on with it.
  std::string handedOver;
  bool done = false;
  Tessel::Updater::AssetsInitialized next = Tessel::Updater::OnAssetsInitialized;
  Tessel::Updater::OnAssetsInitialized = [&, next](const std::string& scene, std::function<void(float)> progress) {
    handedOver = scene;
    done = true;
    if (next) next(scene, std::move(progress));
  };

  TerminalRenderer::Options screen;
  screen.mode = options.ui == "terminal" ? TerminalRenderer::Mode::Terminal
                : options.ui == "lines"  ? TerminalRenderer::Mode::Lines
                : options.ui == "json"   ? TerminalRenderer::Mode::Json
                                         : TerminalRenderer::StandardMode();
  screen.answers = options.answers;
  const Verbosity verbosity = CurrentVerbosity();
  screen.logFilter = ConsoleFilter(verbosity);
  screen.logShape = ConsoleShape(verbosity);
  screen.showTexts = verbosity != Verbosity::Quiet;
  // In a pipe the download's message comes twice a second: ProgressLines says it sparsely instead.
  if (verbosity == Verbosity::Normal)
    screen.textFilter = [](const std::string&, const std::string& text) { return !text.starts_with("Downloading..."); };
  screen.progressFields = [&pass]() -> std::vector<std::pair<std::string, double>> {
    const Tessel::Downloader* d = pass ? pass->downloader() : nullptr;
    if (!d || d->size() <= 0) return {};  // events are written a frame later: the download may have ended
    const double position = double(std::min(d->position(), d->size())), size = double(d->size());
    std::vector<std::pair<std::string, double>> fields = {{"bytes", position}, {"total", size}, {"rate", std::round(d->speed())}};
    if (d->speed() > 0) fields.emplace_back("eta", std::ceil((size - position) / d->speed()));
    return fields;
  };
  const bool json = screen.mode == TerminalRenderer::Mode::Json;
  std::optional<ProgressLines> progressLines;
  if (screen.mode == TerminalRenderer::Mode::Lines && verbosity == Verbosity::Normal) progressLines.emplace();
  // A key pressed on the terminal or an --answer is a decision; the default "no" of a pipe is not.
  const bool answered = screen.mode == TerminalRenderer::Mode::Terminal || !options.answers.empty();

  enum class End { HandedOver, Quit, Timeout, Interrupted } end = End::Quit;
  const auto start = std::chrono::steady_clock::now();
  Fetched fetched;
  std::optional<Tessel::Trial::Rollback> rolledBack;
  int32_t refusedVersion = -1;
  bool startedOffline = false;
  std::optional<TerminalRenderer> renderer(std::in_place, screen);
  // With the game's scripts, every frame runs under the watchdog (tools/GameWatchdog.h).
  std::optional<GameWatchdog> watchdog;
  if (options.scripts) watchdog.emplace(options.timeout, options.gameSeconds, options.stuckSeconds, json, start);
  const auto engineFrame = [&watchdog] {
    if (watchdog) watchdog->Run([] { Engine::Frame(); });
    else Engine::Frame();
  };
  {
    while (Engine::IsRunning() && !done) {
      const double beginClock = Engine::clock().Now();
      engineFrame();
      renderer->Frame();
      if (progressLines && pass) progressLines->Frame(pass->downloader());
      if (options.timeout > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(options.timeout)) {
        end = End::Timeout;
        break;
      }
      // At most 60 frames a second, but a frame that the transfers or the pass's own work ask for
      // runs at once: the frame rate paces the screen, not the network and the disk
      // (docs/updater.md, "Frames and transfers").
      Engine::WaitForNextFrame(beginClock, 60);
    }
    if (done) {
      end = End::HandedOver;
      // The last messages stay on screen for a moment. With the launcher the game scene is
      // already loading: its frames wait until the hand-over is printed.
      for (int i = 0; i < 2; ++i) {
        if (!options.scripts) Engine::Frame();
        renderer->Frame();
      }
      if (renderer->mode() == TerminalRenderer::Mode::Terminal) std::this_thread::sleep_for(std::chrono::milliseconds(700));
    } else if (renderer->interrupted()) {
      end = End::Interrupted;
    }
    // A clean stop: running transfers end, their partial files stay for the next start. What
    // they fetched is counted first: the stop replaces them by fresh copies.
    if (pass) fetched = Count(pass->downloader());
    if (end != End::HandedOver && pass)
      if (Tessel::Downloader* d = pass->downloader()) d->Stop();
    if (pass) {
      rolledBack = pass->rollback();
      refusedVersion = pass->refusedVersion();
      startedOffline = pass->startedOffline();
    }
  }
  // The terminal's screen ends with the update pass; in a pipe the same renderer goes on, so the
  // texts it printed are not printed again for the game.
  if (renderer->mode() == TerminalRenderer::Mode::Terminal) renderer.reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Tessel::Updater::OnAssetsInitialized = nullptr;

  // What the installed version lists, after a hand-over: the totals the summary is against.
  std::optional<ListTotals> installed;
  if (end == End::HandedOver) installed = ReadListTotals(Places::writableDataPath() + "/DLC");
  const Tessel::PassFailure failure = pass ? pass->failure() : Tessel::PassFailure::None;
  const std::string failureText = pass ? pass->failureText() : std::string();
  int status = kExitSuccess;
  std::string result, why;
  switch (end) {
    case End::Timeout:
      status = kExitTimeout;
      result = "timeout";
      why = "the update pass did not finish within " + fmt::format("{:g}", options.timeout) + " seconds";
      break;
    case End::Interrupted:
      status = kExitInterrupted;
      result = "interrupted";
      why = "interrupted; partial downloads are kept and resumed at the next start";
      break;
    case End::Quit:
      result = "quit";
      if (answered || failure == Tessel::PassFailure::None) {
        status = kExitQuit;
        why = failureText.empty() ? "quit before the update pass finished"
                                  : "quit at the prompt \"" + failureText + "\"";
      } else {
        status = failure == Tessel::PassFailure::Network                                            ? kExitNetwork
                 : failure == Tessel::PassFailure::Offline || failure == Tessel::PassFailure::Storage ? kExitError
                                                                                                        : kExitVerification;
        why = std::string("stopped at a ") + Tessel::PassFailureName(failure) + " failure: \"" + failureText +
              "\" (no --answer was given; --answer ok retries)";
        if (std::string damage = DamageText(); !damage.empty()) why += "; " + damage;
      }
      break;
    case End::HandedOver: result = "handed-over"; break;
  }

  if (!json) {
    if (fetched.files > 0 || fetched.total > 0) {
      std::printf("%s\n", SummaryText(fetched, seconds, installed).c_str());
      if (fetched.patched > 0)
        std::printf("%d of them came as patches: %s instead of %s for the whole files.\n", fetched.patched,
                    FormatSize(fetched.patchBytes).c_str(), FormatSize(fetched.patchedWhole).c_str());
    } else if (end == End::HandedOver) {
      std::printf("Nothing to fetch: the local resources are up to date.\n");
    }
  }
  if (end == End::HandedOver) {
    if (!json) std::printf("The update pass finished. Handing over to the game scene '%s'.\n", handedOver.c_str());
    std::fflush(stdout);
    if (options.scripts) {
      // The game's own screen: its canvases, its buttons' keys (json: the same renderer goes on).
      std::optional<TerminalRenderer> gameScreen;
      if (!renderer) gameScreen.emplace(screen);
      TerminalRenderer& gameRenderer = renderer ? *renderer : *gameScreen;
      // The exceptions the game's scripts raise while it runs (--fail-on-script-error).
      std::vector<std::string> scriptErrors;
      std::mutex scriptErrorsLock;
      const int errorSink = platform::engine::Console::AddSink([&](const platform::engine::LogEntry& e) {
        if (e.level != platform::engine::LogLevel::Exception) return;
        std::lock_guard<std::mutex> hold(scriptErrorsLock);
        scriptErrors.push_back(e.text.substr(0, e.text.find('\n')));
      });
      watchdog->StartGame(fetched.files, fetched.total, fetched.bytes);
      RunGame(options.gameSeconds, gameRenderer, engineFrame);
      platform::engine::Console::RemoveSink(errorSink);
      const bool started = InitVestra::Success && InitVestra::StartFailure.empty();
      if (gameRenderer.interrupted() && started) {
        // Ctrl-C ends the game as it ends the update pass: cleanly, with its own code.
        status = kExitInterrupted;
        result = "interrupted";
      } else if (!InitVestra::Success) {
        result = "script-load-failed";
        if (std::string damage = DamageText(); !damage.empty()) {
          status = kExitVerification;
          why = "the game's script assembly did not load: " + damage;
        } else {
          status = kExitScriptLoad;
          why = "the game's script assembly did not load (the error lines above say why; check --key and that the "
                "game ships HotUpdateScripts.bytes)";
        }
      } else if (!InitVestra::StartFailure.empty()) {
        // The assembly loaded, but its registrations or entry points threw: the game never ran.
        status = kExitScriptLoad;
        result = "script-load-failed";
        why = StartFailureText(InitVestra::StartFailure);
      } else if (options.failOnScriptError && !scriptErrors.empty()) {
        status = kExitScriptLoad;
        result = "script-error";
        why = fmt::format("the game's scripts raised {} exception{} (--fail-on-script-error); the first: {}",
                          scriptErrors.size(), scriptErrors.size() == 1 ? "" : "s", scriptErrors.front());
      }
    }
  } else if (!json && end == End::Quit) {
    std::printf("Quit.\n");
  }
  if (watchdog && watchdog->Fired()) {
    // A script call that did not return ended the run: that is what the run's end says.
    status = watchdog->Status();
    result = watchdog->Result();
    why = watchdog->Why();
  }
  if (json) {
    // What the start did about a version on trial, and a list it did not install.
    if (rolledBack) {
      const Tessel::Trial::Rollback& r = *rolledBack;
      renderer->Emit(nlohmann::json{{"event", "rollback"}, {"version", r.version}, {"good", r.goodVersion},
                                    {"sha256", r.sha256}, {"reason", r.reason}}
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    if (refusedVersion >= 0) renderer->Emit(nlohmann::json{{"event", "refused"}, {"version", refusedVersion}}.dump());
    if (startedOffline) renderer->Emit(nlohmann::json{{"event", "offline-start"}}.dump());
    nlohmann::json event = {{"event", "result"}, {"result", result},     {"exit", status},
                            {"files", fetched.files}, {"of", fetched.total}, {"bytes", fetched.bytes},
                            {"resumed", fetched.resumed}, {"total", fetched.totalBytes}, {"seconds", seconds},
                            {"downloads", fetched.list}};
    if (end == End::HandedOver) event["scene"] = handedOver;
    if (installed)
      event["installed"] = {{"version", installed->version}, {"files", installed->files}, {"bytes", installed->bytes}};
    if (failure != Tessel::PassFailure::None) {
      event["failure"] = Tessel::PassFailureName(failure);
      event["prompt"] = failureText;
    }
    if (!why.empty()) event["message"] = why;
    renderer->Emit(event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    renderer.reset();
  } else if (!why.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "vestra play: %s\n", why.c_str());
  }
  renderer.reset();
  std::fflush(stdout);
  // The scripts' destruction callbacks run here: under the watchdog too.
  if (watchdog) watchdog->Run([] { Engine::Reset(); });
  else Engine::Reset();
  Vestra::Core::ClassBindMgr::ResetState();  // its scenes went with the reset
  InitVestra::Appdomain.reset();
  return status;
}

}  // namespace vestra::tools
