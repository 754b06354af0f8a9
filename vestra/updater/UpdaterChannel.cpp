// The channel of a pass: the folder below the base URL that the pass's list and downloads come
// from (docs/releasing.md).
#include <filesystem>
#include <fstream>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/update/Channel.h"
#include "vestra/update/Versions.h"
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

namespace {

constexpr const char* kChannelFile = "channel";

}  // namespace

// Nothing is written for the tree without channels until a channel is used: a player that never
// sets one keeps its update directory exactly as before.
void Updater::RecordChannel() {
  const std::string path = _savePath + kChannelFile;
  std::error_code ec;
  if (channel.empty() && !std::filesystem::exists(path, ec)) return;
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << channel << "\n";
    if (!out) {
      platform::engine::Console::LogWarning("Updater: cannot write " + path);
      return;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) platform::engine::Console::LogWarning("Updater: cannot write " + path + ": " + ec.message());
}

// A missing file is the tree without channels; an unreadable one counts as another channel (the
// answer is then to keep what is installed, never to install less).
bool Updater::ChannelSwitched() const {
  std::ifstream in(_savePath + kChannelFile, std::ios::binary);
  std::string recorded;
  if (in) std::getline(in, recorded);
  else recorded.clear();
  return recorded != channel;
}

void Updater::KeepInstalledOnSwitch(const Refusal& refusal) {
  platform::engine::Console::LogWarning(
      "Updater: the channel \"" + channel + "\" serves " + GetDownloadURL(Versions::Filename) + ", but " +
      refusal.reason + " (from another channel): this install keeps what it has until the channel publishes a "
      "version above it");
  std::error_code ec;
  std::filesystem::remove(_savePath + "ver.new", ec);
  std::filesystem::remove(_savePath + "ver.sig.new", ec);
  OnComplete();
}

}  // namespace Tessel
