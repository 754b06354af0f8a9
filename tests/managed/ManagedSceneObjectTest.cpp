#include <gtest/gtest.h>

#include "tests/managed/ManagedTestSupport.h"
#include "tests/support/FreshState.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/Rendering.h"
#include "vestra/platform/engine/SceneObject.h"

using namespace platform::engine;
using platform::script::ToUtf8;
using Vestra::Core::ManagedApi;

namespace {

// Stands in for the adaptor component that carries a script behaviour.
class Carrier : public Behaviour {};

class ManagedSceneObject : public ::testing::Test {
 protected:
  void SetUp() override {
    domain = managed_test::LoadFixture("Behaviours");
    hero = SceneObject::Create("Hero");
    SceneObject::Create("Sword", hero);
    carrier = hero->AddComponent<Carrier>();
    enemyType.emplace(*domain->FindType("HotUpdateScripts.Enemy"));
    enemy = domain->Hold(enemyType->CreateUninitialized());
    ManagedApi::SetCounterpart(*domain, enemy.Get(), carrier);
  }
  std::string Call(const char* method, std::vector<MonoObject*> args = {}) {
    MonoObject* r = domain->Invoke("HotUpdateScripts.Enemy", method, enemy.Get(), args);
    return r ? ToUtf8(reinterpret_cast<MonoString*>(r)) : std::string();
  }
  bool Ask(const char* method, std::vector<MonoObject*> args = {}) {
    return platform::script::Unbox<MonoBoolean>(domain->Invoke("HotUpdateScripts.Enemy", method, enemy.Get(), args)) != 0;
  }
  std::shared_ptr<platform::script::ScriptDomain> domain;
  SceneObject* hero = nullptr;
  Carrier* carrier = nullptr;
  std::optional<platform::script::ScriptType> enemyType;
  platform::script::GcHandle enemy;
  vestra::test::FreshState fresh;  // last: the objects go while the domain is loaded
};

}  // namespace

TEST_F(ManagedSceneObject, AScriptBehaviourReachesItsSceneObjectThroughItsCarrier) {
  EXPECT_EQ(ManagedApi::CounterpartOf(*domain, enemy.Get()), carrier);
  EXPECT_EQ(Call("Report"), "Hero True True True");
  EXPECT_EQ(Call("ChildName", {reinterpret_cast<MonoObject*>(domain->NewString("Sword"))}), "Sword under Hero");
  EXPECT_EQ(Call("ChildName", {reinterpret_cast<MonoObject*>(domain->NewString("Shield"))}), "none");
  Call("Rename", {reinterpret_cast<MonoObject*>(domain->NewString("Villain"))});
  EXPECT_EQ(hero->name(), "Villain");
  EXPECT_TRUE(Ask("IsOn", {ManagedApi::Wrap(*domain, hero)}));
  // A child of the same hierarchy is still a different object.
  EXPECT_FALSE(Ask("IsOn", {ManagedApi::Wrap(*domain, hero->Find("Sword"))}));
  Call("Disable");
  EXPECT_FALSE(carrier->enabled());
  Call("Hide");
  EXPECT_FALSE(hero->activeSelf());
  EXPECT_EQ(Call("Report"), "Villain False False False");
}

// A native object handed to scripts twice is the same script object, not a new wrapper per call.
TEST_F(ManagedSceneObject, ANativeObjectIsTheSameScriptObjectEveryTime) {
  hero->AddComponent<Camera>();
  EXPECT_TRUE(Ask("SameCameraTwice"));
  MonoObject* first = ManagedApi::Wrap(*domain, hero);
  EXPECT_EQ(ManagedApi::Wrap(*domain, hero), first);
  EXPECT_TRUE(Ask("IsOn", {first}));
  // Another object, and an object made after one was destroyed, get their own.
  SceneObject* sword = hero->Find("Sword");
  MonoObject* swordWrapper = ManagedApi::Wrap(*domain, sword);
  EXPECT_NE(swordWrapper, first);
  DestroyImmediate(sword);
  SceneObject* shield = SceneObject::Create("Shield", hero);
  EXPECT_NE(ManagedApi::Wrap(*domain, shield), swordWrapper);
  EXPECT_EQ(ManagedApi::CounterpartOf(*domain, ManagedApi::Wrap(*domain, shield)), shield);
}

TEST_F(ManagedSceneObject, ADestroyedCarrierReadsAsNullAndSaysSoWhenUsed) {
  EXPECT_TRUE(Ask("Alive"));
  // Destroys only the component; the scene object and the script object remain, so the script
  // holds a counterpart that is gone.
  DestroyImmediate(carrier);
  EXPECT_FALSE(Ask("Alive"));
  EXPECT_EQ(Call("Touch"), "The Enemy has been destroyed but is still being accessed. Check it against null before using it.");
  EXPECT_EQ(ManagedApi::CounterpartOf(*domain, enemy.Get()), nullptr);

  // Never given a counterpart, so using it reports "not attached yet" and not "destroyed".
  MonoObject* loose = domain->FindType("HotUpdateScripts.Loose")->CreateUninitialized();
  MonoObject* r = domain->Invoke("HotUpdateScripts.Loose", "Touch", loose);
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(r)), "The Loose is not attached to an engine object yet.");
}
