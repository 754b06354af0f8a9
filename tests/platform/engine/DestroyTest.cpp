// Deferred and immediate destruction, and handles to destroyed objects.
#include "vestra/platform/engine/Destroy.h"

#include <memory>

#include "vestra/platform/engine/Time.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

using ::testing::ElementsAre;

// Checks when an object stops counting as alive, which callbacks its behaviours get on the way
// out, and when its memory goes. Ref handles show death, the journal shows callback order, and
// Resource's flag shows the actual freeing. Deferred destruction needs Engine::RunFrames to take
// effect, while the immediate kind is checked straight after the call. Take empties the journal as
// it returns it, so a bare Take before the act keeps creation callbacks out of the expected list.
class DestroyTest : public EngineTest {};

TEST_F(DestroyTest, DeferredDestroyTakesEffectAtTheEndOfTheFrame) {
  auto* a = SceneObject::Create("A");
  auto* b = SceneObject::Create("B");
  Ref<SceneObject> rb = b;
  auto* ta = a->AddComponent<Ticker>(&journal, "a");
  b->AddComponent<Recorder>(&journal, "b");
  ta->onUpdate = [&] { Destroy(rb.Get()); };
  Engine::RunFrames(1, 0.01);
  // b still gets its callbacks this frame, then is destroyed after the routine step.
  EXPECT_THAT(Take(), ElementsAre("b.Create", "b.Enable", "b.Start", "a", "b.Update", "b.Late", "b.Disable",
                                  "b.Destroy"));
  EXPECT_FALSE(rb);
  EXPECT_EQ(SceneManager::ActiveScene()->rootCount(), 1u);
}

TEST_F(DestroyTest, DestroyWithDelayWaitsForGameTime) {
  auto* o = SceneObject::Create("O");
  Ref<SceneObject> r = o;
  // Two frames of 0.1 s reach 0.2, short of the 0.25 delay; the third passes it.
  Destroy(o, 0.25);
  Engine::RunFrames(2, 0.1);
  EXPECT_TRUE(r);
  Engine::RunFrames(1, 0.1);  // time 0.3
  EXPECT_FALSE(r);
}

TEST_F(DestroyTest, ImmediateDestroyRunsDisableThenDestroyForTheWholeSubtree) {
  auto* root = SceneObject::Create("R");
  auto* child = SceneObject::Create("C", root);
  root->AddComponent<Recorder>(&journal, "r");
  child->AddComponent<Recorder>(&journal, "c");
  Ref<SceneObject> rc = child;
  Ref<Component> comp = child->components().front();
  Take();
  DestroyImmediate(root);
  // The whole subtree is disabled, parent first, before any OnDestroy runs, so the order is not
  // r.Disable, r.Destroy, then the child.
  EXPECT_THAT(Take(), ElementsAre("r.Disable", "c.Disable", "r.Destroy", "c.Destroy"));
  EXPECT_FALSE(rc);
  EXPECT_FALSE(comp);
  EXPECT_EQ(SceneManager::ActiveScene()->rootCount(), 0u);
}

TEST_F(DestroyTest, NeverCreatedBehaviourGetsNoDestroy) {
  auto* o = SceneObject::Create("O");
  // Must come before AddComponent: on an active object the behaviour would get Create and Enable
  // at once, and so a Destroy later.
  o->SetActive(false);
  o->AddComponent<Recorder>(&journal, "a");
  DestroyImmediate(o);
  EXPECT_TRUE(Take().empty());
}

TEST_F(DestroyTest, DestroyingAComponentLeavesTheObject) {
  auto* o = SceneObject::Create("O");
  auto* a = o->AddComponent<Recorder>(&journal, "a");
  o->AddComponent<Recorder>(&journal, "b");
  Take();
  DestroyImmediate(a);
  EXPECT_THAT(Take(), ElementsAre("a.Disable", "a.Destroy"));
  ASSERT_EQ(o->components().size(), 1u);
  Engine::RunFrames(1, 0.01);
  // Start waits for the first frame. There is no b.Fixed because 0.01 s is only half of the 0.02 s
  // fixed step.
  EXPECT_THAT(Take(), ElementsAre("b.Start", "b.Update", "b.Late"));
}

TEST_F(DestroyTest, CallbacksThatDestroyOrCreateDuringDestructionAreSafe) {
  auto* root = SceneObject::Create("R");
  auto* child = SceneObject::Create("C", root);
  auto* r = root->AddComponent<Recorder>(&journal, "r");
  auto* c = child->AddComponent<Recorder>(&journal, "c");
  r->onDisable = [&] { DestroyImmediate(child); };  // already being destroyed: ignored
  c->onDestroy = [&] {
    SceneObject::Create("Orphan", child);  // parent dying: becomes a root, with an error line
    Destroy(root);                         // already dead by the end of the frame
  };
  Take();
  DestroyImmediate(root);
  // The nested DestroyImmediate adds nothing: each behaviour still gets one Disable and one
  // Destroy.
  EXPECT_THAT(Take(), ElementsAre("r.Disable", "c.Disable", "r.Destroy", "c.Destroy"));
  EXPECT_TRUE(console.Contains("is destroyed"));
  // Lets the Destroy(root) queued inside c's callback come due; it has to leave the orphan alone.
  Engine::RunFrames(1, 0.01);
  ASSERT_EQ(SceneManager::ActiveScene()->rootCount(), 1u);
  EXPECT_EQ(SceneManager::ActiveScene()->rootObjects()[0]->name(), "Orphan");
}

