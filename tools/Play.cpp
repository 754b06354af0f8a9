/*
 * Plays the first scene in real time. Paths, platform and script runtime are set up first, then
 * the scene is loaded and its updater configured before any frame of the loop runs. Frames follow
 * at up to 60 a second until the updater's hand-over callback sets a flag, the engine stops or the
 * time runs out. With scripts on, the callback also passes the hand-over to the launcher, and the
 * game gets a frame loop of its own. The callback, the engine and the script domain outlive a
 * call, so a run that reaches its frames clears them before it returns.
 */
#include "tools/Play.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <cstdio>
#include <thread>

#include "binding/ClassBind.h"
#include "binding/ClassBindMgr.h"
#include "launcher/InitVestra.h"
#include "launcher/InternalCalls.h"
#include "managed/ManagedApi.h"
#include "platform/assets/BuiltinResources.h"
#include "platform/assets/Places.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Console.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Find.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/script/ScriptDomain.h"
#include "platform/script/ScriptRuntime.h"
#include "platform/ui/TerminalRenderer.h"
#include "platform/web/Reachability.h"
#include "update/pass/UpdateTypes.h"
#include "update/pass/Updater.h"

namespace vestra::tools {

using platform::assets::Places;
using platform::engine::Engine;
using platform::ui::TerminalRenderer;

namespace {

// http://127.0.0.1:8000/..., http://localhost/..., http://[::1]:80/...
bool IsLoopbackURL(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return false;
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  // An IPv6 host contains colons itself, so it is cut at its bracket instead of at a colon: in
  // "[::1]:80" the "]" is at 4, and substr(1, 3) gives "::1".
  if (host.starts_with("[")) host = host.substr(1, host.find(']') - 1);
  else if (size_t colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

// The order the managed API needs: its directory on the search path, the runtime with the chosen
// engine, then the internal calls.
bool StartScriptRuntime(const PlayOptions& options) {
  using platform::script::ExecutionEngine;
  if (options.scriptEngine != "jit" && options.scriptEngine != "interpreter") {
    std::fprintf(stderr, "vestra play: unknown script engine '%s' (jit or interpreter)\n", options.scriptEngine.c_str());
    return false;
  }
  auto settings = platform::script::RuntimeSettings::FromEnvironment();
  // Assigned after the environment is read, so the option decides the engine whatever the
  // environment says.
  settings.engine = options.scriptEngine == "interpreter" ? ExecutionEngine::Interpreter : ExecutionEngine::Jit;
  try {
    Vestra::Core::ManagedApi::Prepare(settings);
    platform::script::ScriptRuntime::Initialize(settings);
    Vestra::Core::RegisterInternalCalls();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra play: the script runtime did not start: %s\n", e.what());
    return false;
  }
  return true;
}

// Real-time frames of the game scene after the hand-over.
void RunGame(double seconds) {
  const auto frame = std::chrono::duration<double>(1.0 / 60);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (Engine::IsRunning() && std::chrono::steady_clock::now() < end) {
    const auto begin = std::chrono::steady_clock::now();
    Engine::Frame();
    // The wait is measured from the start of the frame, so the work counts towards the 16.7 ms:
    // after 5 ms of work about 11.7 ms are slept. A frame that took 20 ms is followed by the next
    // at once, and lost frames are not made up.
    std::this_thread::sleep_until(begin + frame);
  }
}

}  // namespace

int RunPlay(const PlayOptions& options) {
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
      return 2;
    }
    Places::SetPlatform(*platform);
  }

  // Without scripts the runtime is not started at all, so a bad engine name goes unnoticed then.
  if (options.scripts && !StartScriptRuntime(options)) return 2;

  Engine::Reset();
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  // The types have to be known before LoadScene, which creates the scene's components, the updater
  // among them.
  Tessel::RegisterUpdateTypes();
  Vestra::Core::ClassBind::RegisterType();  // game scenes declare their script behaviours
  platform::assets::BuiltinResources::EnableScenes();
  if (!platform::engine::SceneManager::CanLoad(options.firstScene)) {
    std::fprintf(stderr,
                 "vestra play: the first scene '%s' is not among the built-in resources in %s; pass the "
                 "application directory with --app\n",
                 options.firstScene.c_str(), Places::builtinResourcesPath().c_str());
    return 2;
  }
  if (!platform::engine::SceneManager::LoadScene(options.firstScene)) return 2;
  Tessel::Updater* updater = platform::engine::FindComponentOfType<Tessel::Updater>(true);
  if (!updater) {
    std::fprintf(stderr, "vestra play: the first scene '%s' has no updater\n", options.firstScene.c_str());
    return 2;
  }
  // These settings must be in place before the first frame of the loop below. An empty string
  // keeps the value the scene gave the updater, while the three switches overwrite the scene's
  // values even when they were left at their defaults.
  if (!options.baseURL.empty()) updater->baseURL = options.baseURL;
  if (!options.gameScene.empty()) updater->gameScene = options.gameScene;
  updater->offline = options.offline;
  updater->enableVFS = options.enableVFS;
  updater->development = options.development;

