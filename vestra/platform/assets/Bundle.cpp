/*
 * Opens bundles and turns their entries into engine objects, at once or through a worker thread.
 * Both ways share the same steps: OpenChecked and FromFile for a bundle, then Check, a read and
 * Materialize for an asset. In the asynchronous case the worker just fills a Shared block and sets
 * its done flag; engine objects are made later in Take, when the caller polls the operation. Each
 * bundle remembers its objects in one slot per table entry, so repeated loads meet in the same
 * object.
 */
#include "vestra/platform/assets/Bundle.h"

#include <atomic>
#include <mutex>

#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/assets/SceneSources.h"
#include "vestra/platform/assets/Workers.h"
#include "vestra/platform/threads/Wakeup.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/SceneManager.h"

namespace platform::assets {

using engine::Console;
using engine::Object;
using engine::Ref;
using engine::TypeInfo;
using errors::Failure;
using errors::Result;

namespace {

// Holds Refs, which do not keep a bundle alive. Dead ones stay until FromFile prunes them, so
// readers must skip empty entries.
std::vector<Ref<Bundle>>& loaded() {
  static std::vector<Ref<Bundle>> list;
  return list;
}

// A failed synchronous load: the engine's error line, and the same text as the result's error.
Failure<std::string> Report(const std::string& what) {
  Console::LogError(what);
  return Failure{what};
}

// Also runs on the worker thread, so it returns its failure without logging; the synchronous
// loader does the reporting.
Result<std::shared_ptr<BundleFile>> OpenChecked(const std::string& path, uint32_t crc, uint64_t offset) {
  auto file = BundleFile::Open(path, offset);
  if (file.ok() && crc != 0)
    if (auto checked = file.value()->VerifyCrc(crc); !checked.ok()) return Failure{checked.error()};
  return file;
}

}  // namespace

// The worker writes file or error and then sets done; the main thread reads them only after seeing
// done. Both sides own the block, so an operation may be dropped while its worker still runs.
struct BundleLoadOperation::Shared {
  std::atomic<bool> done{false};
  std::shared_ptr<BundleFile> file;
  std::string error;
};

struct AssetLoadOperation::Shared {
  std::atomic<bool> done{false};
  std::vector<uint8_t> bytes;
  std::string error;
};

// ---- Bundle ---------------------------------------------------------------------------------

Result<Bundle*> Bundle::LoadFromFile(const std::string& path, uint32_t crc, uint64_t offset) {
  RegisterAssetTypes();
  auto file = OpenChecked(path, crc, offset);
  if (!file.ok()) return Report(file.error());
  return FromFile(std::move(file).value());
}

Result<Bundle*> Bundle::LoadFromMemory(std::vector<uint8_t> bytes, std::string label) {
  RegisterAssetTypes();
  auto file = BundleFile::FromMemory(std::move(bytes), std::move(label));
  if (!file.ok()) return Report(file.error());
  return FromFile(std::move(file).value());
}

std::shared_ptr<BundleLoadOperation> Bundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                               uint64_t offset) {
  RegisterAssetTypes();
  auto op = std::make_shared<BundleLoadOperation>();
  op->path_ = path;
  op->shared_ = std::make_shared<BundleLoadOperation::Shared>();
  // Captures copies and the Shared block, not the operation, so the job does not depend on the
  // caller keeping op.
  Workers().Post([shared = op->shared_, path, crc, offset] {
    auto file = OpenChecked(path, crc, offset);
    if (file.ok()) shared->file = std::move(file).value();
    else shared->error = file.error();
    // Must follow the writes above: the release store pairs with the acquire load in IsDone and
    // makes file and error visible there.
    shared->done.store(true, std::memory_order_release);
    platform::threads::Wakeup::Main().Notify();  // the frame that takes it is wanted now
  });
  return op;
}

Bundle* Bundle::FromFile(std::shared_ptr<const BundleFile> file) {
  RegisterAssetTypes();
  auto* bundle = new Bundle();
  engine::detail::AdoptFreeObject(bundle);
  bundle->SetName(std::string(FileNameOf(file->path())));
  bundle->file_ = std::move(file);
  // One empty slot per entry, needed before any call to Slot, which indexes this vector by the
  // entry's position in the table.
  bundle->loaded_.resize(bundle->file_->entries().size());
  // One source serves all scenes of the bundle, so the loop stops at the first. Without scenes,
  // scenes_ stays null, which Unload and the destructor test for.
  for (const AssetEntry& e : bundle->file_->entries()) {
    if (e.kind == AssetKind::Scene) {
      bundle->scenes_ = std::make_shared<BundleSceneSource>(bundle->file_);
      engine::SceneManager::AddSource(bundle->scenes_);
      break;
    }
  }
  auto& list = loaded();
  std::erase_if(list, [](const Ref<Bundle>& b) { return !b; });
  list.push_back(bundle);
  return bundle;
}

