// The exception adaptor: failures of script exception classes, as native code sees them.
//
// A script class derived from System.Exception that escapes into native code arrives as an
// ExceptionAdapter::Adaptor (the script host raises the adaptor's object instead of a plain
// ScriptException, platform/script/ScriptException.h): a ScriptException that carries the script
// exception and forwards the exception members to it, each looked up once by name and parameter
// count in the exception's class chain (its overrides, else System.Exception's own). A member
// that cannot be found gives nothing (setters do nothing). what() is the forwarded ToString.
//
//   try { domain->Invoke("Game.Level", "Load", nullptr); }
//   catch (const ExceptionAdapter::Adaptor& e) { Log(e.Message(), e.StackTrace()); }
//
// Copies share the carried exception. Main thread only.
#pragma once

#include <mono/metadata/object.h>

#include <array>
#include <memory>
#include <string>

#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/GcHandle.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptException.h"

namespace Vestra::Core {
class DomainBridge;
}

class ExceptionAdapter : public platform::script::CrossBindingAdaptor {
 public:
  std::vector<std::string> BaseTypes() const override { return {"System.Exception"}; }
  const std::type_info& AdaptorType() const override;
  std::unique_ptr<platform::script::AdaptorObject> CreateCLRInstance(
      const std::shared_ptr<platform::script::ScriptDomain>& domain, MonoObject* instance) override;

  class Adaptor : public platform::script::ScriptException, public platform::script::AdaptorObject {
   public:
    Adaptor(std::shared_ptr<platform::script::ScriptDomain> appdomain, MonoObject* instance);

    MonoObject* ScriptInstance() const override { return instance->Get(); }
    [[noreturn]] void Raise() const override { throw *this; }

    // The members of the exception base, forwarded. Text members give "" when missing;
    // object members give null.
    std::string Message() const;
    MonoObject* Data() const;
    MonoObject* GetBaseException() const;
    MonoObject* InnerException() const;
    MonoObject* TargetSite() const;
    std::string StackTrace() const;
    std::string HelpLink() const;
    void SetHelpLink(const std::string& link) const;
    std::string Source() const;
    void SetSource(const std::string& source) const;
    std::string ToString() const;
    void GetObjectData(MonoObject* info, MonoObject* context) const;
    MonoObject* GetType() const;

    std::shared_ptr<platform::script::GcHandle> instance;
    std::shared_ptr<platform::script::ScriptDomain> appdomain;

   private:
    enum Member { kMessage, kData, kBaseException, kInner, kTargetSite, kStackTrace, kGetHelpLink, kSetHelpLink,
                  kGetSource, kSetSource, kToString, kGetObjectData, kGetType, kMembers };
    MonoObject* Call(Member m, void** args = nullptr) const;
    std::string Text(Member m) const;
    struct Lookups {
      std::array<bool, kMembers> got{};
      std::array<MonoMethod*, kMembers> method{};
    };
    std::shared_ptr<Lookups> lookups_;  // shared by copies: once per carried exception
    std::shared_ptr<Vestra::Core::DomainBridge> bridge_;
  };
};
