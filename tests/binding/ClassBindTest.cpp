// The binding manager and its passes through the real runtime: the sweeps' order, the empty
// element, AddClass on every path (bare names, non-behaviours, dedicated adaptors and their
// missing-adaptor line), Active with activeAfter and the creation-method lookups, additive
// loads, BindSelf, inactive objects, and scripts binding declarations of their own.
#include "tests/binding/BindingFixture.h"

#include "vestra/binding/ToolsTypes.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/SceneManager.h"

using namespace binding_test;
using platform::engine::Behaviour;
using platform::engine::Engine;
using platform::engine::SceneManager;

namespace {

// Feeds scene documents with class declarations through the binding manager and the script
// runtime, then compares three records: the journal of script calls, the captured error lines and
// the flags on each declaration. Most tests call Bind and inspect the result before advancing a
// frame, because a finished ClassBind removes itself at the end of the frame. Reading the journal
// also empties it, so the order of the Journal calls decides what each comparison covers. The pair
// document below declares two classes that refer to each other through their shared object, so
// neither can be assigned until both exist.
const char* kPair = R"([{"name": "Pair", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
    {"className": "Left", "fields": [{"fieldType": 4, "fieldName": "Partner", "value": "Pair"}]},
    {"className": "Right", "fields": [{"fieldType": 4, "fieldName": "Partner", "value": "Pair"}]}]}}]}])";

}  // namespace

// The single journal string checks the three sweeps at once. If each declaration were finished
// before the next began, Left would look for its partner while no Right existed, and the string
// would interleave.
TEST_F(BindingTest, APassAddsAllThenAssignsAllThenActivatesAll) {
  ConsoleCapture console;
  auto roots = Bind(kPair);
  // Both script objects exist before either is assigned; every value is in place before either
  // creation method runs.
  EXPECT_EQ(Journal(),
            "Left();Right();Left.Partner=True;Right.Partner=True;Left.OnCreate partner=True;Right.OnCreate partner=True;");
  EXPECT_TRUE(Errors(console).empty()) << Errors(console).front();
  // Fetched before any frame passes, while the ClassBind that holds the list still exists.
  auto decls = Declarations(roots[0]);
  ASSERT_EQ(decls.size(), 2u);
  for (const auto& d : decls) {
    EXPECT_TRUE(d->Added && d->BoundData && d->Activated);
    ASSERT_TRUE(d->ClrInstance);
    EXPECT_TRUE(dynamic_cast<BehaviourAdapter::Adaptor*>(d->ClrInstance.Get())->enabled());
    // The mapping must work backwards too: starting from the script object, the managed API finds
    // the adaptor that carries it.
    EXPECT_EQ(Vestra::Core::ManagedApi::CounterpartOf(*domain, d->ScriptObject()), d->ClrInstance.Get());
    EXPECT_EQ(d->ClassType->FullName(), d->FullName());
  }
  // The document's value is only the object name "Pair", yet the field receives the Right script
  // carried there, not the scene object.
  EXPECT_EQ(Show(decls[0]->ScriptObject(), "partner"), "Right:Pair");

  // The manager: a scene object of its own that survives scene loads; the component removes
  // itself at the end of the frame.
  ASSERT_TRUE(ClassBindMgr::_instance);
  EXPECT_EQ(ClassBindMgr::_instance->sceneObject()->name(), "ClassBindMgr");
  // Since the manager lives in the survivor scene, the list compared next holds the active scene
  // alone.
  EXPECT_EQ(ClassBindMgr::_instance->sceneObject()->scene(), SceneManager::SurvivorScene());
  EXPECT_EQ(ClassBindMgr::LoadedScenes, std::vector<platform::engine::Scene*>{SceneManager::ActiveScene()});
  EXPECT_TRUE(roots[0]->GetComponent<ClassBind>());
  // Removal takes effect with the frame, so the component is present on the line before and gone
  // on the line after.
  Frames(1);
  EXPECT_FALSE(roots[0]->GetComponent<ClassBind>());

  // A second Instantiate finds the manager; a second manager made otherwise goes again.
  ClassBindMgr::Instantiate();
  EXPECT_EQ(platform::engine::FindComponentsOfType<ClassBindMgr>().size(), 1u);
  // A Ref turns false once its component is destroyed, which makes it usable after the frame; a
  // plain pointer would dangle.
  platform::engine::Ref<ClassBindMgr> second = SceneObject::Create("Another")->AddComponent<ClassBindMgr>();
  Frames(1);
  EXPECT_FALSE(second);
  // Neither the repeated Instantiate nor the extra manager constructed or activated a script
  // again.
  EXPECT_EQ(Journal(), "");
}

