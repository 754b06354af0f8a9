// Staged rollouts on the player (docs/releasing.md): the channel's folder serves its stable
// release and, in "ver.release", the candidate that a share of installs takes from a folder
// below it. The install falls in or out by its identifier (InstallId.h), the same way on every
// start; everything after this choice is the usual pass over the chosen list.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/web/FileDownloadHandler.h"
#include "vestra/platform/web/WebRequest.h"
#include "vestra/update/InstallId.h"
#include "vestra/update/ReleaseInfo.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Versions.h"
#include "vestra/updater/Updater.h"

namespace Tessel {

namespace fs = std::filesystem;
using platform::engine::Console;

namespace {

// The names the pass fetches the list and its signature under (Updater.cpp).
constexpr const char* kFetchedList = "ver.new";
constexpr const char* kFetchedSignature = "ver.sig.new";
constexpr const char* kFetchedInfo = "ver.release.new";

// A revalidated GET into a file, as the pass fetches its list.
std::unique_ptr<platform::web::WebRequest> Get(const std::string& url, const std::string& path) {
  auto request = std::make_unique<platform::web::WebRequest>(url);
  request->SetRequestHeader("Cache-Control", "no-cache");
  auto handler = std::make_unique<platform::web::FileDownloadHandler>(path);
  handler->SetMaxLength(Updater::kMaxVersionListBytes);
  request->SetDownloadHandler(std::move(handler));
  request->Send();
  return request;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Remove(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

platform::engine::Routine Updater::ResolveRollout(uint64_t generation, bool* proceed) {
  *proceed = true;
  // Rollouts are a channel's: the tree without channels keeps its requests exactly.
  if (channel.empty()) co_return;
  const std::string infoPath = _savePath + kFetchedInfo;
  const std::string infoURL = GetDownloadURL(ReleaseInfo::Filename);
  const bool keyed = !publicKey.empty();
  Remove(infoPath);
  auto request = Get(infoURL, infoPath);
  co_await *request;
  if (!Current(generation)) {
    *proceed = false;
    co_return;
  }
  const std::string error = request->error();
  const long status = request->responseCode();
  request.reset();
  if (!error.empty()) {
    // No info: the channel's list is its release. Any other failure: the stable release, which
    // every install may take, is the safe answer for this pass.
    if (status != 404 && status != 410)
      Console::LogWarning("Updater: the release info " + infoURL + " cannot be fetched (" + error +
                          "); this pass takes the channel's stable release");
    co_return;
  }
  const std::vector<uint8_t> bytes = ReadAll(infoPath);
  Remove(infoPath);
  const std::string republish =
      "Publish the rollout again with the key this player trusts (vestra rollout ... --sign KEYFILE)";
  auto refuse = [&](const std::string& why) {
    RefuseServerList(Refusal{"its release info " + infoURL + " " + why, republish});
    *proceed = false;
  };
  auto parsed = ReleaseInfo::Parse(bytes);
  if (!parsed.ok()) {
    if (keyed) co_return refuse("cannot be read: " + parsed.error());
    Console::LogWarning("Updater: the release info " + infoURL + " cannot be read (" + parsed.error() +
                        "); this pass takes the channel's stable release");
    co_return;
  }
  const ReleaseInfo& info = parsed.value();
  if (keyed) {
    if (!TrustedKeys()) co_return;  // CheckSignedList refuses the list and says why
    // Signed by a key the player accepts lists from, or by the key the fetched list's
    // signature changes to (checked again with the list).
    std::optional<KeyChain::Admitted> admitted;
    if (auto sig = VersionSignature::Parse(ReadAll(_savePath + kFetchedSignature)); sig.ok())
      if (auto a = TrustedKeys()->Admit(sig.value()); a.ok()) admitted = std::move(a.value());
    const SigningPublicKey key = StatementKey(info.keyId, admitted ? &*admitted : nullptr);
    if (std::string why = ReleaseInfo::Check(info, bytes, key); !why.empty()) co_return refuse("is refused: " + why);
  }
  const std::string platformFolder = GetPlatformForBundles(platform::assets::Places::platform());
  if (info.channel != channel || info.platform != platformFolder) {
    if (keyed)
      co_return refuse(fmt::format("belongs to the channel \"{}\" ({}), not to this player's \"{}\" ({})", info.channel,
                                   info.platform, channel, platformFolder));
    Console::LogWarning("Updater: the release info " + infoURL + " belongs to another channel; ignored");
    co_return;
  }
  const auto stableDigest = Sha256::OfFile(_savePath + kFetchedList);
  if (!stableDigest || *stableDigest != info.stableSha256) {
    Console::LogWarning("Updater: the release info " + infoURL +
                        " names another stable list than the one served (a release is being published, or a cache "
                        "holds an older one); this pass takes the channel's stable release");
    co_return;
  }

  // In or out: the place depends on the install and the candidate, never on the percent.
  const int32_t installed = Versions::LoadVersion(_savePath + Versions::Filename);
  std::string out;  // why this install does not take the candidate
  if (!info.minAppVersion.empty() && ReleaseInfo::CompareAppVersions(appVersion, info.minAppVersion) < 0)
    out = fmt::format("version {} needs app version {} (this app is {})", info.candidateVersion, info.minAppVersion,
                      appVersion.empty() ? "of no stated version" : appVersion);
  else if (info.minApiVersion > 0 && apiVersion < info.minApiVersion)
    out = fmt::format("version {} needs managed API version {} (this app has {})", info.candidateVersion,
                      info.minApiVersion, apiVersion);
  else if (info.paused)
    out = fmt::format("the rollout of version {} is paused", info.candidateVersion);
  else if (const int place = ReleaseInfo::Bucket(InstallId::LoadOrCreate(platform::assets::Places::writableDataPath() + "/"), channel,
                                                 info.candidateVersion);
           place >= info.percent)
    out = fmt::format("the rollout of version {} reaches {}% of installs and this one is not among them (place {})",
                      info.candidateVersion, info.percent, place);
  else
    Console::Log(fmt::format("Updater: this install takes version {} of the rollout ({}% of installs, place {})",
                             info.candidateVersion, info.percent, place));
  if (!out.empty()) {
    if (installed > info.stableVersion) {
      // Already on a later release (the candidate, taken while it was offered): it keeps it.
      Console::Log(fmt::format("Updater: {}; this install keeps its version {}", out, installed));
      Remove(_savePath + kFetchedList);
      Remove(_savePath + kFetchedSignature);
      *proceed = false;
      OnComplete();
      co_return;
    }
    Console::Log(fmt::format("Updater: {}; this install takes the stable version {}", out, info.stableVersion));
    co_return;
  }

  // The candidate's list and signature, from its folder; the pass then runs on them.
  const std::string candidateFolder = _platform + "/" + info.candidateFolder;
  const std::string base = this->base() + candidateFolder + "/";
  const std::string list = _savePath + kFetchedList + std::string(".candidate");
  const std::string signature = _savePath + kFetchedSignature + std::string(".candidate");
  std::unique_ptr<platform::web::WebRequest> signatureRequest;
  if (keyed) signatureRequest = Get(base + VersionSignature::Filename, signature);
  auto listRequest = Get(base + Versions::Filename, list);
  co_await *listRequest;
  if (signatureRequest) co_await *signatureRequest;
  if (!Current(generation)) {
    *proceed = false;
    co_return;
  }
  std::string failed = listRequest->error();
  if (failed.empty() && signatureRequest) failed = signatureRequest->error();
  const auto candidateDigest = Sha256::OfFile(list);
  if (failed.empty() && (!candidateDigest || *candidateDigest != info.candidateSha256))
    failed = "its list is not the one the release info names";
  if (!failed.empty()) {
    Remove(list);
    Remove(signature);
    Console::LogWarning(fmt::format("Updater: the candidate version {} cannot be fetched from {} ({}); this pass takes "
                                    "the channel's stable release",
                                    info.candidateVersion, base, failed));
    co_return;
  }
  std::error_code ec;
  fs::rename(list, _savePath + kFetchedList, ec);
  if (keyed) fs::rename(signature, _savePath + kFetchedSignature, ec);
  _platform = candidateFolder;
}

}  // namespace Tessel
