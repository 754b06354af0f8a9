// BehaviourAdapter::Adaptor through the real runtime: the creation step, the forwarding rules,
// batched per-frame callbacks in the engine's order, the fallbacks, the text form and Reset.
#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "vestra/platform/engine/Animator.h"
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Physics.h"
#include "vestra/platform/engine/Rendering.h"
#include "vestra/platform/engine/Time.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using namespace platform::engine;
using bridge_test::BridgeTest;
using ::testing::HasSubstr;
using Adaptor = BehaviourAdapter::Adaptor;

// A native behaviour that writes into the scripts' journal, to see the order of both.
class NativeNote : public Behaviour {
 public:
  // The domain is shared, so it stays alive for as long as this behaviour may still be updated.
  explicit NativeNote(std::shared_ptr<platform::script::ScriptDomain> d) : domain(std::move(d)) {}
  void OnUpdate() override {
    // The string object is passed as a one-element argument list, and the entry takes the form the
    // script classes use, such as "N.native".
    MonoObject* line = reinterpret_cast<MonoObject*>(domain->NewString(sceneObject()->name() + ".native"));
    domain->Invoke("HotUpdateScripts.Journal", "Add", nullptr, {&line, 1});
  }
  std::shared_ptr<platform::script::ScriptDomain> domain;
};

class BehaviourAdapterTest : public BridgeTest {};

TEST_F(BehaviourAdapterTest, OnAnActiveObjectTheCreationStepRunsAtOnceThenEnableAndStart) {
  auto* o = SceneObject::Create("P");
  Adaptor* a = Bind(o, "HotUpdateScripts.Tracker");
  // Journal also empties what it returns, so each later check sees just the entries made since the
  // one before. Here all three steps are there before any frame has run.
  EXPECT_EQ(Journal(), "P.Create P.Enable P.Start");
  EXPECT_TRUE(a->awaked);
  EXPECT_FALSE(a->isAwaking);
  EXPECT_TRUE(a->started);
  Frames(1);
  EXPECT_EQ(Journal(), "P.Update P.Late");
  // A frame of 0.02 s is long enough for one fixed step, which comes ahead of Update; the frame
  // before had none.
  Engine::RunFrames(1, 0.02);  // one fixed step
  EXPECT_EQ(Journal(), "P.Fixed P.Update P.Late");
  // Disabling first puts P.Disable into the journal, and the destruction that follows must not add
  // a second one.
  a->SetEnabled(false);
  DestroyImmediate(o);  // its memory stays until the end of the next frame
  EXPECT_EQ(Journal(), "P.Disable P.Destroy");
  EXPECT_TRUE(a->_destoryed);
}

TEST_F(BehaviourAdapterTest, OnAnInactiveObjectTheCreationStepWaitsUntilTheObjectIsActive) {
  auto* o = SceneObject::Create("P");
  // The object is made inactive before the binding, since on an active one the creation step would
  // run inside Bind.
  o->SetActive(false);
  Adaptor* a = Bind(o, "HotUpdateScripts.Tracker");
  EXPECT_TRUE(a->isAwaking);
  // The wait has no time limit: 40 frames of 5 ms pass and the step is still pending.
  Engine::RunFrames(40, 0.005);  // 200 ms: nothing runs
  EXPECT_EQ(Journal(), "");
  o->SetActive(true);
  const double activated = Time::realtimeSinceStartup();
  double created = -1;
  // At most 20 frames, 100 ms, are given to the step; the loop ends at the frame that ran it, and
  // created keeps that time.
  for (int i = 0; i < 20 && created < 0; ++i) {
    Engine::RunFrames(1, 0.005);
    std::string j = Journal();
    if (j.find("P.Create") != std::string::npos) {
      created = Time::realtimeSinceStartup();
      // Per-frame callbacks do not wait for it; enable and start follow it at once.
      EXPECT_THAT(j, HasSubstr("P.Create P.Enable P.Start")) << j;
    }
  }
  ASSERT_GE(created, 0) << "the creation step never ran";
  // With frames of 5 ms this leaves room for five of them after the activation, 0.025 s, but not
  // for a sixth.
  EXPECT_LE(created - activated, 0.026);
  EXPECT_TRUE(a->awaked);
  EXPECT_FALSE(a->isAwaking);
  Frames(1);
  EXPECT_EQ(Journal(), "P.Update P.Late");
}

