// Versions.LoadBundleFromFile and LoadBundleFromFileAsync: where a bundle is opened from.
#include <filesystem>

#include "vestra/update/Versions.h"

namespace Tessel {
namespace {

struct Place {
  std::string path;
  uint64_t offset = 0;
};

// The loose file first, then the disk record of the same file name, else the url as it is.
Place Locate(const std::string& url) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(url, ec)) return {url, 0};
  const VDisk& disk = Versions::Disk();
  if (VFilePtr record = disk.GetFile(url); record && record->offset >= 0 && !disk.name.empty())
    return {disk.name, uint64_t(record->offset)};
  return {url, 0};
}

}  // namespace

platform::assets::Bundle* Versions::LoadBundleFromFile(const std::string& url) {
  Place place = Locate(url);
  // The bundle layer has written the error line of a failure.
  return platform::assets::Bundle::LoadFromFile(place.path, 0, place.offset).value_or(nullptr);
}

std::shared_ptr<platform::assets::BundleLoadOperation> Versions::LoadBundleFromFileAsync(const std::string& url) {
  Place place = Locate(url);
  return platform::assets::Bundle::LoadFromFileAsync(place.path, 0, place.offset);
}

}  // namespace Tessel
