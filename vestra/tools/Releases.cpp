/*
 * Carries out promote, rollout and rollback on a served tree of release folders. A ReleaseTree
 * stands for one channel and platform: releases are kept under their version numbers, and the
 * served folder is built from links to them. A command checks its arguments, adds a kept release
 * to its channel if it needs one, and calls Publish or PublishRollout, which swap the served
 * folder and then extend the history. A release new to a channel must have a version above Latest,
 * so a channel's numbers rise. Errors end as a line on stderr and an exit code.
 */
#include "vestra/tools/Releases.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "vestra/tools/ExitCodes.h"
#include "vestra/tools/Keys.h"
#include "vestra/tools/internal/Publish.h"
#include "vestra/tools/internal/ReleaseTree.h"
#include "vestra/tools/packer/Patches.h"
#include "vestra/tools/packer/Signing.h"
#include "vestra/update/Channel.h"
#include "vestra/update/PatchList.h"
#include "vestra/update/ReleaseInfo.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Versions.h"

namespace vestra::tools {

namespace fs = std::filesystem;

namespace internal {

// Returns why the tree cannot be used, or an empty text when it can. The commands call it before
// they use the tree's paths, because channel and platform become folder names below the root.
std::string ReleaseTree::Problem() const {
  if (channel.empty()) return "a channel is needed (--channel NAME): the tree without channels keeps no releases";
  if (std::string why = Tessel::Channel::Problem(channel); !why.empty())
    return "the channel \"" + channel + "\" cannot be used: " + why;
  if (platform.empty()) return "a platform folder is needed (--platform Linux, Android, iOS, ...)";
  // The platform folder follows the channel's rule: one plain folder name.
  if (std::string why = Tessel::Channel::Problem(platform); !why.empty())
    return "the platform \"" + platform + "\" cannot be used: " + why;
  return {};
}

nlohmann::json ReleaseTree::LoadHistory() const {
  std::error_code ec;
  // No file yet means an empty history. A file that is there but broken throws instead: taken as
  // empty, Append would write a new list over the old entries.
  if (!fs::exists(History(), ec)) return nlohmann::json::array();
  std::ifstream in(History(), std::ios::binary);
  nlohmann::json history = nlohmann::json::parse(in, nullptr, false);
  if (history.is_discarded() || !history.is_array())
    throw std::runtime_error("the release history " + History().string() +
                             " cannot be read (it is written by vestra only; restore it from a backup)");
  return history;
}

// The highest version the channel has used, or -1 for none, taken from two places. The history
// still knows releases whose folders were deleted, and the kept folders show a release that was
// stored but did not reach the history. A history of 1, 2 and 3 with a kept folder 5 gives 5, so a
// rollback would choose 6.
int ReleaseTree::Latest() const {
  int latest = -1;
  for (const nlohmann::json& entry : LoadHistory())
    if (entry.contains("version") && entry["version"].is_number_integer()) latest = std::max(latest, entry["version"].get<int>());
  std::error_code ec;
  if (fs::is_directory(Kept(), ec))
    for (const fs::directory_entry& e : fs::directory_iterator(Kept(), ec)) {
      const std::string name = e.path().filename().string();
      // Names with anything but digits are passed over, among them temporary folders such as
      // ".keep-" with its letters. Fewer than 10 digits means at most 999999999, which fits an
      // int, so stoi cannot overflow.
      if (e.is_directory() && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
          name.size() < 10)
        latest = std::max(latest, std::stoi(name));
    }
  return latest;
}

namespace {

// The time is UTC, as the closing Z says. The text has 20 characters and fits the 32 of the buffer
// with its end.
std::string Now() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A missing file gives null, so the history entry of an unsigned release still has a "signature"
// key. A file that is there but cannot be read throws.
nlohmann::json DigestOf(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return nullptr;
  auto digest = Tessel::Sha256::OfFile(file.string());
  if (!digest) throw std::runtime_error("cannot read " + file.string());
  return Tessel::Sha256::Text(*digest);
}

}  // namespace

namespace {

// Fills a fresh folder beside the served one and swaps it into place.
template <typename Fill>
void Swap(const ReleaseTree& tree, Fill fill) {
  const fs::path served = tree.Served();
  fs::create_directories(served.parent_path());
  // Made in the parent of the served folder, as the final rename has to stay within one file
  // system.
  const fs::path fresh = MakeTemporaryFolder(served.parent_path() / ("." + tree.platform + ".vestra-publish-"));
  if (fresh.empty()) throw std::runtime_error("cannot create a temporary directory beside " + served.string());
  try {
    // Just the unused name is wanted, since LinkTree creates the folder itself. fs::remove deletes
    // a folder only when it is empty.
    fs::remove(fresh);
    fill(fresh);
    SwapIntoPlace(fresh, served);
  } catch (...) {
    // The cleanup uses an error code, so that a failure in it does not take the place of the
    // exception being passed on.
    std::error_code ec;
    fs::remove_all(fresh, ec);
    throw;
  }
}

// Adds the version, the time and the digests of the kept release's list and signature to the
// caller's entry, and returns it as stored for PrintEntry. It runs after Swap, so an entry stands
// for a folder that did go into service.
nlohmann::json Append(const ReleaseTree& tree, int version, nlohmann::json entry) {
  const fs::path release = tree.Release(version);
  entry["version"] = version;
  entry["time"] = Now();
  entry["ver"] = DigestOf(release / Tessel::Versions::Filename);
  entry["signature"] = DigestOf(release / Tessel::VersionSignature::Filename);
  // The history is rewritten whole through a temporary file: a reader sees the old or the new one.
  nlohmann::json history = tree.LoadHistory();
  history.push_back(entry);
  const fs::path temporary = tree.History().string() + ".tmp";
  {
    // The block ends the stream's life before the rename, so the whole text has left its buffer
    // when the file gets its final name.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << history.dump(2) << "\n";
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, tree.History());
  return entry;
}

}  // namespace

// The release has to be kept already, as serving it means linking its files into a new folder.
// That folder holds nothing else, so the info file and candidate folder of a rollout are gone
// after it; this is how --finish ends one.
nlohmann::json ReleaseTree::Publish(int version, nlohmann::json entry) const {
  Swap(*this, [&](const fs::path& fresh) { LinkTree(Release(version), fresh); });
  return Append(*this, version, std::move(entry));
}

// Serves two releases at once: the stable one at the top, as Publish would place it, and the
// candidate in a folder below, with the info file beside them. All of it goes live in one swap, so
// the info does not appear without its candidate. The history entry carries the candidate's
// version and names the stable one separately.
nlohmann::json ReleaseTree::PublishRollout(int stable, int candidate, const std::string& folder,
                                           const std::vector<uint8_t>& info, nlohmann::json entry) const {
  Swap(*this, [&](const fs::path& fresh) {
    LinkTree(Release(stable), fresh);
    LinkTree(Release(candidate), fresh / folder);
    std::ofstream out(fresh / Tessel::ReleaseInfo::Filename, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(info.data()), std::streamsize(info.size()));
    if (!out) throw std::runtime_error("cannot write " + (fresh / Tessel::ReleaseInfo::Filename).string());
  });
  entry["stable"] = stable;
  return Append(*this, candidate, std::move(entry));
}

// The version is in the first four bytes, the lowest first: 2C 01 00 00 is 44 + 1 * 256 = 300.
// RunRollback writes it in the same order. A shorter file throws.
int ReadListVersion(const fs::path& ver) {
  std::ifstream in(ver, std::ios::binary);
  uint8_t b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  if (in.gcount() != 4) throw std::runtime_error("cannot read the version list " + ver.string());
  return int(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace internal

using internal::ReleaseTree;

namespace {

// The JSON form is the history entry with the channel and the paths added. They go into a copy for
// printing and do not stand in the history file.
void PrintEntry(const char* command, const nlohmann::json& entry, const ReleaseTree& tree, bool json) {
  if (json) {
    nlohmann::json doc = entry;
    doc["channel"] = tree.channel;
    doc["platform"] = tree.platform;
    doc["served"] = tree.Served().string();
    doc["release"] = tree.Release(entry["version"].get<int>()).string();
    std::printf("%s\n", doc.dump(2).c_str());
    return;
  }
  std::printf("%s: channel %s (%s) now serves version %d from %s\n", command, tree.channel.c_str(),
              tree.platform.c_str(), entry["version"].get<int>(), tree.Served().string().c_str());
  std::printf("  kept as %s; history %s\n", tree.Release(entry["version"].get<int>()).string().c_str(),
              tree.History().string().c_str());
}

}  // namespace

// Gives the target channel a kept release of its own and then publishes that. The version list and
// its signature are carried over byte for byte, so the release cannot be renumbered on the way; a
// version that does not fit the target is refused.
int RunPromote(const PromoteCommand& command) {
  const ReleaseTree from{fs::path(command.root).lexically_normal(), command.from, command.platform};
  const ReleaseTree to{from.root, command.to, command.platform};
  for (const ReleaseTree* tree : {&from, &to})
    if (std::string why = tree->Problem(); !why.empty()) {
      std::fprintf(stderr, "vestra promote: %s\n", why.c_str());
      return kExitUsage;
    }
  // Within one channel a promotion would fail the comparison with Latest below, because Latest
  // counts the kept release itself. So it is reported as a usage error before anything is read.
  if (command.from == command.to) {
    std::fprintf(stderr, "vestra promote: --from and --to name the same channel \"%s\"\n", command.from.c_str());
    return kExitUsage;
  }
  try {
    int version = command.version;
    // A negative version means that --version was left out, and the served list decides. During a
    // rollout this is the stable release, as the candidate lies in its own folder.
    if (version < 0) {
      std::error_code ec;
      if (!fs::exists(from.Served() / Tessel::Versions::Filename, ec))
        throw std::runtime_error("the channel \"" + from.channel + "\" serves no release (" + from.Served().string() +
                                 " holds no ver); publish one with vestra pack --channel " + from.channel);
      version = internal::ReadListVersion(from.Served() / Tessel::Versions::Filename);
    }
    const fs::path source = from.Release(version);
    std::error_code ec;
    if (!fs::exists(source / Tessel::Versions::Filename, ec))
      throw std::runtime_error("the channel \"" + from.channel + "\" keeps no release " + std::to_string(version) +
                               " (" + source.string() + ")");
    const int latest = to.Latest();
    // An equal version is refused as well: where 7 was published, neither 6 nor 7 passes, but 8
    // does.
    if (version <= latest)
      throw std::runtime_error("the channel \"" + to.channel + "\" has published version " + std::to_string(latest) +
                               " already, and version " + std::to_string(version) +
                               " is not above it: players there would not take it. To serve an earlier release "
                               "again, use vestra rollback --channel " + to.channel);
    // The kept copy of the target channel: same bytes, written beside it and renamed into place.
    fs::create_directories(to.Kept());
    // The copy grows under a temporary name and is renamed when complete, so an interrupted
    // promotion leaves no half-filled release under a version number. Latest passes over the
    // temporary name.
    const fs::path fresh = internal::MakeTemporaryFolder(to.Kept() / ".promote-");
    if (fresh.empty()) throw std::runtime_error("cannot create a temporary directory in " + to.Kept().string());
    try {
      fs::remove(fresh);
      internal::LinkTree(source, fresh);
      fs::rename(fresh, to.Release(version));
    } catch (...) {
      fs::remove_all(fresh, ec);
      throw;
    }
    const nlohmann::json entry =
        to.Publish(version, {{"action", "promote"}, {"from", {{"channel", from.channel}, {"version", version}}}});
    PrintEntry("promote", entry, to, command.json);
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra promote: %s\n", e.what());
    return kExitError;
  }
}

namespace {

// Returns nullopt when no key file was named, which the caller takes as unsigned. Without a
// passphrase file the key is loaded with an empty passphrase. A warning from Load is printed and
// does not stop the command.
std::optional<Tessel::SigningKey> LoadKey(const std::string& file, const std::string& passphraseFile, const char* command) {
  if (file.empty()) return std::nullopt;
  std::string passphrase;
  if (!passphraseFile.empty()) passphrase = ReadFirstLine(passphraseFile, "the passphrase");
  std::string warning;
  std::optional<Tessel::SigningKey> key(Tessel::SigningKey::Load(file, passphrase, &warning));
  if (!warning.empty()) std::fprintf(stderr, "vestra %s: warning: %s\n", command, warning.c_str());
  return key;
}

// Keeps a copy (links) of `source` as the tree's release `version`.
void Keep(const fs::path& source, const ReleaseTree& tree, int version) {
  fs::create_directories(tree.Kept());
  const fs::path fresh = internal::MakeTemporaryFolder(tree.Kept() / ".keep-");
  if (fresh.empty()) throw std::runtime_error("cannot create a temporary directory in " + tree.Kept().string());
  try {
    fs::remove(fresh);
    internal::LinkTree(source, fresh);
    // The rename fails when that version is already kept with files in it, so an existing release
    // is not overwritten.
    fs::rename(fresh, tree.Release(version));
  } catch (...) {
    std::error_code ec;
    fs::remove_all(fresh, ec);
    throw;
  }
}

// RunRollout stores this digest beside each version number, which ties the release info to the
// exact bytes of the two lists and not just to their numbers.
Tessel::Sha256::Digest ListDigest(const fs::path& release) {
  auto digest = Tessel::Sha256::OfFile((release / Tessel::Versions::Filename).string());
  if (!digest) throw std::runtime_error("cannot read " + (release / Tessel::Versions::Filename).string());
  return *digest;
}

}  // namespace

constexpr const char* kSignedNeedsKey =
    "the channel's releases are signed; players with the public key accept the release info only signed: pass "
    "--sign KEYFILE";

// With --from it keeps the source release in this channel and fills a new ReleaseInfo; without it,
// it reads the info now served. Both ways then meet and either finish the rollout or apply the
// options, sign and publish again. The info is signed as a whole each time, so even a new
// percentage needs the key again on a signed channel.
int RunRollout(const RolloutCommand& command) {
  const ReleaseTree tree{fs::path(command.root).lexically_normal(), command.channel, command.platform};
  auto usage = [](const std::string& why) {
    std::fprintf(stderr, "vestra rollout: %s\n", why.c_str());
    return kExitUsage;
  };
  if (std::string why = tree.Problem(); !why.empty()) return usage(why);
  // A negative percentage passes, as it means that the option was not given.
  if (command.percent > 100) return usage("--percent " + std::to_string(command.percent) + ": a share is 0-100");
  if (command.pause && command.resume) return usage("--pause and --resume contradict each other");
  if (!command.from.empty() && (command.version < 0 || command.percent < 0))
    return usage("starting a rollout (--from) needs --version N (the release of --from) and --percent P");
  if (command.from.empty() && command.version >= 0)
    return usage("--version names the release of --from to roll out; to change a rollout under way, omit it");
  try {
    // Loaded before anything is written, so a missing key file or a wrong passphrase ends the
    // command with the tree unchanged.
    std::optional<Tessel::SigningKey> key = LoadKey(command.signKey, command.passphraseFile, "rollout");
    std::error_code ec;
    Tessel::ReleaseInfo info;
    const fs::path infoFile = tree.Served() / Tessel::ReleaseInfo::Filename;
    if (!command.from.empty()) {
      const ReleaseTree from{tree.root, command.from, command.platform};
      if (std::string why = from.Problem(); !why.empty()) return usage(why);
      const fs::path source = from.Release(command.version);
      if (!fs::exists(source / Tessel::Versions::Filename, ec))
        throw std::runtime_error("the channel \"" + from.channel + "\" keeps no release " +
                                 std::to_string(command.version) + " (" + source.string() + ")");
      // Installs outside the share need a release to stay on, so the channel has to serve one
      // before a rollout can start.
      if (!fs::exists(tree.Served() / Tessel::Versions::Filename, ec))
        throw std::runtime_error("the channel \"" + tree.channel +
                                 "\" serves no release yet: its first release goes to everyone (vestra promote)");
      const int stable = internal::ReadListVersion(tree.Served() / Tessel::Versions::Filename);
      // The info has room for one candidate, so a second rollout would push out the first.
      if (fs::exists(infoFile, ec))
        throw std::runtime_error("the channel \"" + tree.channel +
                                 "\" has a rollout under way; change it, or end it with --finish, first");
      if (const int latest = tree.Latest(); command.version <= latest)
        throw std::runtime_error("the channel \"" + tree.channel + "\" has published version " +
                                 std::to_string(latest) + " already, and version " + std::to_string(command.version) +
                                 " is not above it");
      // This has to come before Keep. A candidate kept first would count in Latest, and the same
      // command repeated with a key would be refused as not above it. With --finish no release
      // info is served, so no key is asked for.
      if (!key && !command.finish && fs::exists(tree.Release(stable) / Tessel::VersionSignature::Filename, ec))
        return usage(kSignedNeedsKey);
      Keep(source, tree, command.version);
      info.channel = tree.channel;
      info.platform = tree.platform;
      info.stableVersion = stable;
      info.stableSha256 = ListDigest(tree.Release(stable));
      info.candidateVersion = command.version;
      info.candidateSha256 = ListDigest(tree.Release(command.version));
      // The name of the folder inside the served one where PublishRollout links the candidate.
      info.candidateFolder = "candidate";
    } else {
      std::ifstream in(infoFile, std::ios::binary);
      // A stream that did not open gives no bytes here; the is_open test after it tells a missing
      // file from an empty one, which goes on to Parse.
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.is_open())
        throw std::runtime_error("the channel \"" + tree.channel + "\" has no rollout under way (no " +
                                 infoFile.string() + "); start one with --from CHANNEL --version N --percent P");
      auto parsed = Tessel::ReleaseInfo::Parse(bytes);
      if (!parsed.ok()) throw std::runtime_error("the release info " + infoFile.string() + " cannot be read: " + parsed.error());
      info = std::move(parsed).value();
    }
    // Publishes the kept candidate by itself. Its list and signature stay as they are, so no key
    // is needed. The command returns here, so options such as --percent given with --finish have
    // no effect on an existing rollout.
    if (command.finish) {
      const nlohmann::json entry = tree.Publish(info.candidateVersion, {{"action", "rollout-finished"}});
      PrintEntry("rollout", entry, tree, command.json);
      return kExitSuccess;
    }
    // The stable release decides: if it is signed, the info has to be signed too.
    if (!key && fs::exists(tree.Release(info.stableVersion) / Tessel::VersionSignature::Filename, ec))
      return usage(kSignedNeedsKey);
    // Just the given options change the info. A rollout at 25 percent that gets --pause keeps its
    // 25, and a later --resume goes on from there.
    if (command.percent >= 0) info.percent = command.percent;
    if (command.pause) info.paused = true;
    if (command.resume) info.paused = false;
    if (!command.minAppVersion.empty()) info.minAppVersion = command.minAppVersion == "-" ? "" : command.minAppVersion;
    if (command.minApiVersion >= 0) info.minApiVersion = command.minApiVersion;
    // 1 goes with a signed info and 0 with an unsigned one. The fields above have their final
    // values by now; a change after SignedPart was taken would not be in the signed message.
    info.algorithm = key ? 1 : 0;
    if (key) {
      info.keyId = key->Public().Id();
      // The fixed context in front keeps a signature over release info from passing for one over
      // other data. Whoever verifies it has to join the two parts in the same order.
      std::vector<uint8_t> message(Tessel::ReleaseInfo::kContext.begin(), Tessel::ReleaseInfo::kContext.end());
      const std::vector<uint8_t> part = info.SignedPart();
      message.insert(message.end(), part.begin(), part.end());
      info.signature = key->Sign(message);
    }
    nlohmann::json entry = tree.PublishRollout(info.stableVersion, info.candidateVersion, info.candidateFolder,
                                               info.Serialize(),
                                               {{"action", "rollout"}, {"percent", info.percent}, {"paused", info.paused}});
    if (command.json) {
      PrintEntry("rollout", entry, tree, true);
      return kExitSuccess;
    }
    std::printf("rollout: channel %s (%s) offers version %d to %d%% of installs%s; the others stay on version %d\n",
                tree.channel.c_str(), tree.platform.c_str(), info.candidateVersion, info.percent,
                info.paused ? " (paused: to no new install)" : "", info.stableVersion);
    if (!info.minAppVersion.empty() || info.minApiVersion > 0)
      std::printf("  it needs app version %s, managed API version %d\n",
                  info.minAppVersion.empty() ? "(any)" : info.minAppVersion.c_str(), info.minApiVersion);
    std::printf("  %s%s\n", infoFile.string().c_str(), key ? " (signed)" : "");
    return kExitSuccess;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vestra rollout: %s\n", e.what());
    return kExitError;
  }
}

// Makes a new release out of an old one's content, because a channel cannot go back to a lower
// number. With 5 as the latest, --to 3 gives version 6 with the files of 3. The steps depend on
// each other: content, list, signature, patches, the rename into the kept releases, and publishing
// last.
int RunRollback(const RollbackCommand& command) {
  const ReleaseTree tree{fs::path(command.root).lexically_normal(), command.channel, command.platform};
  if (std::string why = tree.Problem(); !why.empty()) {
    std::fprintf(stderr, "vestra rollback: %s\n", why.c_str());
    return kExitUsage;
  }
  if (command.to < 0) {
    std::fprintf(stderr, "vestra rollback: --to N names the kept release whose content is served again\n");
    return kExitUsage;
  }
  const fs::path source = tree.Release(command.to);
  std::error_code ec;
  // A release that does not exist counts as unsigned here; the missing folder is reported further
  // down.
  const bool sourceSigned = fs::exists(source / Tessel::VersionSignature::Filename, ec);
  if (sourceSigned && command.signKey.empty()) {
    std::fprintf(stderr,
                 "vestra rollback: release %d is signed; the rollback is a new version list, which players with the "
                 "public key accept only signed: pass --sign KEYFILE\n",
                 command.to);
    return kExitUsage;
  }
  if ((!command.endorsements.empty() || !command.revoke.empty()) && command.signKey.empty()) {
    std::fprintf(stderr, "vestra rollback: --endorsement and --revoke need --sign: they are part of the signature\n");
    return kExitUsage;
  }
  std::optional<Tessel::SigningKey> key;
  Tessel::KeyStatements keyStatements;
  // Declared outside the try block for the handler's sake, which removes this folder when the path
  // is set. It is empty as long as there is nothing to clean up.
  fs::path fresh;
  try {
    if (!command.signKey.empty()) {
      std::string passphrase;
      if (!command.passphraseFile.empty()) passphrase = ReadFirstLine(command.passphraseFile, "the passphrase");
      std::string warning;
      key.emplace(Tessel::SigningKey::Load(command.signKey, passphrase, &warning));
      if (!warning.empty()) std::fprintf(stderr, "vestra rollback: warning: %s\n", warning.c_str());
      keyStatements = LoadKeyStatements(command.endorsements, command.revoke, *key);
    }
    if (!fs::exists(source / Tessel::Versions::Filename, ec))
      throw std::runtime_error("the channel \"" + tree.channel + "\" keeps no release " + std::to_string(command.to) +
                               " (" + source.string() + "); its history is " + tree.History().string());
    const int latest = tree.Latest();
    // A given version may leave a gap: after 5, both 6 and 9 pass, and 5 is refused.
    const int version = command.version >= 0 ? command.version : latest + 1;
    if (version <= latest)
      throw std::runtime_error("--version " + std::to_string(version) + " is not above version " +
                               std::to_string(latest) + ", which the channel \"" + tree.channel +
                               "\" has published: players move forward only");
    // The content files of release N as they are; a new "ver" (N's records, the new version
    // number), its signature, and patches from what the channel serves now.
    fresh = internal::MakeTemporaryFolder(tree.Kept() / ".rollback-");
    if (fresh.empty()) throw std::runtime_error("cannot create a temporary directory in " + tree.Kept().string());
    for (const fs::directory_entry& e : fs::directory_iterator(source)) {
      const std::string name = e.path().filename().string();
      // These four belong to one version: the list holds its number, the signature covers the
      // list, and the patches lead to that release. If the list were linked, writing the new one
      // below would also change the old release through the shared data.
      if (name == Tessel::Versions::Filename || name == Tessel::VersionSignature::Filename ||
          name == Tessel::PatchList::Filename || name == Tessel::PatchList::kDirectory)
        continue;
      if (e.is_directory()) internal::LinkTree(e.path(), fresh / name);
      else if (fs::create_hard_link(e.path(), fresh / name, ec); ec) fs::copy_file(e.path(), fresh / name);
    }
    std::string ver;
    {
      std::ifstream in(source / Tessel::Versions::Filename, std::ios::binary);
      ver.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (ver.size() < 8) throw std::runtime_error("cannot read the version list of release " + std::to_string(command.to));
    }
    // Puts the version into the first four bytes, lowest first, where ReadListVersion looks for
    // it, and leaves the records behind it alone. 70000 becomes 70 11 01 00.
    for (int i = 0; i < 4; ++i) ver[size_t(i)] = char((uint32_t(version) >> (8 * i)) & 0xFF);
    {
      std::ofstream out(fresh / Tessel::Versions::Filename, std::ios::binary | std::ios::trunc);
      out << ver;
      if (!out) throw std::runtime_error("cannot write " + (fresh / Tessel::Versions::Filename).string());
    }
    // Has to follow the writing of the list, since the signature is made for its final bytes.
    if (key) Tessel::SignRelease(fresh.string(), *key, keyStatements);
    std::optional<Tessel::PatchesWritten> patches;
    // The patches start from the folder served now, so they have to be made before Publish
    // replaces it. A channel that serves nothing gets none.
    if (fs::exists(tree.Served() / Tessel::Versions::Filename, ec))
      patches = Tessel::WritePatches(fresh.string(), {tree.Served().string()}, key ? &*key : nullptr);
    fs::rename(fresh, tree.Release(version));
    // The folder is a kept release from here on. With the path cleared the handler has nothing to
    // remove, and the release stays even if Publish throws.
    fresh.clear();
    nlohmann::json entry = tree.Publish(version, {{"action", "rollback"}, {"content", command.to}});
    // Added after Publish has written the history, so it appears in the JSON output alone. It is
    // true when the patch list has any bytes.
    if (patches) entry["patches"] = patches->listBytes > 0;
    PrintEntry("rollback", entry, tree, command.json);
    if (!command.json)
      std::printf("  the content of version %d as version %d%s%s\n", command.to, version, key ? ", signed" : "",
                  patches && patches->listBytes > 0 ? ", with patches from the release it replaces" : "");
    return kExitSuccess;
  } catch (const std::exception& e) {
    if (!fresh.empty()) fs::remove_all(fresh, ec);
    std::fprintf(stderr, "vestra rollback: %s\n", e.what());
    return kExitError;
  }
}

}  // namespace vestra::tools