TEST_F(BehaviourAdapterTest, AnAdaptorDestroyedWhileTheCreationStepWaitsNeverRunsCreateEnableOrStart) {
  // The waiting step must be dropped both when the adaptor alone is destroyed and when its whole
  // object is.
  for (bool destroyObject : {false, true}) {
    SCOPED_TRACE(destroyObject ? "object destroyed" : "adaptor destroyed");
    auto* o = SceneObject::Create("P");
    o->SetActive(false);
    Adaptor* a = Bind(o, "HotUpdateScripts.Tracker");
    // A few frames pass first, so that the step is already waiting when the destruction comes.
    Engine::RunFrames(3, 0.005);
    if (destroyObject) Destroy(o);
    else Destroy(a);
    Engine::RunFrames(10, 0.005);
    EXPECT_EQ(Journal(), "");
  }
  auto* o = SceneObject::Create("Q");
  o->SetActive(false);
  Adaptor* a = Bind(o, "HotUpdateScripts.Tracker");
  // OnDestroy is called by hand and the component stays in place, so it is the flag alone that
  // keeps the waiting step from running once the object becomes active.
  a->OnDestroy();  // the destroy flag comes first, also when nothing is forwarded
  EXPECT_TRUE(a->_destoryed);
  o->SetActive(true);
  Engine::RunFrames(10, 0.005);
  // Other entries are allowed here; what must not appear is the creation.
  EXPECT_EQ(Journal().find("Q.Create"), std::string::npos);
  // The abandoned step leaves its marks as they were: still awaking, never awaked.
  EXPECT_TRUE(a->isAwaking);
  EXPECT_FALSE(a->awaked);
}

TEST_F(BehaviourAdapterTest, AClassWithoutAStartMethodNeverStarts) {
  auto* o = SceneObject::Create("P");
  Adaptor* a = Bind(o, "HotUpdateScripts.NoStart");
  EXPECT_EQ(Journal(), "P.Create P.Enable");
  Frames(2);
  // Two calls by hand go through the lookup of a missing method and then through its remembered
  // result; neither may fail or set started.
  a->OnStart();
  a->OnStart();
  EXPECT_EQ(Journal(), "");
  EXPECT_FALSE(a->started);
  // A method that was looked up and not found differs from one not looked up yet: here the lookup
  // is marked as done and the stored method is null.
  EXPECT_TRUE(a->LookedUp(BehaviourAdapter::Callback::Start));
  EXPECT_EQ(a->Method(BehaviourAdapter::Callback::Start), nullptr);
}

TEST_F(BehaviourAdapterTest, WithIsBehaviourFalseNothingIsForwardedButTheTextForm) {
  auto* o = SceneObject::Create("P");
  // The last argument turns isBehaviour off, so this script object is a plain model without
  // callbacks.
  Adaptor* a = Bind(o, "HotUpdateScripts.Model", false);
  Frames(3);
  // Direct calls bypass the engine's lists, which shows that the adaptor itself holds the
  // callbacks back.
  a->OnUpdate();
  a->OnFocus(true);
  EXPECT_EQ(Journal(), "");
  EXPECT_EQ(a->ToString(), "a model");
}

