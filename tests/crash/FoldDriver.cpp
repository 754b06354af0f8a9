// The update pass's fold into the virtual disk, alone, so a test can kill it at any moment:
//
//   crash_fold_driver DLC_DIR UPDATE_LIST KILL_AFTER_US
//
// Does what the updater does once its downloads are in: reads the server's list (UPDATE_LIST)
// as the update map, loads DLC_DIR/res, takes every record of the list that the disk does not
// hold as it is (those were downloaded: their loose files are in DLC_DIR) and rewrites the disk
// with Versions::UpdateDisk. With
// KILL_AFTER_US > 0 a thread sends SIGKILL to the process that many microseconds after the
// rewrite began. Without a kill it prints "fold <microseconds> <files folded>" and exits 0; a
// failure prints its reason and exits 1.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "vestra/platform/engine/Console.h"
#include "vestra/update/Utility.h"
#include "vestra/update/VFile.h"
#include "vestra/update/Versions.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: crash_fold_driver DLC_DIR UPDATE_LIST KILL_AFTER_US\n");
    return 2;
  }
  const std::string dir = argv[1], list = argv[2];
  const long killAfter = std::strtol(argv[3], nullptr, 10);
  platform::engine::Console::SetEcho(false);
  try {
    using Tessel::Versions;
    auto versions = Versions::LoadVersions(list, true);
    Versions::LoadDisk(dir + "/" + Versions::Dataname);
    std::vector<Tessel::VFilePtr> files;
    for (size_t i = 1; i < versions.size(); ++i) {
      const auto& item = *versions[i];
      // Planned before the downloads, when IsNew saw no loose file yet: new unless the disk has it.
      auto held = Versions::Disk().GetFile(item.name);
      if (held && held->len == item.len && Tessel::Utility::EqualsIgnoreCase(held->hash, item.hash)) continue;
      // What the downloader hands over: name, hash and length of each download.
      auto file = std::make_shared<Tessel::VFile>();
      file->name = item.name;
      file->hash = item.hash;
      file->len = item.len;
      files.push_back(std::move(file));
    }
    if (killAfter > 0) {
      std::thread([killAfter] {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfter));
        ::kill(::getpid(), SIGKILL);
      }).detach();
    }
    const auto start = std::chrono::steady_clock::now();
    Versions::UpdateDisk(dir + "/" + Versions::Dataname, files);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::printf("fold %lld %zu\n", static_cast<long long>(took.count()), files.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash_fold_driver: %s\n", e.what());
    return 1;
  }
  return 0;
}
