// The release tree of one channel and platform (Releases.h), for pack --channel, promote and
// rollback.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vestra::tools::internal {

struct ReleaseTree {
  std::filesystem::path root;
  std::string channel;
  std::string platform;

  std::filesystem::path Served() const { return root / channel / platform; }
  std::filesystem::path Kept() const { return root / ".releases" / channel / platform; }
  std::filesystem::path Release(int version) const { return Kept() / std::to_string(version); }
  std::filesystem::path History() const { return Kept() / "history.json"; }

  // "" when channel and platform can name folders of the tree, else what is wrong, for a message.
  std::string Problem() const;
  // The history: a JSON array, oldest first; empty when there is none. Throws when it cannot be
  // read (it is only ever written by these tools).
  nlohmann::json LoadHistory() const;
  // The highest version the channel has published (kept releases and history), -1 for none.
  int Latest() const;
  // Serves kept release `version` on the channel (fresh folder of links swapped into place) and
  // appends `entry` to the history with the version, the time, and the SHA-256 of "ver" and of
  // "ver.sig". Returns the completed entry.
  nlohmann::json Publish(int version, nlohmann::json entry) const;
  // Serves kept release `stable` with kept release `candidate` in the folder `folder` below it and
  // the release info `info` ("ver.release") beside its "ver", in one swap; appends `entry`.
  nlohmann::json PublishRollout(int stable, int candidate, const std::string& folder,
                                const std::vector<uint8_t>& info, nlohmann::json entry) const;
};

// The version number of a "ver" file (its first 4 bytes, little-endian); throws when unreadable.
int ReadListVersion(const std::filesystem::path& ver);

}  // namespace vestra::tools::internal
