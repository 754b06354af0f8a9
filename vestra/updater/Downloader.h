// The download engine: a behaviour on the updater's scene object that keeps the ordered list of
// downloads, runs a few of them at a time, retries failed ones, measures the speed and reports
// progress.
//
//   auto* downloader = updaterObject->AddComponent<Tessel::Downloader>();
//   downloader->onUpdate = [](int64_t position, int64_t size, float speed) { ... };  // <= 2/s
//   downloader->onFixedUpdate = [](float speed) { ... };                           // every fixed step
//   downloader->onFinished = [] { ... };                                           // once
//   downloader->AddDownload(url, "ui.bundle", dlc + "ui.bundle", "cbf43926", 9);
//   downloader->StartDownload();
//
// Queuing: Restart queues the first maxDownloads downloads that have not completed; each
// completion queues the next one after them. Queued downloads start in the next frame (all of
// them), so about maxDownloads transfers run at once until the list runs out. A stalled
// transfer shows as a speed of 0, and one slower than the low-speed limit (lowSpeedLimit bytes
// per second over lowSpeedTime seconds) fails and is retried from where it was.
//
// Retries are bounded and spaced: a failed download ("Download Error:<url>, <error>" at error
// level) is retried after backoff.Delay(n) seconds of real time for its n-th retry (0.5 s
// doubling up to 8 s, with jitter), then "Retry Download：<url>". A download that has failed
// maxRetries + 1 times, or a pass (since the last Restart) whose retries reach maxPassRetries,
// gives up: the downloader stops as Stop does (partial files stay), writes one error line that
// says what failed and calls onGiveUp once; Restart starts over with fresh counts. So a file
// the server keeps sending wrong ends in a question to the player instead of an endless loop,
// and a failing server is not hammered. Redirects count as attempts: an attempt may follow only
// as many as there are retries left (of the download and of the pass), and a failed attempt
// counts each one it followed, so a redirect loop ends in the same bound.
//
// A full storage is not retried: the first download that fails for want of space stops the
// downloader (as Stop does, partial files stay), writes one error line and calls onStorageFull
// with the download's error text, once; Restart, after space was freed, goes on.
//
// Within a frame the downloader may wait up to frameBudget seconds for its transfers so that a
// finished one is followed by the next in the same frame; small files then go at many per frame
// even when frames are paced. 0 turns this off (one refresh per frame).
//
// Stop pauses everything: running downloads are disposed and replaced by clones, their
// temporary files stay and the next Restart resumes them with a byte-range request. Clear
// forgets everything.
//
// Downloads refused for their hash text or name (Download::refused) are logged at error level
// when added and never queued; the list then never finishes, so onFinished does not report a
// pass that lacks a file.
//
// Two downloads with the same temporary file (same hash text, same directory) run one after the
// other: the second waits in the queue while the first is running.
//
// Console lines, exactly: "Start Download:" + url when a queued download starts,
// "Finish Download：" + url when it leaves the running list, "OnFinished:<done>, <count>" after
// each completion. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vestra/platform/engine/Component.h"
#include "vestra/updater/Backoff.h"
#include "vestra/updater/BaseUrlList.h"
#include "vestra/updater/Download.h"

namespace Tessel {

class Downloader : public platform::engine::Behaviour {
 public:
  static constexpr float BYTES_2_MB = 9.5367431640625e-07f;  // 1 / 1048576

  int32_t maxDownloads = 3;           // downloads queued at once by a restart
  std::function<void(int64_t position, int64_t size, float speed)> onUpdate;
  std::function<void(float speed)> onFixedUpdate;
  std::function<void()> onFinished;
  // The storage is full: the downloads are paused until the next Restart.
  std::function<void(const std::string& error)> onStorageFull;
  // Retries ran out: the downloads are paused until the next Restart. `verification` is true
  // when the last failure was a file of the wrong length or hash (the server's file does not
  // match its list), false for a transfer that failed.
  std::function<void(const std::string& url, const std::string& error, bool verification)> onGiveUp;
  int32_t maxRetries = 4;             // per download, between two Restarts
  int32_t maxPassRetries = 20;        // all downloads together, between two Restarts
  Backoff backoff;                    // the delays between retries
  float sampleTime = 0.5f;            // seconds of real time between speed samples
  static constexpr float DefaultFrameBudget = 0.004f;
  float frameBudget = DefaultFrameBudget;  // seconds per frame the downloader may wait for its transfers
  long lowSpeedLimit = Download::DefaultLowSpeedLimit;  // bytes per second, given to every download added
  long lowSpeedTime = Download::DefaultLowSpeedTime;    // seconds
  // Several servers of the same files (docs/deploy.md): a download with a sourcePath starts on
  // the preferred base, and a failed attempt (any failure but a full storage) goes again, with
  // the backoff, through the next base. A download then gives up only after it has been tried
  // through every base (max(maxRetries + 1, bases) attempts); a failure that moves it to a base
  // that has not failed since the last Restart does not count against maxPassRetries, so one
  // dead server does not end a pass that runs many slots. Null (or a sourcePath left empty):
  // every download has its one url.
  std::shared_ptr<BaseUrlList> sources;

