#include "vestra/updater/Updater.h"

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <fmt/format.h>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/ui/Display.h"
#include "vestra/platform/web/FileDownloadHandler.h"
#include "vestra/platform/web/WebRequest.h"
#include "vestra/resources/Assets.h"
#include "vestra/platform/io/Errors.h"
#include "vestra/updater/MessageBox.h"
#include "vestra/update/KeyStamp.h"
#include "vestra/update/Repair.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Paths.h"
#include "vestra/update/Utility.h"
#include "vestra/update/Versions.h"

namespace Tessel {

using platform::assets::Places;
using platform::assets::RuntimePlatform;
using platform::engine::Console;
using platform::engine::NextFrame;
using platform::engine::Routine;
using platform::web::NetworkReachability;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNotice = "NOTICE";
constexpr const char* kStorageFull =
    "There is not enough free storage space on the device to save the update. Please free up some space, then tap "
    "Retry.";

bool IsStorageFull(int err) { return err == ENOSPC || err == EDQUOT; }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void Delete(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The server's version list is fetched under this name, read as a list, and replaces "ver" only
// when the pass completes, so "ver" always tells the version of the content there is. Its
// signature (with a publicKey) comes the same way.
constexpr const char* kFetchedList = "ver.new";
constexpr const char* kFetchedSignature = "ver.sig.new";

// A GET whose body goes to a file (replaced only after a complete transfer); a body beyond
// maxLength bytes (0: no limit) fails the request. `revalidate` asks every cache on the way to
// check with the server first ("Cache-Control: no-cache"): the version list and its signature
// must never come from a cache that holds an older release.
// `lowSpeed` (bytes per second, seconds; 0: none) fails a request that moves slower, so that a
// stalled server is left for the next base.
std::unique_ptr<platform::web::WebRequest> Fetch(const std::string& url, const std::string& path,
                                                 uint64_t maxLength = 0, bool revalidate = false,
                                                 std::pair<long, long> lowSpeed = {0, 0}) {
  auto request = std::make_unique<platform::web::WebRequest>(url);
  if (revalidate) request->SetRequestHeader("Cache-Control", "no-cache");
  if (lowSpeed.first > 0 && lowSpeed.second > 0) request->SetLowSpeedLimit(lowSpeed.first, lowSpeed.second);
  auto handler = std::make_unique<platform::web::FileDownloadHandler>(path);
  handler->SetMaxLength(maxLength);
  request->SetDownloadHandler(std::move(handler));
  request->Send();
  return request;
}

}  // namespace

const char* StepName(Step step) {
  switch (step) {
    case Step::Wait: return "Wait";
    case Step::Copy: return "Copy";
    case Step::Coping: return "Coping";
    case Step::Versions: return "Versions";
    case Step::Prepared: return "Prepared";
    case Step::Download: return "Download";
  }
  return "?";
}

const char* PassFailureName(PassFailure failure) {
  switch (failure) {
    case PassFailure::None: return "none";
    case PassFailure::Network: return "network";
    case PassFailure::Verification: return "verification";
    case PassFailure::Initialization: return "initialization";
    case PassFailure::Offline: return "offline";
    case PassFailure::Storage: return "storage";
  }
  return "?";
}

std::shared_ptr<MessageBox> Updater::ShowFailure(PassFailure failure, const std::string& content,
                                                 const std::string& ok, const std::string& no) {
  _failure = failure;
  _failureText = content;
  return MessageBox::Show(kNotice, content, ok, no);
}

// ---- start-up and the listener ----------------------------------------------------------------

void Updater::OnStart() {
  platform::ui::Display::SetSleepTimeout(platform::ui::SleepTimeout::NeverSleep);
  if (baseURL.empty() || baseURL.back() != '/') baseURL += "/";
  std::vector<std::string> bases = BaseUrlList::Split(baseURLs);
  if (bases.empty()) bases.push_back(baseURL);
  _bases = std::make_shared<BaseUrlList>(std::move(bases));
  if (!_bases->empty()) baseURL = (*_bases)[0];  // the first of the list is the base of one-base code
  _listBase = _bases->preferred();
  _downloader = GetComponent<Downloader>();
  if (Downloader* d = _downloader.Get()) {
    if (SeveralBases()) d->sources = _bases;
    d->onUpdate = [this](int64_t p, int64_t s, float v) { OnUpdate(p, s, v); };
    d->onFinished = [this] { OnComplete(); };
    d->onFixedUpdate = [this](float v) { OnFixedUpdate(v); };
    d->onStorageFull = [this](const std::string&) { OnStorageFull(); };
    d->onGiveUp = [this](const std::string&, const std::string&, bool verification) { OnGiveUp(verification); };
  } else {
    Console::LogError("Updater: no Downloader on '" + name() + "'; add one next to the Updater.");
  }
  _monitor = GetComponent<NetworkMonitor>();
  if (NetworkMonitor* m = _monitor.Get()) m->listener = this;
  _savePath = fmt::format("{0}/DLC/", Places::writableDataPath());
  _platform = GetPlatformForBundles(Places::platform());
  _step = Step::Wait;
  // The watchdog's state belongs to this pass, not to an earlier updater of the process.
  delayTime = 0;
  isStartDownLoadDelay = true;
  Assets::SetUpdatePath(_savePath);
  Repair::SetDirectory(_savePath);
  // A trial that failed too often, or a pass killed while it installed a new version: the start
  // runs on a whole version.
  Trial::maxAttempts = std::max(trialStarts, int32_t(1));
  _rollback = Trial::Recover(_savePath);
  _keys.reset();  // the chain of keys is verified again at every start
  if (!publicKey.empty()) {
    if (auto key = SigningPublicKey::Parse(publicKey); key.ok()) {
      const KeyChain* keys = TrustedKeys();
      Console::Log("Updater: only version lists signed with the key " +
                   Sha256::Text(keys->Current().Id()).substr(0, 16) + "... are accepted");
      if (keys->keys().size() > 1)
        Console::Log(fmt::format("Updater: the publisher changed keys since this build: {} key(s) endorsed after the "
                                 "built-in key {}... (docs/signing.md, \"Changing keys\")",
                                 keys->keys().size() - 1, Sha256::Text(key.value().Id()).substr(0, 16)));
    } else {
      Console::LogError("Updater: the publicKey setting cannot be used (" + key.error() +
                        "); every version list is refused");
    }
  }
  StartUpdate();
}

void Updater::OnUpdaterStart() {
  if (listener) listener->OnStart();
}
void Updater::OnUpdaterMessage(const std::string& msg) {
  if (listener) listener->OnMessage(msg);
}
void Updater::OnUpdaterProgress(float progress) {
  if (listener) listener->OnProgress(progress);
}
void Updater::OnUpdaterVersion(const std::string& ver) {
  if (listener) listener->OnVersion(ver);
}

void Updater::OnDestroy() {
  StopChecking();
  if (_monitor && _monitor->listener == this) _monitor->listener = nullptr;
  if (Downloader* d = _downloader.Get()) {
    d->onUpdate = nullptr;
    d->onFinished = nullptr;
    d->onFixedUpdate = nullptr;
    d->onStorageFull = nullptr;
  }
  _timeoutBox.reset();
  _storageBox.reset();
  MessageBox::Dispose();
}

// ---- the pass -----------------------------------------------------------------------------------

void Updater::StopChecking() {
  ++_generation;
  if (!_checking.IsDone()) StopRoutine(_checking);
  _checking = {};
}

void Updater::StartUpdate() {
  if (_completed) return;
  IUpdater::OnStart();
  StopChecking();
  _checking = StartRoutine(Checking());
}

Routine Updater::Checking() {
  const uint64_t generation = _generation;
  std::error_code ec;
  fs::create_directories(_savePath, ec);
  if (_step == Step::Wait) _step = Step::Copy;
  if (_step == Step::Copy) {
    co_await RequestCopy();
    if (!Current(generation)) co_return;
  }
  if (_step == Step::Versions) {
    co_await RequestVersions();
    if (!Current(generation)) co_return;
  } else if (_step == Step::Coping) {
    std::vector<VFilePtr> packaged;
    bool readable = true;
    try {
      packaged = Versions::LoadVersions(_savePath + "ver.tmp", false);
    } catch (const std::exception& e) {
      Console::LogException(std::string("Updater: the packaged version list cannot be read: ") + e.what());
      readable = false;
    }
    if (readable) {
      co_await UpdateCopy(std::move(packaged), GetBasePath());
      if (!Current(generation)) co_return;
    }
    _step = Step::Versions;
    co_await RequestVersions();
    if (!Current(generation)) co_return;
  }
  if (_step == Step::Prepared) {
    co_await RequestPatches();
    if (!Current(generation)) co_return;
    OnMessage("Checking version information...");
    Downloader* d = _downloader.Get();
    // Also when there is nothing left to fetch: a download whose temporary file is already whole
    // still has to verify it and move it into place before it may be folded into the disk.
    if (d && !d->downloads().empty()) {
      d->StartDownload();
      _step = Step::Download;
    } else {
      OnComplete();
    }
  }
}

Routine Updater::RequestCopy() {
  const uint64_t generation = _generation;
  const int32_t local = offline ? -1 : Versions::LoadVersion(_savePath + "ver");
  auto request = Fetch(GetBasePath() + "ver", _savePath + "ver.tmp");
  co_await *request;
  const bool ok = request->error().empty();
  const int32_t packaged = ok ? Versions::LoadVersion(_savePath + "ver.tmp") : -1;
  if (packaged >= local) Console::LogWarning(offline ? "离线模式直接解压本地资源" : "本地流目录版本高于或等于网络目录版本");
  _step = ok && packaged >= local ? Step::Coping : Step::Versions;
  request.reset();
  if (!ok && offline) {
    auto box = ShowFailure(PassFailure::Offline,
                           "The offline mode needs to copy the resources to the local. At present, it can't be "
                           "detected, so the game can't run normally.",
                           "confirm", "cancel");
    co_await box;
    if (!Current(generation)) co_return;
    Quit();
  }
}

// A copy replaces the local file in one step once it is whole (the fetch renames it into place),
// so the local file is never deleted first: a copy that fails, or a kill while it runs, leaves
// the old file.
Routine Updater::UpdateCopy(std::vector<VFilePtr> versions, std::string basePath) {
  if (versions.empty()) co_return;
  if (versions[0]->name == Versions::Dataname) {
    const std::string path = _savePath + Versions::Dataname;
    auto request = Fetch(basePath + Versions::Dataname, path);
    while (!request->IsDone()) {
      OnMessage("Copying files");
      OnProgress(request->downloadProgress());
      co_await NextFrame{};
    }
    // The packaged disk is as new as the local resources or newer: loose downloads of before
    // would shadow its copies.
    if (request->error().empty()) {
      Trial::Discard(_savePath);  // the packaged resources replace every version there was
      Versions::DropLoose(path);
      // The packaged disk is as trusted as the application: its records need no check under the key.
      if (const KeyChain* keys = TrustedKeys()) KeyStamp::Write(_savePath, Sha256::Text(keys->Current().Id()));
    }
    co_return;
  }
  const size_t count = versions.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = versions[i]->name;
    auto request = Fetch(basePath + name, _savePath + name);
    co_await *request;
    request.reset();
    OnMessage(fmt::format("Copying files：{0}/{1}", i, count));
    OnProgress(float(i) / float(count));
  }
}

