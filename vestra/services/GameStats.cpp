/*
 * Counts fixed steps into a running interval and publishes that count whenever the countdown,
 * restarted at one second, runs out.
 */
#include "vestra/services/GameStats.h"

#include <cmath>

#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/Time.h"

namespace Vestra::Core {

void GameStats::Initialize() {
  if (platform::engine::FindActive("GameStats")) return;  // whatever it carries
  auto* holder = platform::engine::SceneObject::Create("GameStats");
  holder->AddComponent<GameStats>();
  platform::engine::SurviveSceneLoads(holder);
}

void GameStats::OnFixedUpdate() {
  ++_frames;
  ++_totalFrames;
  _timer -= float(platform::engine::Time::deltaTime());
  // A NaN timer fails the <= test and stays NaN, so without isnan the interval would never close
  // again.
  if (_timer <= 0 || std::isnan(_timer)) {
    _backupFrames = _frames;
    _frames = 0;
    _timer = 1.0f;
  }
}

}  // namespace Vestra::Core