TEST_F(BehaviourAdapterTest, PerFrameCallbacksKeepTheEngineOrderAcrossScriptAndNativeBehaviours) {
  auto* o = SceneObject::Create("A");
  Bind(o, "HotUpdateScripts.Tracker");
  Bind(SceneObject::Create("B"), "HotUpdateScripts.SubTracker");  // inherited callbacks
  // The native behaviour sits between B and C, so a batch of script calls has to be split around
  // it.
  SceneObject::Create("N")->AddComponent<NativeNote>(domain);
  Bind(SceneObject::Create("C"), "HotUpdateScripts.Tracker");
  // The first frame and the entries of creation, enable and start are thrown away, so that the
  // next frame is compared alone.
  Frames(1);
  Journal();
  Frames(1);
  // All updates come before the first late update, and within each phase the order is that of
  // creation. N has no late entry because the native class handles updates alone.
  EXPECT_EQ(Journal(), "A.Update B.Update N.native C.Update A.Late B.Late C.Late");
}

TEST_F(BehaviourAdapterTest, ABehaviourDisabledOrDeactivatedByAnEarlierCallbackOfTheFrameGetsNoLaterOne) {
  for (bool deactivate : {false, true}) {
    SCOPED_TRACE(deactivate ? "deactivated" : "disabled");
    // Each pass starts from an engine without the objects of the one before, whose entries would
    // mix with the new ones.
    Engine::Reset();
    auto* s = SceneObject::Create("S");
    // The saboteur is bound ahead of the victim, so its update comes first in the frame and can
    // still take the victim's away.
    Adaptor* saboteur = Bind(s, "HotUpdateScripts.Saboteur");
    Adaptor* victim = Bind(SceneObject::Create("V"), "HotUpdateScripts.Tracker");
    Frames(1);
    Journal();
    auto type = domain->FindType("HotUpdateScripts.Saboteur");
    type->Field("victim")->SetValue(saboteur->instance(), victim->instance());
    // The field chooses what the script does to its victim: false disables the behaviour, true
    // deactivates its object.
    type->Field("destroy")->Set<MonoBoolean>(saboteur->instance(), deactivate);
    Frames(1);
    // V.Disable comes at once, inside the saboteur's update, and neither V.Update nor V.Late
    // follows, although V was active when the frame began.
    EXPECT_EQ(Journal(), "S.Update V.Disable");
  }
}

TEST_F(BehaviourAdapterTest, AFailingCallbackIsLoggedAndTheOthersOfTheFrameStillRun) {
  Bind(SceneObject::Create("F"), "HotUpdateScripts.Failing");
  Bind(SceneObject::Create("T"), "HotUpdateScripts.Tracker");
  Frames(1);
  Journal();
  // The failing class has already logged in the first frame, so the console is emptied to count
  // the failures of one frame.
  console.Clear();
  Frames(1);
  EXPECT_EQ(Journal(), "T.Update T.Late");
  auto failures = console.Lines(LogLevel::Exception);
  // One update fails once per frame, and its neighbour T still gets both its calls.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr("System.InvalidOperationException: update of F failed"));
}

