/*
 * Finds a stored scene by name, reads its document and builds its objects. Prepare and Build each
 * look the name up through Locate; Prepare posts the read to a worker, while Build takes those
 * bytes if they have arrived and otherwise reads them itself on the calling thread. Parsing and
 * building wait for Build. The two threads share only Reading::Shared, handed over through its
 * done flag.
 */
#include "vestra/platform/assets/SceneSources.h"

#include <atomic>
#include <stdexcept>

#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/assets/Workers.h"
#include "vestra/platform/threads/Wakeup.h"

namespace platform::assets {
namespace {

// Folds A-Z only, so every other byte, those of UTF-8 letters included, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view WithoutExtension(std::string_view path) {
  std::string_view file = FileNameOf(path);
  size_t dot = file.find_last_of('.');
  // A leading dot belongs to the name, so ".main" comes back whole; "Main.scene" has its dot at 4
  // and loses its last 6 characters.
  if (dot == std::string_view::npos || dot == 0) return path;
  return path.substr(0, path.size() - (file.size() - dot));
}

// Reads the document's bytes on the worker thread.
class Reading : public engine::ScenePreparation {
 public:
  struct Shared {
    // Guards the two fields below: the worker writes them before its release store, and they may
    // be read only once an acquire load has seen true.
    std::atomic<bool> done{false};
    std::vector<uint8_t> bytes;
    std::string error;
  };
  explicit Reading(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool IsDone() override { return shared_->done.load(std::memory_order_acquire); }
  std::string error() override { return IsDone() ? shared_->error : std::string(); }
  std::shared_ptr<Shared> shared_;
};

}  // namespace

bool SceneNameMatches(std::string_view stored, std::string_view name) {
  return EqualsIgnoringCase(stored, name) || EqualsIgnoringCase(WithoutExtension(stored), name) ||
         EqualsIgnoringCase(StemOf(stored), name);
}

bool DocumentSceneSource::Has(std::string_view name) const { return Locate(name).has_value(); }

std::shared_ptr<engine::ScenePreparation> DocumentSceneSource::Prepare(std::string_view name) {
  auto located = Locate(name);
  if (!located) return nullptr;
  auto shared = std::make_shared<Reading::Shared>();
  // The job holds its own references, so it can finish after the preparation has been dropped.
  Workers().Post([shared, read = located->read] {
    auto bytes = read();
    if (bytes.ok()) shared->bytes = std::move(bytes).value();
    else shared->error = bytes.error();
    shared->done.store(true, std::memory_order_release);
    platform::threads::Wakeup::Main().Notify();  // the frame that takes it is wanted now
  });
  return std::make_shared<Reading>(shared);
}

void DocumentSceneSource::Build(std::string_view name, engine::Scene& scene, engine::ScenePreparation* prepared) {
  auto located = Locate(name);
  if (!located) throw std::runtime_error("scene '" + std::string(name) + "' is no longer available");
  std::vector<uint8_t> bytes;
  // A null, foreign or unfinished preparation falls through to a direct read instead of waiting.
  if (auto* reading = dynamic_cast<Reading*>(prepared); reading && reading->IsDone()) {
    if (!reading->shared_->error.empty()) throw std::runtime_error(reading->shared_->error);
    // Moving empties the shared bytes, so one preparation can feed only one Build.
    bytes = std::move(reading->shared_->bytes);
  } else {
    auto read = located->read();
    if (!read.ok()) throw std::runtime_error(read.error());
    bytes = std::move(read).value();
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The scene manager's interface reports a failed build as an exception, with the text as is.
  auto doc = SceneDocument::Parse(text, SceneDocument::Kind::Scene, located->where);
  if (!doc.ok()) throw std::runtime_error(doc.error());
  if (auto built = doc.value()->Instantiate(nullptr); !built.ok()) throw std::runtime_error(built.error());
}

BundleSceneSource::BundleSceneSource(std::shared_ptr<const BundleFile> file) : file_(std::move(file)) {
  // The stored pointers refer to entries owned by the file, which file_ keeps alive.
  for (const AssetEntry& e : file_->entries())
    if (e.kind == AssetKind::Scene) scenes_.push_back(&e);
}

std::optional<DocumentSceneSource::Located> BundleSceneSource::Locate(std::string_view name) const {
  // The first match in entry order wins when several scenes fit the name.
  for (const AssetEntry* e : scenes_) {
    if (!SceneNameMatches(e->name, name)) continue;
    // The closure's own copy keeps both the file and `e` valid if the read outlives this source.
    std::shared_ptr<const BundleFile> file = file_;
    return Located{file_->where() + ": " + e->name, [file, e] { return file->Read(*e); }};
  }
  return std::nullopt;
}

}  // namespace platform::assets