// Both spellings of nothing are covered: a ClassBind with no fields, which holds one empty element
// by default, and a list of explicit nulls.
TEST_F(BindingTest, TheDefaultEmptyElementDoesNothingAndIsNeverRemoved) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Empty", "components": [{"type": "Vestra.Core.ClassBind"}]},
                        {"name": "Gaps", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [null, null]}}]}])");
  Frames(3);
  // The components are still there, so this pass meets the empty elements a second time and must
  // stay just as silent.
  ClassBindMgr::DoBind();
  Frames(1);
  for (SceneObject* o : roots) {
    ASSERT_TRUE(o->GetComponent<ClassBind>()) << o->name();
    // The one component is the ClassBind itself; an adaptor made for an empty element would raise
    // the count to two.
    EXPECT_EQ(o->components().size(), 1u) << o->name();
  }
  EXPECT_TRUE(Errors(console).empty());
  EXPECT_EQ(Journal(), "");
}

// Each row binds one declaration on an object named Hall. The journal shows which script code ran
// and in what order, the errors show what was reported, and the flags show what was left behind.
TEST_F(BindingTest, AddClassPathsByDeclaration) {
  struct Case {
    const char* name;
    const char* declaration;
    const char* journal;          // what the pass records
    Strings errors;               // after the prefix
    // The first is expected of both the Added flag and the adaptor's existence, the second is read
    // from the adaptor and so matters only when one was added, and the third says whether the
    // ClassBind is gone one frame later.
    bool added, isBehaviour, removed;
  };
  // A missing creation method and a missing adaptor differ: NoCreation is reported but still
  // counts as added and activated, so its ClassBind goes, while Unadapted is never added and its
  // ClassBind stays.
  const Case cases[] = {
      {"a bare class name", R"({"classNamespace": "", "className": "Bare"})", "Bare.OnCreate;", {}, true, true, true},
      {"an unknown class", R"({"className": "Nope"})", "", {"自动绑定Hall出错：HotUpdateScripts.Nope不存在，已跳过"}, false, false, false},
      {"a class of the managed API is no script class", R"({"classNamespace": "Vestra.Core", "className": "Log"})", "",
       {"自动绑定Hall出错：Vestra.Core.Log不存在，已跳过"}, false, false, false},
      {"not a behaviour: built at once, before its adaptor", R"({"className": "Plain"})", "Plain() carrier=False;", {}, true,
       false, true},
      {"a behaviour: built after its adaptor and scene object", R"({"className": "Carried"})",
       "Carried() carrier=Hall;Carried.OnCreate on Hall;", {}, true, true, true},
      {"a dedicated adaptor with the creation method", R"({"className": "Fancy", "fields": [{"fieldName": "level", "value": "3"}]})",
       "Fancy.OnCreate level=3 on Hall;", {}, true, true, true},
      {"a dedicated adaptor without it: the class's own, on the script object",
       R"({"className": "Tinker", "fields": [{"fieldName": "level", "value": "4"}]})", "Tinker.OnCreate level=4 on Hall;", {},
       true, true, true},
      {"a static creation method", R"({"className": "StaticCreation"})", "StaticCreation.OnCreate;", {}, true, true, true},
      {"no creation method anywhere", R"({"className": "NoCreation"})", "",
       {"HotUpdateScripts.NoCreation不包含OnCreate方法，无法激活，已跳过"}, true, true, true},
      {"no adaptor class for the native base", R"({"className": "Unadapted"})", "",
       {"HotUpdateScripts.Unadapted, need to generate adapter"}, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's objects and the manager's static state, so that Bind makes a new
    // manager whose pass sees this row's Hall only. The script domain is shared and carries on.
    Engine::Reset();
    ClassBindMgr::ResetState();
    ConsoleCapture console;
    auto roots = Bind(std::string(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [)") +
                      c.declaration + "]}}]}]");
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(Journal(), c.journal);
    Strings expected;
    // The rows leave out the coloured prefix that starts the reported lines; it is put back here
    // for an exact comparison.
    for (const std::string& e : c.errors) expected.push_back(kError + e);
    EXPECT_EQ(Errors(console), expected);
    auto decls = Declarations(roots[0]);
    ASSERT_EQ(decls.size(), 1u);
    const ClassData& d = *decls[0];
    EXPECT_EQ(d.Added, c.added);
    // The flag and the instance must agree: a declaration marked as added without an adaptor, or
    // the reverse, fails here.
    EXPECT_EQ(bool(d.ClrInstance), c.added);
    if (c.added) {
      auto* adaptor = dynamic_cast<BehaviourAdapter::Adaptor*>(d.ClrInstance.Get());
      ASSERT_TRUE(adaptor);
      EXPECT_EQ(adaptor->isBehaviour, c.isBehaviour);
      EXPECT_TRUE(adaptor->enabled());
      EXPECT_TRUE(d.Activated);
      // A behaviour's native counterpart is its adaptor; anything else stands for itself.
      EXPECT_EQ(Vestra::Core::ManagedApi::CounterpartOf(*domain, d.ScriptObject()),
                c.isBehaviour ? d.ClrInstance.Get() : nullptr);
    } else {
      // Only the ClassBind is left on Hall, so a refused class leaves no half-made adaptor behind.
      EXPECT_EQ(roots[0]->components().size(), 1u) << "nothing is attached";
    }
    Frames(1);
    // Removal depends on the declaration having been added, not on a clean log: the NoCreation row
    // expects an error and removal together.
    EXPECT_EQ(roots[0]->GetComponent<ClassBind>() == nullptr, c.removed);
    if (!c.removed) {
      // Not added: tried again, and reported again, by every later pass.
      console.Clear();
      // The console was cleared first, so the comparison covers this second pass alone and shows
      // the same lines again, neither fewer nor doubled.
      ClassBindMgr::DoBind();
      EXPECT_EQ(Errors(console), expected);
    }
  }
}

// The three classes differ in their native base, and the base selects the adaptor class that
// carries the script.
TEST_F(BindingTest, DedicatedAdaptorsAreComponentsOfTheirOwnClass) {
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Fancy"}, {"className": "Tinker"}, {"className": "Carried"}]}}]}])");
  auto decls = Declarations(roots[0]);
  EXPECT_TRUE(dynamic_cast<GadgetAdaptor*>(decls[0]->ClrInstance.Get()));
  EXPECT_TRUE(dynamic_cast<GizmoAdaptor*>(decls[1]->ClrInstance.Get()));
  // GadgetAdaptor and GizmoAdaptor derive from this class, so a dynamic_cast would accept them as
  // well; comparing typeid demands exactly the general adaptor.
  EXPECT_EQ(typeid(*decls[2]->ClrInstance.Get()), typeid(BehaviourAdapter::Adaptor));
  // Three adaptors plus the ClassBind, which is still attached because no frame has passed.
  EXPECT_EQ(roots[0]->components().size(), 4u);
}

// The constructor's journal entry says carrier=False, while the field read afterwards holds Hall.
// A constructor of such a class therefore can't rely on its scene object.
TEST_F(BindingTest, ANonBehaviourGetsItsSceneObjectAfterItsConstructor) {
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Plain", "fields": [{"fieldName": "number", "value": "8"}]}]}}]}])");
  auto decls = Declarations(roots[0]);
  EXPECT_EQ(Show(decls[0]->ScriptObject(), "_sceneObject"), "SceneObject:Hall");
  // The document holds the text "8"; the member's own type turns it into an Int32.
  EXPECT_EQ(Show(decls[0]->ScriptObject(), "number"), "Int32:8");
  // Its adaptor forwards nothing: the class's OnCreate never runs.
  Frames(3);
  EXPECT_EQ(Journal(), "Plain() carrier=False;");
}