TEST_F(DestroyTest, RefsTellLiveFromDead) {
  auto* o = SceneObject::Create("O");
  Ref<SceneObject> a = o, b = o, empty;
  EXPECT_TRUE(a);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.Get(), o);
  EXPECT_FALSE(empty);
  DestroyImmediate(o);
  EXPECT_FALSE(a);
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_TRUE(a == b);  // still the same (dead) object
  DestroyImmediate(a.Get());  // nullptr: nothing
}

TEST_F(DestroyTest, RawPointersAnswerIsAliveUntilTheEndOfTheFrame) {
  auto* o = SceneObject::Create("O");
  auto* c = o->AddComponent<Recorder>(&journal, "a");
  DestroyImmediate(o);
  EXPECT_FALSE(o->IsAlive());  // memory kept: safe (the sanitizer build checks)
  EXPECT_FALSE(c->IsAlive());
  DestroyImmediate(o);  // again: nothing
  Engine::RunFrames(1, 0.01);
}

// Reports its destructor through the caller's flag, which tells freed memory apart from an object
// merely marked dead. The flag must outlive the object.
class Resource : public Object {
 public:
  explicit Resource(std::string name, bool* freed) : Object(std::move(name)), freed_(freed) {}
  ~Resource() override { *freed_ = true; }

 private:
  bool* freed_;
};

TEST_F(DestroyTest, FreeObjectsAreFreedByDestroyOrReset) {
  bool freed1 = false, freed2 = false;
  auto* r1 = NewObject<Resource>("one", &freed1);
  Ref<Resource> h1 = r1;
  NewObject<Resource>("two", &freed2);
  Destroy(r1);
  EXPECT_TRUE(h1);
  Engine::RunFrames(1, 0.01);
  EXPECT_FALSE(h1);
  EXPECT_TRUE(freed1);
  // No handle or pointer to the second object was kept, yet it lives on: dropping references frees
  // nothing, only Destroy or Reset does.
  EXPECT_FALSE(freed2);
  // Called in the body while both flags are in scope; an object left for teardown would write to a
  // local that is gone.
  Engine::Reset();
  EXPECT_TRUE(freed2);
}

TEST_F(DestroyTest, ManyFreeObjectsDestroyedInAnyOrderAreEachFreedOnce) {
  // The first, the last, every third and a run from the middle go; Reset frees the rest.
  constexpr int kCount = 1000;
  // A plain bool array, since vector<bool> packs its bits and has no bool* to give each Resource.
  std::unique_ptr<bool[]> freed(new bool[kCount]());
  std::vector<Resource*> made;
  for (int i = 0; i < kCount; ++i) made.push_back(NewObject<Resource>("r" + std::to_string(i), &freed[i]));
  // Picks 402 of the 1000: 333 with remainder 1, the two ends, and the 67 others in 500..599.
  auto goes = [](int i) { return i == 0 || i == kCount - 1 || i % 3 == 1 || (i >= 500 && i < 600); };
  // Odd indices go at once and even ones at the end of the frame, both from the back, so the
  // removal order differs from the creation order.
  for (int i = kCount - 1; i >= 0; i -= 2)
    if (goes(i)) DestroyImmediate(made[size_t(i)]);
  for (int i = kCount - 2; i >= 0; i -= 2)
    if (goes(i)) Destroy(made[size_t(i)]);
  Engine::RunFrames(1, 0.01);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(freed[i], goes(i)) << i;
  bool late = false;
  // Shows that the engine still tracks a new object correctly after so many removals: Reset must
  // free it too.
  Resource* added = NewObject<Resource>("late", &late);  // made after the removals
  Ref<Resource> addedRef = added;
  Engine::Reset();
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(freed[i]) << i;
  EXPECT_TRUE(late);
  EXPECT_FALSE(addedRef);
}

TEST_F(DestroyTest, ObjectsOwnedByCodeAreOnlyMarkedDead) {
  bool freed = false;
  {
    // Lives on the stack instead of coming from NewObject, so this scope runs its destructor.
    // DestroyImmediate ends the handles but must not delete it.
    Resource owned("mine", &freed);
    Ref<Resource> h = &owned;
    DestroyImmediate(&owned);
    EXPECT_FALSE(h);
    EXPECT_FALSE(owned.IsAlive());
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace platform::engine::testing
