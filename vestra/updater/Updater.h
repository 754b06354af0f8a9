// The update pass of the first scene: copy the packaged resources when they are newer, fetch and
// compare the server's version list, download what changed, fold it into the virtual disk,
// initialize the resource library and hand over to the launcher (OnAssetsInitialized).
//
//   first scene object:  Updater + Downloader + NetworkMonitor   (UpdateScreen elsewhere)
//   Updater::OnAssetsInitialized = [](const std::string& scene, auto progress) { ... };
//
// Layouts (docs/updater.md has the whole story):
//   server    baseURL + platform folder + "/" + name     ("ver", "res", the listed files)
//   packaged  GetBasePath() + name                        ("ver", then "res" or the listed files)
//   local     <writable data>/DLC/: "ver" (the last server list installed with its content), "ver.new"
//             (the server list of the pass under way; it replaces "ver" in OnComplete),
//             "ver.tmp" (packaged list), "res", loose files, partial downloads named by hash text
//
// Steps: Wait -> Copy -> (Coping) -> Versions -> Prepared -> Download, through the routine
// Checking (StartUpdate). Messages to the listener, in the order of a full pass:
//   "Copying files" / "Copying files：i/n", "Getting version information...",
//   "Checking version information...", "Downloading...a/b, Speed：s",
//   "Update local version information.", "Update finished.", "Initializing...",
//   "Load game scene..."; "Data cleared" after OnClear.
// Every question goes through MessageBox, titled "NOTICE".
//
// Three rules of this implementation:
//   - one pass at a time: StartUpdate stops a Checking that is still running (waiting on a
//     request or a prompt) before it starts the next one, so downloads are prepared once;
//   - completion hands over once: after OnComplete the pass is over; StartUpdate, focus and
//     reachability changes and a second OnComplete do nothing (until OnClear);
//   - the progress bar is full at "Update finished." and starts again at 0 with "Load game
//     scene...": the hand-over's callback shows the game scene's load on it.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/errors/Result.h"
#include "vestra/platform/web/Reachability.h"
#include "vestra/platform/web/WebRequest.h"
#include "vestra/updater/Backoff.h"
#include "vestra/updater/BaseUrlList.h"
#include "vestra/updater/Downloader.h"
#include "vestra/updater/INetworkMonitorListener.h"
#include "vestra/updater/IUpdater.h"
#include "vestra/updater/NetworkMonitor.h"
#include "vestra/update/KeyChain.h"
#include "vestra/update/Signature.h"
#include "vestra/update/Trial.h"
#include "vestra/update/VFile.h"

class MessageBox;

