// The registries a script domain keeps for the bridge: cross-binding adaptors by base type (one
// per base) and value-type binders by type (the first stays).
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "vestra/platform/script/ScriptDomain.h"
#include "vestra/platform/script/ScriptRuntime.h"
#include "tests/platform/script/ScriptFixtures.h"

namespace {

using namespace platform::script;
using platform::io::MemoryStream;

// The smallest adaptor object: it hands back the script object it was made for and gives
// FakeAdaptor a native type to report.
struct Carried : AdaptorObject {
  MonoObject* object;
  explicit Carried(MonoObject* o) : object(o) {}
  MonoObject* ScriptInstance() const override { return object; }
};

// Claims whatever base names a test passes in, so one adaptor can claim several bases and a clash
// can be staged with names alone.
class FakeAdaptor : public CrossBindingAdaptor {
 public:
  explicit FakeAdaptor(std::vector<std::string> bases) : bases_(std::move(bases)) {}
  std::vector<std::string> BaseTypes() const override { return bases_; }
  const std::type_info& AdaptorType() const override { return typeid(Carried); }
  std::unique_ptr<AdaptorObject> CreateCLRInstance(const std::shared_ptr<ScriptDomain>&, MonoObject* o) override {
    return std::make_unique<Carried>(o);
  }

 private:
  std::vector<std::string> bases_;
};

// Copies four bytes either way and counts the Bind calls, which tells an accepted binder from a
// refused one.
struct Binder : ValueTypeBinder {
  int binds = 0;
  std::size_t Size() const override { return 4; }
  void CopyToNative(const void* s, void* n) const override { std::memcpy(n, s, 4); }
  void CopyFromNative(const void* n, void* s) const override { std::memcpy(s, n, 4); }
  void Bind(const std::shared_ptr<ScriptDomain>&, std::string_view) override { ++binds; }
};

// Each test gets a new domain with the script assembly loaded from memory, so registrations of one
// test cannot be seen by the next.
class AdaptorRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    domain = ScriptDomain::Create();
    // The stream is local to this method and gone when a test looks up its first type.
    MemoryStream dll(script_test::ReadFile(script_test::FixturePath("Scripts.dll")));
    domain->LoadAssembly(dll);
  }
  // The name must be that of an existing type, since the lookup result is dereferenced without a
  // check.
  MonoClass* Class(const char* name) { return domain->FindType(name)->Class(); }
  std::shared_ptr<ScriptDomain> domain;
};

TEST_F(AdaptorRegistry, AClassIsServedByItsNearestAdaptedClassThenByAnAdaptedInterface) {
  auto forBase = std::make_shared<FakeAdaptor>(std::vector<std::string>{"HotUpdateScripts.Base"});
  auto forMarker = std::make_shared<FakeAdaptor>(std::vector<std::string>{"HotUpdateScripts.IMarker"});
  // The interface adaptor goes in first and alone, to show that it serves the class while no base
  // class has an adaptor.
  domain->RegisterCrossBindingAdaptor(forMarker);
  EXPECT_EQ(domain->Adaptors().For(Class("HotUpdateScripts.Derived")), forMarker.get());  // through ITagged
  domain->RegisterCrossBindingAdaptor(forBase);
  // The class adaptor now wins although it came second: nearness in the class chain decides, not
  // the order of registration.
  EXPECT_EQ(domain->Adaptors().For(Class("HotUpdateScripts.Derived")), forBase.get());
  EXPECT_EQ(domain->Adaptors().For(Class("HotUpdateScripts.Plain")), nullptr);
  EXPECT_EQ(domain->Adaptors().Find("HotUpdateScripts.Base"), forBase.get());
  EXPECT_EQ(domain->Adaptors().All().size(), 2u);
}

TEST_F(AdaptorRegistry, ASecondAdaptorForABaseIsRefusedAndRegistersNothing) {
  domain->RegisterCrossBindingAdaptor(std::make_shared<FakeAdaptor>(std::vector<std::string>{"A.Base"}));
  // The free name stands before the taken one. A registry that added names while still checking
  // them would leave B.Base behind, which the lookup after the catch would find.
  auto both = std::make_shared<FakeAdaptor>(std::vector<std::string>{"B.Base", "A.Base"});
  try {
    domain->RegisterCrossBindingAdaptor(both);
    FAIL() << "a second adaptor for A.Base was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("A.Base"), std::string::npos) << e.what();
  }
  EXPECT_EQ(domain->Adaptors().Find("B.Base"), nullptr);
  EXPECT_EQ(domain->Adaptors().All().size(), 1u);
  // Another domain has a registry of its own.
  auto other = ScriptDomain::Create();
  EXPECT_NO_THROW(other->RegisterCrossBindingAdaptor(std::make_shared<FakeAdaptor>(std::vector<std::string>{"A.Base"})));
}

TEST_F(AdaptorRegistry, ATypeKeepsItsFirstBinder) {
  auto first = std::make_shared<Binder>(), second = std::make_shared<Binder>();
  EXPECT_TRUE(domain->RegisterValueTypeBinder("V", first));
  EXPECT_FALSE(domain->RegisterValueTypeBinder("V", second));
  EXPECT_EQ(domain->Binders().Find("V"), first.get());
  // Bind runs once, when the binder is accepted; the refused one is never bound to the domain.
  EXPECT_EQ(first->binds, 1);
  EXPECT_EQ(second->binds, 0);
  EXPECT_EQ(domain->Binders().Find("W"), nullptr);
}

TEST_F(AdaptorRegistry, ScriptClassesAreTheClassesOfTheLoadedAssemblies) {
  EXPECT_TRUE(domain->IsScriptClass(Class("HotUpdateScripts.Derived")));
  // System.String can be found through the domain but comes from the runtime's core library, so
  // being findable is not enough to be a script class.
  EXPECT_FALSE(domain->IsScriptClass(domain->FindType("System.String")->Class()));
  EXPECT_EQ(ScriptDomain::Find(domain->Handle()), domain.get());
  EXPECT_EQ(ScriptDomain::Of(domain->Handle()), domain);
  // The root domain is the runtime's own and has no ScriptDomain around it, so both lookups from a
  // handle answer null.
  EXPECT_EQ(ScriptDomain::Find(ScriptRuntime::RootDomain()), nullptr);
  EXPECT_EQ(ScriptDomain::Of(ScriptRuntime::RootDomain()), nullptr);
}

}  // namespace