Routine Updater::RequestVersions() {
  if (offline) {
    OnComplete();
    co_return;
  }
  const uint64_t generation = _generation;
  if (!UseChannel()) {
    auto box = ShowFailure(PassFailure::Verification, "Version file loading failed.", "Retry", "Quit");
    co_await box;
    if (!Current(generation)) co_return;
    if (box->isOk) StartUpdate();
    else Quit();
    co_return;
  }
  OnMessage("Getting version information...");
  if (platform::web::InternetReachability() == NetworkReachability::NotReachable) {
    if (StartOffline()) co_return;
    auto box = ShowFailure(PassFailure::Network, "Failed to connect to the server.", "Retry", "Quit");
    co_await box;
    if (!Current(generation)) co_return;
    if (box->isOk) StartUpdate();
    else Quit();
    co_return;
  }
  const std::string fetched = _savePath + kFetchedList;
  const std::string fetchedSignature = _savePath + kFetchedSignature;
  const bool signedOnly = !publicKey.empty();
  _serverListRead = false;
  _serverListSigned = false;
  _signedRecords.clear();
  _signedByName.clear();
  _stampKey.clear();  // set again once this pass has checked the records (PrepareDownloads)
  _accepted.reset();
  // A failed request is asked again a few times, further apart each time (and after the
  // player's Retry too, until one succeeds), before the player is asked.
  std::string error;
  std::string missingSignature;  // the server answered that the signature is not there
  // With several bases each attempt asks the preferred one, and a failure moves on to the next:
  // every base is asked at least once, and a base not yet asked in this pass is asked at once.
  const bool several = SeveralBases();
  if (several) _bases->ClearFailures();
  const int32_t attempts = std::max(versionAttempts, several ? int32_t(_bases->size()) : 1);
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (several) _listBase = _bases->preferred();
    if (_versionFailures > 0 && (!several || attempt == 0 || _bases->HasFailed(_listBase))) {
      const float wait = versionBackoff.Delay(_versionFailures);
      Console::Log(fmt::format("Updater: asking the server for its version list again in {:.1f} s", wait));
      co_await platform::engine::WaitRealSeconds{wait};
      if (!Current(generation)) co_return;
    }
    // With several bases a stalled one is left like a failed one: the list requests get the
    // downloads' low-speed limit.
    std::pair<long, long> lowSpeed{0, 0};
    if (Downloader* d = _downloader.Get(); d && several) lowSpeed = {d->lowSpeedLimit, d->lowSpeedTime};
    // The signature is asked for together with the list: one round trip, not two.
    std::unique_ptr<platform::web::WebRequest> signature;
    if (signedOnly) {
      Delete(fetchedSignature);
      signature =
          Fetch(GetDownloadURL(VersionSignature::Filename), fetchedSignature, kMaxVersionListBytes, true, lowSpeed);
    }
    auto request = Fetch(GetDownloadURL(Versions::Filename), fetched, kMaxVersionListBytes, true, lowSpeed);
    co_await *request;
    if (!Current(generation)) co_return;
    error = request->error();
    request.reset();
    missingSignature.clear();
    if (error.empty() && signedOnly) {
      co_await *signature;
      if (!Current(generation)) co_return;
      error = signature->error();
      const long status = signature->responseCode();
      signature.reset();
      // "Not there" is an answer, not a failure to retry: the list is refused below.
      if (!error.empty() && (status == 404 || status == 410)) missingSignature = std::exchange(error, {});
    }
    if (error.empty()) {
      _versionFailures = 0;
      break;
    }
    ++_versionFailures;
    if (several) {
      _bases->Failed(_listBase);
      Console::LogWarning("Updater: the version list request failed: " + error + " (" + (*_bases)[_listBase] + ")");
    } else {
      Console::LogWarning("Updater: the version list request failed: " + error);
    }
  }
  if (!error.empty()) {
    if (StartOffline()) co_return;
    auto box = ShowFailure(PassFailure::Network, fmt::format("Failed to get server version：{0}", error) + AllServersFailed(),
                           "Retry", "Quit");
    co_await box;
    if (!Current(generation)) co_return;
    if (box->isOk) StartUpdate();
    else Quit();
    co_return;
  }
  bool proceed = true;
  co_await ResolveRollout(generation, &proceed);
  if (!proceed || !Current(generation)) co_return;
  if (signedOnly) {
    // Checked before the list is read at all: reading it creates the directories its names need.
    if (auto checked = CheckSignedList(missingSignature); !checked.ok()) {
      if (checked.error().keepInstalled) {
        KeepInstalledOnSwitch(checked.error());
        co_return;
      }
      RefuseServerList(checked.error());
      co_return;
    }
  }
  if (RefuseRolledBack()) {
    OnComplete();
    co_return;
  }
  try {
    const int32_t server = Versions::LoadVersion(fetched);
    const int32_t packaged = Versions::LoadVersion(_savePath + "ver.tmp");
    // The whole list is read before it replaces the installed one.
    std::vector<VFilePtr> list = Versions::LoadVersions(fetched, true);
    if (server < packaged) {
      // Nothing of this list is downloaded, so it is not installed either: "ver" names only
      // content that is there.
      KeepInstalledList(server, packaged);
      OnComplete();
    } else {
      _serverListRead = true;
      _versions = std::move(list);
      if (_versions.empty()) {
        OnComplete();
      } else {
        PrepareDownloads();
        _step = Step::Prepared;
      }
    }
  } catch (const std::exception& e) {
    Console::LogException(e.what());
    Delete(fetched);
    // The Retry's pass asks the next base: this one serves a list that cannot be read.
    if (several) _bases->Failed(_listBase);
    auto box = ShowFailure(PassFailure::Verification, "Version file loading failed.", "Retry", "Quit");
    platform::engine::Ref<Updater> self = this;
    box->onComplete = [self](MessageBox::EventId id) {
      if (!self) return;
      if (id == MessageBox::EventId::Ok) self->StartUpdate();
      else self->Quit();
    };
  }
}