std::vector<Bundle*> Bundle::GetAllLoadedBundles() {
  std::vector<Bundle*> out;
  for (const Ref<Bundle>& b : loaded())
    if (b) out.push_back(b.Get());
  return out;
}

// Covers a bundle destroyed without Unload. After Unload scenes_ is null, so the source is not
// removed twice.
Bundle::~Bundle() {
  if (scenes_) engine::SceneManager::RemoveSource(scenes_);
}

std::vector<std::string> Bundle::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (const AssetEntry& e : file_->entries()) out.push_back(e.name);
  return out;
}

std::vector<std::string> Bundle::GetAllScenePaths() const {
  std::vector<std::string> out;
  for (const AssetEntry& e : file_->entries())
    if (e.kind == AssetKind::Scene) out.push_back(e.name);
  return out;
}

// Decides from the table alone, before any bytes are read. The returned pointer leads into the
// file's entry table, which Slot relies on, and is valid as long as that file is held.
Result<const AssetEntry*> Bundle::Check(std::string_view name, const TypeInfo* type) const {
  auto fail = [](const std::string& what) -> Result<const AssetEntry*> { return Failure{what}; };
  if (!IsAlive()) return fail("bundle " + name_or_path() + " was unloaded");
  const AssetEntry* e = file_->Find(name);
  if (!e) return fail("no asset '" + std::string(name) + "' in " + file_->where());
  const TypeInfo* natural = NaturalTypeOf(*e);
  if (!natural)
    return fail("'" + e->name + "' in " + file_->where() + " is a scene: load it through the scene manager");
  if (!TypeFits(natural, type))
    return fail("'" + e->name + "' in " + file_->where() + " is a " + natural->fullName + ", not a " + type->fullName);
  return e;
}

Result<Object*> Bundle::LoadAsset(std::string_view name, const TypeInfo* type) {
  auto checked = Check(name, type);
  if (!checked.ok()) return Failure{checked.error()};
  const AssetEntry* e = checked.value();
  // A live object is returned before the file is touched, so a repeated load costs no read.
  if (Object* cached = Slot(*e).Get()) return cached;
  auto bytes = file_->Read(*e);
  if (!bytes.ok()) return Report(bytes.error());
  return Materialize(*e, std::move(bytes).value(), type);
}

std::vector<Object*> Bundle::LoadAllAssets(const TypeInfo* type) {
  std::vector<Object*> out;
  for (const AssetEntry& e : file_->entries()) {
    const TypeInfo* natural = NaturalTypeOf(e);
    if (!natural || !TypeFits(natural, type)) continue;
    // An asset that fails to load is left out, so the result can be shorter than the number of
    // matching entries.
    if (auto o = LoadAsset(e.name, type); o.ok()) out.push_back(o.value());
  }
  return out;
}

Result<Object*> Bundle::Materialize(const AssetEntry& e, std::vector<uint8_t> bytes, const TypeInfo* type) {
  // Looked up again because two asynchronous loads of one entry can both be under way: the first
  // Take makes the object, the second gets that same one and its bytes are dropped.
  if (Object* cached = Slot(e).Get()) return cached;
  std::string name(StemOf(e.name));
  std::string why;
  Object* made = nullptr;
  switch (e.kind) {
    case AssetKind::Text:
    case AssetKind::Bytes: made = engine::NewObject<TextAsset>(std::move(name), std::move(bytes)); break;
    case AssetKind::Texture:
      made = engine::NewObject<Texture2D>(std::move(name), e.width, e.height, std::move(bytes));
      break;
    case AssetKind::Audio:
      made = engine::NewObject<AudioClip>(std::move(name), e.channels, e.frequency, e.bitsPerSample, e.samples, std::move(bytes));
      break;
    case AssetKind::Data: {
      std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      // The swap gives the memory back at once, where clear() would keep the capacity. It must
      // come after text has been copied out.
      std::vector<uint8_t>().swap(bytes);  // one copy of a large record at a time, not two
      auto data = DataAsset::Create(name, e.typeName, std::move(text));
      if (data.ok()) made = data.value();
      else why = file_->where() + ": " + data.error();
      break;
    }
    case AssetKind::Prefab: {
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      auto doc = SceneDocument::Parse(text, SceneDocument::Kind::Prefab, file_->where() + ": " + e.name);
      if (doc.ok()) made = engine::NewObject<Prefab>(name, std::move(doc).value());
      else why = doc.error();
      break;
    }
    case AssetKind::Scene: why = "'" + e.name + "' is a scene"; break;
  }
  // Each branch that leaves made null has set why.
  if (!made) return Report(why);
  if (e.kind == AssetKind::Data && made->type() && !TypeFits(made->type(), type)) {
    // A data asset whose registered class changed since the check.
    engine::DestroyImmediate(made);
    return Failure{"'" + e.name + "' in " + file_->where() + " is not a " + type->fullName};
  }
  // Reached only by objects that passed the type check, so a rejected one never enters the cache.
  Slot(e) = made;
  return made;
}

