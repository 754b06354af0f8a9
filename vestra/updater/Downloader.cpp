/*
 * Works through a list of file downloads a few at a time, driven once per frame, and reports
 * progress, speed and the outcome through callbacks. A download's id is its index in three
 * parallel lists: the downloads, their completed flags and their failure counts. StartDownload and
 * Restart queue the first unfinished entries, OnUpdate starts what is queued and polls what runs,
 * and each counted completion queues the next entry. A failed download stays in the running list
 * until its retry is due, possibly from another server, and too many failures or a full storage
 * stop the whole list. Callbacks may stop or clear the list in the middle of a loop, so the loops
 * check their state again after calling out.
 */
#include "vestra/updater/Downloader.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/web/Transport.h"
#include "vestra/update/Paths.h"

namespace Tessel {

using platform::engine::Console;

namespace {

bool Contains(const std::vector<DownloadPtr>& list, const DownloadPtr& d) {
  return std::find(list.begin(), list.end(), d) != list.end();
}

}  // namespace

void Downloader::RegisterType() {
  platform::engine::TypeRegistry::Register<Downloader>("Tessel.Downloader")
      .Field("maxDownloads", &Downloader::maxDownloads)
      .Field("sampleTime", &Downloader::sampleTime)
      .Field("frameBudget", &Downloader::frameBudget)
      .Field("lowSpeedLimit", &Downloader::lowSpeedLimit)
      .Field("lowSpeedTime", &Downloader::lowSpeedTime);
}

DownloadPtr Downloader::AddDownload(const std::string& url, const std::string& filename, const std::string& savePath,
                                    const std::string& hash, int64_t len, const std::string& sha256) {
  auto d = std::make_shared<Download>();
  // The id must equal the index, so the three lists below grow together and entries are not
  // removed singly.
  d->id = int32_t(_downloads.size());
  d->url = url;
  d->name = filename;
  d->savePath = savePath;
  d->hash = hash;
  d->len = len;
  d->sha256 = sha256;
  // This callback and resized hold a bare pointer to the Downloader, so a download must not keep
  // running after it is gone; Clear disposes the running ones.
  d->completed = [this](Download& done) { OnDownloadFinished(done); };
  d->lowSpeedLimit = lowSpeedLimit;
  d->lowSpeedTime = lowSpeedTime;
  d->resized = [this](int64_t delta) { _size += delta; };
  _downloads.push_back(d);
  _completed.push_back(false);
  _failures.push_back(0);

  std::string why = d->RefusalReason();
  if (!why.empty()) {
    // Never look at a path built from a refused name.
    d->error = why;
    Console::LogError(why);
    // A refused entry keeps its slot, so later ids still match their index, and its full length
    // stays in the size.
    _size += len;
    return d;
  }
  int64_t kept = Paths::FileLength(d->tempPath());
  // A temporary file longer than the download is started over, so it saves nothing.
  _size += kept >= 0 ? std::max<int64_t>(0, len - kept) : len;
  return d;
}

void Downloader::StartDownload() {
  _tostart.clear();
  // Completions already counted stay counted, so onFinished still comes exactly when the last
  // download of the list completes.
  _finishedIndex = int32_t(std::count(_completed.begin(), _completed.end(), true));
  _lastSize = 0;
  Restart();
}

// Refused entries are passed over here, so they are not queued and do not get a completed flag.
bool Downloader::Queueable(int32_t index) const {
  return index >= 0 && size_t(index) < _downloads.size() && !_completed[size_t(index)] &&
         !_downloads[size_t(index)]->refused();
}

bool Downloader::IsCompleted(int32_t id) const {
  return id >= 0 && size_t(id) < _completed.size() && _completed[size_t(id)];
}

void Downloader::Restart() {
  // _lastTime counts from _startTime, so the two are reset together.
  _startTime = float(platform::engine::Time::realtimeSinceStartup());
  _lastTime = 0;
  _started = true;
  // A restart (the player's, or after focus or the network came back) counts retries afresh.
  std::fill(_failures.begin(), _failures.end(), 0);
  _passRetries = 0;
  _gaveUp = false;
  if (sources) sources->ClearFailures();
  int32_t queued = 0;
  int32_t last = -1;
  // With maxDownloads 3 and entries 0 and 2 of 6 completed, this queues 1, 3 and 4 and leaves
  // _downloadIndex at 5, where OnDownloadFinished goes on searching. When nothing can be queued
  // the index goes to the end of the list.
  for (int32_t i = 0; i < int32_t(_downloads.size()) && queued < maxDownloads; ++i) {
    if (!Queueable(i)) continue;
    if (!Contains(_tostart, _downloads[size_t(i)])) _tostart.push_back(_downloads[size_t(i)]);
    ++queued;
    last = i;
  }
  _downloadIndex = last >= 0 ? last + 1 : int32_t(_downloads.size());
  // The queued downloads start in the next frame, which a paced loop runs at once.
  if (!_tostart.empty()) platform::engine::Engine::Wake();
}

// Keeps the list so that Restart can go on with it. A disposed download counts as finished, so its
// slot gets a fresh clone with the same id; the temporary file stays and is resumed.
void Downloader::Stop() {
  _tostart.clear();
  // The keys are raw pointers. Left in place, an entry could outlive its download and match a new
  // one at the same address.
  _retryAt.clear();
  std::vector<DownloadPtr> running;
  running.swap(_progressing);
  for (const DownloadPtr& d : running) {
    if (IsCompleted(d->id)) continue;
    d->Dispose();
    if (d->id >= 0 && size_t(d->id) < _downloads.size() && _downloads[size_t(d->id)] == d)
      _downloads[size_t(d->id)] = d->Clone();
  }
  _started = false;
}

// Unlike Stop this drops the entries, so no clones are made. _started goes false first, which ends
// the loops of StartQueued and OnUpdate if a callback calls this from inside them.
void Downloader::Clear() {
  _started = false;
  _size = 0;
  _position = 0;
  _startTime = 0;
  _lastTime = 0;
  _lastSize = 0;
  _finishedIndex = 0;
  _downloadIndex = 0;
  std::vector<DownloadPtr> running;
  running.swap(_progressing);
  for (const DownloadPtr& d : running) d->Dispose();
  _downloads.clear();
  _completed.clear();
  _failures.clear();
  _passRetries = 0;
  _retryAt.clear();
  _gaveUp = false;
  _tostart.clear();
}

// Gives the bytes fetched in this run. A 1000-byte file with 300 bytes kept adds 700 to _size;
// once it has reached position 650, the sum is 700 + 650 - 1000 = 350.
int64_t Downloader::GetDownloadSize() const {
  int64_t position = 0, len = 0;
  for (const DownloadPtr& d : _downloads) {
    position += d->position;
    len += d->transferLength();
  }
  return _size + position - len;
}

// Belongs between AddDownload and the start of the list; it returns false and changes nothing when
// the patch cannot be taken.
bool Downloader::UsePatch(const DownloadPtr& download, std::shared_ptr<const DownloadPatch> patch) {
  if (!download || !patch || download->patch || download->running() || IsCompleted(download->id) ||
      download->refused() || _started)
    return false;
  // A whole file already begun goes on from where it is.
  if (Paths::FileLength(download->tempPath()) >= 0) return false;
  // Set before the next line because patchPath() takes its name from the patch.
  download->patch = std::move(patch);
  const int64_t kept = Paths::FileLength(download->patchPath());
  // Without a temporary file AddDownload had counted the full length, so that is what comes off.
  // For a 1000-byte file and a 200-byte patch with 50 bytes kept, _size changes by -1000 + 150.
  _size -= download->len;
  _size += kept >= 0 ? std::max<int64_t>(0, download->patch->len - kept) : download->patch->len;
  return true;
}

void Downloader::OnDownloadFinished(Download& download) {
  int32_t id = download.id;
  // A disposed original or a download of a cleared list has nothing to count.
  if (id < 0 || size_t(id) >= _downloads.size() || _downloads[size_t(id)].get() != &download || _completed[size_t(id)])
    return;
  // Flagged before anything is called, so the same download cannot be counted twice and Queueable
  // passes over it.
  _completed[size_t(id)] = true;

  int32_t count = int32_t(_downloads.size());
  int32_t next = -1;
  for (int32_t i = std::max(0, _downloadIndex); i < count; ++i)
    if (Queueable(i)) {
      next = i;
      break;
    }
  // One completion queues at most one successor, which keeps the number in flight at what Restart
  // queued.
  if (next >= 0) {
    if (!Contains(_tostart, _downloads[size_t(next)])) _tostart.push_back(_downloads[size_t(next)]);
    _downloadIndex = next + 1;
    platform::engine::Engine::Wake();
  } else {
    _downloadIndex = count;
  }

  ++_finishedIndex;
  Console::Log(fmt::format("OnFinished:{0}, {1}", _finishedIndex, count));
  if (_finishedIndex == count) {
    // Cleared before the callback, so that onFinished may start the list again or clear it;
    // nothing is touched after it.
    _started = false;
    if (onFinished) onFinished();
  }
}

// The temporary path is the directory plus the hash text, so two entries with the same content in
// one directory would write to the same file. Downloads waiting for a retry count as running here.
bool Downloader::SharesTempFileWithRunning(const Download& download) const {
  for (const DownloadPtr& p : _progressing)
    if (p.get() != &download && !IsCompleted(p->id) && p->tempPath() == download.tempPath()) return true;
  return false;
}

void Downloader::StartQueued() {
  size_t i = 0;
  while (_started && maxDownloads > 0 && i < _tostart.size()) {
    DownloadPtr d = _tostart[i];
    if (SharesTempFileWithRunning(*d)) {
      ++i;  // its twin is running: it starts once that one is done
      continue;
    }
    // Removed before Start, whose callbacks may change the queue. The next entry moves to index i,
    // so i is not advanced.
    _tostart.erase(_tostart.begin() + std::ptrdiff_t(i));
    // A fresh start goes where the last failure over left the list.
    if (sources && !d->sourcePath.empty()) UseSource(*d, sources->preferred());
    d->maxRedirects = RedirectBudget(*d);
    d->Start();
    Console::Log("Start Download:" + d->url);
    // Start may have completed at once and its callbacks may have stopped or cleared the list.
    bool listed = d->id >= 0 && size_t(d->id) < _downloads.size() && _downloads[size_t(d->id)] == d;
    // Restart may queue a download that is already running; Start then does nothing, and this
    // check keeps it from being listed twice.
    if (listed && !Contains(_progressing, d)) _progressing.push_back(d);
  }
}

// Polls the running downloads, drops the finished and refused ones, and gives failures a due time
// or retries them. With retry false, failures are left untouched for the next frame.
void Downloader::RefreshProgressing(bool retry) {
  for (size_t i = 0; i < _progressing.size();) {
    DownloadPtr d = _progressing[i];
    d->Update();
    if (!d->finished()) {
      ++i;
      continue;
    }
    if (d->error.empty()) {
      _progressing.erase(_progressing.begin() + std::ptrdiff_t(i));
      Console::Log("Finish Download：" + d->url);
      continue;
    }
    if (d->refused()) {
      _progressing.erase(_progressing.begin() + std::ptrdiff_t(i));
      continue;
    }
    if (!retry) {
      ++i;
      continue;
    }
    const float now = float(platform::engine::Time::realtimeSinceStartup());
    // An entry in the map means this failure was already counted and logged, so it is just waiting
    // for its time.
    if (auto due = _retryAt.find(d.get()); due != _retryAt.end()) {
      // Failed before and waiting for its retry.
      if (now + 1e-6f < due->second) {
        ++i;
        continue;
      }
      _retryAt.erase(due);
      d->maxRedirects = RedirectBudget(*d);
      d->Retry();
      Console::Log("Retry Download：" + d->url);
      // Retry may complete at once and run callbacks that change the list, so the index moves on
      // only if this download is still in its place.
      if (i < _progressing.size() && _progressing[i] == d) ++i;
      continue;
    }
    Console::LogError(fmt::format("Download Error:{0}, {1}", d->url, d->error));
    // Tested before the counting below: a full storage uses up no retries and moves to no other
    // server.
    if (d->storageFull()) {
      PauseForStorage(*d);  // stops everything: the running list is gone
      return;
    }
    int32_t& failures = _failures[size_t(d->id)];
    // Every redirect the failed attempt followed was a request too: they count as attempts.
    failures += 1 + d->redirects();
    _passRetries += d->redirects();
    const bool freshSource = FailOver(*d);
    if (failures > RetryLimit() || _passRetries >= maxPassRetries) {
      GiveUp(*d, failures);  // stops everything: the running list is gone
      return;
    }
    // Moving to a server that has not failed yet is free for the shared total, though it still
    // counts for the download.
    if (!freshSource) ++_passRetries;
    _retryAt[d.get()] = now + backoff.Delay(failures);
    ++i;
  }
}

// The smaller of what the download and the whole list have left, not below 0. With a limit of 5
// and 2 failures, and 18 of 20 shared retries used, it is min(3, 2) = 2.
long Downloader::RedirectBudget(const Download& download) const {
  const int32_t failures =
      download.id >= 0 && size_t(download.id) < _failures.size() ? _failures[size_t(download.id)] : 0;
  return std::max<long>(0, std::min<long>(RetryLimit() - failures, maxPassRetries - _passRetries));
}

// Leaves enough retries to try each server once: with 6 servers and maxRetries 3 the limit is 5
// retries, so 6 attempts.
int32_t Downloader::RetryLimit() const {
  return sources ? std::max<int32_t>(maxRetries, int32_t(sources->size()) - 1) : maxRetries;
}

// Callers make sure that sources is set; an index out of range leaves the download on its present
// server.
void Downloader::UseSource(Download& download, size_t index) const {
  if (index >= sources->size()) return;
  download.source = index;
  download.url = (*sources)[index] + download.sourcePath;
}

bool Downloader::FailOver(Download& download) {
  if (!sources || download.sourcePath.empty() || sources->size() < 2) return false;
  const size_t failed = download.source;
  sources->Failed(failed);
  const size_t next = sources->NextFor(failed);
  UseSource(download, next);
  Console::LogWarning(fmt::format("Download: {0} goes on from the next server, {1}", download.name, (*sources)[next]));
  // False when the next server has failed too: the download still moves there, but the move is
  // counted as an ordinary retry.
  return !sources->HasFailed(next);
}

// Recognizes the failure by the start of its text, so these literals must stay equal to what
// CheckError writes.
bool Downloader::IsVerificationError(const std::string& error) {
  return error.starts_with("下载文件长度异常:") || error.starts_with("下载文件哈希异常:") ||
         error.starts_with(Download::kSha256Mismatch);
}

void Downloader::GiveUp(const Download& failed, int32_t attempts) {
  // Copied before Stop, which disposes the download these texts belong to.
  const std::string url = failed.url, error = failed.error;
  const bool verification = IsVerificationError(error);
  const bool signedCheck = error.starts_with(Download::kSha256Mismatch);
  Stop();
  _gaveUp = true;
  Console::LogError(fmt::format(
      "Download gave up after {0} attempts: {1}: {2}. {3}", attempts, url, error,
      signedCheck ? "The server's file is not the one its signed version list names: it was changed after the "
                    "release was signed. Nothing of it was installed; publish the signed release again (vestra pack "
                    "--sign), then restart the downloads."
      : verification ? "The server's file does not match its version list: publish the release again (vestra pack), "
                       "then restart the downloads."
                     : "Check the network and the server, then restart the downloads."));
  if (onGiveUp) onGiveUp(url, error, verification);
}

// Reports storageError() because the verification may have replaced error. _gaveUp is not set
// here, so a pause can be told from giving up.
void Downloader::PauseForStorage(const Download& failed) {
  const std::string error = failed.storageError();
  Stop();
  Console::LogError("Downloads paused: the storage is full (" + error +
                    "). Free some storage space, then restart the downloads.");
  if (onStorageFull) onStorageFull(error);
}

void Downloader::OnUpdate() {
  if (!_started) return;
  StartQueued();
  // The one pass per call that may retry; the passes in the loop below leave failures alone.
  RefreshProgressing(true);

  if (frameBudget > 0) {
    // Chain finished transfers to the next ones within this frame. Failures wait for the next
    // frame's refresh, so a failing server sees one retry per frame.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frameBudget));
    while (_started && !_progressing.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      // Rounded up to whole milliseconds: 2500 microseconds wait 3 ms, and a last 1 microsecond
      // waits 1 ms instead of turning into a wait of 0.
      auto wait = std::chrono::milliseconds((left.count() + 999) / 1000);
      if (!platform::web::WaitForActivity(wait)) break;
      platform::web::Pump();
      StartQueued();
      RefreshProgressing(false);
    }
  }
  // Callbacks above may have stopped, cleared or finished the list; no progress report follows
  // then.
  if (!_started) return;

  _position = GetDownloadSize();
  float elapsed = float(platform::engine::Time::realtimeSinceStartup()) - _startTime;
  float interval = elapsed - _lastTime;
  // A frame that ends a sample period exactly counts, despite the rounding of the sums.
  if (interval + 1e-5f < sampleTime) return;
  // A failed download starts its file over, so the position can go back: no negative speed.
  _speed = std::max(0.0f, float(double(_position - _lastSize) / double(interval)));
  // With 1,000,000 bytes at the last sample and 1,500,000 now, 0.5 s later, the speed passed on is
  // 1,000,000 bytes per second.
  if (onUpdate) onUpdate(_position, _size, _speed);
  _lastTime = elapsed;
  _lastSize = _position;
}

// Passes on the last sampled speed; between samples the value does not change.
void Downloader::OnFixedUpdate() {
  if (onFixedUpdate) onFixedUpdate(_speed);
}

void Downloader::OnDestroy() { Clear(); }

std::string Downloader::GetDisplaySize(int64_t downloadSize) {
  if (downloadSize >= 1048576) return fmt::format("{:.2f}MB", double(float(downloadSize) * BYTES_2_MB));
  if (downloadSize >= 1024) return fmt::format("{:.2f}KB", double(downloadSize / 1024));
  return fmt::format("{:.2f}B", double(downloadSize));
}

std::string Downloader::GetDisplaySpeed(float downloadSpeed) {
  if (downloadSpeed >= 1048576) return fmt::format("{:.2f}MB/s", double(downloadSpeed * BYTES_2_MB));
  // The factor is 1/1024, so 1536 bytes per second reads "1.50KB/s".
  if (downloadSpeed >= 1024) return fmt::format("{:.2f}KB/s", double(downloadSpeed * 0.0009765625f));
  return fmt::format("{:.2f}B/s", double(downloadSpeed));
}

}  // namespace Tessel
