// Scene loads (single, additive, async), unloads, events, and objects that survive loads.
#include "vestra/platform/engine/Find.h"
#include "vestra/platform/engine/Routine.h"
#include "vestra/platform/engine/Time.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

using ::testing::ElementsAre;

// Fixture whose registered scenes, load events and recorder components write to one journal, so a
// test can compare the order of steps across all of them. A test calls Take() to collect what has
// been journalled, or to drop entries from its own preparation before the step it checks.
class SceneTest : public EngineTest {
 protected:
  // Registers the three builders without loading any of them, so each test starts in the scene
  // that EngineTest leaves active. A builder logs "built" as its last act, after adding the
  // Recorder; "One.Create" coming after "built One" therefore proves that components sleep until
  // the whole build has returned.
  void SetUp() override {
    for (const char* name : {"One", "Two", "Three"}) {
      // The name is captured as a pointer, which stays valid after the loop because it points at a
      // string literal.
      SceneManager::RegisterScene(name, [this, name](Scene& scene) {
        auto* root = SceneObject::Create(std::string(name) + "Root");
        root->AddComponent<Recorder>(&journal, name);
        SceneObject::Create("Child", root);
        journal.push_back(std::string("built ") + scene.name());
      });
    }
    subs.push_back(SceneManager::sceneLoaded.Subscribe([this](Scene* s, LoadSceneMode m) {
      journal.push_back("loaded " + s->name() + (m == LoadSceneMode::Single ? " single" : " additive"));
    }));
    subs.push_back(SceneManager::sceneUnloaded.Subscribe([this](Scene* s) { journal.push_back("unloaded " + s->name()); }));
  }
  // Keeps what Subscribe returned for as long as the fixture lives, so both handlers report
  // throughout the test.
  std::vector<Subscription> subs;
};

TEST_F(SceneTest, SingleLoadBuildsAsleepWakesThenRaisesLoadedAndReplacesTheOthers) {
  Scene* untitled = SceneManager::ActiveScene();
  Scene* one = SceneManager::LoadScene("One");
  ASSERT_NE(one, nullptr);
  // The new scene is built while the old one is still loaded, then the old one goes, and only then
  // do the new components wake. The loaded event comes last, so its handlers see a scene that is
  // already awake.
  EXPECT_THAT(Take(), ElementsAre("built One", "unloaded Untitled", "One.Create", "One.Enable", "loaded One single"));
  EXPECT_EQ(SceneManager::ActiveScene(), one);
  EXPECT_FALSE(untitled->isLoaded());  // still a valid pointer
  // The builder makes two objects, but Child hangs under OneRoot and so does not count as a root.
  ASSERT_EQ(one->rootCount(), 1u);
  EXPECT_EQ(one->rootObjects()[0]->scene(), one);

  SceneManager::LoadScene("Two");
  // The old scene's components are disabled and destroyed before its unloaded event, and all of
  // that happens before anything in the new scene wakes.
  EXPECT_THAT(Take(), ElementsAre("built Two", "One.Disable", "One.Destroy", "unloaded One", "Two.Create",
                                  "Two.Enable", "loaded Two single"));
  EXPECT_EQ(SceneManager::sceneCount(), 1u);
}

TEST_F(SceneTest, AdditiveLoadKeepsTheActiveSceneAndUnloadPicksANewOne) {
  Scene* one = SceneManager::LoadScene("One");
  Scene* two = SceneManager::LoadScene("Two", LoadSceneMode::Additive);
  EXPECT_EQ(SceneManager::ActiveScene(), one);
  EXPECT_EQ(SceneManager::LoadedScenes(), (std::vector<Scene*>{one, two}));
  Take();
  EXPECT_TRUE(SceneManager::UnloadScene("One"));
  EXPECT_THAT(Take(), ElementsAre("One.Disable", "One.Destroy", "unloaded One"));
  EXPECT_EQ(SceneManager::ActiveScene(), two);
  // A scene must stay loaded, so unloading the only one left is refused with false and a console
  // message instead of a throw.
  EXPECT_FALSE(SceneManager::UnloadScene(two));  // the last one
  EXPECT_TRUE(console.Contains("last loaded scene"));
}

TEST_F(SceneTest, NewRootsGoToTheActiveScene) {
  SceneManager::LoadScene("One");
  Scene* two = SceneManager::LoadScene("Two", LoadSceneMode::Additive);
  // The additive load left One active, so X lands there even though Two was loaded more recently.
  // Y follows the switch made by SetActiveScene.
  EXPECT_EQ(SceneObject::Create("X")->scene(), SceneManager::ActiveScene());
  ASSERT_TRUE(SceneManager::SetActiveScene(two));
  EXPECT_EQ(SceneObject::Create("Y")->scene(), two);
}