// Hands back an operation even when Check fails; that one is already done and carries the error,
// which the caller sees at its first poll.
std::shared_ptr<AssetLoadOperation> Bundle::LoadAssetAsync(std::string_view name, const TypeInfo* type) {
  auto op = std::make_shared<AssetLoadOperation>();
  op->shared_ = std::make_shared<AssetLoadOperation::Shared>();
  op->bundle_ = this;
  op->type_ = type;
  auto checked = Check(name, type);
  if (!checked.ok()) {
    op->shared_->error = checked.error();
    op->shared_->done = true;
    return op;
  }
  op->entry_ = checked.value();
  if (Slot(*op->entry_)) {
    op->shared_->done = true;  // Take finds it in the cache
    return op;
  }
  // Holding the file also keeps the table that entry points into, so the read can finish even if
  // the bundle is unloaded meanwhile.
  Workers().Post([shared = op->shared_, file = file_, entry = op->entry_] {
    auto bytes = file->Read(*entry);
    if (bytes.ok()) shared->bytes = std::move(bytes).value();
    else shared->error = bytes.error();
    shared->done.store(true, std::memory_order_release);
    platform::threads::Wakeup::Main().Notify();  // the frame that takes it is wanted now
  });
  return op;
}

// A second call on a bundle no longer alive does nothing. With false, the loaded objects live on
// and are simply no longer tracked here.
void Bundle::Unload(bool unloadAllLoadedObjects) {
  if (!IsAlive()) return;
  if (scenes_) {
    engine::SceneManager::RemoveSource(scenes_);
    scenes_.reset();
  }
  auto objects = std::move(loaded_);
  loaded_.clear();
  if (unloadAllLoadedObjects)
    for (auto& object : objects)
      if (object) engine::DestroyImmediate(object.Get());
  engine::DestroyImmediate(this);  // last: the memory may go at once
}

std::string Bundle::name_or_path() const { return file_ ? file_->where() : name(); }

// ---- operations -----------------------------------------------------------------------------

bool BundleLoadOperation::IsDone() {
  // The first poll after the worker has finished does the main-thread work inside this call,
  // including the completed handler. Until someone polls, no bundle is created.
  if (!taken_ && shared_->done.load(std::memory_order_acquire)) Take();
  return taken_;
}

// There is no partial progress: the value jumps from 0 to 1.
float BundleLoadOperation::progress() { return IsDone() ? 1.0f : 0.0f; }

Bundle* BundleLoadOperation::bundle() {
  IsDone();
  return bundle_.Get();
}

const std::string& BundleLoadOperation::error() {
  IsDone();
  return error_;
}

void BundleLoadOperation::Take() {
  // Set before anything else, because a handler that calls bundle() or error() comes back through
  // IsDone and would otherwise start Take again.
  taken_ = true;
  if (shared_->file) {
    bundle_ = Bundle::FromFile(std::move(shared_->file));
  } else {
    error_ = shared_->error;
  }
  if (completed) {
    // Moved to a local first, so the handler can assign or clear completed without destroying the
    // function being run. One assigned after this point is not called.
    auto handler = std::move(completed);
    completed = nullptr;
    handler(*this);
  }
}

bool AssetLoadOperation::IsDone() {
  if (!taken_ && shared_->done.load(std::memory_order_acquire)) Take();
  return taken_;
}

Object* AssetLoadOperation::asset() {
  IsDone();
  return asset_.Get();
}

const std::string& AssetLoadOperation::error() {
  IsDone();
  return error_;
}

// Settles the operation in order: a failed check or read, then a bundle that has gone, then the
// object itself. entry_ is used only in the last case, where the live bundle still holds the table
// it points into.
void AssetLoadOperation::Take() {
  taken_ = true;
  if (!shared_->error.empty()) {
    error_ = shared_->error;
  } else if (!bundle_) {
    error_ = "the bundle was unloaded before the asset was loaded";
  } else {
    // Passes the requested type on, since a data asset's class is checked again once the object
    // exists.
    auto made = bundle_->Materialize(*entry_, std::move(shared_->bytes), type_);
    if (made.ok()) asset_ = made.value();
    else error_ = made.error();
  }
  if (completed) {
    auto handler = std::move(completed);
    completed = nullptr;
    handler(*this);
  }
}

}  // namespace platform::assets
