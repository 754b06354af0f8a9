// The update pass's part in a version's trial (update/Trial.h) and the offline start.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Sha256.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Trial.h"
#include "vestra/update/Versions.h"
#include "vestra/updater/Updater.h"

namespace Tessel {

using platform::engine::Console;

namespace {

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers learn
// of a missing file only when the bytes fail to parse or verify.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The refusal is looked up by the hash of the fetched list, not by its version number. The hash
// stays in _serverListHash even when the answer is false.
bool Updater::RefuseRolledBack() {
  const std::string fetched = _savePath + "ver.new";
  _serverListHash = Trial::HashOf(fetched);
  if (!Trial::IsRefused(_savePath, _serverListHash)) return false;
  // Read before the removal below, since the refused version is known only from the fetched file.
  _refusedVersion = Versions::LoadVersion(fetched);
  const int32_t installed = Versions::LoadVersion(_savePath + Versions::Filename);
  Console::LogWarning(fmt::format(
      "Updater: the server's version list {} (version {}) was rolled back on this device because it did not start; "
      "it is not installed again, and the installed version {} stays. Publish a fixed release with a higher version.",
      GetDownloadURL(Versions::Filename), _refusedVersion, installed));
  // Errors are dropped on purpose: without a signature file there is simply nothing to remove.
  std::error_code ec;
  std::filesystem::remove(fetched, ec);
  std::filesystem::remove(_savePath + "ver.sig.new", ec);
  return true;
}

// Runs from the list to its signature, the stamp and then the files, and stops at the first
// failure. `why` is set only when the result is false.
bool Updater::InstalledComplete(std::string& why) {
  const std::string list = _savePath + Versions::Filename;
  std::vector<VFilePtr> files;
  // An exception while loading becomes a reason not to start, so it does not escape into the pass.
  try {
    files = Versions::LoadVersions(list, true);
    if (enableVFS) Versions::LoadDisk(_savePath + Versions::Dataname);
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
  if (files.empty()) {
    why = "no version is installed";
    return false;
  }
  if (!publicKey.empty()) {
    const KeyChain* keys = TrustedKeys();
    if (!keys) {
      why = "the publicKey setting cannot be used";
      return false;
    }
    // Installed under a key of the verified chain that is not revoked.
    const std::vector<uint8_t> signature = ReadBytes(_savePath + VersionSignature::Filename);
    auto parsed = VersionSignature::Parse(signature);
    // With an unreadable signature or an unknown key id the current key stands in, so
    // VerifyVersionList still runs and supplies the error text.
    const SigningPublicKey* signer = parsed.ok() ? keys->Find(parsed.value().keyId) : nullptr;
    auto verified = VerifyVersionList(ReadBytes(list), signature, signer ? *signer : keys->Current());
    if (!verified.ok()) {
      why = "its signature does not verify: " + verified.error();
      return false;
    }
    // The signature covers the list alone; the stamp ties the installed files to the key.
    if (!StampVouches(*keys)) {
      why = "its files were not checked under the public key";
      return false;
    }
  }
  // With enableVFS entry 0 is skipped: of three entries, 1 and 2 are checked here; without it, all
  // three are.
  for (size_t i = enableVFS ? 1 : 0; i < files.size(); ++i) {
    const VFile& item = *files[i];
    if (Versions::Check(_savePath + item.name, item.len, item.hash) == Versions::Source::None) {
      why = item.name + " is missing or does not match the list";
      return false;
    }
  }
  return true;
}

// On true, OnComplete has already run; on false, no member has been changed here.
bool Updater::StartOffline() {
  if (!startOffline || offline) return false;
  std::string why;
  if (!InstalledComplete(why)) {
    Console::LogWarning("Updater: no server answers, and the installed version cannot start offline: " + why);
    return false;
  }
  const int32_t installed = Versions::LoadVersion(_savePath + Versions::Filename);
  Console::LogWarning(fmt::format(
      "Updater: no server answers; starting offline on the installed version {}, whose files are complete{}", installed,
      publicKey.empty() ? "" : " and signed"));
  // Both flags are set before OnMessage and OnComplete, so code run from those calls already sees
  // an offline start.
  _offlineStart = true;
  _serverListRead = false;
  OnMessage(fmt::format("No connection: starting offline on version {}.", installed));
  OnComplete();
  return true;
}

}  // namespace Tessel
