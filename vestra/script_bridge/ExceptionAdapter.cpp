#include "vestra/script_bridge/ExceptionAdapter.h"

#include <mono/metadata/class.h>

#include "vestra/platform/script/ScriptType.h"
#include "vestra/script_bridge/DomainBridge.h"

using platform::script::ScriptDomain;
using Vestra::Core::DomainBridge;

namespace {

struct MemberInfo {
  const char* name;
  int parameters;
};
constexpr MemberInfo kMemberInfo[] = {
    {"get_Message", 0},   {"get_Data", 0},       {"GetBaseException", 0}, {"get_InnerException", 0},
    {"get_TargetSite", 0}, {"get_StackTrace", 0}, {"get_HelpLink", 0},     {"set_HelpLink", 1},
    {"get_Source", 0},    {"set_Source", 1},      {"ToString", 0},         {"GetObjectData", 2},
    {"GetType", 0},
};

// The script host's view of the failure, with the script's overrides of message, stack trace and
// text.
platform::script::ScriptException Base(const std::shared_ptr<ScriptDomain>& domain, MonoObject* exception) {
  auto bridge = DomainBridge::For(domain);
  MonoClass* k = mono_object_get_class(exception);
  // A member that fails itself gives nothing here: the failure being raised is this one.
  auto text = [&](const char* name) {
    try {
      MonoMethod* m = bridge->FindMethod(k, name, 0, true);
      return m ? platform::script::ToUtf8(reinterpret_cast<MonoString*>(bridge->Invoke(m, exception, nullptr)))
               : std::string();
    } catch (const std::exception&) {
      return std::string();
    }
  };
  std::string kind = platform::script::ScriptType(k, domain).FullName();
  std::string message = text("get_Message");
  std::string full = text("ToString");
  if (full.empty()) full = message.empty() ? kind : kind + ": " + message;
  return platform::script::ScriptException(kind, message, text("get_StackTrace"), full);
}

}  // namespace

const std::type_info& ExceptionAdapter::AdaptorType() const { return typeid(Adaptor); }

std::unique_ptr<platform::script::AdaptorObject> ExceptionAdapter::CreateCLRInstance(const std::shared_ptr<ScriptDomain>& domain,
                                                                                     MonoObject* instance) {
  return std::make_unique<Adaptor>(domain, instance);
}

ExceptionAdapter::Adaptor::Adaptor(std::shared_ptr<ScriptDomain> domain, MonoObject* object)
    : platform::script::ScriptException(Base(domain, object)),
      instance(std::make_shared<platform::script::GcHandle>(domain->Hold(object))),
      appdomain(domain),
      lookups_(std::make_shared<Lookups>()),
      bridge_(DomainBridge::For(domain)) {}

MonoObject* ExceptionAdapter::Adaptor::Call(Member m, void** args) const {
  Lookups& l = *lookups_;
  if (!l.got[m]) {
    l.got[m] = true;
    l.method[m] = bridge_->FindMethod(mono_object_get_class(instance->Get()), kMemberInfo[m].name, kMemberInfo[m].parameters, true);
  }
  if (l.method[m] == nullptr) return nullptr;
  return bridge_->Invoke(l.method[m], instance->Get(), args);
}

std::string ExceptionAdapter::Adaptor::Text(Member m) const {
  return platform::script::ToUtf8(reinterpret_cast<MonoString*>(Call(m)));
}

std::string ExceptionAdapter::Adaptor::Message() const { return Text(kMessage); }
MonoObject* ExceptionAdapter::Adaptor::Data() const { return Call(kData); }
MonoObject* ExceptionAdapter::Adaptor::GetBaseException() const { return Call(kBaseException); }
MonoObject* ExceptionAdapter::Adaptor::InnerException() const { return Call(kInner); }
MonoObject* ExceptionAdapter::Adaptor::TargetSite() const { return Call(kTargetSite); }
std::string ExceptionAdapter::Adaptor::StackTrace() const { return Text(kStackTrace); }
std::string ExceptionAdapter::Adaptor::HelpLink() const { return Text(kGetHelpLink); }
void ExceptionAdapter::Adaptor::SetHelpLink(const std::string& link) const {
  void* args[] = {appdomain->NewString(link)};
  Call(kSetHelpLink, args);
}
std::string ExceptionAdapter::Adaptor::Source() const { return Text(kGetSource); }
void ExceptionAdapter::Adaptor::SetSource(const std::string& source) const {
  void* args[] = {appdomain->NewString(source)};
  Call(kSetSource, args);
}
std::string ExceptionAdapter::Adaptor::ToString() const { return Text(kToString); }
void ExceptionAdapter::Adaptor::GetObjectData(MonoObject* info, MonoObject* context) const {
  // The streaming context is a value type: the method takes its bytes.
  void* args[] = {info, context ? mono_object_unbox(context) : nullptr};
  if (context == nullptr) return;
  Call(kGetObjectData, args);
}
MonoObject* ExceptionAdapter::Adaptor::GetType() const { return Call(kGetType); }