// A declaration with activeAfter false goes through the first two sweeps like any other, so its
// value is in place, and only the activation is left out.
TEST_F(BindingTest, ActiveAfterFalseLeavesTheAdaptorDisabledAndRemovesTheComponent) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Sleeper", "activeAfter": false, "fields": [{"fieldName": "value", "value": "5"}]}]}}]}])");
  auto decls = Declarations(roots[0]);
  const ClassData& d = *decls[0];
  EXPECT_TRUE(d.Added && d.BoundData);
  EXPECT_FALSE(d.Activated);
  auto* adaptor = dynamic_cast<Behaviour*>(d.ClrInstance.Get());
  ASSERT_TRUE(adaptor);
  EXPECT_FALSE(adaptor->enabled());
  EXPECT_EQ(Show(d.ScriptObject(), "value"), "Int32:5");
  Frames(3);
  // The ClassBind goes although Activated is still false; waiting for that flag would keep it for
  // ever.
  EXPECT_FALSE(roots[0]->GetComponent<ClassBind>());
  // Three frames with a disabled adaptor run no creation method, so the journal stays empty.
  EXPECT_EQ(Journal(), "");
  EXPECT_TRUE(Errors(console).empty());
  // Later passes leave it alone; the script enables it when it wants to.
  ClassBindMgr::DoBind();
  EXPECT_FALSE(adaptor->enabled());
}

