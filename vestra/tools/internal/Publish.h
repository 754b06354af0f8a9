// Writing a folder of the served tree in one step (private to tools/): a fresh folder beside the
// target, then the two trade places, so a server reading the target sees the old folder or the
// new one, never a mix (docs/packing.md).
#pragma once

#include <filesystem>

namespace vestra::tools::internal {

// A new folder named `prefix` and six random characters, made as a plain mkdir makes one: the
// umask decides its mode. Empty, with errno set, on failure.
std::filesystem::path MakeTemporaryFolder(const std::filesystem::path& prefix);

// Puts `fresh` where `output` is, in one step when `output` exists (renameat2 RENAME_EXCHANGE;
// two renames on a file system without it), then removes the old folder, now at `fresh`.
void SwapIntoPlace(const std::filesystem::path& fresh, const std::filesystem::path& output);

// Makes `to` (which must not exist) hold the same files as `from`: hard links where the file
// system allows them, copies otherwise. Published files are never written in place, so a link
// shares bytes that no one changes.
void LinkTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vestra::tools::internal
