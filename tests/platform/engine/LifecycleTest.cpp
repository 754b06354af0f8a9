// Callback order, inactive objects, enable flags, exceptions, and changes made during callbacks.
#include <stdexcept>

#include "vestra/platform/engine/Destroy.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

using ::testing::ElementsAre;

// The tests share one journal: components write to it under the label they were given, and Take()
// hands back what has gathered since the last call and leaves it empty. A Take() whose result is
// dropped clears away setup entries, so the next expectation covers only the step under test.
class LifecycleTest : public EngineTest {};

TEST_F(LifecycleTest, AddedToActiveObjectCreatesEnablesThenStartsBeforeFirstUpdate) {
  auto* o = SceneObject::Create("O");
  o->AddComponent<Recorder>(&journal, "a");
  EXPECT_THAT(Take(), ElementsAre("a.Create", "a.Enable"));
  // Fixed steps run on accumulated time. The first 0.01 s frame does not fill a step; the second
  // brings the total to 0.02 s, so a.Fixed appears there, ahead of a.Update.
  Engine::RunFrames(1, 0.01);  // shorter than a fixed step
  EXPECT_THAT(Take(), ElementsAre("a.Start", "a.Update", "a.Late"));
  Engine::RunFrames(1, 0.01);
  EXPECT_THAT(Take(), ElementsAre("a.Fixed", "a.Update", "a.Late"));
}

TEST_F(LifecycleTest, DisabledBehaviourIsCreatedButNotEnabledOrStarted) {
  auto* o = SceneObject::Create("O");
  auto* r = o->AddComponent<Recorder>(&journal, "a");
  // Adding to an active object has already run Create and Enable by this point, so switching the
  // flag off adds a Disable. Start is still pending and stays so until the first frame after the
  // behaviour is enabled again.
  r->SetEnabled(false);
  EXPECT_THAT(Take(), ElementsAre("a.Create", "a.Enable", "a.Disable"));
  // Frames of 0.02 s are long enough for fixed steps, so the empty journal also shows that a
  // disabled behaviour gets no Fixed call.
  Engine::RunFrames(2, 0.02);
  EXPECT_TRUE(Take().empty());
  r->SetEnabled(true);
  EXPECT_THAT(Take(), ElementsAre("a.Enable"));
  Engine::RunFrames(1, 0.01);
  EXPECT_THAT(Take(), ElementsAre("a.Start", "a.Update", "a.Late"));
}

TEST_F(LifecycleTest, InactiveObjectDefersCreationUntilItFirstBecomesActive) {
  auto* parent = SceneObject::Create("P");
  parent->SetActive(false);
  auto* child = SceneObject::Create("C", parent);
  auto* r = child->AddComponent<Recorder>(&journal, "c");
  // activeSelf is the object's own flag, while activeInHierarchy also depends on its ancestors.
  // Here only the parent is off, and that is enough to hold back Create.
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  Engine::RunFrames(3, 0.02);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(r->isActiveAndEnabled());

  parent->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("c.Create", "c.Enable"));
  parent->SetActive(false);
  EXPECT_THAT(Take(), ElementsAre("c.Disable"));
  parent->SetActive(true);  // created once only
  EXPECT_THAT(Take(), ElementsAre("c.Enable"));
}

TEST_F(LifecycleTest, WakeOrderIsPerObjectDepthFirstAndPerComponentInOrder) {
  auto* root = SceneObject::Create("R");
  root->SetActive(false);
  auto* a = SceneObject::Create("A", root);
  auto* b = SceneObject::Create("B", root);
  auto* a1 = SceneObject::Create("A1", a);
  // The recorders are added in an order that differs from the expected one (b before a1, and a's
  // two last), so the result can only come from walking the tree: R, A with its components in
  // order, A1, then B.
  root->AddComponent<Recorder>(&journal, "r");
  b->AddComponent<Recorder>(&journal, "b");
  a1->AddComponent<Recorder>(&journal, "a1");
  a->AddComponent<Recorder>(&journal, "a.x");
  a->AddComponent<Recorder>(&journal, "a.y");
  root->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("r.Create", "r.Enable", "a.x.Create", "a.x.Enable", "a.y.Create", "a.y.Enable",
                                  "a1.Create", "a1.Enable", "b.Create", "b.Enable"));
  Engine::RunFrames(1, 0.01);
  // Each phase finishes for all the behaviours before the next begins, and within a phase they
  // keep the order in which they were enabled.
  EXPECT_THAT(Take(), ElementsAre("r.Start", "a.x.Start", "a.y.Start", "a1.Start", "b.Start", "r.Update", "a.x.Update",
                                  "a.y.Update", "a1.Update", "b.Update", "r.Late", "a.x.Late", "a.y.Late", "a1.Late",
                                  "b.Late"));
}

