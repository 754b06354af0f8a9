/*
 * Packs one folder, prints the size and hash of each bundle, and then builds the version list from
 * the bundles that the pack returned. An exception from either step becomes exit code 1.
 */
#include "tools/Pack.h"

#include <cstdio>
#include <exception>

#include "tools/packer/Packer.h"
#include "update/Versions.h"

namespace vestra::tools {

int RunPack(const PackCommand& command) {
  try {
    Tessel::PackOptions options;
    options.compress = command.compress;
    Tessel::PackResult result = Tessel::Pack(command.folder, command.output, options);
    std::printf("packed %zu assets into %zu bundles in %s\n", result.manifest.assets.size(),
                result.manifest.bundles.size(), command.output.c_str());
    for (const auto& bundle : result.manifest.bundles) {
      std::printf("  %-40s %10lld bytes  %s\n", bundle.name.c_str(), static_cast<long long>(bundle.len),
                  bundle.hash.c_str());
    }
    // Version 0 is a version too; the default of -1 means bundles without a list.
    if (command.version >= 0) {
      Tessel::Versions::BuildVersions(command.output, result.bundles, command.version);
      std::printf("version %d: wrote %s/ver and %s/res\n", command.version, command.output.c_str(),
                  command.output.c_str());
    }
    return 0;
  } catch (const std::exception& e) {
    // The "packed" lines may already be printed by now, since the version list is built after
    // them.
    std::fprintf(stderr, "vestra pack: %s\n", e.what());
    return 1;
  }
}

}  // namespace vestra::tools
