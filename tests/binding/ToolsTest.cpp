// Tools: the script objects that adaptors carry, found by class, base class and interface, on an
// object or in its subtree; the scene object of a script object; destroying the adaptors of one
// script object; type tests; and the same lookups as scripts reach them.
#include <gmock/gmock.h>

#include "vestra/binding/Tools.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Rendering.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using namespace platform::engine;
using bridge_test::BridgeTest;
using Vestra::Core::Tools;

// Each test builds scene objects, binds script classes to them through the fixture and compares
// what Tools returns with what was bound. Results arrive as managed arrays, so Names has a script
// turn them into text, which lets one string comparison check content, order and length together.
class ToolsTest : public BridgeTest {
 protected:
  // The class names of the script objects in a result, in order.
  std::string Names(MonoObject* found) {
    // Keeps a null result apart from an empty array, which Describe renders as "".
    if (found == nullptr) return "(no array)";
    MonoObject* args[] = {found};
    return Call("HotUpdateScripts.Lookups", "Describe", nullptr, {args[0]});
  }
  // The lookup result is dereferenced unchecked, so the name must be one the domain knows. The
  // unknown class below is therefore passed as a string and not through Type.
  platform::script::ScriptType Type(const char* name) { return *domain->FindType(name); }
};

TEST_F(ToolsTest, ABaseClassFindsItsSubclassesTooInComponentOrder) {
  auto* o = SceneObject::Create("O");
  Bind(o, "HotUpdateScripts.Unit");
  o->AddComponent<Camera>();
  Bind(o, "HotUpdateScripts.Hero");
  Bind(o, "HotUpdateScripts.Prop");
  o->AddComponent<BehaviourAdapter::Adaptor>();  // carries nothing: passed over
  EXPECT_EQ(Names(Tools::GetHotComponent(o, "HotUpdateScripts.Unit")), "Unit,Hero");
  EXPECT_EQ(Names(Tools::GetHotComponent(o, "HotUpdateScripts.Hero")), "Hero");
  EXPECT_EQ(Names(Tools::GetHotComponent(o, "HotUpdateScripts.IDamageable")), "Unit,Hero");
  // An unknown class name gives an empty array, not null; null would read "(no array)".
  EXPECT_EQ(Names(Tools::GetHotComponent(o, "HotUpdateScripts.Nothing")), "");
  EXPECT_EQ(Names(Tools::GetHotComponent(o, Type("HotUpdateScripts.Unit"))), "Unit,Hero");
  std::vector<Component*> adapters = Tools::GetAllBehaviourAdapters();
  // Unit, Hero, Prop and the empty adaptor make four; the camera is not counted.
  EXPECT_EQ(adapters.size(), 4u);
  EXPECT_EQ(Names(Tools::GetHotComponent(adapters, Type("HotUpdateScripts.Prop"))), "Prop");
  // Entries 1 and 2 are Hero and Prop. Unit, at 0, also derives from Behaviour, so its absence
  // from the result shows that only the given span is searched.
  std::span<Component* const> some(adapters.data() + 1, 2);
  EXPECT_EQ(Names(Tools::GetHotComponent(some, Type("Vestra.Engine.Behaviour"))), "Hero,Prop");
}

TEST_F(ToolsTest, InChildrenFindsInactiveDescendantsWhereTheObjectItselfFindsNothing) {
  auto* parent = SceneObject::Create("Parent");
  auto* child = SceneObject::Create("Child", parent);
  auto* grandchild = SceneObject::Create("Grandchild", child);
  Bind(grandchild, "HotUpdateScripts.Hero");
  Bind(parent, "HotUpdateScripts.Prop");
  // Deactivating the middle object makes the grandchild inactive as well, though its own flag is
  // untouched.
  child->SetActive(false);
  EXPECT_EQ(Names(Tools::GetHotComponent(parent, "HotUpdateScripts.Hero")), "");
  EXPECT_EQ(Names(Tools::GetHotComponentInChildren(parent, "HotUpdateScripts.Hero")), "Hero");
  // Hero was bound first but comes second: the order follows the hierarchy, parent before
  // descendants, not the order of binding.
  EXPECT_EQ(Names(Tools::GetHotComponentInChildren(parent, "Vestra.Engine.Behaviour")), "Prop,Hero");
  // Adaptors on inactive objects are not among all adaptors.
  EXPECT_EQ(Tools::GetAllBehaviourAdapters().size(), 1u);
}

TEST_F(ToolsTest, DestroyHotComponentDestroysOnlyTheAdaptorsOfThatObjectOnThatSceneObject) {
  auto* a = SceneObject::Create("A");
  auto* b = SceneObject::Create("B");
  auto* onA = Bind(a, "HotUpdateScripts.Hero");
  auto* onB = Bind(b, "HotUpdateScripts.Hero");
  Tools::DestroyHotComponent(a, onB->instance());  // carried by another scene object
  // Destruction waits for the end of the frame, so without this step the two checks below would
  // pass even if an adaptor had been wrongly scheduled.
  Frames(1);
  EXPECT_TRUE(onA->IsAlive());
  EXPECT_TRUE(onB->IsAlive());
  // The checks after the call go through this reference, which turns false once the adaptor is
  // destroyed; the raw pointer onA cannot tell.
  Ref<BehaviourAdapter::Adaptor> held = onA;
  MonoObject* script = onA->instance();
  Tools::DestroyHotComponent(a, script);
  EXPECT_TRUE(held) << "deferred to the end of the frame";
  Frames(1);
  EXPECT_FALSE(held);
  EXPECT_TRUE(onB->IsAlive());
}