// The first declaration has three values that can't be delivered: 40000 exceeds the Int16 maximum
// of 32767, no object is called Nowhere, and kind 6 is NotSupported. The second declares no
// fields, so it has no value to miss.
TEST_F(BindingTest, NoValueProducedAlthoughDeclaredIsReportedAndActivationGoesOn) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Receiver", "fields": [{"fieldName": "i16", "value": "40000"}, {"fieldType": 3, "fieldName": "target", "value": "Nowhere"},
                                           {"fieldType": 6, "fieldName": "i32", "value": "1"}]},
      {"className": "Receiver"}]}}]}])");
  auto decls = Declarations(roots[0]);
  EXPECT_FALSE(decls[0]->BoundData);
  // Missing data does not stop activation; the journal below shows OnCreate running for both
  // declarations.
  EXPECT_TRUE(decls[0]->Activated);
  Strings errors = Errors(console);
  // The count is asserted first because the next line indexes the third entry. That entry is the
  // summary for the whole declaration and follows the lines about single values.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2], kError + "自动绑定Hall出错：HotUpdateScripts.Receiver没有成功绑定数据，自动激活成功，但可能会抛出空异常！");
  EXPECT_EQ(Journal(), "Receiver();Receiver();Receiver.OnCreate;Receiver.OnCreate;");
}

TEST_F(BindingTest, AnAdditiveLoadBindsAllLoadedScenesAndSkipsWhatIsDone) {
  ConsoleCapture console;
  // The builder runs when the scene is loaded, not here. It captures the fixture, so the scene
  // must be loaded only while this test is running.
  SceneManager::RegisterScene("Extra", [this](platform::engine::Scene&) {
    Build(R"([{"name": "Annex", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Carried"}]}}]}])");
  });
  // Hall can be bound at once and Broken never can, which gives the later pass one finished
  // component and one unfinished component to meet.
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Carried"}]}}]},
      {"name": "Broken", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Nope"}]}}]}])");
  EXPECT_EQ(Journal(), "Carried() carrier=Hall;Carried.OnCreate on Hall;");
  // In the same frame, while the first scene's component is still there.
  platform::engine::Scene* extra = SceneManager::LoadScene("Extra", platform::engine::LoadSceneMode::Additive);
  // No DoBind or Instantiate follows the load: the scene handler has already run the pass by the
  // time LoadScene returns.
  ASSERT_TRUE(extra);
  EXPECT_EQ(ClassBindMgr::LoadedScenes.size(), 2u);
  EXPECT_EQ(ClassBindMgr::LoadedScenes.back(), extra);
  // Hall's ClassBind is still present, since no frame has passed, yet the journal names Annex
  // only: declarations already added are skipped.
  EXPECT_EQ(Journal(), "Carried() carrier=Annex;Carried.OnCreate on Annex;");
  // Discovery covers both loaded scenes, finished components included: Hall, Broken and Annex.
  EXPECT_EQ(ClassBindMgr::_cbs->size(), 3u);
  // One line comes from the first pass and one from the pass after the load, because a class that
  // was not added is tried each time.
  EXPECT_EQ(Errors(console), (Strings{kError + "自动绑定Broken出错：HotUpdateScripts.Nope不存在，已跳过",
                                      kError + "自动绑定Broken出错：HotUpdateScripts.Nope不存在，已跳过"}));
  // Unloading forgets the scene.
  ASSERT_TRUE(SceneManager::UnloadScene(extra));
  EXPECT_EQ(ClassBindMgr::LoadedScenes.size(), 1u);
}