// A run mixing classes is called in its order, class after class, every frame; a failure in the
// middle of a stretch of one class skips only that behaviour; a script object swapped between
// frames (for another of its class) gets the next frame's calls, the old one none.
TEST_F(BehaviourAdapterTest, ARunOfManyClassesKeepsItsOrderThroughFailuresAndSwappedScriptObjects) {
  // The order of binding is the order of the run: two of one class, two failing side by side,
  // three classes with a different update each, then the first class again. The run therefore
  // changes class several times, and D shows that the last stretch is reached after the failures.
  Bind(SceneObject::Create("A"), "HotUpdateScripts.Tracker");
  Bind(SceneObject::Create("B"), "HotUpdateScripts.Tracker");
  Bind(SceneObject::Create("F"), "HotUpdateScripts.Failing");
  Bind(SceneObject::Create("G"), "HotUpdateScripts.Failing");
  Adaptor* counting = Bind(SceneObject::Create("C"), "HotUpdateScripts.Counting");
  Bind(SceneObject::Create("V"), "HotUpdateScripts.VirtualOverride");
  Bind(SceneObject::Create("H"), "HotUpdateScripts.OverrideHeir");
  Bind(SceneObject::Create("D"), "HotUpdateScripts.Tracker");
  Frames(1);
  Journal();
  for (int frame = 2; frame <= 3; ++frame) {
    SCOPED_TRACE(frame);
    console.Clear();
    Frames(1);
    // C counts its own updates, so the number equals the frame: Counted2, then Counted3. F and G
    // leave no entry but a logged exception each, and the late updates come from the Tracker
    // objects alone.
    EXPECT_EQ(Journal(), "A.Update B.Update C.Counted" + std::to_string(frame) +
                             " V.Override H.Override D.Update A.Late B.Late D.Late");
    auto failures = console.Lines(LogLevel::Exception);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_THAT(failures[0], HasSubstr("System.InvalidOperationException: update of F failed"));
    EXPECT_THAT(failures[1], HasSubstr("System.InvalidOperationException: update of G failed"));
  }
  // A new object starts its own count, so Counted1 below tells it from the old one, which would
  // have written Counted4.
  MonoObject* replacement = New("HotUpdateScripts.Counting");
  counting->SetInstance(replacement);
  // SetInstance changes the adaptor's side of the pair; this call ties the managed object back to
  // the adaptor, and both have to agree before the next frame.
  Vestra::Core::ManagedApi::SetCounterpart(*domain, replacement, counting);
  Frames(1);
  EXPECT_EQ(Journal(), "A.Update B.Update V.Override H.Override D.Update C.Counted1 A.Late B.Late D.Late")
      << "the new object is called, not the old one, at the lists' end where its adaptor came back";
}

// Between frames behaviours are disabled and enabled again, so every frame's run is cut anew
// (of another length each time): each frame calls exactly the enabled ones, in enable order.
TEST_F(BehaviourAdapterTest, RunsCutAgainEveryFrameCallExactlyTheEnabledBehavioursInEnableOrder) {
  // T1 and T2 are kept because the steps switch them; T3 stays enabled throughout and gives a
  // fixed point in the order.
  Adaptor* t1 = Bind(SceneObject::Create("T1"), "HotUpdateScripts.Tracker");
  Adaptor* t2 = Bind(SceneObject::Create("T2"), "HotUpdateScripts.Tracker");
  Bind(SceneObject::Create("T3"), "HotUpdateScripts.Tracker");
  Frames(1);
  Journal();
  // One change made before a frame, and the whole journal expected from that change and the frame
  // together.
  struct Step {
    Adaptor* which;
    bool enabled;
    const char* frame;
  };
  // Enabling again appends to the end instead of restoring the old place. T2 off and on turns T1
  // T2 T3 into T1 T3 T2, and T1 off and on then gives T3 T2 T1. Each step builds on the order the
  // last one left.
  for (const Step& step : {Step{t2, false, "T2.Disable T1.Update T3.Update T1.Late T3.Late"},
                           Step{t2, true, "T2.Enable T1.Update T3.Update T2.Update T1.Late T3.Late T2.Late"},
                           Step{t1, false, "T1.Disable T3.Update T2.Update T3.Late T2.Late"},
                           Step{t1, true, "T1.Enable T3.Update T2.Update T1.Update T3.Late T2.Late T1.Late"}}) {
    // The switch happens between frames, so its Enable or Disable entry stands ahead of the
    // frame's updates.
    step.which->SetEnabled(step.enabled);
    Frames(1);
    EXPECT_EQ(Journal(), step.frame);
  }
}