void Updater::FoldFailed(bool storageFull) {
  // The pass is open again: a new one (Retry, or a focus or reachability change) fetches the list
  // again; the verified downloads stay as loose files and are not fetched a second time.
  _completed = false;
  _step = Step::Versions;
  if (Downloader* d = _downloader.Get()) d->Clear();
  auto box = ShowFailure(storageFull ? PassFailure::Storage : PassFailure::Verification,
                         storageFull ? kStorageFull : "Version file loading failed.", "Retry", "Quit");
  platform::engine::Ref<Updater> self = this;
  box->onComplete = [self](MessageBox::EventId id) {
    if (!self) return;
    if (id == MessageBox::EventId::Ok) self->StartUpdate();
    else self->Quit();
  };
}

void Updater::KeepInstalledList(int32_t server, int32_t packaged) {
  const int32_t installed = Versions::LoadVersion(_savePath + Versions::Filename);
  Console::LogWarning(fmt::format(
      "Updater: the server's version list {} has version {}, below the packaged version {}: nothing is downloaded "
      "and the list is not installed; {}. Publish the release with a version of at least {} (vestra pack --version).",
      GetDownloadURL(Versions::Filename), server, packaged,
      installed >= 0 ? "the installed version " + std::to_string(installed) + " stays" : "the installed resources stay",
      packaged));
  Delete(_savePath + kFetchedList);
  Delete(_savePath + kFetchedSignature);
}