// Broken serves as a probe: its class can never be added, so any pass over it leaves another error
// line, and an unchanged count proves that BindSelf did nothing.
TEST_F(BindingTest, BindSelfOnAComponentTheLastDiscoveryFoundDoesNothing) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Broken", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Nope"}]}}]}])");
  ASSERT_EQ(Errors(console).size(), 1u);
  roots[0]->GetComponent<ClassBind>()->BindSelf();
  EXPECT_EQ(Errors(console).size(), 1u);

  // One made since is bound by BindSelf (and not remembered as found).
  auto* late = SceneObject::Create("Late")->AddComponent<ClassBind>();
  auto data = std::make_shared<ClassData>();
  data->className = "Carried";
  // Replaces the single empty element that a new ClassBind starts with.
  late->scriptsToBind = {data};
  late->BindSelf();
  EXPECT_EQ(Journal(), "Carried() carrier=Late;Carried.OnCreate on Late;");
  // The one entry is still Broken. Late was bound directly, without joining the list of the last
  // discovery.
  EXPECT_EQ(ClassBindMgr::_cbs->size(), 1u);
}

// Binding and creation come apart here. The pass reaches the object below an inactive parent and
// sets its flags, but the script's own hooks wait until the parent is switched on.
TEST_F(BindingTest, ObjectsUnderAnInactiveObjectAreBoundAndCreatedOnceActive) {
  auto roots = Bind(R"([{"name": "Ward", "active": false, "children": [
      {"name": "Sleeping", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Waker"}]}}]}]}])");
  SceneObject* sleeping = roots[0]->Find("Sleeping");
  auto decls = Declarations(sleeping);
  ASSERT_EQ(decls.size(), 1u);
  EXPECT_TRUE(decls[0]->Added && decls[0]->Activated);
  Frames(5);
  // Activated is already true at this point, so the flag means that the pass has enabled the
  // adaptor, not that OnCreate has run.
  EXPECT_EQ(Journal(), "");
  roots[0]->SetActive(true);
  Frames(5);
  // The script sees OnCreate before OnEnable, and each of them once in five frames.
  EXPECT_EQ(Journal(), "Waker.OnCreate on Sleeping;Waker.OnEnable;");
}

// The search goes by the manager's list of loaded scenes, which the first half of the test sets by
// hand because no manager has run.
TEST_F(BindingTest, FindObjectsOfTypeAllSeesTheKnownScenesInactiveObjectsIncluded) {
  Build(R"([{"name": "A", "components": [{"type": "Tests.Lamp"}], "children": [{"name": "A1", "active": false, "components": [{"type": "Tests.Lamp"}]}]},
            {"name": "B", "components": [{"type": "Tests.Lamp"}]}])");
  // A fourth Lamp outside the listed scenes; the count of three below shows that it is not found.
  auto* survivor = SceneObject::Create("Survivor")->AddComponent<Lamp>();
  platform::engine::SurviveSceneLoads(survivor);
  ClassBindMgr::LoadedScenes = {SceneManager::ActiveScene()};
  auto found = Vestra::Core::Tools::FindObjectsOfTypeAll<Lamp>();
  ASSERT_EQ(found.size(), 3u);
  // Results follow the hierarchy: a root, then its children, then the next root. A1 is inactive
  // and still takes its place between A and B.
  EXPECT_EQ(found[0]->name(), "A");
  EXPECT_EQ(found[1]->name(), "A1");
  EXPECT_EQ(found[2]->name(), "B");
  ClassBindMgr::LoadedScenes.clear();
  // The lamps all still exist, but with no scene listed there is nowhere to search.
  EXPECT_TRUE(Vestra::Core::Tools::FindObjectsOfTypeAll<Lamp>().empty());

  // Scripts: script behaviour classes (the script objects adaptors carry) and engine types.
  Engine::Reset();
  // Drops the lamps and the edited scene list, so the second half starts with a new manager made
  // by Bind.
  ClassBindMgr::ResetState();
  Bind(R"([{"name": "Panel", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
       {"className": "Marker", "fields": [{"fieldName": "id", "value": "1"}]},
       {"className": "SpecialMarker", "fields": [{"fieldName": "id", "value": "3"}]}]}}]},
     {"name": "Shelf", "active": false, "children": [{"name": "Box", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
       {"className": "Marker", "fields": [{"fieldName": "id", "value": "2"}]}]}}]}]}])");
  // The numbers are the ids in search order: 1 and 3 on Panel, then 2 on Box below the inactive
  // Shelf. SpecialMarker, with id 3, is found along with the plain Markers, and both ClassBinds
  // are still waiting for the end of the frame.
  EXPECT_EQ(Text(domain->Invoke("HotUpdateScripts.ByScript", "FindAll", nullptr, {})), "1 3 2 / 2 ClassBind");
  Frames(1);
  // Only the ClassBinds have gone, the one under the inactive Shelf included; the scripts they
  // attached remain.
  EXPECT_EQ(Text(domain->Invoke("HotUpdateScripts.ByScript", "FindAll", nullptr, {})), "1 3 2 / 0 ClassBind");
}

