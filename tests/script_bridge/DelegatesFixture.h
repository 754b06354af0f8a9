// The script runtime with the whole managed API bound, and the Delegates fixture loaded into a
// fresh domain that has had the launcher's registration sequence.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vestra/launcher/InternalCalls.h"
#include "vestra/managed/ManagedApi.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/io/MemoryStream.h"
#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "vestra/script_bridge/ScriptRuntimeLoader.h"
#include "tests/support/FreshState.h"

namespace delegates_test {

inline void StartRuntime() {
  static bool started = [] {
    auto settings = platform::script::RuntimeSettings::FromEnvironment();
    Vestra::Core::ManagedApi::Prepare(settings);
    platform::script::ScriptRuntime::Initialize(settings);
    Vestra::Core::RegisterInternalCalls();
    return true;
  }();
  (void)started;
}

inline std::vector<std::uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh domain with Delegates.dll, registered as the launcher does, made the current domain.
inline std::shared_ptr<platform::script::ScriptDomain> LoadBridge() {
  StartRuntime();
  std::string path = std::string(VESTRA_BRIDGE_FIXTURES) + "/Delegates.dll";
  auto domain = platform::script::ScriptDomain::Create();
  platform::io::MemoryStream dll(Read(path)), mdb(Read(path + ".mdb"));
  domain->LoadAssembly(dll, &mdb);
  ScriptRuntimeLoader::InitializeScriptRuntime(domain);
  Vestra::Core::ManagedApi::CurrentDomain = domain;
  return domain;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { domain = LoadBridge(); }
  // Each test drops its domain: unloaded under the JIT, retired under the interpreter, whose
  // delegate construction crashed in a domain made after an unloaded one had run the same
  // generic class constructors (docs/script-host.md, "Reloads").
  void TearDown() override { domain.reset(); }
  MonoObject* Call(const char* type, const char* method, std::vector<MonoObject*> args = {}) {
    return domain->Invoke(std::string("HotUpdateScripts.") + type, method, nullptr, args);
  }
  std::string Text(MonoObject* o) { return o ? platform::script::ToUtf8(reinterpret_cast<MonoString*>(o)) : "<null>"; }
  std::string CallText(const char* type, const char* method, std::vector<MonoObject*> args = {}) {
    return Text(Call(type, method, std::move(args)));
  }
  MonoObject* Str(const std::string& s) { return reinterpret_cast<MonoObject*>(domain->NewString(s)); }
  std::string Seen() { return CallText("Seen", "Take"); }
  std::shared_ptr<platform::script::ScriptDomain> domain;
  vestra::test::FreshState fresh;  // last: the objects go while the domain is loaded
};

}  // namespace delegates_test