void Updater::InstallServerList() {
  const std::string fetched = _savePath + kFetchedList;
  const std::string installed = _savePath + Versions::Filename;
  std::error_code ec;
  fs::rename(fetched, installed, ec);
  if (ec) Console::LogError("Updater: cannot replace " + installed + " with " + fetched + ": " + ec.message());
  if (_serverListSigned && _accepted && _keys && _accepted->chain.Changed(*_keys)) {
    // The keys this list brought (endorsements, revocations) are trusted from now on: saved
    // before the list that carries them is installed, so a kill between the two only makes the
    // next pass accept the same list again.
    const KeyChain& chain = _accepted->chain;
    try {
      chain.Save(_savePath);
      if (chain.Current().Id() != _keys->Current().Id())
        Console::Log("Updater: the publisher's key is now " + Sha256::Text(chain.Current().Id()).substr(0, 16) +
                     "... (endorsed by " + Sha256::Text(chain.keys()[chain.keys().size() - 2].Id()).substr(0, 16) +
                     "...)");
      for (size_t i = _keys->revoked().size(); i < chain.revoked().size(); ++i)
        Console::Log("Updater: the key " + Sha256::Text(chain.revoked()[i]) + " is revoked: nothing it signs is accepted");
    } catch (const std::exception& e) {
      Console::LogError(std::string("Updater: the chain of keys cannot be saved (") + e.what() +
                        "); the next start trusts the keys it trusted before this release");
    }
    _keys = chain;
  }
  _accepted.reset();
  if (_serverListSigned) {
    // The installed list keeps the signature it was accepted with.
    const std::string signature = _savePath + VersionSignature::Filename;
    fs::rename(_savePath + kFetchedSignature, signature, ec);
    if (ec) Console::LogError("Updater: cannot replace " + signature + ": " + ec.message());
  }
  RecordChannel();
}

namespace {

// The whole file in one read of its length (a list of 20,000 files is most of a megabyte).
std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff length = in.tellg();
  if (length < 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), length);
  bytes.resize(size_t(in.gcount()));  // as a read to the end, when the file changed meanwhile
  if (!in.eof())
    for (char c; in.get(c);) bytes.push_back(uint8_t(c));
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

platform::errors::Result<void, Updater::Refusal> Updater::CheckSignedList(const std::string& missingSignature) {
  using platform::errors::Failure;
  const std::string republish =
      "Publish the release signed with the key this player trusts (vestra pack --sign KEYFILE), or give the player "
      "the public key of the key it was signed with";
  auto key = SigningPublicKey::Parse(publicKey);
  if (!key.ok())
    return Failure{Refusal{
        "the Updater's publicKey setting cannot be used (" + key.error() + ")",
        "Set publicKey to the public key the releases are signed with (the KEY.pub of vestra keygen --signing)"}};
  const std::string signatureURL = GetDownloadURL(VersionSignature::Filename);
  if (!missingSignature.empty())
    return Failure{Refusal{"the server has no signature for it (" + signatureURL + ": " + missingSignature + ")",
                           republish}};
  auto list = ReadWhole(_savePath + kFetchedList);
  auto signature = ReadWhole(_savePath + kFetchedSignature);
  if (!list || !signature)
    return Failure{
        Refusal{"the fetched list or its signature cannot be read back from " + _savePath, "Check the storage"}};
  auto verified = VerifyVersionList(*list, *signature, *TrustedKeys());
  if (!verified.ok()) return Failure{Refusal{verified.error(), republish}};
  const int32_t installed = Versions::LoadVersion(_savePath + Versions::Filename);
  const int32_t version = verified.value().list.version;
  if (version < installed && ChannelSwitched())
    return Failure{Refusal{fmt::format("its version {} is below the installed version {}", version, installed), {}, true}};
  if (version < installed)
    return Failure{Refusal{
        fmt::format("its version {} is below the installed version {} (an older signed list served again)", version,
                    installed),
        fmt::format("Publish the release with a version above {} (vestra pack --version)", installed)}};
  _accepted = KeyChain::Admitted{std::move(verified.value().chain), verified.value().signer};
  _signedRecords = std::move(verified.value().list.records);
  _signedByName.clear();  // built when a record is first looked up: an up-to-date start looks up none
  _serverListSigned = true;
  return {};
}