TEST_F(ToolsTest, TheSceneObjectOfAnythingThatHasOne) {
  auto* o = SceneObject::Create("O");
  auto* camera = o->AddComponent<Camera>();
  auto* hero = Bind(o, "HotUpdateScripts.Hero");
  auto* model = Bind(o, "HotUpdateScripts.Model", false);
  EXPECT_EQ(Tools::GetSceneObject(hero->instance()), o);
  EXPECT_EQ(Tools::FindSceneObjectForHotClass(hero->instance()), o);
  EXPECT_EQ(Tools::GetSceneObject(model->instance()), nullptr) << "not a behaviour class";
  EXPECT_EQ(Tools::GetSceneObject(Vestra::Core::ManagedApi::Wrap(*domain, camera)), o);
  EXPECT_EQ(Tools::GetSceneObject(Vestra::Core::ManagedApi::Wrap(*domain, o)), o);
  // A managed string is a valid object with no scene object, so the lookup answers null, whereas
  // CanAssignTo throws for the same argument.
  EXPECT_EQ(Tools::GetSceneObject(reinterpret_cast<MonoObject*>(Text("text"))), nullptr);
  // The cast picks the script object overload; a bare nullptr would fit the Object overload
  // equally well.
  EXPECT_EQ(Tools::GetSceneObject(static_cast<MonoObject*>(nullptr)), nullptr);
  EXPECT_EQ(Tools::GetSceneObject(static_cast<Object*>(camera)), o);
}

TEST_F(ToolsTest, CanAssignToTestsScriptObjectsAndRefusesOthers) {
  auto* o = SceneObject::Create("O");
  MonoObject* hero = Bind(o, "HotUpdateScripts.Hero")->instance();
  EXPECT_TRUE(Tools::CanAssignTo(hero, Type("HotUpdateScripts.Unit")));
  EXPECT_TRUE(Tools::CanAssignTo(hero, Type("HotUpdateScripts.IDamageable")));
  EXPECT_FALSE(Tools::CanAssignTo(hero, Type("HotUpdateScripts.Prop")));
  // Caught by hand because the test also checks the exception's kind; FAIL ends the test if
  // nothing is thrown.
  try {
    Tools::CanAssignTo(reinterpret_cast<MonoObject*>(Text("text")), Type("HotUpdateScripts.Unit"));
    FAIL() << "a string passed as a script object";
  } catch (const platform::script::ScriptException& e) {
    EXPECT_EQ(e.Kind(), "System.InvalidCastException");
  }
  // From scripts.
  MonoObject* args[] = {hero, Type("HotUpdateScripts.Unit").TypeObject()};
  EXPECT_TRUE(platform::script::Unbox<MonoBoolean>(domain->Invoke("HotUpdateScripts.Lookups", "Assign", nullptr, args)));
  // The script reports the exception by its short name, while Kind above includes the namespace.
  EXPECT_EQ(Call("HotUpdateScripts.Lookups", "AssignPlain"), "InvalidCastException");
}

TEST_F(ToolsTest, ScriptsAddAndFindTheirBehavioursThroughTheirSceneObjects) {
  auto* o = SceneObject::Create("O");
  // The second argument is a keyword that selects what the script adds; the slot is refilled for
  // each later call.
  MonoObject* args[] = {Vestra::Core::ManagedApi::Wrap(*domain, o), reinterpret_cast<MonoObject*>(Text("hero"))};
  MonoObject* hero = domain->Invoke("HotUpdateScripts.Lookups", "Add", nullptr, args);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(domain->TypeOf(hero).FullName(), "HotUpdateScripts.Hero");
  auto* adaptor = o->GetComponent<BehaviourAdapter::Adaptor>();
  ASSERT_NE(adaptor, nullptr);
  EXPECT_EQ(adaptor->instance(), hero);
  // Already true with no frame run: the behaviour is awakened within the Add call itself.
  EXPECT_TRUE(adaptor->awaked);
  Bind(o, "HotUpdateScripts.Unit");
  MonoObject* self[] = {hero};
  EXPECT_EQ(Call("HotUpdateScripts.Lookups", "FindFrom", nullptr, {self[0]}), "hero 2 2 no camera");
  args[1] = reinterpret_cast<MonoObject*>(Text("camera"));
  EXPECT_NE(domain->Invoke("HotUpdateScripts.Lookups", "Add", nullptr, args), nullptr);
  EXPECT_NE(o->GetComponent<Camera>(), nullptr);
  // Only the camera part changes; a native component leaves both numbers at 2.
  EXPECT_EQ(Call("HotUpdateScripts.Lookups", "FindFrom", nullptr, {self[0]}), "hero 2 2 camera");
  // A script class that is not a behaviour is no component.
  args[1] = reinterpret_cast<MonoObject*>(Text("plain"));
  // Emptied first so that the message found below can only come from this Add.
  console.Clear();
  EXPECT_EQ(domain->Invoke("HotUpdateScripts.Lookups", "Add", nullptr, args), nullptr);
  EXPECT_TRUE(console.Contains("HotUpdateScripts.Plain2 is not a behaviour class"));
}

}  // namespace
