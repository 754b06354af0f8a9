#include "vestra/tools/Play.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <cstdio>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/ClassBindMgr.h"
#include "vestra/launcher/InitVestra.h"
#include "vestra/launcher/InternalCalls.h"
#include "vestra/launcher/LauncherTrial.h"
#include "vestra/managed/ManagedApi.h"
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
#include "vestra/platform/web/Transport.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Output.h"
#include "vestra/updater/UpdateTypes.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/Repair.h"
#include "vestra/update/Signature.h"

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

// The end of a run whose scripts cannot run at all, before the update pass: exit 3, told the way
// every run's end is told (--json: the result event, and nothing else on standard output).
int ScriptsCannotRun(const PlayOptions& options, const std::string& why) {
  if (options.ui == "json") {
    const nlohmann::json event = {{"event", "result"}, {"result", "script-load-failed"}, {"exit", int(kExitScriptLoad)},
                                  {"files", 0}, {"of", 0}, {"bytes", 0}, {"seconds", 0}, {"message", why}};
    std::printf("%s\n", event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
  } else {
    std::fprintf(stderr, "vestra play: %s\n", why.c_str());
  }
  return kExitScriptLoad;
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

// What the pass fetched: completed downloads and the bytes moved for them, out of how many; how
// many came as patches, and what their whole files would have cost.
struct Fetched {
  int files = 0;
  int total = 0;
  int64_t bytes = 0;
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
    if (downloader->IsCompleted(d->id)) {
      ++f.files;
      f.bytes += d->transferred();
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
void RunGame(double seconds, TerminalRenderer& renderer) {
  const auto frame = std::chrono::duration<double>(1.0 / 60);
  const long frames = std::lround(std::ceil(seconds * 60));
  for (long i = 0; i < frames && Engine::IsRunning(); ++i) {
    const auto begin = std::chrono::steady_clock::now();
    Engine::Frame();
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

int RunPlay(const PlayOptions& options) {
  std::string publicKey;
  if (!options.publicKey.empty()) {
    auto text = PublicKeyText(options.publicKey);
    if (!text.ok()) {
      std::fprintf(stderr, "vestra play: --public-key: %s\n", text.error().c_str());
      return kExitUsage;
    }
    publicKey = std::move(text).value();
  }
  if (!options.key.empty()) {
    if (std::string problem = KeyLengthProblem(options.key); !problem.empty()) {
      std::fprintf(stderr, "vestra play: --key: %s\n", problem.c_str());
      return kExitUsage;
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
      std::fprintf(stderr, "vestra play: unknown platform '%s' (for example LinuxPlayer, Android, WindowsPlayer)\n",
                   options.platform.c_str());
      return kExitUsage;
    }
    Places::SetPlatform(*platform);
  }

  if (options.scripts) {
    if (options.scriptEngine != "jit" && options.scriptEngine != "interpreter") {
      std::fprintf(stderr, "vestra play: unknown script engine '%s' (jit or interpreter)\n", options.scriptEngine.c_str());
      return kExitUsage;
    }
    if (std::string problem = StartScriptRuntime(options); !problem.empty()) return ScriptsCannotRun(options, problem);
  }

  Engine::Reset();
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  Tessel::RegisterUpdateTypes();
  Vestra::Core::ClassBind::RegisterType();  // game scenes declare their script behaviours
  platform::assets::BuiltinResources::EnableScenes();
  if (!platform::engine::SceneManager::CanLoad(options.firstScene)) {
    std::fprintf(stderr,
                 "vestra play: the first scene '%s' is not among the built-in resources in %s; pass the "
                 "application directory with --app\n",
                 options.firstScene.c_str(), Places::builtinResourcesPath().c_str());
    return kExitError;
  }
  if (!platform::engine::SceneManager::LoadScene(options.firstScene)) return kExitError;
  Tessel::Updater* updater = platform::engine::FindComponentOfType<Tessel::Updater>(true);
  if (!updater) {
    std::fprintf(stderr, "vestra play: the first scene '%s' has no updater\n", options.firstScene.c_str());
    return kExitError;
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
  screen.logFilter = ConsoleFilter(CurrentVerbosity());
  const bool json = screen.mode == TerminalRenderer::Mode::Json;
  // A key pressed on the terminal or an --answer is a decision; the default "no" of a pipe is not.
  const bool answered = screen.mode == TerminalRenderer::Mode::Terminal || !options.answers.empty();

  enum class End { HandedOver, Quit, Timeout, Interrupted } end = End::Quit;
  const auto start = std::chrono::steady_clock::now();
  Fetched fetched;
  std::optional<Tessel::Trial::Rollback> rolledBack;
  int32_t refusedVersion = -1;
  bool startedOffline = false;
  std::optional<TerminalRenderer> renderer(std::in_place, screen);
  {
    const auto frame = std::chrono::duration<double>(1.0 / 60);
    while (Engine::IsRunning() && !done) {
      const auto begin = std::chrono::steady_clock::now();
      Engine::Frame();
      renderer->Frame();
      if (options.timeout > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(options.timeout)) {
        end = End::Timeout;
        break;
      }
      std::this_thread::sleep_until(begin + frame);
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
    // A clean stop: running transfers end, their partial files stay for the next start.
    if (end != End::HandedOver && pass)
      if (Tessel::Downloader* d = pass->downloader()) d->Stop();
    if (pass) fetched = Count(pass->downloader());
    if (pass) {
      rolledBack = pass->rollback();
      refusedVersion = pass->refusedVersion();
      startedOffline = pass->startedOffline();
    }
  }
  if (!json) renderer.reset();  // the terminal's screen ends with the update pass
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Tessel::Updater::OnAssetsInitialized = nullptr;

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
    if (fetched.files > 0 || fetched.total > 0)
      std::printf("Fetched %d of %d files (%s) in %.1f s.\n", fetched.files, fetched.total,
                  Tessel::Downloader::GetDisplaySize(fetched.bytes).c_str(), seconds);
    if (fetched.patched > 0)
      std::printf("%d of them came as patches: %s instead of %s for the whole files.\n", fetched.patched,
                  Tessel::Downloader::GetDisplaySize(fetched.patchBytes).c_str(),
                  Tessel::Downloader::GetDisplaySize(fetched.patchedWhole).c_str());
    else if (end == End::HandedOver)
      std::printf("Nothing to fetch: the local resources are up to date.\n");
  }
  if (end == End::HandedOver) {
    if (!json) std::printf("The update pass finished. Handing over to the game scene '%s'.\n", handedOver.c_str());
    std::fflush(stdout);
    if (options.scripts) {
      // The game's own screen: its canvases, its buttons' keys (json: the same renderer goes on).
      std::optional<TerminalRenderer> gameScreen;
      if (!renderer) gameScreen.emplace(screen);
      TerminalRenderer& gameRenderer = renderer ? *renderer : *gameScreen;
      RunGame(options.gameSeconds, gameRenderer);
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
      }
    }
  } else if (!json && end == End::Quit) {
    std::printf("Quit.\n");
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
                            {"seconds", seconds}, {"downloads", fetched.list}};
    if (end == End::HandedOver) event["scene"] = handedOver;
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
  std::fflush(stdout);
  Engine::Reset();
  Vestra::Core::ClassBindMgr::ResetState();  // its scenes went with the reset
  InitVestra::Appdomain.reset();
  return status;
}

}  // namespace vestra::tools