namespace Tessel {

enum class Step : int32_t { Wait = 0, Copy = 1, Coping = 2, Versions = 3, Prepared = 4, Download = 5 };
const char* StepName(Step step);

// What the last failure prompt of the pass was about, so that a caller (the player's exit code)
// can tell a network failure from damaged data once the player quits.
enum class PassFailure : int32_t {
  None = 0,
  Network = 1,         // not reachable, the version request failed, reachability lost, downloads stalled
  Verification = 2,    // the version list could not be read, downloads kept failing their checks
  Initialization = 3,  // the resource library did not initialize (local data damaged or incomplete)
  Offline = 4,         // offline without packaged resources
  Storage = 5,         // the device's storage is full
};
const char* PassFailureName(PassFailure failure);

class Updater : public platform::engine::Behaviour, public IUpdater, public INetworkMonitorListener {
 public:
  // Settings of the scene object.
  std::string baseURL = "http://127.0.0.1:8000/hot/DLC/";
  // Several servers of the same releases (CDNs in front of one origin), separated by spaces or
  // commas; empty (the default): baseURL alone. With two or more, each pass asks the preferred one
  // for the version list (and its signature), going on to the next when a request fails; content
  // downloads move to the next base when an attempt through one fails (BaseUrlList.h,
  // docs/deploy.md). The pass fails only when every base has failed, and its prompt says so.
  std::string baseURLs;
  std::string gameScene = "Load.scene";
  bool development = false;
  bool enableVFS = true;
  bool offline = false;
  // With enableVFS: downloads are folded into the data file "res" once the files kept loose
  // beside it add up to this share of its length; until then they stay loose files, recorded
  // in "res.loose" (docs/formats-versions.md). 0 folds after every pass that downloads.
  float foldShare = 0.25f;
  // The publisher's Ed25519 public key (PEM, or 64 hexadecimal digits; docs/signing.md). When
  // set, the server's version list is accepted only with a signature file "ver.sig" that this
  // key verifies and only when its version is not below the installed one, and every download
  // must have the SHA-256 the signature gives it. A key that cannot be read refuses every list.
  // Empty (the default): no signature is asked for.
  std::string publicKey;
  // Byte-level patches (docs/patches.md): a file to download whose installed copy is the source
  // of a patch the server's patch list "ver.patches" offers comes as that patch, applied on the
  // device; every failure of a patch fetches the whole file instead. Files (or installed copies)
  // above patchLimit bytes always come whole: applying one needs its installed copy, the result
  // and the patch in memory at once, at most about 2 x patchLimit plus the patch.
  bool usePatches = true;
  int64_t patchLimit = int64_t(64) << 20;
  // The script assembly's key (the launcher's): with it, a patch taken over the decrypted script
  // assembly is used too (decrypted, patched and encrypted again on the device, then checked as
  // any patched file). Empty: only patches over the files as they are.
  std::string assemblyKey;
  // The release channel (docs/releasing.md): a folder between the base URL and the platform
  // folder, so the pass asks for <base>channel/<platform>/ver. Empty (the default): <base><platform>/ver,
  // the tree without channels. Read at the start of every pass, so a change takes effect on the
  // next one. A name Tessel::Channel refuses (a path, a hidden folder) refuses the pass before
  // anything is asked of the server. A signed list below the installed version is never
  // installed: on the installed list's own channel (recorded in "channel" beside "ver") it is
  // refused as an older list served again; after a switch the install keeps what it has and the
  // pass ends, until the new channel publishes a higher version. Staged rollouts ("ver.release")
  // exist on channels only.
  std::string channel;
  // What a staged rollout's minimum versions are compared with (docs/releasing.md): the app's
  // version as dotted numbers ("2.4.1") and the managed API's version. "" and 0 (the defaults)
  // are below every minimum: a release that names one is offered to players that say theirs.
  std::string appVersion;
  int32_t apiVersion = 0;

  // Installed by the launcher; called once the resource library is initialized, with the game
  // scene's name and a callback that shows a progress fraction on the update screen.
  using AssetsInitialized = std::function<void(const std::string& gameScene, std::function<void(float)> progress)>;
  static inline AssetsInitialized OnAssetsInitialized;

  IUpdater* listener = nullptr;

  // The version list request: attempts per pass, and the delays between them (which go on
  // growing across passes until a request succeeds).
  int32_t versionAttempts = 3;
  // A version must prove itself (update/Trial.h): a pass that installs a new version over an
  // installed one keeps the installed one until the game reports healthy; after trialStarts
  // starts without that report the next start rolls back to it and refuses the new list. While a
  // version is kept nothing is folded into the disk. 0: no trial (nothing is kept).
  int32_t trialStarts = 3;
  // When no server answers (after the retries above), start on the installed version instead of
  // the prompt, if it is complete and verified; the screen says so. Off: the prompt, as ever.
  bool startOffline = false;
  Backoff versionBackoff{0.5f, 2.0f, 16.0f};

  // The stall watchdog (OnFixedUpdate): seconds without download speed, and whether it is armed.
  static inline float delayTime = 0;
  static inline bool isStartDownLoadDelay = true;
  static constexpr float kStallSeconds = 15;
  // The largest server version list accepted; a longer answer is refused while it arrives.
  static constexpr uint64_t kMaxVersionListBytes = 16u << 20;

  void StartUpdate();
  // Asks to confirm, then clears every downloaded file (OnClear, IUpdater).
  void Clear();
  // Quits the application (the engine stops; the player exits with 0) and ends the pass.
  void Quit();

  // From the Downloader.
  void OnUpdate(int64_t progress, int64_t size, float speed);
  void OnFixedUpdate(float speed);
  void OnComplete();
  // From the NetworkMonitor.
  void OnReachablityChanged(platform::web::NetworkReachability reachability) override;

  void AddDownload(const VFile& item);
  // The record of the accepted signed list for item (name, length and hash text), or nullptr.
  const SignedRecord* SignedRecordOf(const VFile& item) const;
  void PrepareDownloads();
  std::string GetDownloadURL(const std::string& filename) const;
  static std::string GetPlatformForBundles(platform::assets::RuntimePlatform platform);
  static std::string GetBasePath();

