// Phase 4, the workers' part: the files of the plan read and made ready, ahead of the writer.
#include "vestra/tools/packer/internal/PackPrepare.h"

#include <sched.h>

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "vestra/update/CRC32.h"

namespace Tessel::packer {

using platform::assets::AssetKind;
using platform::assets::BundleWriter;

// The extension arrives in lower case, so "A.PNG" is a texture too. An unknown or missing one
// falls back to plain bytes.
AssetKind KindOf(const std::string& name) {
  static const std::set<std::string> text{".txt", ".json", ".csv", ".xml", ".md", ".html", ".yaml", ".yml", ".lua", ".js"};
  const std::string ext = ExtensionOf(name);
  if (ext == ".png") return AssetKind::Texture;
  if (ext == ".wav") return AssetKind::Audio;
  if (ext == ".prefab") return AssetKind::Prefab;
  if (ext == ".scene") return AssetKind::Scene;
  if (text.count(ext)) return AssetKind::Text;
  return AssetKind::Bytes;
}

FilePreparer::FilePreparer(fs::path root, std::vector<std::string> files, std::vector<size_t> ahead,
                           BundleWriter::Options options, int threads)
    : root_(std::move(root)), files_(std::move(files)), ahead_(std::move(ahead)), options_(options),
      done_(files_.size()) {
  // At least one worker and no more than there are files; with an empty list the single worker
  // returns at once.
  const size_t workers = std::clamp<size_t>(size_t(std::max(threads, 1)), 1, std::max<size_t>(files_.size(), 1));
  pool_ = std::make_unique<platform::threads::ThreadPool>(
      platform::threads::ThreadPool::Options{.name = "pack", .minWorkers = workers, .maxWorkers = workers});
  for (size_t i = 0; i < workers; ++i) pool_->Post([this] { Work(); });
}

FilePreparer::~FilePreparer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under the lock, so that a worker cannot test the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  room_.notify_all();
  pool_.reset();  // joins the workers
}

void FilePreparer::Work() {
  for (;;) {
    size_t i;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // Files are started in list order and only below limit_, which Take raises; this bounds how
      // many prepared files pile up in memory.
      room_.wait(hold, [&] { return stopping_ || next_ >= files_.size() || next_ < limit_; });
      if (stopping_ || next_ >= files_.size()) return;
      i = next_++;
    }
    // Runs without the lock, so workers can read and prepare different files at the same time.
    PreparedFile file = Make(i);
    {
      std::lock_guard<std::mutex> hold(lock_);
      done_[i] = std::move(file);
    }
    ready_.notify_all();
  }
}

PreparedFile FilePreparer::Make(size_t i) const {
  const std::string& path = files_[i];
  PreparedFile file;
  try {
    const AssetKind kind = KindOf(path);
    std::vector<uint8_t> bytes = ReadFile(root_ / path);
    // Documents are handed over as raw text; they are checked and prepared later, on the taking
    // thread.
    if (kind == AssetKind::Prefab || kind == AssetKind::Scene) {
      file.document = true;
      file.text = std::move(bytes);
      return file;
    }
    try {
      file.asset = BundleWriter::Prepare(kind, path, std::move(bytes), options_);
    } catch (const platform::assets::BundleError& e) {
      throw PackError(fmt::format("{0}: {1}", path, e.what()));
    }
    file.crc = CRC32::Compute(std::span<const uint8_t>(file.asset.stored));
  } catch (...) {
    // Kept with the file instead of leaving the worker, so the taker can raise it when this file's
    // turn comes.
    file.failure = std::current_exception();
  }
  return file;
}

// Each index can be taken once: the slot is emptied afterwards, and a second call would wait
// forever.
PreparedFile FilePreparer::Take(size_t i) {
  std::unique_lock<std::mutex> hold(lock_);
  // The limit only grows. For bundles of 3 and 5 files and a window of 32, ahead_ is 35 for the
  // first three files and 40 for the rest.
  if (ahead_[i] > limit_) {
    limit_ = ahead_[i];
    room_.notify_all();
  }
  ready_.wait(hold, [&] { return done_[i].has_value(); });
  PreparedFile file = std::move(*done_[i]);
  done_[i].reset();
  return file;
}

}  // namespace Tessel::packer

namespace Tessel {

int DefaultPackThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors this process may use, which can be fewer than the machine has. The
  // fallback may report 0, hence the minimum of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace Tessel