TEST_F(BehaviourAdapterTest, TheOtherCallbacksAreForwardedWithTheirArguments) {
  // The arguments hang on a second object named Other, so that name in an entry proves that the
  // argument itself reached the script, not the adaptor's own object.
  auto* o = SceneObject::Create("P");
  auto* other = SceneObject::Create("Other");
  auto* collider = other->AddComponent<Collider>();
  auto* collider2 = other->AddComponent<Collider2D>();
  auto* joint = other->AddComponent<Joint2D>();
  Adaptor* a = Bind(o, "HotUpdateScripts.Everything");
  Collision collision;
  collision.collider = collider;
  Collision2D collision2;
  collision2.collider = collider2;
  ControllerHit hit;
  hit.collider = collider;
  // The widths differ, 4 and 2, so the entry "4->2" also shows that source and destination were
  // not swapped.
  Image source(4, 1), destination(2, 1);
  Journal();
  // A way to raise one callback and the entry it must leave; an empty text means that nothing may
  // be written.
  struct Case {
    std::function<void()> raise;
    std::string expected;
  };
  float samples[4] = {1, 2, 3, 4};
  // Some callbacks are called on the adaptor directly, others are caused by a change in the
  // engine, such as lost focus or a new parent, which also tests that the engine passes them on.
  // Quit comes last, as it ends the run.
  std::vector<Case> cases = {
      {[&] { a->OnTriggerEntered(collider); }, "TriggerEntered:Other"},
      {[&] { a->OnCollisionEntered(&collision); }, "CollisionEntered:Other"},
      {[&] { a->OnCollisionExited2D(&collision2); }, "CollisionExited2D:Other"},
      {[&] { a->OnControllerHit(&hit); }, "ControllerHit:Other"},
      {[&] { a->OnJointBroken(2.5f); }, "JointBroken:2.5"},
      {[&] { a->OnJointBroken2D(joint); }, "JointBroken2D:Other"},
      {[&] { Engine::SetFocus(false); }, "Focus:False"},
      {[&] { Engine::SetPaused(true); }, "Pause:True"},
      {[&] { a->OnPointerClicked(); }, "PointerClicked"},
      {[&] { a->OnParticleHit(other); }, "ParticleHit:Other"},
      {[&] { a->OnInverseKinematics(3); }, "InverseKinematics:3"},
      {[&] { a->OnAudioSamples(samples, 4, 2); }, "AudioSamples:4x2"},
      {[&] { a->OnProcessImage(&source, &destination); }, "ProcessImage:4->2"},
      {[&] { a->OnRootMotion(); }, "RootMotion"},
      {[&] { o->SetParent(other); }, "ParentChanged"},
      {[&] { a->OnRectChanged(); }, "RectChanged"},
      {[&] { a->OnShown(); }, ""},  // the class has no such method
      {[&] { Engine::Quit(); }, "Quit"},
  };
  for (const Case& c : cases) {
    // The journal is read after each case, so an additional callback caused by one of them would
    // show as a mismatch there.
    c.raise();
    EXPECT_EQ(Journal(), c.expected);
  }
  // The script changes the caller's own array: the last sample was 4 and is now 8.
  EXPECT_EQ(samples[3], 8.0f) << "the audio filter works in place";
}

TEST_F(BehaviourAdapterTest, WithoutARootMotionMethodTheAnimatorAppliesItsOwn) {
  auto* o = SceneObject::Create("P");
  auto* animator = o->AddComponent<Animator>();
  // One unit along x for each application, so the position shows how often the motion was applied.
  animator->deltaPosition = {1, 0, 0};
  Adaptor* plain = Bind(o, "HotUpdateScripts.Plain");
  // The second call takes the path where the missing method is already known; both must fall back
  // to the animator, 2 * 1 = 2 units.
  plain->OnRootMotion();
  plain->OnRootMotion();
  EXPECT_EQ(animator->rootMotionApplied, 2);
  EXPECT_EQ(o->position(), Vector3(2, 0, 0));
  // A second adaptor on the same object and animator, this time with a class that handles root
  // motion itself.
  Adaptor* takesOver = Bind(o, "HotUpdateScripts.Everything");
  Journal();
  takesOver->OnRootMotion();
  EXPECT_EQ(Journal(), "RootMotion");
  // The count stays at 2: when the script has the method, the animator's own motion is left out.
  EXPECT_EQ(animator->rootMotionApplied, 2);
}