TEST_F(SceneTest, SurvivorsOutliveSingleLoadsAndStayOutOfLoadedScenes) {
  SceneManager::LoadScene("One");
  auto* keeper = SceneObject::Create("Keeper");
  auto* inner = SceneObject::Create("Inner", keeper);
  inner->AddComponent<Recorder>(&journal, "k");
  SurviveSceneLoads(inner);  // takes the whole hierarchy from its root
  Take();
  SceneManager::LoadScene("Two");
  Journal j = Take();
  // Counts one entry instead of comparing the whole journal, which also holds the teardown of One
  // and the waking of Two.
  EXPECT_EQ(std::count(j.begin(), j.end(), "k.Destroy"), 0);
  // Asserted before the pointer is used, since the lines below dereference keeper and would touch
  // a destroyed object if the load had taken it.
  ASSERT_TRUE(Ref<SceneObject>(keeper));
  EXPECT_TRUE(keeper->scene()->isSurvivorHolder());
  EXPECT_EQ(inner->scene(), keeper->scene());
  for (Scene* s : SceneManager::LoadedScenes()) EXPECT_FALSE(s->isSurvivorHolder());
  EXPECT_EQ(FindActive("Keeper/Inner"), inner);  // lookups still see them
}

// Objects normally wake once the build is over, but one that leaves the scene earlier would miss
// that step. Keeper and Moved therefore wake at the moment they leave, ahead of "build done",
// while Stays waits for the end of the build.
TEST_F(SceneTest, ObjectsLeavingASceneDuringItsBuildStillWake) {
  auto* outside = SceneObject::Create("Outside");  // in the loaded scene
  SceneManager::RegisterScene("Leaving", [this, outside](Scene&) {
    auto* keeper = SceneObject::Create("Keeper");
    keeper->AddComponent<Recorder>(&journal, "keeper");
    SurviveSceneLoads(keeper);
    auto* moved = SceneObject::Create("Moved");
    moved->AddComponent<Recorder>(&journal, "moved");
    // Moving under an object of a loaded scene wakes the component first and reports the parent
    // change afterwards.
    moved->SetParent(outside);
    auto* stays = SceneObject::Create("Stays");
    stays->AddComponent<Recorder>(&journal, "stays");
    journal.push_back("build done");
  });
  // Additive, because a single load would unload the scene that holds Outside.
  SceneManager::LoadScene("Leaving", LoadSceneMode::Additive);
  EXPECT_THAT(Take(), ElementsAre("keeper.Create", "keeper.Enable", "moved.Create", "moved.Enable", "moved.ParentChanged", "build done",
                                  "stays.Create", "stays.Enable", "loaded Leaving additive"));
}

TEST_F(SceneTest, UnknownSceneAndFailingBuildLeaveTheLoadedScenesAlone) {
  Scene* before = SceneManager::ActiveScene();
  EXPECT_EQ(SceneManager::LoadScene("Nope"), nullptr);
  EXPECT_TRUE(console.Contains("no scene named \"Nope\""));
  SceneManager::RegisterScene("Broken", [](Scene&) {
    // Creates an object before throwing, so the load fails with a half-built scene and not with an
    // empty one. The exception stays inside LoadScene and shows up as nullptr plus a console line
    // carrying its text.
    SceneObject::Create("Half");
    throw std::runtime_error("bad data");
  });
  EXPECT_EQ(SceneManager::LoadScene("Broken"), nullptr);
  EXPECT_TRUE(console.Contains("\"Broken\" failed: bad data"));
  EXPECT_EQ(SceneManager::ActiveScene(), before);
  EXPECT_TRUE(before->isLoaded());
}

TEST_F(SceneTest, TimeSinceSceneLoadRestartsOnSingleLoadsOnly) {
  Engine::RunFrames(5, 0.1);
  SceneManager::LoadScene("One");
  Engine::RunFrames(2, 0.1);
  // The single load reset the counter after 5 frames, so only 2 x 0.1 counts. The additive load
  // below leaves it running, giving 0.3, while total time reaches (5 + 2 + 1) x 0.1 = 0.8.
  EXPECT_NEAR(Time::timeSinceSceneLoad(), 0.2, 1e-9);
  SceneManager::LoadScene("Two", LoadSceneMode::Additive);
  Engine::RunFrames(1, 0.1);
  EXPECT_NEAR(Time::timeSinceSceneLoad(), 0.3, 1e-9);
  EXPECT_NEAR(Time::time(), 0.8, 1e-9);
}

// A preparation that finishes only when the test sets done, reporting half progress until then.
class SlowPreparation : public ScenePreparation {
 public:
  bool IsDone() override { return done; }
  float progress() override { return done ? 1.0f : 0.5f; }
  bool done = false;
};

