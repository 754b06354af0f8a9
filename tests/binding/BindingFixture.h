// What the class binding tests share: the runtime with the managed API, a script domain with
// the fixture assembly (tests/binding/fixtures) registered as the launcher registers one,
// the dedicated adaptors of the native bases, scenes built from documents, and the fixture's
// journal.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vestra/binding/ClassBind.h"
#include "vestra/binding/ClassBindMgr.h"
#include "vestra/managed/ManagedApi.h"
#include "tests/managed/ManagedRuntime.h"
#include "vestra/platform/assets/SceneDocument.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/CrossBindingAdaptor.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "tests/resources/Fixture.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"

namespace binding_test {

using platform::engine::ConsoleCapture;
using platform::engine::LogLevel;
using platform::engine::SceneObject;
using platform::script::ScriptDomain;
using Vestra::Core::ClassBind;
using Vestra::Core::ClassBindMgr;
using Vestra::Core::ClassData;
using Strings = std::vector<std::string>;

inline const std::string kError = "<color=#db4259>[Vestra Error]</color> ";

// A native behaviour for component values.
class Lamp : public platform::engine::Behaviour {};

// Dedicated adaptors: a behaviour adaptor for scripts derived from NativeBases.Gadget (its type
// inherits the creation method from the behaviour adaptor's) and from NativeBases.Gizmo (its
// type registers none), and one for NativeBases.Widget whose adaptor class is no registered type.
class GadgetAdaptor : public BehaviourAdapter::Adaptor {};
class GizmoAdaptor : public BehaviourAdapter::Adaptor {};
class WidgetAdaptor : public BehaviourAdapter::Adaptor {};

template <class A>
class DedicatedAdapter : public platform::script::CrossBindingAdaptor {
 public:
  explicit DedicatedAdapter(std::string base) : base_(std::move(base)) {}
  std::vector<std::string> BaseTypes() const override { return {base_}; }
  const std::type_info& AdaptorType() const override { return typeid(A); }
  std::unique_ptr<platform::script::AdaptorObject> CreateCLRInstance(const std::shared_ptr<ScriptDomain>& domain,
                                                                     MonoObject* instance) override {
    return std::make_unique<A>();
  }

 private:
  std::string base_;
};

inline std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  std::string path = std::string(VESTRA_BINDING_FIXTURES) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class BindingTest : public testing::resources::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    managed_test::StartRuntime();
    ClassBind::RegisterType();
    using platform::engine::TypeRegistry;
    TypeRegistry::Register<Lamp>("Tests.Lamp");
    TypeRegistry::Register<GadgetAdaptor>("Tests.GadgetAdaptor", "BehaviourAdapter.Adaptor");
    TypeRegistry::Register<GizmoAdaptor>("Tests.GizmoAdaptor");

    domain = SharedDomain();
    Vestra::Core::ManagedApi::CurrentDomain = domain;
    Journal();
  }

  // One script domain for the whole test process, registered as the launcher registers one,
  // with the dedicated adaptors. Tests do not unload domains: under the interpreter the runtime
  // keeps invocation wrappers keyed by the signatures of an unloaded domain's methods, and a later
  // lookup reads freed memory (found by the sanitizer build).
  static std::shared_ptr<ScriptDomain> SharedDomain() {
    // Kept until the process ends (never unloaded, not even at exit).
    static const auto* shared = new std::shared_ptr<ScriptDomain>([] {
      auto d = ScriptDomain::Create();
      d->LoadAssemblyFile(std::string(VESTRA_BINDING_FIXTURES) + "/NativeBases.dll");
      platform::io::MemoryStream dll(ReadFixture("Binding.dll")), mdb(ReadFixture("Binding.dll.mdb"));
      d->LoadAssembly(dll, &mdb);
      ScriptRuntimeLoader::InitializeScriptRuntime(d);
      d->RegisterCrossBindingAdaptor(std::make_shared<DedicatedAdapter<GadgetAdaptor>>("NativeBases.Gadget"));
      d->RegisterCrossBindingAdaptor(std::make_shared<DedicatedAdapter<GizmoAdaptor>>("NativeBases.Gizmo"));
      d->RegisterCrossBindingAdaptor(std::make_shared<DedicatedAdapter<WidgetAdaptor>>("NativeBases.Widget"));
      return d;
    }());
    return *shared;
  }

  // Builds the objects of a scene document (the JSON of its "objects" array) into the active
  // scene; returns its roots.
  std::vector<SceneObject*> Build(const std::string& objects) {
    auto doc = platform::assets::SceneDocument::Parse("{\"objects\": " + objects + "}",
                                                      platform::assets::SceneDocument::Kind::Scene, "Test.scene");
    EXPECT_TRUE(doc.ok()) << doc.error();
    if (!doc.ok()) return {};
    auto roots = doc.value()->Instantiate(nullptr);
    EXPECT_TRUE(roots.ok()) << roots.error();
    return std::move(roots).value_or({});
  }
  // Builds them and runs the launcher's step: the manager binds the active scene.
  std::vector<SceneObject*> Bind(const std::string& objects) {
    auto roots = Build(objects);
    ClassBindMgr::Instantiate();
    return roots;
  }

  // What the fixture's journal recorded since the last call.
  std::string Journal() { return Text(domain->Invoke("HotUpdateScripts.Journal", "Take", nullptr, {})); }
  // "Type:value" of a member of a script object.
  std::string Show(MonoObject* script, const std::string& member) {
    if (script == nullptr) return "(no script object)";
    MonoObject* args[] = {script, reinterpret_cast<MonoObject*>(domain->NewString(member))};
    return Text(domain->Invoke("HotUpdateScripts.Journal", "Show", nullptr, args));
  }
  std::string Describe(MonoObject* value) {
    MonoObject* args[] = {value};
    return Text(domain->Invoke("HotUpdateScripts.Journal", "Describe", nullptr, args));
  }
  static std::string Text(MonoObject* s) { return platform::script::ToUtf8(reinterpret_cast<MonoString*>(s)); }

  // The declarations of the ClassBind on `o`, kept beyond the component's end.
  static std::vector<std::shared_ptr<ClassData>> Declarations(SceneObject* o) {
    auto* cb = o->GetComponent<ClassBind>();
    return cb ? cb->scriptsToBind : std::vector<std::shared_ptr<ClassData>>{};
  }

  static Strings Errors(const ConsoleCapture& console) { return console.Lines(LogLevel::Error); }

  std::shared_ptr<ScriptDomain> domain;
};

}  // namespace binding_test