// Here a script fills in and binds the declarations itself through the wrapped ClassBind, without
// a scene document or a manager's pass.
TEST_F(BindingTest, ScriptsBindDeclarationsOfTheirOwn) {
  auto* cb = SceneObject::Create("Hall")->AddComponent<ClassBind>();
  MonoObject* managed = Vestra::Core::ManagedApi::Wrap(*domain, cb);
  ASSERT_EQ(domain->TypeOf(managed).FullName(), "Vestra.Core.ClassBind");
  // Passes the wrapped component, the class name and a boxed truth value to the fixture script,
  // and returns the text that the script composes from what it sees.
  auto bind = [&](const char* className, bool activeAfter) {
    MonoBoolean after = activeAfter;
    MonoObject* args[] = {managed, reinterpret_cast<MonoObject*>(domain->NewString(className)), domain->Box(bool(after))};
    return Text(domain->Invoke("HotUpdateScripts.ByScript", "Bind", nullptr, args));
  };
  // The part before the first slash is the same in all three calls, whatever is passed, and
  // matches a new declaration's defaults: the HotUpdateScripts namespace, an empty class name,
  // activeAfter true and no fields.
  EXPECT_EQ(bind("Carried", true),
            "HotUpdateScripts||True|0 / Carried Added=True type=HotUpdateScripts.Carried adaptor=True / Activated=True");
  EXPECT_EQ(Journal(), "Carried() carrier=Hall;Carried.OnCreate on Hall;");
  EXPECT_EQ(bind("Sleeper", false), "HotUpdateScripts||True|0 / Sleeper Added=True type=HotUpdateScripts.Sleeper adaptor=True / Activated=False");
  {
    ConsoleCapture console;
    // An unknown class gives the script null instead of an exception, together with the same error
    // line that a scene pass writes.
    EXPECT_EQ(bind("Nope", true), "HotUpdateScripts||True|0 / null Added=False type=none adaptor=False / Activated=True");
    EXPECT_EQ(Errors(console).front(), kError + "自动绑定Hall出错：HotUpdateScripts.Nope不存在，已跳过");
  }
  MonoObject* args[] = {managed};
  // The script that asked for the binding gets the failure itself; in a manager's pass it would
  // end up with the engine instead.
  EXPECT_EQ(Text(domain->Invoke("HotUpdateScripts.ByScript", "BindFailing", nullptr, args)), "failure reached the script");
}

