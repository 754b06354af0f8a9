// The channel of a pass: the folder below the base URL that the pass's list and downloads come
// from (docs/releasing.md).
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/update/Channel.h"
#include "vestra/updater/Updater.h"

namespace Tessel {

bool Updater::UseChannel() {
  const std::string platformFolder = GetPlatformForBundles(platform::assets::Places::platform());
  if (const std::string why = Channel::Problem(channel); !why.empty()) {
    _platform = platformFolder;
    platform::engine::Console::LogError(
        "Updater: the channel setting \"" + channel + "\" cannot be used: " + why +
        ". Nothing is asked of the server. Set channel to a plain name (letters, digits, '-' and '_'), or leave it "
        "empty for the tree without channels.");
    return false;
  }
  const std::string folder = Channel::Prefix(channel) + platformFolder;
  if (!_platform.empty() && folder != _platform)
    platform::engine::Console::Log("Updater: this pass asks the channel \"" + channel + "\": " + base() + folder + "/");
  _platform = folder;
  return true;
}

}  // namespace Tessel
