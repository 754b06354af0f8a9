// A script domain: one managed application domain holding the loaded script assembly.
//
// A new domain is created for every assembly load and becomes the current one. It records the
// JIT flags it was constructed with (the runtime compiles as its execution engine says; the
// flags are kept for whoever asks). Dropping the last reference unloads it, so a domain stays
// loaded while anything native still refers to its objects: GC handles, reflection views and
// cached methods all hold a reference.
//
//   auto domain = ScriptDomain::Create(flags);
//   MemoryStream bytes(ReadFile("HotUpdateScripts.dll"));
//   domain->LoadAssembly(bytes);
//   domain->Invoke("HotUpdateScripts.Program", "RunGame", nullptr, {});
//
// Script objects returned here are raw pointers: keep them in local variables of the running
// function only (the collector sees the native stack), anywhere else through a GcHandle.
#pragma once

#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/object.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/io/Stream.h"
#include "vestra/platform/script/AssemblyBytes.h"
#include "vestra/platform/script/ScriptType.h"
#include "vestra/platform/script/ValueTypeBinder.h"

namespace platform::script {

class DelegateRegistry;

class ScriptDomain : public std::enable_shared_from_this<ScriptDomain> {
 public:
  // Initialises the runtime with the settings from the environment if nothing did before.
  static std::shared_ptr<ScriptDomain> Create(std::uint32_t jitFlags = 1);
  ~ScriptDomain();
  ScriptDomain(const ScriptDomain&) = delete;
  ScriptDomain& operator=(const ScriptDomain&) = delete;

  std::uint32_t JitFlags() const { return jitFlags_; }
  // 1 for the first domain of the process, then 2, 3...
  std::uint64_t Serial() const { return serial_; }
  MonoDomain* Handle() const { return domain_; }
  // Makes this the runtime's current domain (done on creation and before every call into it).
  void MakeCurrent() const;
  // How many script domains are loaded in the process right now.
  static int LiveCount();
  // How many dropped domains the runtime keeps because the interpreter cannot unload them
  // soundly (docs/script-host.md, "Reloads"): under the JIT always 0.
  static int RetiredCount();
  // The live script domain of a runtime domain (internal calls ask for the caller's:
  // Of(mono_domain_get())); null for the root domain or one that is being unloaded.
  static std::shared_ptr<ScriptDomain> Of(MonoDomain* domain);
  // The same on the main thread without a lock or a reference (the lookups of the frame loop).
  static ScriptDomain* Find(MonoDomain* domain);

  // Loads an assembly from `assembly`, read from its current position to its end through its
  // own Read calls. `symbols`, when given, is the assembly's debug-symbol file (the .mdb the
  // compiler writes with -debug); traces then name files and lines. `name` is how the runtime
  // refers to the image ("HotUpdateScripts.dll" when empty). The assembly's types join the
  // type table. Bytes that are no assembly (damaged, wrong key) and symbols that do not belong
  // to the assembly throw ScriptException (kind System.BadImageFormatException); the stream's
  // own failures pass through unchanged. Either way the domain is left as it was.
  MonoAssembly* LoadAssembly(platform::io::Stream& assembly, platform::io::Stream* symbols = nullptr, std::string name = {});
  // Where LoadAssembly looks for debug symbols when it is given none: a process-wide source (a
  // tool that knows where a game ships its symbols) that answers the symbol file's bytes for an
  // assembly name, or nothing. Symbols from it that do not belong to the assembly are skipped
  // with a warning (the load goes on without them). None by default.
  using SymbolSource = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& name)>;
  static void SetSymbolSource(SymbolSource source);
  // Loads an assembly file (the managed API, a library); its types do not join the table.
  MonoAssembly* LoadAssemblyFile(const std::string& path);

  // The types of the assemblies loaded with LoadAssembly, in load and declaration order.
  std::vector<ScriptType> Types() const;
  size_t TypeCount() const;
  // Finds a type by full name: first in the type table, then in the base library, the
  // assemblies loaded into this domain and the assemblies they reference (the managed API).
  // Nested types use '+'.
  std::optional<ScriptType> FindType(std::string_view fullName) const;
  // Only the type table.
  std::optional<ScriptType> FindLoadedType(std::string_view fullName) const;

  // Invokes `method` of `type` with the lookup of the launcher: absent type, or no method of
  // that name whose parameter count equals args.size(): nothing happens and the result is
  // null. Otherwise runs it on `instance` (null for static methods) and returns its result.
  MonoObject* Invoke(std::string_view type, std::string_view method, MonoObject* instance,
                     std::span<MonoObject* const> args = {});