TEST_F(LifecycleTest, InactiveChildStaysAsleepWhenParentWakes) {
  auto* root = SceneObject::Create("R");
  root->SetActive(false);
  auto* c = SceneObject::Create("C", root);
  c->SetActive(false);
  c->AddComponent<Recorder>(&journal, "c");
  // Waking the root stops at a child whose own flag is off. Its Create is kept for the later
  // SetActive on the child itself.
  root->SetActive(true);
  EXPECT_TRUE(Take().empty());
  c->SetActive(true);
  EXPECT_THAT(Take(), ElementsAre("c.Create", "c.Enable"));
}

TEST_F(LifecycleTest, ReparentingUnderInactiveParentDisablesAndBackEnables) {
  auto* off = SceneObject::Create("Off");
  off->SetActive(false);
  auto* o = SceneObject::Create("O");
  o->AddComponent<Recorder>(&journal, "o");
  Take();
  // Moving under an inactive parent has the same effect as deactivation, and no ParentChanged is
  // recorded on this way. On the way back Enable comes first, then ParentChanged.
  o->SetParent(off);
  EXPECT_THAT(Take(), ElementsAre("o.Disable"));
  EXPECT_EQ(off->Find("O"), o);
  o->SetParent(nullptr);
  EXPECT_THAT(Take(), ElementsAre("o.Enable", "o.ParentChanged"));
}

TEST_F(LifecycleTest, ChildMovedAwayDuringItsParentsDeactivationStillGetsDisabled) {
  auto* p = SceneObject::Create("P");
  auto* c = SceneObject::Create("C", p);
  auto* off = SceneObject::Create("Off");
  off->SetActive(false);
  auto* rp = p->AddComponent<Recorder>(&journal, "p");
  c->AddComponent<Recorder>(&journal, "c");
  // The hook changes the tree in the middle of the walk. C leaves P for another inactive parent,
  // so a walk that looked only at P's remaining children would miss it and leave its behaviour
  // enabled. Exactly one c.Disable is expected.
  rp->onDisable = [&] { c->SetParent(off); };  // before the deactivation walk reaches C
  Take();
  p->SetActive(false);
  EXPECT_THAT(Take(), ElementsAre("p.Disable", "c.Disable"));
}

TEST_F(LifecycleTest, ThrowingCallbackIsLoggedAndTheNextComponentStillRuns) {
  auto* o = SceneObject::Create("O");
  auto* bad = o->AddComponent<Ticker>(&journal, "bad");
  o->AddComponent<Ticker>(&journal, "good");
  // The exception ends only this one callback. The behaviour is not switched off by it, so over
  // two frames it throws twice and gives two log lines, while "good" runs in both frames.
  bad->onUpdate = [] { throw std::runtime_error("boom in update"); };
  Engine::RunFrames(2, 0.01);
  EXPECT_THAT(Take(), ElementsAre("bad", "good", "bad", "good"));
  EXPECT_EQ(console.Lines(LogLevel::Exception), (std::vector<std::string>{"boom in update", "boom in update"}));
}

TEST_F(LifecycleTest, ThrowingCreateStillEnables) {
  auto* o = SceneObject::Create("O");
  // AddComponent runs OnCreate before it returns, so the hook has to be in place beforehand. The
  // recorder is therefore built by hand and its ownership passed on in the unique_ptr.
  auto* r = new Recorder(&journal, "a");
  r->onCreate = [] { throw std::runtime_error("create failed"); };
  o->AddComponent(std::unique_ptr<Component>(r));
  EXPECT_THAT(Take(), ElementsAre("a.Create", "a.Enable"));
  EXPECT_TRUE(console.Contains("create failed"));
}