const KeyChain* Updater::TrustedKeys() {
  if (publicKey.empty()) return nullptr;
  if (_keys && _keysFor == publicKey) return &*_keys;
  auto key = SigningPublicKey::Parse(publicKey);
  if (!key.ok()) return nullptr;
  std::string ignored;
  _keys = KeyChain::Load(key.value(), _savePath, &ignored);
  _keysFor = publicKey;
  if (!ignored.empty())
    Console::LogWarning("Updater: the chain of keys " + _savePath + KeyChain::Filename +
                        " does not verify from the publicKey setting (" + ignored +
                        "); what does not verify adds no key, and the current key is " +
                        Sha256::Text(_keys->Current().Id()).substr(0, 16) + "...");
  return &*_keys;
}

SigningPublicKey Updater::StatementKey(const Sha256::Digest& id, const KeyChain::Admitted* admitted) {
  const KeyChain& trusted = *TrustedKeys();
  std::vector<SigningPublicKey> candidates = trusted.Signers();
  if (admitted) {
    candidates.push_back(admitted->signer);
    for (const SigningPublicKey& k : admitted->chain.Signers()) candidates.push_back(k);
  }
  for (const SigningPublicKey& k : candidates)
    if (k.Id() == id) return k;
  return admitted ? admitted->chain.Current() : trusted.Current();
}

bool Updater::StampVouches(const KeyChain& chain) const {
  for (const SigningPublicKey& key : chain.keys())
    if (chain.Find(key.Id()) && KeyStamp::Holds(_savePath, Sha256::Text(key.Id()))) return true;
  return false;
}

void Updater::RefuseServerList(const Refusal& refusal) {
  const int32_t installed = Versions::LoadVersion(_savePath + Versions::Filename);
  Console::LogError("Updater: the server's version list " + GetDownloadURL(Versions::Filename) + " is refused: " +
                    refusal.reason + ". Nothing is downloaded; " +
                    (installed >= 0 ? "the installed version " + std::to_string(installed) + " stays"
                                    : "the installed resources stay") +
                    ". " + refusal.advice + ".");
  Delete(_savePath + kFetchedList);
  Delete(_savePath + kFetchedSignature);
  _signedRecords.clear();
  _signedByName.clear();
  _serverListSigned = false;
  _accepted.reset();
  auto box = ShowFailure(PassFailure::Verification, "Version file loading failed.", "Retry", "Quit");
  platform::engine::Ref<Updater> self = this;
  box->onComplete = [self](MessageBox::EventId id) {
    if (!self) return;
    if (id == MessageBox::EventId::Ok) self->StartUpdate();
    else self->Quit();
  };
}

void Updater::PrepareDownloads() {
  // The installed version stays whole until the new one proves itself (update/Trial.h); throws
  // (the pass prompts) when it cannot be kept.
  if (enableVFS && trialStarts > 0) Trial::Keep(_savePath, _serverListHash);
  // Whether the records of the disk and the loose records were checked under this pass's key
  // (KeyStamp.h): a pass without a key may record files by their CRC-32 alone, so it takes the
  // stamp away before it downloads anything.
  _stampKey.clear();
  bool recordsChecked = true;
  if (publicKey.empty()) {
    KeyStamp::Remove(_savePath);
  } else if (const KeyChain* keys = TrustedKeys()) {
    // The stamp names the key that signed the list the records were checked against.
    const KeyChain& chain = _accepted ? _accepted->chain : *keys;
    _stampKey = Sha256::Text(_accepted ? _accepted->signer.Id() : chain.Current().Id());
    recordsChecked = StampVouches(chain);
  }
  const std::vector<Repair::Entry> damaged = Repair::Damaged();
  _repairing = !damaged.empty();
  const std::string data = _savePath + Versions::Dataname;
  auto downloadWholeDisk = [&](const std::string& why) {
    Console::LogWarning("Repair: the local data file " + data + " is damaged (" + why + "); downloading it whole again");
    Delete(data);
    Trial::Discard(_savePath);  // the whole disk is replaced: nothing of the kept version survives
    _repairing = true;
    if (!_versions.empty()) AddDownload(*_versions[0]);
  };
  if (enableVFS) {
    if (!Exists(data)) {
      Trial::Discard(_savePath);
      if (!_versions.empty()) AddDownload(*_versions[0]);
      return;
    }
    try {
      Versions::LoadDisk(data);
    } catch (const platform::io::IOException& e) {
      downloadWholeDisk(e.what());
      return;
    }
  }
  // What failed its checks when it was loaded, by its name in the list: a record of the disk
  // (found by its offset) or a loose file below the save path.
  std::map<std::string, std::string> repairs;
  const std::string disk = Repair::Normalize(data);
  const std::string below = Repair::Normalize(_savePath);
  for (const Repair::Entry& e : damaged) {
    if (enableVFS && e.path == disk) {
      VFilePtr record;
      for (const VFilePtr& f : Versions::Disk().files())
        if (f->offset >= 0 && uint64_t(f->offset) == e.offset) record = f;
      if (!record) {
        downloadWholeDisk("no record starts where the damaged bundle was read: " + e.reason);
        return;
      }
      repairs.emplace(record->name, e.reason);
    } else if (e.path.starts_with(below + "/")) {
      repairs.emplace(fs::path(e.path).lexically_relative(below).generic_string(), e.reason);
    }
  }
  _looseChecked.clear();
  _patchSources.clear();
  _patchRequest.reset();
  std::vector<std::string> fetched;
  const size_t listed = _versions.empty() ? 0 : _versions.size() - 1;
  const std::vector<int64_t> loose = Paths::FileLengths(  // one directory read, or one lookup each in parallel
      _savePath, listed, [this](size_t i) -> const std::string& { return _versions[i + 1]->name; });
  std::string itemPath = _savePath;  // _savePath + the item's name, without a string per item
  for (size_t i = 1; i < _versions.size(); ++i) {
    const VFile& item = *_versions[i];
    itemPath.resize(_savePath.size());
    itemPath += item.name;
    Versions::Source source = Versions::Check(itemPath, item.len, item.hash, loose[i - 1]);
    if (source == Versions::Source::LooseChecked && !publicKey.empty()) {
      // No record of an earlier pass vouches for it and a CRC-32 is easily forged: with a key it
      // stays only with its signed SHA-256, whoever wrote it.
      const SignedRecord* signedRecord = SignedRecordOf(item);
      const auto digest = Sha256::OfFile(_savePath + item.name, item.len);
      if (!signedRecord || !digest || *digest != signedRecord->sha256) {
        Console::LogWarning("Updater: the loose file " + _savePath + item.name +
                            " matches the version list by its CRC-32 but not by its signed SHA-256; downloading it again");
        Delete(_savePath + item.name);  // it would shadow the download's fold
        source = Versions::Source::None;
      }
    }
    if (!recordsChecked && (source == Versions::Source::LooseRecord || source == Versions::Source::Disk)) {
      // A record that a pass without this key may have written: its file stays only with its
      // signed SHA-256, checked once (the stamp written when this pass completes spares the next).
      const SignedRecord* signedRecord = SignedRecordOf(item);
      std::optional<Sha256::Digest> digest;
      if (source == Versions::Source::LooseRecord) {
        digest = Sha256::OfFile(_savePath + item.name, item.len);
      } else if (VFilePtr record = Versions::Disk().GetFile(_savePath + item.name)) {
        digest = Sha256::OfFile(Versions::Disk().name, item.len, record->offset);
      }
      if (!signedRecord || !digest || *digest != signedRecord->sha256) {
        Console::LogWarning("Updater: the installed copy of " + item.name +
                            " matches the version list by its CRC-32 but not by its signed SHA-256; downloading it again");
        if (source == Versions::Source::LooseRecord) Delete(_savePath + item.name);  // it would shadow the download's fold
        source = Versions::Source::None;
      }
    }
    bool fetch = source == Versions::Source::None;
    if (source == Versions::Source::LooseChecked && enableVFS) _looseChecked.push_back(_versions[i]);
    if (auto it = repairs.find(item.name); it != repairs.end() && !fetch) {
      Console::LogWarning("Repair: " + item.name + " failed its checks when it was loaded (" + it->second +
                          "); downloading it again");
      Delete(_savePath + item.name);  // a damaged loose copy would shadow the download's fold
      fetch = true;
    }
    if (fetch) {
      AddDownload(item);
      NotePatchSource(item, loose[i - 1]);
      fetched.push_back(item.name);
    }
  }
  // A download replaces its loose file, and a record must never outlive the bytes it describes
  // (a pass that fails or is killed after the move would leave it vouching for them): what is
  // fetched is marked in the records before any download starts.
  if (enableVFS) {
    // The kept version's loose files that this pass replaces or drops go aside first; a patch
    // from one of them reads it there.
    for (const std::string& name : Trial::MoveAside(_savePath, _versions, _serverListHash))
      if (auto it = _patchSources.find(name); it != _patchSources.end() && it->second.path == _savePath + name)
        it->second.path = Trial::KeptPath(_savePath, name);
    Versions::MarkReplacing(data, fetched);
  }
}

