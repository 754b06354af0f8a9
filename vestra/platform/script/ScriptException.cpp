#include "vestra/platform/script/ScriptException.h"

#include <mono/metadata/class.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/exception.h>

#include <utility>

#include "vestra/platform/script/internal/MonoHelpers.h"
#include "vestra/platform/script/ScriptDomain.h"

// Exported by the runtime but not declared in its installed headers: moves the calling thread
// back into the state in which it may run managed code. See RecoverThreadState below.
extern "C" void* mono_threads_enter_gc_unsafe_region_unbalanced(void** stackdata);

namespace platform::script {
namespace {

// When a managed exception escapes to native code the first time, this runtime version leaves
// the calling thread marked as blocking (as if inside a native wait); the next runtime call
// that itself enters a blocking region then aborts the process under the interpreter. Putting
// the thread back into running state is a no-op when it already is running.
// The runtime copies the native stack between its own frame and `stackData` for its
// collector; that copy reads across frames, so this frame carries no sanitizer red zones.
__attribute__((noinline, no_sanitize("address"))) void RecoverThreadState() {
  void* stackData[2] = {&stackData, const_cast<char*>("RecoverThreadState")};
  mono_threads_enter_gc_unsafe_region_unbalanced(stackData);
}

std::string StringProperty(MonoObject* object, const char* name) {
  MonoClass* klass = mono_get_exception_class();
  MonoProperty* property = mono_class_get_property_from_name(klass, name);
  if (property == nullptr) return {};
  MonoObject* failure = nullptr;
  MonoObject* value = mono_property_get_value(property, object, nullptr, &failure);
  if (failure != nullptr) return {};
  return detail::Utf8(reinterpret_cast<MonoString*>(value));
}

}  // namespace

ScriptException::ScriptException(std::string kind, std::string message, std::string stackTrace, std::string fullText)
    : std::runtime_error(std::move(fullText)),
      kind_(std::move(kind)),
      message_(std::move(message)),
      stackTrace_(std::move(stackTrace)) {}

ScriptException ScriptException::FromManaged(MonoObject* exception) {
  std::string kind = detail::ClassFullName(mono_object_get_class(exception));
  std::string message = StringProperty(exception, "Message");
  std::string trace = StringProperty(exception, "StackTrace");
  MonoObject* failure = nullptr;
  std::string full = detail::Utf8(mono_object_to_string(exception, &failure));
  if (failure != nullptr || full.empty()) {
    full = kind + ": " + message;
    if (!trace.empty()) full += "\n" + trace;
  }
  return ScriptException(std::move(kind), std::move(message), std::move(trace), std::move(full));
}

namespace detail {
std::string Utf8(MonoString* text) {
  if (text == nullptr) return {};
  char* utf8 = mono_string_to_utf8(text);
  std::string out = utf8 ? utf8 : "";
  mono_free(utf8);
  return out;
}

std::string ClassFullName(MonoClass* klass) {
  std::string name = mono_class_get_name(klass);
  for (MonoClass* outer = mono_class_get_nesting_type(klass); outer; outer = mono_class_get_nesting_type(outer)) {
    name = std::string(mono_class_get_name(outer)) + "+" + name;
    klass = outer;
  }
  std::string ns = mono_class_get_namespace(klass);
  return ns.empty() ? name : ns + "." + name;
}

void ThrowIfManaged(MonoObject* exception) {
  if (exception == nullptr) return;
  RecoverThreadState();
  // A script exception class whose base has an adaptor: the adaptor's object carries it. What
  // fails while the adaptor's object is being made (its members are script code) is raised plain.
  static thread_local bool adapting = false;
  MonoClass* klass = mono_object_get_class(exception);
  if (ScriptDomain* domain = ScriptDomain::Find(mono_object_get_domain(exception));
      !adapting && domain && domain->IsScriptClass(klass))
    if (CrossBindingAdaptor* adaptor = domain->Adaptors().For(klass)) {
      std::unique_ptr<AdaptorObject> carried;
      adapting = true;
      try {
        carried = adaptor->CreateCLRInstance(domain->shared_from_this(), exception);
      } catch (...) {
        adapting = false;
        throw;
      }
      adapting = false;
      if (auto* failure = dynamic_cast<ScriptException*>(carried.get())) failure->Raise();
    }
  throw ScriptException::FromManaged(exception);
}
}  // namespace detail

}  // namespace platform::script
