#include "tools/Demo.h"

#include <memory>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Console.h"
#include "platform/engine/Destroy.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Find.h"
#include "platform/engine/Routine.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/Time.h"
#include "services/Log.h"

namespace vestra::tools {
namespace {

using namespace platform::engine;

std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

// Says when its callbacks run and reports the frame rate once a second.
class Heartbeat : public Behaviour {
 public:
  void OnCreate() override { Console::Log("Heartbeat: created on \"" + name() + "\""); }
  void OnStart() override { Console::Log("Heartbeat: started at frame " + std::to_string(Time::frameCount())); }
  void OnFixedUpdate() override { ++fixedSteps_; }
  void OnUpdate() override {
    ++frames_;
    if (Time::time() - last_ >= 1.0) {
      Console::Log("Heartbeat: " + std::to_string(frames_) + " frames and " + std::to_string(fixedSteps_) +
                   " fixed steps in the last " + Seconds(Time::time() - last_) + " s");
      last_ = Time::time();
      frames_ = fixedSteps_ = 0;
    }
  }
  void OnDestroy() override { Console::Log("Heartbeat: destroyed"); }

 private:
  int frames_ = 0, fixedSteps_ = 0;
  double last_ = 0;
};

// Counts down with a routine, then destroys the object it was told to.
class Countdown : public Behaviour {
 public:
  void OnStart() override { StartRoutine(Run()); }

 private:
  Routine Run() {
    for (int i = 2; i > 0; --i) {
      Console::Log("Countdown: " + std::to_string(i));
      co_await WaitSeconds{0.5};
    }
    SceneObject* crate = FindActive("World/Crate");
    Console::Log(std::string("Countdown: destroying ") + (crate ? crate->path() : "nothing"));
    Destroy(crate);
    co_await NextFrame{};
    Console::LogWarning(std::string("Countdown: World/Crate is ") + (FindActive("World/Crate") ? "still there" : "gone"));
  }
};

class Crate : public Behaviour {
 public:
  void OnEnable() override { Console::Log("Crate: enabled"); }
  void OnDisable() override { Console::Log("Crate: disabled"); }
  void OnDestroy() override { Console::Log("Crate: destroyed at " + Seconds(Time::time()) + " s"); }
};

}  // namespace

int RunDemo(double seconds) {
  Engine::Reset();
  Engine::SetClock(std::make_shared<SteadyClock>());
  SceneManager::RegisterScene("Demo", [](Scene&) {
    auto* world = SceneObject::Create("World");
    world->AddComponent<Heartbeat>();
    SceneObject::Create("Crate", world)->AddComponent<Crate>();
    SceneObject::Create("Director")->AddComponent<Countdown>();
  });
  auto loaded = SceneManager::sceneLoaded.Subscribe([](Scene* scene, LoadSceneMode) {
    Vestra::Core::Log::Print("scene \"" + scene->name() + "\" loaded with " + std::to_string(scene->rootCount()) +
                             " root objects");
  });
  if (!SceneManager::LoadScene("Demo")) return 1;
  Engine::RunRealTime(seconds, 60.0);
  Engine::Quit();
  Vestra::Core::Log::Print("demo finished after " + std::to_string(Time::frameCount()) + " frames");
  Engine::Reset();
  return 0;
}

}  // namespace vestra::tools