void Updater::AddDownload(const VFile& item) {
  Downloader* d = _downloader.Get();
  if (!d) return;
  std::string sha256;
  if (!publicKey.empty()) {  // a file the signed list does not name cannot pass its check
    if (const SignedRecord* signedRecord = SignedRecordOf(item)) {
      sha256 = Sha256::Text(signedRecord->sha256);
    } else {
      // Cannot happen for a record of the verified list; whatever it is, it is not installed.
      Console::LogError("Updater: " + item.name + " is not in the signed version list; it cannot pass its check");
      sha256 = std::string(64, '0');
    }
  }
  // The hash text in the query names this content: a cache may keep the answer for as long as it
  // likes, and the next release's content of the same name has another URL (docs/deploy.md).
  std::string url = GetDownloadURL(item.name);
  if (url.starts_with("http://") || url.starts_with("https://")) url += "?v=" + item.hash;
  DownloadPtr download = d->AddDownload(url, item.name, _savePath + item.name, item.hash, item.len, sha256);
  if (SeveralBases()) {  // the same file below every base
    download->sourcePath = url.substr(base().size());
    download->source = _listBase;
  }
}

const std::string& Updater::base() const { return SeveralBases() ? (*_bases)[_listBase] : baseURL; }

std::string Updater::AllServersFailed() const {
  if (!SeveralBases() || !_bases->AllFailed()) return {};
  return fmt::format(" (all {} servers failed)", _bases->size());
}

const SignedRecord* Updater::SignedRecordOf(const VFile& item) const {
  if (_signedByName.empty() && !_signedRecords.empty()) {
    _signedByName.reserve(_signedRecords.size());
    for (size_t i = 0; i < _signedRecords.size(); ++i) _signedByName.emplace(_signedRecords[i].name, i);
  }
  for (auto [it, end] = _signedByName.equal_range(item.name); it != end; ++it) {
    const SignedRecord& r = _signedRecords[it->second];
    if (r.len == item.len && Utility::EqualsIgnoreCase(r.hash, item.hash)) return &r;
  }
  return nullptr;
}

std::string Updater::GetDownloadURL(const std::string& filename) const {
  return fmt::format("{0}{1}/{2}", base(), _platform, filename);
}

std::string Updater::GetPlatformForBundles(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::OSXPlayer:
    case RuntimePlatform::OSXEditor: return "OSX";
    case RuntimePlatform::WindowsPlayer:
    case RuntimePlatform::WindowsEditor: return "Windows";
    case RuntimePlatform::IPhonePlayer: return "iOS";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::WebGLPlayer: return "WebGL";
    case RuntimePlatform::LinuxPlayer: return "Linux";
    default: return "";
  }
}

std::string Updater::GetBasePath() {
  const std::string dir = Places::packagedDataPath();
  switch (Places::platform()) {
    case RuntimePlatform::Android: return dir + "/";
    case RuntimePlatform::WindowsPlayer:
    case RuntimePlatform::WindowsEditor: return "file:///" + dir + "/";
    default: return "file://" + dir + "/";
  }
}