TEST_F(BindingTest, TheSceneHandlersAreMadeOncePerProcessAndOutliveTheManager) {
  SceneManager::RegisterScene("Annex", [this](platform::engine::Scene&) {
    Build(R"([{"name": "Annex", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [{"className": "Carried"}]}}]}])");
  });
  // An empty scene is enough here: Bind still makes the manager, and nothing is left in the
  // journal to confuse the comparisons below.
  Bind("[]");
  // The manager goes; a load still binds, once.
  platform::engine::Destroy(ClassBindMgr::_instance->sceneObject());
  Frames(1);
  // Stops the test if the manager survived, since the load that follows would then say nothing
  // about handlers working without one.
  ASSERT_FALSE(ClassBindMgr::_instance);
  platform::engine::Scene* annex = SceneManager::LoadScene("Annex", platform::engine::LoadSceneMode::Additive);
  EXPECT_EQ(Journal(), "Carried() carrier=Annex;Carried.OnCreate on Annex;");
  // Removes the first Annex, so the new manager finds only the active scene and the next load is
  // again the only source of journal entries.
  ASSERT_TRUE(SceneManager::UnloadScene(annex));
  // A new manager starts its lists afresh; its scene handlers are the same ones, so a load binds
  // once, not once per manager made.
  ClassBindMgr::Instantiate();
  EXPECT_EQ(ClassBindMgr::LoadedScenes.size(), 1u);
  SceneManager::LoadScene("Annex", platform::engine::LoadSceneMode::Additive);
  EXPECT_EQ(Journal(), "Carried() carrier=Annex;Carried.OnCreate on Annex;");
}

// Throwing comes first in the same list, so whatever happens to Carried shows whether the pass
// went on after the exception.
TEST_F(BindingTest, AFailureOfScriptCodeEndsThePass) {
  ConsoleCapture console;
  auto roots = Bind(R"([{"name": "Hall", "components": [{"type": "Vestra.Core.ClassBind", "fields": {"scriptsToBind": [
      {"className": "Throwing"}, {"className": "Carried"}]}}]}])");
  // The manager's creation hook ran the pass; the engine reports what escaped it.
  EXPECT_TRUE(console.Contains("the constructor refuses"));
  auto decls = Declarations(roots[0]);
  EXPECT_FALSE(decls[1]->Added) << "the declarations after the failure are left for a later pass";
  // Carried writes to the journal from its constructor, so an empty journal means that it was not
  // even built.
  EXPECT_EQ(Journal(), "");
}

// A script's AddComponent of classes derived from native bases: the dedicated adaptor of the
// base carries the script object, and its creation method runs (the adaptor type's, else the
// class's, else an error line).
TEST_F(BindingTest, ScriptsAddClassesOfNativeBasesWithTheirDedicatedAdaptors) {
  auto* o = SceneObject::Create("O");
  // Calls the managed AddComponent with a script type, as a script would, and returns the script
  // object or null.
  auto add = [&](const char* cls) {
    MonoObject* type = domain->FindType(std::string("HotUpdateScripts.") + cls)->TypeObject();
    std::vector<MonoObject*> args{type};
    return domain->Invoke("Vestra.Engine.SceneObject", "AddComponent", Vestra::Core::ManagedApi::Wrap(*domain, o), args);
  };
  ConsoleCapture console;
  EXPECT_NE(add("Fancy"), nullptr);
  EXPECT_NE(add("Tinker"), nullptr);
  // A missing creation method is reported, but the component is still attached and returned; only
  // a missing adaptor, as with Unadapted, yields null.
  EXPECT_NE(add("NoCreation"), nullptr);
  EXPECT_EQ(add("Unadapted"), nullptr);
  // No declaration supplies values on this path, so level is still 0 when OnCreate runs.
  EXPECT_EQ(Journal(), "Fancy.OnCreate level=0 on O;Tinker.OnCreate level=0 on O;");
  ASSERT_EQ(o->components().size(), 3u);
  EXPECT_NE(dynamic_cast<GadgetAdaptor*>(o->components()[0]), nullptr);
  EXPECT_NE(dynamic_cast<GizmoAdaptor*>(o->components()[1]), nullptr);
  // NoCreation is carried by the same adaptor class as Tinker, one that registers no creation
  // method, which leaves the class's own as the only candidate.
  EXPECT_NE(dynamic_cast<GizmoAdaptor*>(o->components()[2]), nullptr);
  EXPECT_EQ(console.Lines(LogLevel::Error),
            (Strings{kError + "HotUpdateScripts.NoCreation不包含OnCreate方法，无法激活，已跳过",
                     kError + "HotUpdateScripts.Unadapted, need to generate adapter"}));
}