  // Object creation. Instantiate returns null when no type has that full name.
  MonoObject* CreateUninitialized(const ScriptType& type) const { return type.CreateUninitialized(); }
  MonoObject* Instantiate(std::string_view fullName) const;
  // Runs the constructor of `object`'s class that takes args.size() parameters on the existing
  // object. std::invalid_argument when there is none.
  void RunConstructor(MonoObject* object, std::span<MonoObject* const> args = {}) const;
  // A new object of the same class with the same field values (a shallow copy).
  MonoObject* CloneFields(MonoObject* object) const;
  ScriptType TypeOf(MonoObject* object) const;

  // The native counterpart of a script object: the native object that stands for it (a
  // behaviour's adaptor component), or null when that is the object itself (the default).
  // The slot is an IntPtr field named "_native" that the class or a base class declares;
  // classes without it always answer null, and setting a non-null counterpart on them throws
  // std::invalid_argument.
  void* NativeCounterpart(MonoObject* object) const;
  void SetNativeCounterpart(MonoObject* object, void* counterpart);
  bool HasNativeSlot(MonoObject* object) const;

  // Whether `klass` is a class of an assembly loaded with LoadAssembly: a script class, as
  // opposed to a class of the base library or the managed API.
  bool IsScriptClass(MonoClass* klass) const;

  // The cross-binding adaptors and value-type binders registered with this domain
  // (CrossBindingAdaptor.h, ValueTypeBinder.h).
  const CrossBindingAdaptors& Adaptors() const { return adaptors_; }
  void RegisterCrossBindingAdaptor(std::shared_ptr<CrossBindingAdaptor> adaptor) { adaptors_.Register(std::move(adaptor)); }
  const ValueTypeBinders& Binders() const { return binders_; }
  // False when the type has a binder already (the first one stays).
  bool RegisterValueTypeBinder(std::string typeFullName, std::shared_ptr<ValueTypeBinder> binder) {
    return binders_.Register(shared_from_this(), std::move(typeFullName), std::move(binder));
  }
  // The delegate shapes and conversions registered in this domain (DelegateRegistry.h).
  DelegateRegistry& Delegates();
  const DelegateRegistry& Delegates() const;

  // The script object that stands for a native one, kept by a key of the caller's (the native
  // object's id) and held weakly: while scripts keep it alive, the same native object is handed
  // to them as the same script object. Null when none was kept or it has been collected. Main
  // thread; the handles go with the domain.
  MonoObject* FindWrapper(std::int64_t key) const;
  void KeepWrapper(std::int64_t key, MonoObject* wrapper);

  GcHandle Hold(MonoObject* object) { return GcHandle::Strong(object, shared_from_this()); }
  GcHandle HoldWeak(MonoObject* object) { return GcHandle::Weak(object, shared_from_this()); }

  // Values.
  MonoString* NewString(std::string_view utf8) const;
  MonoObject* Box(std::int32_t value) const;
  MonoObject* Box(std::int64_t value) const;
  MonoObject* Box(float value) const;
  MonoObject* Box(double value) const;
  MonoObject* Box(bool value) const;

 private:
  ScriptDomain(MonoDomain* domain, std::uint32_t jitFlags, std::uint64_t serial);
  void BuildTable() const;
  const std::vector<MonoImage*>& SearchImages() const;
  MonoClassField* NativeSlot(MonoClass* klass) const;

  MonoDomain* domain_;
  std::uint32_t jitFlags_;
  std::uint64_t serial_;
  std::vector<ByteBuffer> images_;  // image bytes the runtime reads in place
  std::vector<MonoImage*> tableImages_;  // the images of the type table, in load order
  std::vector<MonoAssembly*> assemblies_;
  // The ordered table is built when first asked for: loading every class of a large
  // assembly up front costs more than the load itself.
  mutable std::vector<MonoClass*> types_;
  mutable size_t typedImages_ = 0;
  mutable std::vector<MonoImage*> searchImages_;
  mutable size_t searchedAssemblies_ = 0;
  mutable std::unordered_map<MonoClass*, MonoClassField*> nativeSlots_;
  // Lookups by full name, misses too; emptied when an assembly is loaded.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  MonoClass* LookUp(std::string_view fullName, bool loadedOnly) const;
  mutable std::unordered_map<std::string, MonoClass*, NameHash, std::equal_to<>> typeCache_, loadedTypeCache_;
  // FindWrapper/KeepWrapper: weak handles by key; entries of collected wrappers are dropped when
  // looked up, and swept whenever the map has doubled since the last sweep.
  mutable std::unordered_map<std::int64_t, std::uint32_t> wrappers_;
  size_t wrapperSweepAt_ = 1024;
  CrossBindingAdaptors adaptors_;
  ValueTypeBinders binders_;
  std::unique_ptr<DelegateRegistry> delegates_;
};

// Text of a managed string (UTF-8); "" for null.
std::string ToUtf8(MonoString* text);
// Unboxes a boxed value; the caller picks T to match its type.
template <class T>
T Unbox(MonoObject* boxed) {
  return *static_cast<T*>(mono_object_unbox(boxed));
}

}  // namespace platform::script