  // The routines (each suspends and resumes once per frame).
  platform::engine::Routine Checking();
  platform::engine::Routine RequestCopy();
  platform::engine::Routine UpdateCopy(std::vector<VFilePtr> versions, std::string basePath);
  platform::engine::Routine RequestVersions();
  platform::engine::Routine LoadGameScene();
  // Before the downloads start: fetches the patch list and lets each download whose installed
  // copy is a listed patch's source fetch that patch instead (UpdaterPatches.cpp).
  platform::engine::Routine RequestPatches();

  // Inspection.
  Step step() const { return _step; }
  // The servers of this updater (from baseURLs, or baseURL alone), once started.
  const std::shared_ptr<BaseUrlList>& bases() const { return _bases; }
  // The base the pass's version list comes from (the one base of a single baseURL).
  const std::string& base() const;
  const std::string& savePath() const { return _savePath; }
  const std::string& platformFolder() const { return _platform; }
  // The server's list as this pass read it; empty again once the pass completed.
  const std::vector<VFilePtr>& versions() const { return _versions; }
  Downloader* downloader() const { return _downloader.Get(); }
  bool completed() const { return _completed; }
  bool reachabilityChanged() const { return _reachabilityChanged; }
  // The last failure prompt shown by this pass and its text (None and "" when there was none).
  PassFailure failure() const { return _failure; }
  const std::string& failureText() const { return _failureText; }
  // The rollback this updater's start made (Trial::Recover), if any.
  const std::optional<Trial::Rollback>& rollback() const { return _rollback; }
  // The version of a server list this pass did not install because it was rolled back before; -1: none.
  int32_t refusedVersion() const { return _refusedVersion; }
  // Whether this pass started offline on the installed version (startOffline).
  bool startedOffline() const { return _offlineStart; }

  // Engine callbacks.
  void OnStart() override;
  void OnFocus(bool hasFocus) override;
  void OnDestroy() override;

 protected:
  void OnUpdaterStart() override;
  void OnUpdaterMessage(const std::string& msg) override;
  void OnUpdaterProgress(float progress) override;
  void OnUpdaterVersion(const std::string& ver) override;
  void OnUpdaterClear() override;

 private:
  // Stops the running Checking, if any (it may be the caller).
  void StopChecking();
  bool Current(uint64_t generation) const { return generation == _generation; }
  // Resume after a reachability or focus change: the downloads, or a new pass.
  void Resume();
  // Shows a failure prompt and remembers what it was about.
  std::shared_ptr<MessageBox> ShowFailure(PassFailure failure, const std::string& content, const std::string& ok,
                                          const std::string& no);
  // The downloads could not be folded into the disk: prompt, and let Retry run a new pass.
  void FoldFailed(bool storageFull);
  // The downloader paused for a full storage: prompt once; Retry restarts the downloads.
  void OnStorageFull();
  // The downloader's retries ran out: the download prompt; Restart goes on with fresh counts.
  void OnGiveUp(bool verification);
  // The prompt "Resource download timeout!" (a stall, or the downloader's retries ran out).
  void ShowDownloadTimeout(PassFailure failure, const std::string& why = {});
  // With several bases: " (all <n> servers failed)", added to a failure prompt when every base
  // has failed; empty otherwise.
  std::string AllServersFailed() const;
  bool SeveralBases() const { return _bases && _bases->size() > 1; }
  // The server's list, fetched as "ver.new" and read, becomes "ver" (when the pass completes);
  // its signature "ver.sig.new" becomes "ver.sig".
  void InstallServerList();
  // The server's list is below the packaged one and is not downloaded: one line says so, the
  // fetched list (and signature) go, and "ver" stays as it is.
  void KeepInstalledList(int32_t server, int32_t packaged);
  // Why a fetched list is refused, and what the publisher or the game's developer can do.
  struct Refusal {
    std::string reason, advice;
    // A list below the installed version from a channel other than the installed one's (the
    // player's own setting changed): kept, not refused (UpdaterChannel.cpp).
    bool keepInstalled = false;
  };
  // With publicKey: checks the fetched list against its fetched signature and the installed
  // version, and keeps the signed SHA-256 of every record. Fails with the refusal.
  platform::errors::Result<void, Refusal> CheckSignedList(const std::string& missingSignature);
  // Refuses the fetched list: one error line, the fetched files go, and the prompt.
  void RefuseServerList(const Refusal& refusal);
  // Sets this pass's folder below the base from `channel` (UpdaterChannel.cpp); false, with an
  // error line, when the name cannot be used.
  bool UseChannel();
  // The channel the installed "ver" came from, in "channel" beside it: written when a pass
  // installs a list (only once a channel was used), compared when a list is below it.
  void RecordChannel();
  bool ChannelSwitched() const;
  // Ends the pass on the installed version after a channel switch to a lower version.
  void KeepInstalledOnSwitch(const Refusal& refusal);
  // With the channel's list fetched (a channel set; the empty channel has no rollouts): the channel's release info "ver.release" (UpdaterRollout.cpp)
  // decides whether this install takes the candidate (its list and signature then replace the
  // fetched ones, and the pass downloads from the candidate's folder), stays on the channel's
  // stable release, or keeps what it has (the pass completes). *proceed is false when the pass
  // ended here (refused, kept, or superseded).
  platform::engine::Routine ResolveRollout(uint64_t generation, bool* proceed);
  // Remembers the installed copy of item (a recorded loose file, or its record inside "res") as
  // the source a patch may apply to; nothing when there is none. looseLength: -1 for no loose file.
  void NotePatchSource(const VFile& item, int64_t looseLength);
  // UpdaterTrial.cpp. The fetched list was rolled back before: one line, the fetched files go,
  // and the pass hands over the installed version. False when it is not refused.
  bool RefuseRolledBack();
  // No server answered: with startOffline and a complete, verified installed version, hands
  // over on it (true); false leaves the prompt to the caller.
  bool StartOffline();
  // Whether every file of the installed list is in place and, with publicKey, its signature
  // verifies and its records were checked under the key.
  bool InstalledComplete(std::string& why);
  // The keys lists are accepted from (KeyChain.h): publicKey and the chain file beside "ver",
  // read and re-verified once per start (a line when part of the file does not verify).
  // nullptr without a usable publicKey.
  const KeyChain* TrustedKeys();
  // The key a statement of this pass (a release info, a patch list) signed with `id` is checked
  // with: a signer of the trusted chain, of `admitted` (the chain once the fetched list is
  // accepted), or the key that signed the fetched list; else the current key (the check then
  // says "another key").
  SigningPublicKey StatementKey(const Sha256::Digest& id, const KeyChain::Admitted* admitted);
  // True when the key stamp names a key of the chain that is not revoked: records checked under
  // a key of the verified chain stay trusted.
  bool StampVouches(const KeyChain& chain) const;
  struct PatchSource {
    std::string path;  // the loose file or the data file
    int64_t offset = 0;
    int64_t len = 0;
    std::string hash;
  };

