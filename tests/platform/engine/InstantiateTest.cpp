// Cloning scene objects with their components.
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Instantiate.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

using ::testing::ElementsAre;

// A clone's Gun is made by the registered type's factory, which has no way to pass a journal to
// it, so the callbacks reach it through this global. SetUp must point it at the current fixture
// before a Gun wakes, since OnCreate uses it without a null check.
Journal* g_journal = nullptr;

class Gun : public Behaviour {
 public:
  int ammo = 6;
  std::string label = "gun";
  Ref<SceneObject> muzzle;  // inside the hierarchy: remapped
  Ref<SceneObject> target;  // outside: kept
  // Writes down the field values as they are at wake time, which is how the tests see whether a
  // clone was filled in before its callbacks ran.
  void OnCreate() override {
    g_journal->push_back("Gun.Create " + std::to_string(ammo) + " muzzle=" + (muzzle ? muzzle->path() : "none"));
  }
  void OnEnable() override { g_journal->push_back("Gun.Enable"); }
};

// Left out of the TypeRegistry on purpose, so that cloning meets a component it can't make.
class Unregistered : public Behaviour {};

class InstantiateTest : public EngineTest {
 protected:
  static void SetUpTestSuite() {
    TypeRegistry::Register<Gun>("Test.Gun")
        .Field("ammo", &Gun::ammo)
        .Field("label", &Gun::label)
        .Field("muzzle", &Gun::muzzle)
        .Field("target", &Gun::target);
  }
  void SetUp() override {
    g_journal = &journal;
    enemy = SceneObject::Create("Enemy");
    prefab = SceneObject::Create("Prefab");
    prefab->SetLocalPosition({1, 2, 3});
    auto* barrel = SceneObject::Create("Barrel", prefab);
    auto* muzzle = SceneObject::Create("Muzzle", barrel);
    muzzle->SetActive(false);
    gun = prefab->AddComponent<Gun>();
    gun->ammo = 3;
    gun->label = "shotgun";
    gun->muzzle = muzzle;
    gun->target = enemy;
    Take();
  }
  SceneObject *prefab = nullptr, *enemy = nullptr;
  Gun* gun = nullptr;
};

TEST_F(InstantiateTest, CopiesHierarchyFieldsAndRemapsInnerReferences) {
  SceneObject* copy = Instantiate(prefab);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->name(), "Prefab (Clone)");
  EXPECT_EQ(copy->scene(), SceneManager::ActiveScene());
  EXPECT_EQ(copy->localPosition(), Vector3(1, 2, 3));
  SceneObject* muzzle = copy->Find("Barrel/Muzzle");
  ASSERT_NE(muzzle, nullptr);
  EXPECT_FALSE(muzzle->activeSelf());
  auto* g = copy->GetComponent<Gun>();
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g, gun);
  EXPECT_EQ(g->ammo, 3);
  EXPECT_EQ(g->label, "shotgun");
  // The inner reference points to the clone's own muzzle, not the prefab's, while the outer one
  // still points to the shared enemy.
  EXPECT_EQ(g->muzzle.Get(), muzzle);
  EXPECT_EQ(g->target.Get(), enemy);
  // Woken once complete: OnCreate already sees the copied fields.
  EXPECT_THAT(Take(), ElementsAre("Gun.Create 3 muzzle=Prefab (Clone)/Barrel/Muzzle", "Gun.Enable"));
}

// A disabled gun on an active object is created but not enabled; on an inactive object it gets
// neither callback.
TEST_F(InstantiateTest, DisabledBehavioursAndInactiveSourcesStayThatWay) {
  gun->SetEnabled(false);
  Take();
  // Given a component, Instantiate clones the whole object that carries it and returns the
  // matching component of the copy, as the muzzle path in the journal shows.
  auto* g = Instantiate(gun);
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->enabled());
  EXPECT_THAT(Take(), ElementsAre("Gun.Create 3 muzzle=Prefab (Clone)/Barrel/Muzzle"));
  prefab->SetActive(false);
  SceneObject* copy = Instantiate(prefab);
  EXPECT_FALSE(copy->activeSelf());
  EXPECT_TRUE(Take().empty());
}

