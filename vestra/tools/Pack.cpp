/*
 * Turns a resource folder into a finished release and reports what changed. RunPack first rejects
 * bad option combinations, loads the signing key and settles the output path, all before any
 * packing. It then packs, signs and writes patches in a temporary folder, copies over the old
 * output's foreign files, and swaps the two folders. A channel release is published only after
 * that swap. The steps share the path of the temporary folder: while it is set, the error handler
 * deletes that folder, and it is cleared as soon as the swap is done.
 */
#include "vestra/tools/Pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>

#include "vestra/platform/assets/BundleFormat.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/tools/Diff.h"
#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/internal/Publish.h"
#include "vestra/tools/internal/ReleaseTree.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/Output.h"
#include "vestra/tools/packer/Packer.h"
#include "vestra/tools/packer/Patches.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/PatchList.h"
#include "vestra/updater/Downloader.h"
#include "vestra/update/Versions.h"

namespace vestra::tools {

namespace fs = std::filesystem;
using internal::MakeTemporaryFolder;
using internal::SwapIntoPlace;

namespace {

// A file an earlier pack wrote: a bundle (its magic), or the version list and data file.
bool WrittenByPack(const fs::path& file, const std::string& relative) {
  // The names are compared with "/" as separator, which is how FilesBelow spells them on every
  // platform.
  if (relative == Tessel::Versions::Filename || relative == Tessel::Versions::Dataname ||
      relative == Tessel::VersionSignature::Filename || relative == Tessel::PatchList::Filename ||
      relative.starts_with(std::string(Tessel::PatchList::kDirectory) + "/"))
    return true;
  // Any other file is recognised by content, not by extension. One that is shorter than the magic,
  // or that cannot be read, counts as foreign and is therefore kept.
  std::ifstream in(file, std::ios::binary);
  char magic[sizeof platform::assets::kBundleMagic] = {};
  in.read(magic, sizeof magic);
  return in.gcount() == std::streamsize(sizeof magic) &&
         std::memcmp(magic, platform::assets::kBundleMagic, sizeof magic) == 0;
}

// Lists regular files as paths relative to the root. A missing root gives an empty list, which is
// the normal case for a first pack. The result is sorted because directory iteration has no fixed
// order, and the removed and kept reports follow this one.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(fs::relative(it->path(), root, ec).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

// One row of the report, for a bundle or a version file, filled from the pack's own result.
struct Written {
  std::string name;
  int64_t bytes = 0;
  std::string hash;
};

// A version at or below the one the output holds: refused without --allow-downgrade (a player
// without a public key takes whatever list the server has, and would go back), a warning with it.
std::string DowngradeProblem(const PackCommand& command, const fs::path& output) {
  std::error_code ec;
  const fs::path ver = output / Tessel::Versions::Filename;
  // A pack without a version writes no list, and an output without one has nothing to go back
  // from.
  if (command.version < 0 || !fs::is_regular_file(ver, ec)) return {};
  int32_t old = -1;
  {
    platform::engine::ConsoleCapture quiet;  // an unreadable list is no version to protect
    old = Tessel::Versions::LoadVersion(ver.string());
  }
  // An equal version is a problem too: over version 5, a pack of 5 is stopped and a pack of 6
  // passes. Players who already have 5 would see no newer number and never fetch the changed
  // content.
  if (old < 0 || command.version > old) return {};
  const std::string what = "version " + std::to_string(command.version) + " is " +
                           (command.version == old ? "the version " : "below the version ") + std::to_string(old) +
                           " that " + ver.string() + " holds";
  if (command.allowDowngrade) {
    std::fprintf(stderr, "vestra pack: warning: %s; written anyway (--allow-downgrade): players without --public-key "
                         "go back to it\n", what.c_str());
    return {};
  }
  // The caller prints the returned text and stops; an empty string means go on. With version 7 in
  // place the advice reads "8 or more".
  return what + ": players that installed " + std::to_string(old) + " would " +
         (command.version == old ? "keep it and not fetch this content" : "go back to the older one") +
         ". Pass a higher --version (" + std::to_string(old + 1) + " or more), or --allow-downgrade to write it anyway";
}

// The bundle table's first column: as wide as its longest name.
int NameWidth(const std::vector<Written>& files) {
  // Returned as int because printf's "*" width takes an int.
  size_t width = 0;
  for (const Written& w : files) width = std::max(width, w.name.size());
  return int(width);
}

}  // namespace

int RunPack(const PackCommand& command) {
  // -1 is the default and means that no version list is wanted, so only numbers below it are
  // wrong.
  if (command.version < -1) {
    std::fprintf(stderr, "vestra pack: --version %d: a version is 0 or more\n", command.version);
    return kExitUsage;
  }
  // This check and the two after it return the usage code before a file is read or a folder
  // created.
  if (!command.signKey.empty() && command.version < 0) {
    std::fprintf(stderr, "vestra pack: --sign needs --version: the signature covers the version list \"ver\"\n");
    return kExitUsage;
  }
  if (!command.patchFrom.empty() && command.version < 0) {
    std::fprintf(stderr, "vestra pack: --patch-from needs --version: patches are listed beside the version list \"ver\"\n");
    return kExitUsage;
  }
  if ((!command.endorsements.empty() || !command.revoke.empty()) && command.signKey.empty()) {
    std::fprintf(stderr, "vestra pack: --endorsement and --revoke need --sign: they are part of the signature\n");
    return kExitUsage;
  }
  // The key is read before anything is packed, so a wrong key file or passphrase costs nothing.
  std::optional<Tessel::SigningKey> key;
  Tessel::KeyStatements keyStatements;
  if (!command.signKey.empty()) {
    try {
      std::string passphrase;
      if (!command.passphraseFile.empty()) passphrase = ReadFirstLine(command.passphraseFile, "the passphrase");
      std::string warning;
      key.emplace(Tessel::SigningKey::Load(command.signKey, passphrase, &warning));
      // Needs the loaded key, so it must come after the emplace above.
      keyStatements = LoadKeyStatements(command.endorsements, command.revoke, *key);
      if (!warning.empty()) std::fprintf(stderr, "vestra pack: warning: %s\n", warning.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vestra pack: %s\n", e.what());
      return kExitError;
    }
  }
  // Normalised as text only, without asking the disk: "a/./b/../out" becomes "a/out".
  fs::path output = fs::path(command.output).lexically_normal();
  // Into a channel: the output is a kept release of the tree, then served (Releases.h).
  std::optional<internal::ReleaseTree> tree;
  // Either option alone is enough to enter, so a half-given pair reaches Problem() instead of
  // being packed as a plain output folder.
  if (!command.channel.empty() || !command.platform.empty()) {
    tree = internal::ReleaseTree{output, command.channel, command.platform};
    if (std::string why = tree->Problem(); !why.empty()) {
      std::fprintf(stderr, "vestra pack: %s\n", why.c_str());
      return kExitUsage;
    }
    if (command.version < 0) {
      std::fprintf(stderr, "vestra pack: --channel needs --version: each release of a channel has its own number\n");
      return kExitUsage;
    }
    try {
      // The number must be strictly above the latest: after version 4 the next is 5 or more.
      // --allow-downgrade has no say here.
      if (const int latest = tree->Latest(); command.version <= latest) {
        std::fprintf(stderr,
                     "vestra pack: the channel \"%s\" has published version %d already; publish with a --version "
                     "above it (kept releases are never replaced, and players move forward only)\n",
                     command.channel.c_str(), latest);
        return kExitError;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vestra pack: %s\n", e.what());
      return kExitError;
    }
    // From here on the output is the folder of this one release and no longer the root of the
    // tree. The checks, the swap and the messages below all use the new path.
    output = tree->Release(command.version);
  }
  if (std::string refused = DowngradeProblem(command, output); !refused.empty()) {
    std::fprintf(stderr, "vestra pack: %s\n", refused.c_str());
    return kExitError;
  }
  // A bare name such as "out" has no parent path, and create_directories fails on an empty one, so
  // "." takes its place.
  const fs::path parent = output.has_parent_path() ? output.parent_path() : fs::path(".");
  // Declared outside the try so that the handler at the end can remove it. Empty means there is
  // nothing to clean up.
  fs::path fresh;
  try {
    std::error_code ec;
    if (fs::exists(output, ec) && !fs::is_directory(output, ec))
      throw std::runtime_error("the output " + output.string() + " is a file; pass a directory");
    fs::create_directories(parent);
    // Written beside the output (same file system), then moved into place whole.
    fresh = MakeTemporaryFolder(parent / ("." + output.filename().string() + ".vestra-pack-"));
    if (fresh.empty())
      throw std::runtime_error("cannot create a temporary directory beside " + output.string() + ": " +
                               std::strerror(errno));

    Tessel::PackOptions options;
    options.compress = command.compress;
    options.version = command.version;  // "ver" and "res" written with the bundles, from the same memory
    if (command.dryRun && options.version < 0) options.version = 0;  // the preview compares version lists
    options.threads = command.jobs;
    Tessel::PackResult result;
    {
      // The pack's own console lines would break the JSON document.
      std::optional<platform::engine::ConsoleCapture> quiet;
      // The capture lives only inside this block, so console lines flow again once Pack has
      // returned.
      if (command.json) quiet.emplace();
      result = Tessel::Pack(command.folder, fresh.string(), options);
    }
    // Leaves before signing, patches, swap and publishing. The option checks, the key load and the
    // downgrade check have already run, so a preview can fail for the same reasons as a real pack.
    if (command.dryRun) {
      // The preview: the list this pack would write against the one in place; nothing moves.
      std::error_code none;
      const bool replacing = fs::is_regular_file(output / Tessel::Versions::Filename, none);
      // Without a version list in the output there is nothing to compare with, and "none" is
      // passed as the old side.
      const Changes changes = ListChanges(replacing ? output.string() : "none", fresh.string());
      PrintChanges(changes, "pack --dry-run: " + std::to_string(result.manifest.assets.size()) + " assets into " +
                                std::to_string(result.manifest.bundles.size()) + " bundles for " + output.string() +
                                " (nothing written)",
                   command.json);
      fs::remove_all(fresh, none);
      return kExitSuccess;
    }
    std::optional<Tessel::VersionSignature> signature;
    // Signed while the folder holds nothing but this pack's files: those kept from the old output
    // are copied in further down.
    if (key) signature = Tessel::SignRelease(fresh.string(), *key, keyStatements);
    // The earlier releases are read before the swap: one of them may be the output itself.
    std::optional<Tessel::PatchesWritten> patches;
    if (!command.patchFrom.empty())
      patches = Tessel::WritePatches(fresh.string(), command.patchFrom, key ? &*key : nullptr, 0, command.assemblyKey);

    // What the old output holds that this pack did not write: stale bundles go, other files stay
    // unless --clean.
    const std::vector<std::string> now = FilesBelow(fresh);
    const std::set<std::string> written(now.begin(), now.end());
    std::vector<std::string> removed, kept;
    // Nothing is deleted here: "removed" only means not carried over into the new folder. If the
    // old output holds a stale bundle and a readme.txt, the bundle goes into removed, while the
    // readme is copied and goes into kept, or into removed too with --clean.
    for (const std::string& name : FilesBelow(output)) {
      if (written.count(name)) continue;
      if (command.clean || WrittenByPack(output / name, name)) {
        removed.push_back(name);
        continue;
      }
      // The new folder may lack the subfolder the file sits in. A failed copy throws while the old
      // output is still untouched.
      fs::create_directories((fresh / name).parent_path());
      fs::copy_file(output / name, fresh / name);
      kept.push_back(name);
    }

    // As the pack wrote them: nothing is read back.
    std::vector<Written> bundles;
    for (const auto& bundle : result.manifest.bundles) bundles.push_back({bundle.name, bundle.len, bundle.hash});
    // The manifest's own bundle is added separately, so this list has one row more than the bundle
    // count printed below.
    bundles.push_back({result.manifestBundle.name, result.manifestBundle.bytes, result.manifestBundle.hash});
    std::vector<Written> versions;
    for (const Tessel::PackedFile& file : result.versionFiles) versions.push_back({file.name, file.bytes, file.hash});
    int64_t signatureBytes = 0;
    // Read before the swap, while the file is still under the temporary path.
    if (signature) signatureBytes = int64_t(fs::file_size(fresh / Tessel::VersionSignature::Filename));

    // Everything that builds the release's files comes before this step, so an error up to here
    // leaves the old output as it was.
    SwapIntoPlace(fresh, output);
    // The handler must not delete anything by this path any more. If Publish throws after this,
    // the run still ends with an error, but the new output stays in place.
    fresh.clear();
    nlohmann::json published;
    // Comes after the swap because the release folder must be complete before the channel points
    // to it.
    if (tree) published = tree->Publish(command.version, {{"action", "pack"}});

    // This branch returns by itself, so none of the text lines further down can mix with the
    // document.
    if (command.json) {
      auto list = [](const std::vector<Written>& files) {
        nlohmann::json out = nlohmann::json::array();
        for (const Written& w : files) out.push_back({{"name", w.name}, {"bytes", w.bytes}, {"hash", w.hash}});
        return out;
      };
      nlohmann::json doc = {{"output", output.string()},
                            {"assets", result.manifest.assets.size()},
                            {"bundles", list(bundles)},
                            {"removed", removed},
                            {"kept", kept}};
      if (tree) doc["published"] = {{"channel", tree->channel}, {"platform", tree->platform},
                                    {"served", tree->Served().string()}, {"history", published}};
      if (command.version >= 0) {
        doc["version"] = command.version;
        doc["versionFiles"] = list(versions);
      }
      if (signature)
        doc["signature"] = {{"name", Tessel::VersionSignature::Filename},
                            {"bytes", signatureBytes},
                            {"keyId", Tessel::Sha256::Text(signature->keyId)},
                            {"files", signature->files.size()}};
      if (patches) {
        nlohmann::json files = nlohmann::json::array();
        for (const Tessel::PatchStep& p : patches->files) {
          // "bytes" is the size of the whole new file and "patchBytes" that of its patch. "kept"
          // is true when at least one of the two kinds of patch exists.
          nlohmann::json f = {{"name", p.name}, {"from", p.from}, {"bytes", p.len}, {"sourceBytes", p.sourceLen},
                              {"patchBytes", p.patchLen}, {"kept", !p.patch.empty() || !p.scriptsPatch.empty()}};
          // The reason is given whenever the plain patch is missing, even if a script patch for
          // the same file follows.
          if (!p.patch.empty()) f["patch"] = p.patch;
          else f["why"] = p.why;
          if (!p.scriptsPatch.empty()) {
            f["scriptsPatch"] = p.scriptsPatch;
            f["scriptsPatchBytes"] = p.scriptsPatchLen;
          }
          files.push_back(std::move(f));
        }
        doc["patches"] = {{"name", Tessel::PatchList::Filename}, {"bytes", patches->listBytes},
                          {"signed", patches->listSigned}, {"files", files}};
      }
      std::printf("%s\n", doc.dump(2).c_str());
      return kExitSuccess;
    }
    std::printf("packed %zu assets into %zu bundles in %s\n", result.manifest.assets.size(),
                result.manifest.bundles.size(), output.string().c_str());
    const bool quiet = CurrentVerbosity() == Verbosity::Quiet;
    const int width = NameWidth(bundles);
    if (!quiet && command.listBundles)
      for (const Written& w : bundles)
        std::printf("  %-*s %10lld bytes  %s\n", width, w.name.c_str(), static_cast<long long>(w.bytes), w.hash.c_str());
    // Relies on the order of versionFiles: the list "ver" comes first and the data file "res"
    // second. Reordering them in the packer would swap the two sizes printed here.
    if (command.version >= 0)
      std::printf("version %d: wrote %s/ver (%lld bytes) and %s/res (%s)\n", command.version, output.string().c_str(),
                  static_cast<long long>(versions[0].bytes), output.string().c_str(),
                  FormatSize(versions[1].bytes).c_str());
    // Shows the first 16 characters of the key id to keep the line short; the JSON document has
    // all of it.
    if (signature)
      std::printf("signed: wrote %s/%s (%lld bytes; the list and %zu files, key id %s)\n", output.string().c_str(),
                  Tessel::VersionSignature::Filename, static_cast<long long>(signatureBytes), signature->files.size(),
                  Tessel::Sha256::Text(signature->keyId).substr(0, 16).c_str());
    if (patches) {
      for (const Tessel::PatchStep& p : patches->files) {
        if (quiet) break;  // -q: only the list's result line
        // The percentage is patch size over whole size: 250 bytes for a file of 1000 prints 25.0%.
        // The divisor is at least 1, so an empty file does not divide by zero.
        if (!p.patch.empty())
          std::printf("patch %s from %s: %lld bytes instead of %lld (%.1f%%)\n", p.name.c_str(), p.from.c_str(),
                      static_cast<long long>(p.patchLen), static_cast<long long>(p.len),
                      100.0 * double(p.patchLen) / double(std::max<int64_t>(p.len, 1)));
        else
          std::printf("no patch for %s from %s: %s\n", p.name.c_str(), p.from.c_str(), p.why.c_str());
        // Tested separately from the plain patch: one file can have both, or can print "no patch"
        // and then this line.
        if (!p.scriptsPatch.empty())
          std::printf("patch %s from %s over the decrypted script assembly: %lld bytes instead of %lld (%.1f%%)\n",
                      p.name.c_str(), p.from.c_str(), static_cast<long long>(p.scriptsPatchLen),
                      static_cast<long long>(p.len), 100.0 * double(p.scriptsPatchLen) / double(std::max<int64_t>(p.len, 1)));
      }
      // Zero bytes means that no patch was worth listing and the list file was not written.
      if (patches->listBytes > 0)
        std::printf("patches: wrote %s/%s (%lld bytes%s)\n", output.string().c_str(), Tessel::PatchList::Filename,
                    static_cast<long long>(patches->listBytes), patches->listSigned ? ", signed" : "");
      else
        std::printf("patches: none kept, no %s written\n", Tessel::PatchList::Filename);
    }
    if (tree)
      std::printf("published: channel %s (%s) now serves version %d from %s\n", tree->channel.c_str(),
                  tree->platform.c_str(), command.version, tree->Served().string().c_str());
    // The result lines above are printed even with -q; only the notes on single old files are left
    // out.
    if (quiet) return kExitSuccess;
    // With --clean each line gives that as the reason, also for a stale bundle that would have
    // gone anyway.
    for (const std::string& name : removed)
      std::printf("removed %s (%s)\n", name.c_str(), command.clean ? "--clean" : "stale: not in this pack");
    for (const std::string& name : kept)
      std::printf("kept %s (not written by vestra pack; --clean removes it)\n", name.c_str());
    return kExitSuccess;
  } catch (const std::exception& e) {
    // Still set only if the run failed between creating the folder and finishing the swap. The
    // error_code overload keeps a failed cleanup from throwing and hiding the message printed
    // next.
    if (!fresh.empty()) {
      std::error_code ec;
      fs::remove_all(fresh, ec);
    }
    std::fprintf(stderr, "vestra pack: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace vestra::tools
