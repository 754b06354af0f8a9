/*
 * Ties the launcher's start to the trial kept in the update directory: a start is counted, then
 * either a failure is noted or the version is committed, at once or after a delay.
 */
#include "vestra/launcher/LauncherTrial.h"

#include "vestra/launcher/InitVestra.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/update/Trial.h"

namespace Vestra::Core {

std::string LauncherTrial::Directory() { return platform::assets::Places::writableDataPath() + "/DLC/"; }

bool LauncherTrial::CountStart() { return counted_ = Tessel::Trial::CountStart(Directory()); }

void LauncherTrial::Failed(const std::string& why) { Tessel::Trial::NoteFailure(Directory(), why); }

void LauncherTrial::ReportHealthy() { Tessel::Trial::Commit(Directory()); }

void LauncherTrial::Started(InitVestra& launcher, bool loaded) {
  if (!loaded) {
    Failed("the game's script assembly did not load");
    return;
  }
  if (healthySeconds <= 0) {
    ReportHealthy();
    return;
  }
  // seconds is a parameter, not a capture: the coroutine frame copies its parameters, while
  // captures would die with the temporary lambda.
  launcher.StartRoutine([](double seconds) -> platform::engine::Routine {
    co_await platform::engine::WaitSeconds{seconds};
    ReportHealthy();
  }(healthySeconds));
}

}  // namespace Vestra::Core
