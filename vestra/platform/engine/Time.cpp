#include "vestra/platform/engine/Time.h"

#include <algorithm>

#include "vestra/platform/engine/internal/Lifecycle.h"

namespace platform::engine {

using detail::world;

double Time::time() { return world().inFixed ? world().fixedTime : world().time; }
double Time::deltaTime() { return world().inFixed ? world().fixedDelta : world().deltaTime; }
double Time::unscaledDeltaTime() { return world().unscaledDelta; }
double Time::fixedTime() { return world().fixedTime; }
double Time::fixedDeltaTime() { return world().fixedDelta; }
void Time::SetFixedDeltaTime(double seconds) {
  if (seconds > 0) world().fixedDelta = std::clamp(seconds, 1e-4, 10.0);
}
double Time::maximumDeltaTime() { return world().maxDelta; }
void Time::SetMaximumDeltaTime(double seconds) {
  if (seconds > 0) world().maxDelta = seconds;
}
double Time::realtimeSinceStartup() {
  auto& w = world();
  return w.clock ? w.clock->Now() - w.startReal : 0.0;
}
double Time::timeSinceSceneLoad() { return time() - world().sceneLoadTime; }
double Time::timeScale() { return world().timeScale; }
void Time::SetTimeScale(double scale) {
  if (scale >= 0) world().timeScale = scale;
}
int64_t Time::frameCount() { return world().frameCount; }
bool Time::inFixedStep() { return world().inFixed; }

}  // namespace platform::engine
