#include "tools/Play.h"

#include <chrono>
#include <optional>
#include <cstdio>
#include <thread>

#include "platform/assets/BuiltinResources.h"
#include "platform/assets/Places.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Console.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Find.h"
#include "platform/engine/SceneManager.h"
#include "platform/ui/TerminalRenderer.h"
#include "platform/web/Reachability.h"
#include "update/UpdateTypes.h"
#include "update/Updater.h"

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
  if (host.starts_with("[")) host = host.substr(1, host.find(']') - 1);
  else if (size_t colon = host.find(':'); colon != std::string::npos) host = host.substr(0, colon);
  return host == "localhost" || host == "::1" || host.starts_with("127.");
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

  Engine::Reset();
  Engine::SetClock(std::make_shared<platform::engine::SteadyClock>());
  Tessel::RegisterUpdateTypes();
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
  if (!options.baseURL.empty()) updater->baseURL = options.baseURL;
  if (!options.gameScene.empty()) updater->gameScene = options.gameScene;
  updater->offline = options.offline;
  updater->enableVFS = options.enableVFS;
  updater->development = options.development;

  // A server on this machine is always reachable, also on a host without a network interface
  // (the device's reachability would say "not reachable" there).
  std::optional<platform::web::ScopedReachability> loopback;
  if (IsLoopbackURL(updater->baseURL))
    loopback.emplace(platform::web::NetworkReachability::ReachableViaLocalAreaNetwork);

  // Without the script launcher in this build, the hand-over ends the run.
  std::string handedOver;
  bool done = false;
  if (!Tessel::Updater::OnAssetsInitialized)
    Tessel::Updater::OnAssetsInitialized = [&](const std::string& scene, std::function<void(float)>) {
      handedOver = scene;
      done = true;
    };

  TerminalRenderer::Options screen;
  screen.mode = options.ui == "terminal" ? TerminalRenderer::Mode::Terminal
                : options.ui == "lines"  ? TerminalRenderer::Mode::Lines
                                         : TerminalRenderer::StandardMode();
  screen.answers = options.answers;
  int status = 0;
  {
    TerminalRenderer renderer(screen);
    const auto frame = std::chrono::duration<double>(1.0 / 60);
    const auto start = std::chrono::steady_clock::now();
    while (Engine::IsRunning() && !done) {
      const auto begin = std::chrono::steady_clock::now();
      Engine::Frame();
      renderer.Frame();
      if (options.timeout > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(options.timeout)) {
        status = 1;
        break;
      }
      std::this_thread::sleep_until(begin + frame);
    }
    if (done) {
      // The last messages stay on screen for a moment.
      for (int i = 0; i < 2; ++i) {
        Engine::Frame();
        renderer.Frame();
      }
      if (renderer.mode() == TerminalRenderer::Mode::Terminal) std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
  }
  Tessel::Updater::OnAssetsInitialized = nullptr;
  if (status == 1) {
    std::fprintf(stderr, "vestra play: the update pass did not finish within %g seconds\n", options.timeout);
  } else if (done) {
    std::printf("Handing over to the game scene '%s'.\n", handedOver.c_str());
  } else {
    std::printf("Quit.\n");
  }
  std::fflush(stdout);
  Engine::Reset();
  return status;
}

}  // namespace vestra::tools