  // Registers "Tessel.Downloader" (fields maxDownloads, sampleTime, frameBudget, lowSpeedLimit,
  // lowSpeedTime) with the
  // engine's type registry, so scenes can carry it by name.
  static void RegisterType();

  const std::vector<DownloadPtr>& downloads() const { return _downloads; }
  int64_t size() const { return _size; }          // bytes to fetch
  int64_t position() const { return _position; }  // bytes fetched so far, as of the last frame
  float speed() const { return _speed; }          // bytes per second at the last sample
  bool started() const { return _started; }
  // The retries ran out (onGiveUp was called); false again after Restart.
  bool gaveUp() const { return _gaveUp; }
  // True for the error texts of a verification failure (length, hash or signed SHA-256 of the
  // whole file).
  static bool IsVerificationError(const std::string& error);

  // Appends a download (id = its index). Adds to size the bytes still missing: len minus what
  // its temporary file already holds. `sha256` (64 hexadecimal digits, from a signed version
  // list) makes the download check that digest too (Download::sha256); empty: no such check.
  DownloadPtr AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                          const std::string& hash, int64_t len, const std::string& sha256 = {});
  // Lets the download fetch `patch` instead of its whole file (Download::patch), before the
  // downloads start; size counts the patch's bytes instead. False (nothing changes) for a
  // download that is running, completed, refused or already has a patch, or whose whole file was
  // begun (its temporary file exists: it goes on from there).
  bool UsePatch(const DownloadPtr& download, std::shared_ptr<const DownloadPatch> patch);
  void StartDownload();
  void Restart();
  void Stop();
  void Clear();
  // size + sum of position - sum of transferLength over every download.
  int64_t GetDownloadSize() const;
  // "1023.00B", "1.00KB" (whole kibibytes), "1.00MB".
  static std::string GetDisplaySize(int64_t downloadSize);
  // "512.00B/s", "1.50KB/s", "2.00MB/s".
  static std::string GetDisplaySpeed(float downloadSpeed);

  // Whether the download at index id has completed (its completion was counted).
  bool IsCompleted(int32_t id) const;
  // Queued, to be started in the next frame / started and not yet finished.
  const std::vector<DownloadPtr>& queued() const { return _tostart; }
  const std::vector<DownloadPtr>& progressing() const { return _progressing; }

  void OnUpdate() override;
  void OnFixedUpdate() override;
  void OnDestroy() override;

 private:
  void OnDownloadFinished(Download& download);
  bool Queueable(int32_t index) const;
  void StartQueued();
  void RefreshProgressing(bool retry);
  void PauseForStorage(const Download& failed);
  void GiveUp(const Download& failed, int32_t attempts);
  bool SharesTempFileWithRunning(const Download& download) const;
  // The redirects the download's next attempt may follow: what is left of its retries and of
  // the pass's, so that a redirect loop costs no more requests than failing attempts do.
  long RedirectBudget(const Download& download) const;
  // The retries a download may have: maxRetries, and at least one through every other base.
  int32_t RetryLimit() const;
  // Points a download with a sourcePath at base index.
  void UseSource(Download& download, size_t index) const;
  // The download failed through its base: marks it, and moves the download to the next base.
  // Answers whether that base had not failed since the last Restart (the retry is then free for
  // the pass's bound).
  bool FailOver(Download& download);

  std::vector<DownloadPtr> _downloads;
  std::vector<DownloadPtr> _tostart;
  std::vector<DownloadPtr> _progressing;
  std::vector<bool> _completed;  // by id: the completion was counted
  std::vector<int32_t> _failures;  // by id: failures since the last Restart
  int32_t _passRetries = 0;        // retries since the last Restart
  std::map<const Download*, float> _retryAt;  // failed downloads waiting: real time of their retry
  bool _gaveUp = false;
  int32_t _finishedIndex = 0;
  int32_t _downloadIndex = 0;
  float _startTime = 0;
  float _lastTime = 0;
  int64_t _lastSize = 0;
  int64_t _size = 0;
  int64_t _position = 0;
  float _speed = 0;
  bool _started = false;
};

}  // namespace Tessel