TEST_F(InstantiateTest, PlacementFormsAndParent) {
  auto* holder = SceneObject::Create("Holder");
  holder->SetLocalPosition({10, 0, 0});
  // The prefab's local position is kept under the holder: (10,0,0) + (1,2,3) = (11,2,3).
  SceneObject* local = Instantiate(prefab, holder);
  EXPECT_EQ(local->parent(), holder);
  EXPECT_EQ(local->position(), Vector3(11, 2, 3));
  // With true the world position is kept instead, so the holder's offset doesn't move the copy.
  SceneObject* world = Instantiate(prefab, holder, true);
  EXPECT_EQ(world->position(), Vector3(1, 2, 3));
  // An explicit position and rotation are world values even when a parent is given.
  SceneObject* placed = Instantiate(prefab, Vector3{0, 5, 0}, Quaternion::Euler(0, 90, 0), holder);
  EXPECT_EQ(placed->position(), Vector3(0, 5, 0));
  EXPECT_EQ(placed->rotation(), Quaternion::Euler(0, 90, 0));
}

// A clone placed inside its own source (under the object itself or one of its descendants) is a
// copy of the source as it was before the clone was attached, as an engine does: the copy holds
// no copy of itself, and the source gains only the clone.
TEST_F(InstantiateTest, ACloneInsideItsOwnSourceCopiesTheSourceAsItWas) {
  struct Case {
    const char* parent;  // path below the prefab; "" for the prefab itself
    bool worldSpace;
    bool byComponent;
  } cases[] = {{"", false, false}, {"Barrel", false, false}, {"Barrel/Muzzle", false, false},
               {"Barrel", true, false}, {"", false, true}, {"Barrel/Muzzle", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + (c.worldSpace ? " world" : "") + (c.byComponent ? " component" : ""));
    SceneObject* parent = *c.parent ? prefab->Find(c.parent) : prefab;
    ASSERT_NE(parent, nullptr);
    const size_t childrenBefore = parent->children().size();
    SceneObject* copy = c.byComponent ? Instantiate(gun, parent, c.worldSpace)->sceneObject()
                                      : Instantiate(prefab, parent, c.worldSpace);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), parent);
    EXPECT_EQ(parent->children().size(), childrenBefore + 1);
    EXPECT_EQ(parent->children().back(), copy);
    // The copy is the prefab as it was: Barrel/Muzzle, and nothing below Muzzle.
    ASSERT_EQ(copy->children().size(), 1u);
    SceneObject* muzzle = copy->Find("Barrel/Muzzle");
    ASSERT_NE(muzzle, nullptr);
    EXPECT_TRUE(muzzle->children().empty());
    EXPECT_EQ(copy->GetComponent<Gun>()->muzzle.Get(), muzzle);
    if (c.worldSpace) {
      EXPECT_EQ(copy->position(), Vector3(1, 2, 3));
    }
    DestroyImmediate(copy);  // the next case clones the prefab as it was set up
    Take();
  }
}

TEST_F(InstantiateTest, CloneExtensionsCopyWhatPlainFieldsDoNot) {
  std::vector<std::string> seen;
  // The extension is called with the source and the copy, plus a map from an original object to
  // its clone. It holds seen by reference, so it must be removed before the test returns.
  int id = AddCloneExtension([&](const Component& src, Component& copy, const std::function<Object*(Object*)>& map) {
    auto& g = static_cast<Gun&>(copy);
    seen.push_back(src.name() + " -> " + copy.name());
    // A reference kept outside the plain fields, remapped the same way.
    g.target = static_cast<SceneObject*>(map(static_cast<const Gun&>(src).muzzle.Get()));
  });
  SceneObject* copy = Instantiate(prefab);
  RemoveCloneExtension(id);
  // The prefab hierarchy carries one component, so there is one call. The second Instantiate adds
  // none because the extension has been removed.
  EXPECT_EQ(seen, std::vector<std::string>{"Prefab -> Prefab (Clone)"});
  EXPECT_EQ(copy->GetComponent<Gun>()->target.Get(), copy->Find("Barrel/Muzzle"));
  Instantiate(prefab);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(InstantiateTest, UncopyableComponentsAreLeftOutWithAnErrorLine) {
  prefab->AddComponent<Unregistered>();
  SceneObject* copy = Instantiate(prefab);
  // The Gun is copied and the unregistered component skipped; one failing component doesn't stop
  // the clone.
  EXPECT_EQ(copy->components().size(), 1u);
  EXPECT_TRUE(console.Contains("is not a registered type with a factory"));
  EXPECT_EQ(Instantiate(static_cast<SceneObject*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace platform::engine::testing
