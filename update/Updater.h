// The resource updater's static hook that the launcher installs (the updater component itself
// arrives with the resource update).
//
// When the update pass has initialized the resource library, the updater calls
// OnAssetsInitialized on the main thread with the game scene's name and a progress callback
// taking a fraction; every call runs the launcher's whole sequence again.
#pragma once

#include <functional>
#include <string>

namespace Tessel {

class Updater {
 public:
  using AssetsInitialized = std::function<void(const std::string& gameScene, std::function<void(float)> progress)>;
  static inline AssetsInitialized OnAssetsInitialized;
};

}  // namespace Tessel