  // A server on this machine is always reachable, also on a host without a network interface
  // (the device's reachability would say "not reachable" there).
  std::optional<platform::web::ScopedReachability> loopback;
  // Tests the updater's final URL, so a loopback address that comes from the scene counts as well.
  // The optional keeps the override in force until this function returns.
  if (IsLoopbackURL(updater->baseURL))
    loopback.emplace(platform::web::NetworkReachability::ReachableViaLocalAreaNetwork);

  // The launcher survives into the game scene; its creation hook takes the hand-over.
  if (options.scripts) {
    auto* launcher = platform::engine::SceneObject::Create("Launcher")->AddComponent<InitVestra>();
    if (!options.key.empty()) launcher->key = options.key;
  }
  // The hand-over ends the update pass; the launcher's handler (when there is one) goes on with it.
  std::string handedOver;
  bool done = false;
  // Read only after the launcher exists, because its creation installs the handler saved here.
  // Wrapping earlier would let the launcher replace this callback, and the loop would not learn of
  // the hand-over.
  Tessel::Updater::AssetsInitialized next = Tessel::Updater::OnAssetsInitialized;
  Tessel::Updater::OnAssetsInitialized = [&, next](const std::string& scene, std::function<void(float)> progress) {
    handedOver = scene;
    done = true;
    if (next) next(scene, std::move(progress));
  };

  TerminalRenderer::Options screen;
  screen.mode = options.ui == "terminal" ? TerminalRenderer::Mode::Terminal
                : options.ui == "lines"  ? TerminalRenderer::Mode::Lines
                                         : TerminalRenderer::StandardMode();
  screen.answers = options.answers;
  int status = 0;
  {
    // The renderer lives only in this block, so it is destroyed before the closing messages are
    // printed.
    TerminalRenderer renderer(screen);
    const auto frame = std::chrono::duration<double>(1.0 / 60);
    const auto start = std::chrono::steady_clock::now();
    // Leaving because the engine stopped, with done still false, is the Quit case and keeps status
    // 0.
    while (Engine::IsRunning() && !done) {
      const auto begin = std::chrono::steady_clock::now();
      Engine::Frame();
      renderer.Frame();
      // Zero or less means no limit. The test follows a whole frame, so even a tiny limit lets one
      // frame run.
      if (options.timeout > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(options.timeout)) {
        status = 1;
        break;
      }
      std::this_thread::sleep_until(begin + frame);
    }
    if (done) {
      // The last messages stay on screen for a moment. With the launcher the game scene is
      // already loading: its frames wait until the hand-over is printed.
      for (int i = 0; i < 2; ++i) {
        if (!options.scripts) Engine::Frame();
        renderer.Frame();
      }
      if (renderer.mode() == TerminalRenderer::Mode::Terminal) std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
  }
  // The callback captures handedOver and done by reference; left installed, it would write to dead
  // locals on a later hand-over.
  Tessel::Updater::OnAssetsInitialized = nullptr;
  if (status == 1) {
    std::fprintf(stderr, "vestra play: the update pass did not finish within %g seconds\n", options.timeout);
  } else if (done) {
    std::printf("The update pass finished. Handing over to the game scene '%s'.\n", handedOver.c_str());
    // Flushed before the game's frames, so that this line comes ahead of the game's output even
    // when standard output is a buffered pipe.
    std::fflush(stdout);
    if (options.scripts) {
      RunGame(options.gameSeconds);
      // Read only after RunGame, since the launcher's loading goes on in the game's frames, which
      // were held back until then.
      if (!InitVestra::Success) {
        std::fprintf(stderr,
                     "vestra play: the game's script assembly did not load (the error lines above say why; "
                     "check --key and that the game ships HotUpdateScripts.bytes)\n");
        status = 3;
      }
    }
  } else {
    std::printf("Quit.\n");
  }
  std::fflush(stdout);
  Engine::Reset();
  Vestra::Core::ClassBindMgr::ResetState();  // its scenes went with the reset
  InitVestra::Appdomain.reset();
  return status;
}

}  // namespace vestra::tools