// Knows the single scene "Disk" and keeps the preparation it handed out, so the test can complete
// it and Build can check that the same object comes back.
class TestSource : public SceneSource {
 public:
  bool Has(std::string_view name) const override { return name == "Disk"; }
  std::shared_ptr<ScenePreparation> Prepare(std::string_view) override { return prep = std::make_shared<SlowPreparation>(); }
  void Build(std::string_view name, Scene&, ScenePreparation* prepared) override {
    builtPrepared = prepared == prep.get();
    SceneObject::Create("FromDisk");
  }
  std::shared_ptr<SlowPreparation> prep;
  bool builtPrepared = false;
};

TEST_F(SceneTest, AsyncLoadWaitsForPreparationAndActivationAndCanBeAwaited) {
  auto source = std::make_shared<TestSource>();
  SceneManager::AddSource(source);
  auto op = SceneManager::LoadSceneAsync("Disk", LoadSceneMode::Additive);
  bool resumed = false;
  // The lambda captures nothing: the closure is a temporary that dies with this statement, while
  // parameters are kept in the coroutine frame. The reference to resumed is valid because that
  // local outlives the frames run below.
  StartRoutine([](std::shared_ptr<SceneLoadOperation> op, bool& resumed) -> Routine {
    co_await op;
    resumed = true;
  }(op, resumed));
  EXPECT_FALSE(op->IsDone());
  Engine::RunFrames(2, 0.1);
  EXPECT_FALSE(op->IsDone());
  // Preparation fills the first 0.9 of the progress, so 0.5 shows as 0.45. Once it is done the
  // value rests at 0.9 until activation is allowed.
  EXPECT_FLOAT_EQ(op->progress(), 0.45f);
  // Cleared before the preparation is marked done; otherwise the next frame could activate the
  // scene and the waiting state would never be seen.
  op->allowSceneActivation = false;
  source->prep->done = true;
  Engine::RunFrames(2, 0.1);
  EXPECT_FALSE(op->IsDone());
  EXPECT_FLOAT_EQ(op->progress(), 0.9f);
  op->allowSceneActivation = true;
  Engine::RunFrames(1, 0.1);
  ASSERT_TRUE(op->IsDone());
  ASSERT_NE(op->scene(), nullptr);
  EXPECT_TRUE(source->builtPrepared);
  EXPECT_EQ(op->scene()->rootObjects()[0]->name(), "FromDisk");
  EXPECT_TRUE(resumed);  // the routine step follows the load step in the same frame
  EXPECT_THAT(Take(), ElementsAre("loaded Disk additive"));
  // Sources are registered with the static SceneManager, so this one is taken out again before the
  // test ends.
  SceneManager::RemoveSource(source);
}

TEST_F(SceneTest, AsyncUnloadHappensInALaterFrame) {
  SceneManager::LoadScene("One");
  Scene* two = SceneManager::LoadScene("Two", LoadSceneMode::Additive);
  Take();
  auto op = SceneManager::UnloadSceneAsync(two);
  EXPECT_FALSE(op->IsDone());
  EXPECT_TRUE(two->isLoaded());
  Engine::RunFrames(1, 0.1);
  ASSERT_TRUE(op->IsDone());
  EXPECT_TRUE(op->succeeded());
  EXPECT_FALSE(two->isLoaded());
  Journal j = Take();
  // Guards the iterator arithmetic below, which would step before the beginning of a shorter
  // journal. Only the last three entries are compared, so earlier ones from the same frame do not
  // matter.
  ASSERT_GE(j.size(), 3u);
  EXPECT_THAT(Journal(j.end() - 3, j.end()), ElementsAre("Two.Disable", "Two.Destroy", "unloaded Two"));
  // Unloading a scene that is already gone still completes, so a waiter is not left hanging, but
  // it reports no success.
  auto again = SceneManager::UnloadSceneAsync(two);
  Engine::RunFrames(1, 0.1);
  EXPECT_TRUE(again->IsDone());
  EXPECT_FALSE(again->succeeded());
}

TEST_F(SceneTest, AsyncLoadOfUnknownSceneIsDoneWithAnError) {
  auto op = SceneManager::LoadSceneAsync("Nope");
  // No frame has run yet: an unknown name is settled inside the call itself.
  EXPECT_TRUE(op->IsDone());
  EXPECT_EQ(op->scene(), nullptr);
  EXPECT_FALSE(op->error().empty());
}

TEST_F(SceneTest, EventHandlersCanUnsubscribeWhileBeingRaised) {
  int calls = 0;
  int id = 0;
  // The handler reads id by reference when the event is raised, by which time Add has returned and
  // filled it in. The second load proves the removal took effect.
  id = SceneManager::sceneLoaded.Add([&](Scene*, LoadSceneMode) {
    ++calls;
    SceneManager::sceneLoaded.Remove(id);
  });
  SceneManager::LoadScene("One");
  SceneManager::LoadScene("Two");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform::engine::testing