void Updater::OnComplete() {
  if (_completed) return;  // the pass hands over once
  _completed = true;
  StopChecking();
  if (enableVFS) {
    const std::string dataPath = _savePath + Versions::Dataname;
    Downloader* d = _downloader.Get();
    // While a version is kept its disk records must stay: nothing is folded.
    const float share = Trial::Keeping(_savePath) ? std::numeric_limits<float>::infinity() : foldShare;
    try {
      const bool downloaded = d && !d->downloads().empty();
      if (downloaded && Exists(dataPath)) {
        OnMessage("Update local version information.");
        std::vector<VFilePtr> files;
        for (const DownloadPtr& download : d->downloads()) {
          auto file = std::make_shared<VFile>();
          file->name = download->name;
          file->hash = download->hash;
          file->len = download->len;
          files.push_back(std::move(file));
        }
        if (files.front()->name != Versions::Dataname) Versions::AddToDisk(dataPath, files, _looseChecked, share);
        else Versions::DropLoose(dataPath);  // the whole disk as published holds every listed file
      } else if ((!_looseChecked.empty() || (_serverListRead && Versions::FoldDue(share))) && Exists(dataPath)) {
        Versions::AddToDisk(dataPath, {}, _looseChecked, share);
      }
      _looseChecked.clear();
    } catch (const std::exception& e) {
      // The downloads are not in the disk: the update failed, and "ver" keeps the old version.
      Console::LogException(std::string("Updater: the virtual disk could not be updated: ") + e.what());
      auto* io = dynamic_cast<const platform::io::IOException*>(&e);
      FoldFailed(io && IsStorageFull(io->SystemError()));
      return;
    }
    try {
      Versions::LoadDisk(dataPath);
      // Every record left vouches for a file checked by its signed SHA-256 now (a stamp that
      // says so already is not written again: an up-to-date start writes nothing).
      if (!_stampKey.empty() && !KeyStamp::Holds(_savePath, _stampKey)) KeyStamp::Write(_savePath, _stampKey);
    } catch (const std::exception& e) {
      // A disk as published that cannot be read: initializing the resource library fails and says so.
      Console::LogException(std::string("Updater: the virtual disk could not be read: ") + e.what());
    }
    _stampKey.clear();
  }
  if (_serverListRead) {
    // A new version goes on trial before its list replaces the installed one.
    if (enableVFS && Trial::Keeping(_savePath) && _serverListHash != Trial::HashOf(_savePath + Versions::Filename))
      try {
        Trial::Begin(_savePath, Versions::LoadVersion(_savePath + kFetchedList), _serverListHash);
      } catch (const std::exception& e) {
        // Without its trial file the next start puts the kept version back and updates again.
        Console::LogError(std::string("Trial: the new version cannot go on trial: ") + e.what());
      }
    // The files only the replaced list names go once the new one is in place (update/Trial.h).
    try {
      Trial::Supersede(_savePath, _savePath + kFetchedList);
    } catch (const std::exception& e) {
      Console::LogWarning(std::string("Trial: the files the new version drops stay: ") + e.what());
    }
    InstallServerList();
    if (Downloader* d = _downloader.Get(); d && !d->downloads().empty()) Trial::Clean(_savePath);
  }
  Trial::RemoveSuperseded(_savePath);
  if (_repairing) Repair::Clear();  // what was damaged is in place again
  _repairing = false;
  OnProgress(1);
  OnMessage("Update finished.");
  const int32_t v = Versions::LoadVersion(_savePath + Versions::Filename);
  if (v > 0) OnVersion("Version: " + std::to_string(v) + (_offlineStart ? " (offline)" : ""));
  // The lists this pass compared are done with (a new pass reads them again): freed before the
  // resource library reads the manifest, whose tables take their place instead of coming on top.
  _versions = {};
  _signedRecords = {};
  _signedByName = {};
  Versions::ForgetUpdateList();
  StartRoutine(LoadGameScene());
}

Routine Updater::LoadGameScene() {
  OnMessage("Initializing...");
  Assets::runtimeMode = !development;
  std::shared_ptr<ManifestRequest> request = Assets::Initialize();
  co_await request;
  const std::string error = request->error();
  if (!error.empty()) {
    request->Release();
    // The launcher counts a start on trial only once the resources are up: a version whose
    // resources do not initialize fails its start here, so it is rolled back like any other.
    if (enableVFS && Trial::CountStart(_savePath))
      Trial::NoteFailure(_savePath, "the resources did not initialize: " + error);
    auto box = ShowFailure(PassFailure::Initialization,
                           "Initialization exception error：" + error + "Please contact technical support", "confirm",
                           "cancel");
    co_await box;
    Quit();
    co_return;
  }
  // The bar starts again for the game scene's load, whose progress the callback below shows.
  OnProgress(0);
  OnMessage("Load game scene...");
  request->Release();
  if (OnAssetsInitialized) {
    platform::engine::Ref<Updater> self = this;
    OnAssetsInitialized(gameScene, [self](float progress) {
      if (self) self->OnProgress(progress);
    });
  }
}

// ---- downloads: progress and the watchdog -----------------------------------------------------

void Updater::OnUpdate(int64_t progress, int64_t size, float speed) {
  OnMessage(fmt::format("Downloading...{0}/{1}, Speed：{2}", Downloader::GetDisplaySize(progress),
                        Downloader::GetDisplaySize(size), Downloader::GetDisplaySpeed(speed)));
  OnProgress(size > 0 ? float(progress) / float(size) : 0.0f);
}

void Updater::OnGiveUp(bool verification) {
  // The downloader's retries ran out (it has paused itself): the pass ends with the download
  // prompt, as a stall does; Restart counts the retries afresh.
  if (_timeoutBox && !_timeoutBox->IsDone()) return;
  ShowDownloadTimeout(verification ? PassFailure::Verification : PassFailure::Network, AllServersFailed());
}