TEST_F(BehaviourAdapterTest, OnlyOnACameraIsTheImageCopiedBeforeTheCallIsForwarded) {
  for (bool camera : {false, true}) {
    SCOPED_TRACE(camera ? "camera" : "no camera");
    auto* o = SceneObject::Create("P");
    // The camera is added before the first image call, since the adaptor looks for it once and
    // remembers the answer.
    if (camera) o->AddComponent<Camera>();
    Adaptor* a = Bind(o, "HotUpdateScripts.Plain");
    // The destination starts empty, so pixels in it can only come from the copy made before the
    // script is called.
    Image source(2, 2), destination;
    source.pixels = {1, 2, 3, 4};
    a->OnProcessImage(&source, &destination);
    // The script is called in both cases; the camera decides about the copy, not about the
    // forwarding.
    EXPECT_EQ(Journal(), "ProcessImage");
    EXPECT_EQ(destination.pixels, camera ? source.pixels : std::vector<std::uint32_t>{});
    // The remembered check is marked as done even when no camera was found.
    EXPECT_TRUE(a->_hasChecked);
    EXPECT_EQ(a->_isCamera, camera);
  }
}

TEST_F(BehaviourAdapterTest, TheTextFormIsTheScriptsThenTheClassNameThenTheEngines) {
  auto* o = SceneObject::Create("P");
  // Texty has a text method of its own, and the Tracker on the next line has none and gives its
  // class name.
  EXPECT_EQ(Bind(o, "HotUpdateScripts.Texty")->ToString(), "Texty on P");
  EXPECT_EQ(Bind(o, "HotUpdateScripts.Tracker")->ToString(), "HotUpdateScripts.Tracker");
  // An adaptor added without Bind has no script object, so just the engine's text is left.
  auto* bare = o->AddComponent<Adaptor>();
  EXPECT_EQ(bare->ToString(), bare->Behaviour::ToString());
  EXPECT_THAT(bare->ToString(), HasSubstr("P ("));
  // The managed object's text asks the engine, which asks the script: no loop.
  EXPECT_EQ(Call("HotUpdateScripts.Texty", "ToString", Bind(o, "HotUpdateScripts.Texty")->instance()), "Texty on P");
}

TEST_F(BehaviourAdapterTest, ResetReturnsTheAdaptorToTheUnboundStateForANewScriptObject) {
  auto* o = SceneObject::Create("P");
  Adaptor* a = Bind(o, "HotUpdateScripts.Tracker");
  Frames(1);
  Journal();
  a->Reset();
  // Reset clears the script object, the domain, the creation mark and the looked-up methods, while
  // started and isBehaviour keep their values.
  EXPECT_EQ(a->instance(), nullptr);
  EXPECT_EQ(a->appdomain(), nullptr);
  EXPECT_FALSE(a->awaked);
  EXPECT_FALSE(a->LookedUp(BehaviourAdapter::Callback::Update));
  EXPECT_TRUE(a->started) << "started stays";
  EXPECT_TRUE(a->isBehaviour);
  // The component is still on its object, but without a script object the frames have nothing to
  // call.
  Frames(2);
  EXPECT_EQ(Journal(), "");
  MonoObject* fresh = New("HotUpdateScripts.Tracker");
  // The order matters: the object, its domain and the link back to the adaptor are set first,
  // because OnCreate calls into the script at once and the script reaches its scene object through
  // that link.
  a->SetInstance(fresh);
  a->SetAppdomain(domain);
  Vestra::Core::ManagedApi::SetCounterpart(*domain, fresh, a);
  a->OnCreate();
  EXPECT_EQ(Journal(), "P.Create P.Enable") << "the new object is not started: started stayed true";
  // The frame callbacks work again, which shows that the methods cleared by Reset are looked up
  // anew.
  Frames(1);
  EXPECT_EQ(Journal(), "P.Update P.Late");
}

}  // namespace