  Step _step = Step::Wait;
  std::shared_ptr<BaseUrlList> _bases;
  size_t _listBase = 0;  // index in _bases of the base this pass's version list comes from
  platform::engine::Ref<Downloader> _downloader;
  platform::engine::Ref<NetworkMonitor> _monitor;
  std::string _platform;
  std::string _savePath;
  std::vector<VFilePtr> _versions;
  bool _reachabilityChanged = false;
  PassFailure _failure = PassFailure::None;
  std::string _failureText;

  bool _completed = false;
  bool _serverListRead = false;  // "ver.new" holds this pass's server list, read as a list
  bool _serverListSigned = false;  // ... and "ver.sig.new" its verified signature
  // The signed SHA-256 text of every record of the accepted list, by name, length and hash text.
  std::vector<SignedRecord> _signedRecords;                       // of the verified list, in its order
  mutable std::unordered_multimap<std::string_view, size_t> _signedByName;  // into _signedRecords, built when first used
  int32_t _versionFailures = 0;  // version list requests failed in a row
  bool _repairing = false;       // this pass downloads what failed its checks (Repair.h)
  std::string _stampKey;  // the key id text whose stamp the completed pass writes (KeyStamp.h)
  std::optional<KeyChain> _keys;  // TrustedKeys(), read for the publicKey text _keysFor
  std::string _keysFor;
  std::optional<KeyChain::Admitted> _accepted;  // the chain and signer of the accepted list, saved when the pass completes
  std::unordered_map<std::string, PatchSource> _patchSources;  // by name: installed copies of the files to fetch
  std::unique_ptr<platform::web::WebRequest> _patchRequest;    // the patch list, asked for with the first source
  std::vector<VFilePtr> _looseChecked;  // listed loose files no record vouched for, found whole by their CRC-32
  uint64_t _generation = 0;  // of the running Checking
  std::string _serverListHash;  // SHA-256 text of this pass's "ver.new"
  std::optional<Trial::Rollback> _rollback;
  int32_t _refusedVersion = -1;
  bool _offlineStart = false;
  platform::engine::RoutineHandle _checking;
  std::shared_ptr<MessageBox> _timeoutBox;
  std::shared_ptr<MessageBox> _storageBox;
};

}  // namespace Tessel
