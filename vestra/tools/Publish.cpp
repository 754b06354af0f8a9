/*
 * Builds a release folder beside the served one and puts it in its place. A caller takes an unused
 * name from MakeTemporaryFolder, fills it through LinkTree and gives it to SwapIntoPlace, which
 * also deletes the previous output. The new folder and the output have to be on one file system,
 * because a rename cannot cross from one to another.
 */
#include "vestra/tools/internal/Publish.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

namespace vestra::tools::internal {

namespace fs = std::filesystem;

// (mkdtemp's folder is private, 0700, and it becomes the output: a web server running as another
// user could not read the release.)
fs::path MakeTemporaryFolder(const fs::path& prefix) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::mt19937 random(device());
  // sizeof counts the closing zero byte, so the last of the 62 letters has the index 63 - 2 = 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix.string();
    for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
    if (::mkdir(name.c_str(), 0777) == 0) return name;
    // Only a name that is taken deserves another try. Any other error gives an empty path at once,
    // as do 100 taken names.
    if (errno != EEXIST) return {};
  }
  return {};
}

void SwapIntoPlace(const fs::path& fresh, const fs::path& output) {
  std::error_code ec;
  if (!fs::exists(output, ec)) {
    fs::rename(fresh, output);
    return;
  }
  // The exchange leaves no moment without an output folder. Afterwards the previous release lies
  // under fresh's name, which is why fresh is removed at the end.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, output.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS)
      throw std::runtime_error("cannot move the new output into place at " + output.string() + ": " +
                               std::strerror(errno));
    // A file system without the exchange: two renames, a moment without the folder.
    const fs::path old = fresh.string() + ".old";
    fs::rename(output, old);
    fs::rename(fresh, output);
    fs::remove_all(old, ec);
    return;
  }
  fs::remove_all(fresh, ec);
}

void LinkTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path target = to / fs::relative(it->path(), from);
    if (it->is_directory()) {
      fs::create_directories(target);
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::error_code ec;
    // A link shares its data with the source, so files in the new tree must be replaced and not
    // edited in place, or the source release changes too. Where linking fails, the file is copied.
    fs::create_hard_link(it->path(), target, ec);
    if (ec) fs::copy_file(it->path(), target);
  }
}

}  // namespace vestra::tools::internal