TEST_F(LifecycleTest, BehavioursAddedDuringUpdateStartNextFrame) {
  auto* o = SceneObject::Create("O");
  auto* spawner = o->AddComponent<Ticker>(&journal, "spawner");
  int spawned = 0;
  spawner->onUpdate = [&] {
    // The counter limits this to one spawn; without it each update would add another object and
    // the second frame's journal would grow.
    if (spawned++ < 1) SceneObject::Create("New")->AddComponent<Recorder>(&journal, "new");
  };
  Engine::RunFrames(1, 0.01);
  EXPECT_THAT(Take(), ElementsAre("spawner", "new.Create", "new.Enable"));
  Engine::RunFrames(1, 0.01);
  // Start comes before the fixed step as well as before Update. The fixed step falls in this frame
  // because two frames of 0.01 s have now added up to 0.02 s.
  EXPECT_THAT(Take(), ElementsAre("new.Start", "new.Fixed", "spawner", "new.Update", "new.Late"));
}

TEST_F(LifecycleTest, DisablingALaterBehaviourDuringUpdateSkipsIt) {
  auto* o = SceneObject::Create("O");
  auto* first = o->AddComponent<Ticker>(&journal, "first");
  auto* second = o->AddComponent<Ticker>(&journal, "second");
  auto* third = o->AddComponent<Ticker>(&journal, "third");
  // The second ticker is switched off while the update pass is under way and before its turn. It
  // must be skipped at once, and its removal must not make the pass jump over the third.
  first->onUpdate = [&] { second->SetEnabled(false); };
  Engine::RunFrames(1, 0.01);
  EXPECT_THAT(Take(), ElementsAre("first", "third"));
  second->SetEnabled(true);
  // Without clearing the hook, the first ticker would disable the second again before its turn.
  first->onUpdate = nullptr;
  Engine::RunFrames(1, 0.01);
  // Re-enabled behaviours join at the end of the update order.
  EXPECT_THAT(Take(), ElementsAre("first", "third", "second"));
  (void)third;
}

TEST_F(LifecycleTest, DestroyingSelfAndOthersImmediatelyDuringUpdateIsSafe) {
  auto* a = SceneObject::Create("A");
  auto* b = SceneObject::Create("B");
  auto* ta = a->AddComponent<Ticker>(&journal, "a");
  b->AddComponent<Ticker>(&journal, "b");
  ta->onUpdate = [&] {
    // B has not had its turn yet, so its ticker must drop out of the running pass. The single "a"
    // over two frames shows that neither object is updated after this.
    DestroyImmediate(b);
    DestroyImmediate(a);  // itself: memory stays until the callback has returned
  };
  Engine::RunFrames(2, 0.01);
  EXPECT_THAT(Take(), ElementsAre("a"));
}

TEST_F(LifecycleTest, ApplicationNotificationsReachEnabledActiveBehaviours) {
  auto* o = SceneObject::Create("O");
  o->AddComponent<Recorder>(&journal, "on");
  auto* off = o->AddComponent<Recorder>(&journal, "off");
  off->SetEnabled(false);
  auto* sleeper = SceneObject::Create("S");
  sleeper->SetActive(false);
  sleeper->AddComponent<Recorder>(&journal, "asleep");
  // Drops the entries from setup, among them the Enable and Disable of "off". The "asleep"
  // recorder has written nothing, since its object was inactive when it was added.
  Take();
  Engine::SetFocus(false);
  Engine::SetFocus(false);  // no change, no call
  Engine::SetPaused(true);
  // Focus changes are still delivered while the engine is paused.
  Engine::SetFocus(true);
  EXPECT_TRUE(Engine::IsRunning());
  // Quit notifies the behaviours and also ends the running state, which pausing alone did not.
  Engine::Quit();
  EXPECT_FALSE(Engine::IsRunning());
  EXPECT_THAT(Take(), ElementsAre("on.Focus:0", "on.Pause:1", "on.Focus:1", "on.Quit"));
}

TEST_F(LifecycleTest, ResetFreesEverythingWithoutCallbacks) {
  auto* o = SceneObject::Create("O");
  // Held as a Ref because Reset frees the component: the Ref then tests false, where a raw pointer
  // would dangle.
  Ref<Recorder> r = o->AddComponent<Recorder>(&journal, "a");
  Take();
  Engine::Reset();
  EXPECT_FALSE(r);
  // Not even a Disable is recorded, so cleanup that a behaviour does in its callbacks does not
  // happen on Reset. An active scene named "Untitled" is there again afterwards.
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(SceneManager::ActiveScene()->name(), "Untitled");
}

}  // namespace
}  // namespace platform::engine::testing
