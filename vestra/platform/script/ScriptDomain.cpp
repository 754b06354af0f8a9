#include "vestra/platform/script/ScriptDomain.h"

#include <mono/metadata/assembly.h>
#include <mono/metadata/blob.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/tokentype.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "vestra/platform/engine/Console.h"
#include "vestra/platform/script/DelegateRegistry.h"
#include "vestra/platform/script/internal/InlineCycles.h"
#include "vestra/platform/script/internal/MonoHelpers.h"
#include "vestra/platform/script/ScriptImage.h"
#include "vestra/platform/script/ScriptRuntime.h"

namespace platform::script {
namespace {

// The registries of live domains are never destroyed: a domain that a static still holds at
// exit (ManagedApi::CurrentDomain) is released after every function-local static of this file
// is gone, and its destructor takes itself out of them.
int liveDomains = 0;
std::mutex liveLock;  // Of is asked from any thread that runs scripts
std::vector<std::pair<MonoDomain*, std::weak_ptr<ScriptDomain>>>& liveList() {
  static auto* l = new std::vector<std::pair<MonoDomain*, std::weak_ptr<ScriptDomain>>>;  // never destroyed
  return *l;
}
std::uint64_t nextSerial = 1;

// Dropped domains under the interpreter, with the bytes their images read in place: kept for the
// process. The interpreter of this runtime version keeps state across domains that an unload
// leaves pointing at freed memory (its delegate constructor crashed in a domain made after an
// unloaded one had run the same generic class constructor; its invocation-wrapper cache was read
// after free under the sanitizer): nothing of a retired domain is freed.
struct Retired {
  MonoDomain* domain;
  std::vector<ByteBuffer> images;
};
std::vector<Retired>& retired() {
  static auto* r = new std::vector<Retired>;  // never destroyed
  return *r;
}
// Domains to retire under the JIT too (detail::KeepLoaded); a domain may go on any thread.
std::mutex keptLock;
std::unordered_set<MonoDomain*>& keptLoaded() {
  static auto* k = new std::unordered_set<MonoDomain*>;  // never destroyed
  return *k;
}
bool TakeKeptLoaded(MonoDomain* domain) {
  std::lock_guard guard(keptLock);
  return keptLoaded().erase(domain) != 0;
}
std::unordered_map<MonoDomain*, ScriptDomain*>& byHandle() {
  static auto* m = new std::unordered_map<MonoDomain*, ScriptDomain*>;  // never destroyed
  return *m;
}

ScriptException BadImage(const std::string& message) {
  std::string kind = "System.BadImageFormatException";
  return ScriptException(kind, message, {}, kind + ": " + message);
}

// The debug-symbol file starts with its magic, two version numbers and the id of the module
// it was written for; the runtime silently ignores a file whose id does not match.
bool SymbolsMatch(const std::vector<std::uint8_t>& symbols, MonoImage* image) {
  constexpr std::uint64_t kMagic = 0x45e82623fd7fa614ULL;
  if (symbols.size() < 32) return false;
  std::uint64_t magic;
  std::memcpy(&magic, symbols.data(), 8);
  if (magic != kMagic) return false;
  const std::uint8_t* g = symbols.data() + 16;
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  const char* id = mono_image_get_guid(image);
  return id != nullptr && strcasecmp(id, text) == 0;
}

// Finds "Namespace.Outer+Inner" in one image.
MonoClass* ClassInImage(MonoImage* image, std::string_view fullName) {
  std::string outer(fullName.substr(0, fullName.find('+')));
  size_t dot = outer.rfind('.');
  std::string ns = dot == std::string::npos ? std::string() : outer.substr(0, dot);
  std::string name = dot == std::string::npos ? outer : outer.substr(dot + 1);
  MonoClass* k = mono_class_from_name(image, ns.c_str(), name.c_str());
  size_t at = fullName.find('+');
  while (k != nullptr && at != std::string_view::npos) {
    size_t next = fullName.find('+', at + 1);
    std::string inner(fullName.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
    MonoClass* found = nullptr;
    void* iter = nullptr;
    while (MonoClass* n = mono_class_get_nested_types(k, &iter))
      if (inner == mono_class_get_name(n)) {
        found = n;
        break;
      }
    k = found;
    at = next;
  }
  return k;
}

}  // namespace

void detail::KeepLoaded(MonoDomain* domain) {
  if (domain == nullptr || domain == ScriptRuntime::RootDomain()) return;
  std::lock_guard guard(keptLock);
  keptLoaded().insert(domain);
}

std::shared_ptr<ScriptDomain> ScriptDomain::Create(std::uint32_t jitFlags) {
  if (!ScriptRuntime::IsInitialized()) ScriptRuntime::Initialize(RuntimeSettings::FromEnvironment());
  detail::ReleaseDeferred();  // what callables left on other threads, older domains among it
  std::uint64_t serial = nextSerial++;
  std::string name = "Scripts " + std::to_string(serial);
  MonoDomain* domain = mono_domain_create_appdomain(name.data(), nullptr);
  if (domain == nullptr) throw std::runtime_error("the script runtime could not create a new script domain");
  auto created = std::shared_ptr<ScriptDomain>(new ScriptDomain(domain, jitFlags, serial));
  {
    std::lock_guard guard(liveLock);
    liveList().emplace_back(domain, created);
  }
  created->MakeCurrent();
  return created;
}

ScriptDomain::ScriptDomain(MonoDomain* domain, std::uint32_t jitFlags, std::uint64_t serial)
    : domain_(domain), jitFlags_(jitFlags), serial_(serial) {
  ++liveDomains;
  byHandle()[domain] = this;
}

ScriptDomain::~ScriptDomain() {
  --liveDomains;
  byHandle().erase(domain_);
  {
    std::lock_guard guard(liveLock);
    std::erase_if(liveList(), [this](const auto& entry) { return entry.first == domain_; });
  }
  for (const auto& [key, handle] : wrappers_) mono_gchandle_free(handle);
  wrappers_.clear();
  if (mono_domain_get() == domain_) mono_domain_set(ScriptRuntime::RootDomain(), false);
  if (ScriptRuntime::Engine() == ExecutionEngine::Interpreter || TakeKeptLoaded(domain_)) {
    // Retired instead of unloaded: its objects stay until the process ends, nothing refers to it.
    retired().push_back({domain_, std::move(images_)});
    return;
  }
  // The unbalanced-state-safe entry point: it enters the runtime's running state itself.
  mono_domain_unload(domain_);
  // The images read the bytes in place until the domain is gone; members go after this.
}

int ScriptDomain::LiveCount() { return liveDomains; }
int ScriptDomain::RetiredCount() { return int(retired().size()); }

MonoObject* ScriptDomain::FindWrapper(std::int64_t key) const {
  auto it = wrappers_.find(key);
  if (it == wrappers_.end()) return nullptr;
  MonoObject* wrapper = mono_gchandle_get_target(it->second);
  if (wrapper == nullptr) {
    mono_gchandle_free(it->second);
    wrappers_.erase(it);
  }
  return wrapper;
}

void ScriptDomain::KeepWrapper(std::int64_t key, MonoObject* wrapper) {
  auto [it, added] = wrappers_.try_emplace(key, 0u);
  if (!added) mono_gchandle_free(it->second);
  it->second = mono_gchandle_new_weakref(wrapper, 0);
  if (wrappers_.size() >= wrapperSweepAt_) {
    std::erase_if(wrappers_, [](const auto& entry) {
      if (mono_gchandle_get_target(entry.second) != nullptr) return false;
      mono_gchandle_free(entry.second);
      return true;
    });
    wrapperSweepAt_ = std::max<size_t>(1024, 2 * wrappers_.size());
  }
}

std::shared_ptr<ScriptDomain> ScriptDomain::Of(MonoDomain* domain) {
  std::lock_guard guard(liveLock);
  for (const auto& [d, weak] : liveList())
    if (d == domain) return weak.lock();
  return nullptr;
}

DelegateRegistry& ScriptDomain::Delegates() {
  if (!delegates_) delegates_ = std::make_unique<DelegateRegistry>();
  return *delegates_;
}
const DelegateRegistry& ScriptDomain::Delegates() const { return const_cast<ScriptDomain*>(this)->Delegates(); }

ScriptDomain* ScriptDomain::Find(MonoDomain* domain) {
  auto it = byHandle().find(domain);
  return it == byHandle().end() ? nullptr : it->second;
}

bool ScriptDomain::IsScriptClass(MonoClass* klass) const {
  if (klass == nullptr) return false;
  MonoImage* image = mono_class_get_image(klass);
  return std::find(tableImages_.begin(), tableImages_.end(), image) != tableImages_.end();
}

void ScriptDomain::MakeCurrent() const {
  if (mono_domain_get() != domain_) mono_domain_set(domain_, false);
}

namespace {
ScriptDomain::SymbolSource& SymbolSourceSlot() {
  static ScriptDomain::SymbolSource source;
  return source;
}
}  // namespace

void ScriptDomain::SetSymbolSource(SymbolSource source) { SymbolSourceSlot() = std::move(source); }

MonoAssembly* ScriptDomain::LoadAssembly(platform::io::Stream& assembly, platform::io::Stream* symbols, std::string name) {
  if (name.empty()) name = "HotUpdateScripts.dll";
  std::vector<std::uint8_t> symbolBytes;
  MakeCurrent();
  // The runtime shares images by name across domains: an image of the same name that an older
  // domain still holds would be handed out again. Each load gets a name of its own.
  std::string imageName = "domain-" + std::to_string(serial_) + "-" + std::to_string(images_.size()) + "/" + name;
  ScriptImage image = ScriptImage::Read(assembly, imageName);
  if (symbols == nullptr && SymbolSourceSlot()) {
    if (std::optional<std::vector<std::uint8_t>> found = SymbolSourceSlot()(name); found) {
      if (!SymbolsMatch(*found, image.Handle()))
        platform::engine::Console::LogWarning("The debug symbols found for " + name +
                                              " do not belong to it (written for another build); traces show no lines");
      else if (mono_debug_enabled())
        mono_debug_open_image_from_memory(image.Handle(), found->data(), int(found->size()));
    }
  }
  if (symbols != nullptr) {
    symbolBytes = ReadToEnd(*symbols);
    if (!SymbolsMatch(symbolBytes, image.Handle()))
      throw BadImage("The debug symbols given for " + name +
                     " do not belong to it (they are not a symbol file, or were written for another build)");
    if (mono_debug_enabled())
      mono_debug_open_image_from_memory(image.Handle(), symbolBytes.data(), int(symbolBytes.size()));
  }
  MonoImageOpenStatus status = MONO_IMAGE_OK;
  MonoAssembly* loaded = mono_assembly_load_from_full(image.Handle(), imageName.c_str(), &status, false);
  if (loaded == nullptr)
    throw BadImage("The script assembly " + name + " could not be loaded (" + mono_image_strerror(status) + ")");
  if (ScriptRuntime::Engine() == ExecutionEngine::Interpreter) detail::KeepCallRingsFromInlining(image.Handle());
  // The assembly holds its own reference to the image; the bytes stay with the domain.
  images_.push_back(image.TakeBytes());
  assemblies_.push_back(loaded);
  tableImages_.push_back(mono_assembly_get_image(loaded));
  typeCache_.clear();  // a name may now be found, or found first, in the new assembly
  loadedTypeCache_.clear();
  return loaded;
}

MonoAssembly* ScriptDomain::LoadAssemblyFile(const std::string& path) {
  MakeCurrent();
  MonoImageOpenStatus status = MONO_IMAGE_OK;
  MonoAssembly* loaded = mono_assembly_open(path.c_str(), &status);
  if (loaded == nullptr)
    throw BadImage("The assembly " + path + " could not be loaded (" + mono_image_strerror(status) + ")");
  if (ScriptRuntime::Engine() == ExecutionEngine::Interpreter)
    detail::KeepCallRingsFromInlining(mono_assembly_get_image(loaded));
  assemblies_.push_back(loaded);
  typeCache_.clear();
  return loaded;
}

void ScriptDomain::BuildTable() const {
  for (; typedImages_ < tableImages_.size(); ++typedImages_) {
    MonoImage* image = tableImages_[typedImages_];
    int rows = mono_image_get_table_rows(image, MONO_TABLE_TYPEDEF);
    for (int row = 2; row <= rows; ++row) {  // row 1 is the module's own pseudo type
      if (MonoClass* klass = mono_class_get(image, MONO_TOKEN_TYPE_DEF | std::uint32_t(row))) types_.push_back(klass);
    }
  }
}

size_t ScriptDomain::TypeCount() const {
  BuildTable();
  return types_.size();
}

std::vector<ScriptType> ScriptDomain::Types() const {
  BuildTable();
  auto self = std::const_pointer_cast<ScriptDomain>(shared_from_this());
  std::vector<ScriptType> out;
  out.reserve(types_.size());
  for (MonoClass* k : types_) out.emplace_back(k, self);
  return out;
}

MonoClass* ScriptDomain::LookUp(std::string_view fullName, bool loadedOnly) const {
  auto& cache = loadedOnly ? loadedTypeCache_ : typeCache_;
  if (auto it = cache.find(fullName); it != cache.end()) return it->second;
  MonoClass* found = nullptr;
  // The first assembly loaded that has the name wins, as in the ordered table.
  for (MonoImage* image : tableImages_)
    if ((found = ClassInImage(image, fullName))) break;
  if (!found && !loadedOnly) {
    found = ClassInImage(mono_get_corlib(), fullName);
    for (MonoImage* image : SearchImages()) {
      if (found) break;
      found = ClassInImage(image, fullName);
    }
  }
  cache.emplace(std::string(fullName), found);
  return found;
}

std::optional<ScriptType> ScriptDomain::FindLoadedType(std::string_view fullName) const {
  if (MonoClass* k = LookUp(fullName, true)) return ScriptType(k, std::const_pointer_cast<ScriptDomain>(shared_from_this()));
  return std::nullopt;
}

std::optional<ScriptType> ScriptDomain::FindType(std::string_view fullName) const {
  if (MonoClass* k = LookUp(fullName, false)) return ScriptType(k, std::const_pointer_cast<ScriptDomain>(shared_from_this()));
  return std::nullopt;
}

const std::vector<MonoImage*>& ScriptDomain::SearchImages() const {
  // The loaded assemblies, each followed by the assemblies it references (loaded into this
  // domain on the way). Extended when assemblies were loaded since the last search.
  if (searchedAssemblies_ == assemblies_.size()) return searchImages_;
  MakeCurrent();
  auto add = [this](MonoImage* image) {
    if (std::find(searchImages_.begin(), searchImages_.end(), image) == searchImages_.end()) searchImages_.push_back(image);
  };
  for (; searchedAssemblies_ < assemblies_.size(); ++searchedAssemblies_) {
    MonoImage* image = mono_assembly_get_image(assemblies_[searchedAssemblies_]);
    add(image);
    int refs = mono_image_get_table_rows(image, MONO_TABLE_ASSEMBLYREF);
    for (int i = 0; i < refs; ++i) {
      // The runtime fills a name record whose strings point into the image: storage of our own
      // (larger than the record in any runtime version), never freed field by field.
      alignas(16) std::uint8_t storage[512] = {};
      auto* name = reinterpret_cast<MonoAssemblyName*>(storage);
      mono_assembly_get_assemblyref(image, i, name);
      MonoImageOpenStatus status;
      if (MonoAssembly* ref = mono_assembly_load(name, nullptr, &status)) add(mono_assembly_get_image(ref));
    }
  }
  return searchImages_;
}

MonoObject* ScriptDomain::Invoke(std::string_view type, std::string_view method, MonoObject* instance,
                                 std::span<MonoObject* const> args) {
  auto t = FindType(type);
  if (!t) return nullptr;
  auto m = t->Method(method, int(args.size()));
  if (!m) return nullptr;
  return m->Invoke(instance, args);
}

MonoObject* ScriptDomain::Instantiate(std::string_view fullName) const {
  auto t = FindType(fullName);
  if (!t) return nullptr;
  return t->Instantiate();
}

ScriptType ScriptDomain::TypeOf(MonoObject* object) const {
  if (object == nullptr) throw std::invalid_argument("object: must not be null");
  return ScriptType(mono_object_get_class(object), std::const_pointer_cast<ScriptDomain>(shared_from_this()));
}

void ScriptDomain::RunConstructor(MonoObject* object, std::span<MonoObject* const> args) const {
  ScriptType type = TypeOf(object);
  auto ctor = type.Constructor(int(args.size()));
  if (!ctor)
    throw std::invalid_argument("object: " + type.FullName() + " has no constructor taking " + std::to_string(args.size()) +
                                " arguments");
  ctor->Invoke(object, args);
}

MonoObject* ScriptDomain::CloneFields(MonoObject* object) const {
  if (object == nullptr) throw std::invalid_argument("object: must not be null");
  MakeCurrent();
  return mono_object_clone(object);
}

MonoClassField* ScriptDomain::NativeSlot(MonoClass* klass) const {
  auto it = nativeSlots_.find(klass);
  if (it != nativeSlots_.end()) return it->second;
  MonoClassField* slot = nullptr;
  MonoClass* intptr = mono_get_intptr_class();
  for (MonoClass* k = klass; k != nullptr && slot == nullptr; k = mono_class_get_parent(k)) {
    void* iter = nullptr;
    while (MonoClassField* f = mono_class_get_fields(k, &iter))
      if (std::strcmp(mono_field_get_name(f), "_native") == 0 &&
          mono_class_from_mono_type(mono_field_get_type(f)) == intptr) {
        slot = f;
        break;
      }
  }
  nativeSlots_.emplace(klass, slot);
  return slot;
}

bool ScriptDomain::HasNativeSlot(MonoObject* object) const {
  return object != nullptr && NativeSlot(mono_object_get_class(object)) != nullptr;
}

void* ScriptDomain::NativeCounterpart(MonoObject* object) const {
  if (object == nullptr) return nullptr;
  MonoClassField* slot = NativeSlot(mono_object_get_class(object));
  if (slot == nullptr) return nullptr;
  void* value = nullptr;
  mono_field_get_value(object, slot, &value);
  return value;
}

void ScriptDomain::SetNativeCounterpart(MonoObject* object, void* counterpart) {
  if (object == nullptr) throw std::invalid_argument("object: must not be null");
  MonoClassField* slot = NativeSlot(mono_object_get_class(object));
  if (slot == nullptr) {
    if (counterpart == nullptr) return;  // it already stands for itself
    throw std::invalid_argument("object: " + detail::ClassFullName(mono_object_get_class(object)) +
                                " has no native counterpart slot (an IntPtr field named _native)");
  }
  mono_field_set_value(object, slot, &counterpart);
}

MonoString* ScriptDomain::NewString(std::string_view utf8) const {
  return mono_string_new_len(domain_, utf8.data(), unsigned(utf8.size()));
}
MonoObject* ScriptDomain::Box(std::int32_t value) const { return mono_value_box(domain_, mono_get_int32_class(), &value); }
MonoObject* ScriptDomain::Box(std::int64_t value) const { return mono_value_box(domain_, mono_get_int64_class(), &value); }
MonoObject* ScriptDomain::Box(float value) const { return mono_value_box(domain_, mono_get_single_class(), &value); }
MonoObject* ScriptDomain::Box(double value) const { return mono_value_box(domain_, mono_get_double_class(), &value); }
MonoObject* ScriptDomain::Box(bool value) const {
  MonoBoolean b = value ? 1 : 0;
  return mono_value_box(domain_, mono_get_boolean_class(), &b);
}

std::string ToUtf8(MonoString* text) { return detail::Utf8(text); }

}  // namespace platform::script