void Updater::ShowDownloadTimeout(PassFailure failure, const std::string& why) {
  // Restart runs the downloads again with fresh retry counts and arms the watchdog; Quit quits.
  isStartDownLoadDelay = false;
  _timeoutBox = ShowFailure(failure, "Resource download timeout!" + why, "Restart", "Quit");
  platform::engine::Ref<Updater> self = this;
  _timeoutBox->onComplete = [self, failure](MessageBox::EventId id) {
    if (!self) return;
    self->_timeoutBox.reset();
    if (id == MessageBox::EventId::Ok && failure == PassFailure::Verification) {
      // The server's files did not match the list the pass holds: a release published since
      // (whose bytes a cache may now keep under this list's URLs) or a damaged one. The new
      // pass asks for the list again; the downloads that verified stay as loose files.
      Console::Log("Updater: files did not match the version list; asking the server for the list again");
      self->_step = Step::Versions;
      if (Downloader* d = self->_downloader.Get()) d->Clear();
      delayTime = 0;
      isStartDownLoadDelay = true;
      self->StartUpdate();
    } else if (id == MessageBox::EventId::Ok) {
      if (Downloader* d = self->_downloader.Get()) d->Restart();
      delayTime = 0;
      isStartDownLoadDelay = true;
    } else {
      self->Quit();
    }
  };
}

void Updater::OnStorageFull() {
  // The downloader has paused itself; one prompt until the player answers.
  if (_storageBox && !_storageBox->IsDone()) return;
  _storageBox = ShowFailure(PassFailure::Storage, kStorageFull, "Retry", "Quit");
  platform::engine::Ref<Updater> self = this;
  _storageBox->onComplete = [self](MessageBox::EventId id) {
    if (!self) return;
    self->_storageBox.reset();
    if (id == MessageBox::EventId::Ok) {
      delayTime = 0;
      if (Downloader* d = self->_downloader.Get()) d->Restart();
    } else {
      self->Quit();
    }
  };
}

void Updater::OnFixedUpdate(float speed) {
  // Only a running download can stall; time spent elsewhere (prompts, the hand-over, a pause for
  // storage) is no stall.
  if (_step != Step::Download || _completed || (_storageBox && !_storageBox->IsDone())) {
    delayTime = 0;
    return;
  }
  // A timeout prompt closed without an answer (focus, reachability) arms the watchdog again.
  if (!isStartDownLoadDelay && _timeoutBox && _timeoutBox->IsDone() && !_timeoutBox->onComplete) {
    _timeoutBox.reset();
    delayTime = 0;
    isStartDownLoadDelay = true;
  }
  if (!isStartDownLoadDelay) return;
  if (speed <= 0) delayTime += float(platform::engine::Time::fixedDeltaTime());
  else delayTime = 0;
  if (delayTime > kStallSeconds && isStartDownLoadDelay) ShowDownloadTimeout(PassFailure::Network);
}

// ---- focus and reachability -------------------------------------------------------------------

void Updater::Resume() {
  if (_step == Step::Download) {
    if (Downloader* d = _downloader.Get()) d->Restart();
  } else {
    StartUpdate();
  }
}

void Updater::OnFocus(bool hasFocus) {
  if (_reachabilityChanged || _step == Step::Wait || _completed) return;
  if (hasFocus) {
    MessageBox::CloseAll();
    Resume();
  } else if (_step == Step::Download) {
    if (Downloader* d = _downloader.Get()) d->Stop();
  }
}

void Updater::OnReachablityChanged(NetworkReachability reachability) {
  if (_step == Step::Wait || _completed) return;
  _reachabilityChanged = true;
  if (_step == Step::Download)
    if (Downloader* d = _downloader.Get()) d->Stop();
  if (reachability != NetworkReachability::NotReachable) {
    // Boxes first: a prompt that the new pass shows at once must stay up.
    MessageBox::CloseAll();
    Resume();
    _reachabilityChanged = false;
    return;
  }
  auto box = ShowFailure(PassFailure::Network, "Something went wrong, Please check your network.", "OK", "Quit");
  platform::engine::Ref<Updater> self = this;
  box->onComplete = [self](MessageBox::EventId id) {
    if (!self) return;
    if (id == MessageBox::EventId::Ok) {
      self->Resume();
      self->_reachabilityChanged = false;
    } else {
      self->Quit();
    }
  };
}

// ---- clearing and quitting --------------------------------------------------------------------

void Updater::Clear() {
  auto box = MessageBox::Show(kNotice, "After clearing the data, all data needs to be downloaded again. Please confirm!",
                              "OK", "cancel");
  platform::engine::Ref<Updater> self = this;
  box->onComplete = [self](MessageBox::EventId id) {
    if (self && id == MessageBox::EventId::Ok) self->OnClear();
  };
}

void Updater::OnUpdaterClear() {
  OnMessage("Data cleared");
  OnProgress(0);
  // A pass still running would go on writing into the directory removed below.
  StopChecking();
  _versions.clear();
  if (Downloader* d = _downloader.Get()) d->Clear();
  _step = Step::Wait;
  _reachabilityChanged = false;
  _completed = false;
  _serverListRead = false;
  _serverListSigned = false;
  _signedRecords.clear();
  _signedByName.clear();
  _accepted.reset();
  _keys.reset();  // the chain file goes with the directory: the built-in key alone is trusted
  Assets::Clear();
  if (listener) listener->OnClear();
  std::error_code ec;
  if (fs::exists(_savePath, ec)) fs::remove_all(_savePath, ec);
  if (ec) Console::LogError("Updater: could not remove " + _savePath + ": " + ec.message());
}

void Updater::Quit() {
  // The pass ends here: the routine that asked goes no further (the engine stops after this frame).
  _completed = true;
  StopChecking();
  platform::engine::Engine::Quit();
}

}  // namespace Tessel
