// Shared by the script bridge tests: a fresh engine (a FreshState) and a fresh script domain per
// test, with the fixture assembly (fixtures/Bridge.cs) loaded and the launcher's registrations
// run on it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vestra/platform/io/MemoryStream.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/script_bridge/BehaviourAdapter.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#include "tests/managed/ManagedRuntime.h"
#include "tests/support/FreshState.h"

namespace bridge_test {

inline std::vector<std::uint8_t> ReadFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::shared_ptr<platform::script::ScriptDomain> LoadBridgeFixture() {
  managed_test::StartRuntime();
  std::string path = std::string(VESTRA_BRIDGE_FIXTURES) + "/Bridge";
  auto domain = platform::script::ScriptDomain::Create();
  platform::io::MemoryStream dll(ReadFixture(path + ".dll")), mdb(ReadFixture(path + ".dll.mdb"));
  domain->LoadAssembly(dll, &mdb);
  return domain;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    domain = LoadBridgeFixture();
    ScriptRuntimeLoader::InitializeScriptRuntime(domain);
    Vestra::Core::ManagedApi::CurrentDomain = domain;
  }

  MonoString* Text(const std::string& s) { return domain->NewString(s); }
  std::string Call(const char* type, const char* method, MonoObject* instance = nullptr, std::vector<MonoObject*> args = {}) {
    MonoObject* r = domain->Invoke(type, method, instance, args);
    return r ? platform::script::ToUtf8(reinterpret_cast<MonoString*>(r)) : std::string();
  }
  // What the scripts wrote since the last call.
  std::string Journal() { return Call("HotUpdateScripts.Journal", "Take"); }

  MonoObject* New(const char* className) { return domain->FindType(className)->CreateUninitialized(); }

  // Binds a new script object of `className` to `o` the way the class binding does: an adaptor
  // added disabled, the script object and domain set, the constructor run, the adaptor enabled,
  // then the creation step.
  BehaviourAdapter::Adaptor* Bind(platform::engine::SceneObject* o, const char* className, bool isBehaviour = true) {
    auto* adaptor = o->AddComponent<BehaviourAdapter::Adaptor>();
    adaptor->SetEnabled(false);
    MonoObject* script = New(className);
    adaptor->SetInstance(script);
    adaptor->SetAppdomain(domain);
    adaptor->isBehaviour = isBehaviour;
    if (isBehaviour) Vestra::Core::ManagedApi::SetCounterpart(*domain, script, adaptor);
    if (domain->FindType(className)->Constructor(0)) domain->RunConstructor(script);
    adaptor->SetEnabled(true);
    adaptor->OnCreate();
    return adaptor;
  }

  void Frames(int n, double dt = 0.001) { platform::engine::Engine::RunFrames(n, dt); }

  platform::engine::ConsoleCapture console;
  std::shared_ptr<platform::script::ScriptDomain> domain;
  vestra::test::FreshState fresh;  // last: the objects go while the domain is loaded
};

}  // namespace bridge_test
