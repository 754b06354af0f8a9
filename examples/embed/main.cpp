// A game's native side embedding Vestra from its installed package (docs/embedding.md): the
// engine's frame loop with a behaviour of the game's own, the framework's log, a bundle and a
// version list as the build pipeline writes them, read back the way the update pass reads them,
// and the managed API the game's scripts compile against. The game has a services/Log.h of its
// own (include/services/Log.h) beside the framework's vestra/services/Log.h.
//
//   embed_example [WORK_DIR]      exit 0 when everything worked
#include <filesystem>
#include <string>

#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/assets/Bundle.h"
#include "vestra/platform/assets/BundleWriter.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/services/Log.h"
#include "vestra/update/Versions.h"
#include "services/Log.h"  // the game's own (include/services/Log.h)

namespace {

namespace fs = std::filesystem;
using platform::engine::Engine;
using Vestra::Core::Log;

// A behaviour of the game: counts three frames, then ends the loop.
class Countdown : public platform::engine::Behaviour {
 public:
  void OnStart() override { Log::Print("the game's behaviour starts"); }
  void OnUpdate() override {
    if (++frames_ == 3) {
      Log::Print("three frames ran");
      Engine::Quit();
    }
  }

 private:
  int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vestra-embed-example";
  fs::create_directories(work);

  EmbedGame::Log::Print("the game's own services/Log.h, beside the framework's");
  Engine::Reset();
  platform::engine::SceneObject::Create("Game")->AddComponent<Countdown>();
  Engine::RunRealTime(5, 0);  // until Quit
  if (Engine::IsRunning()) return 1;

  // A release: one bundle and the version list that names it.
  platform::assets::BundleWriter writer;
  writer.AddText("Assets/Game/hello.txt", "hello from a bundle");
  writer.WriteTo((work / "game.bundle").string());
  Tessel::Versions::BuildVersions(work.string(), {"game.bundle"}, 7);
  const int32_t version = Tessel::Versions::LoadVersion((work / "ver").string());
  Log::Print("version list " + std::to_string(version));

  auto bundle = platform::assets::Bundle::LoadFromFile((work / "game.bundle").string());
  if (!bundle.ok()) return 1;  // the bundle layer has written the error line
  auto text = bundle.value()->LoadAsset<platform::assets::TextAsset>("hello.txt");
  if (!text.ok()) return 1;
  Log::Print(std::string(text.value()->text()));

  // Before the script runtime starts (ManagedApi::Prepare), the game says where it ships the
  // managed API; here the package's own copy.
  Vestra::Core::ManagedApi::SetAssemblyDir(fs::path(EMBED_MANAGED_DLL).lexically_normal().parent_path().string());
  const bool managed = fs::exists(Vestra::Core::ManagedApi::AssemblyPath());
  Log::Print(std::string("managed API ") + (managed ? "found" : "missing") + " at " +
             Vestra::Core::ManagedApi::AssemblyPath());
  return version == 7 && managed ? 0 : 1;
}
