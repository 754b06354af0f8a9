// Lookups: paths, components on an object and its subtree, across scenes.
#include "vestra/platform/engine/Find.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

// Runs lookups by path, by type and by active state against one small tree rebuilt for each test.
// Arm is switched off, so Hand is inactive in the hierarchy though its own flag is on, which
// separates lookups that skip inactive objects from those that do not. SpecialMarker derives from
// Marker, so a search for Marker counts both. The expected counts rest on the four components
// added in SetUp.
class Marker : public Behaviour {};
class SpecialMarker : public Marker {};

class FindTest : public EngineTest {
 protected:
  void SetUp() override {
    // Root ─ Body ─ Arm ─ Hand      (Arm inactive)
    //      └ Head
    root = SceneObject::Create("Root");
    body = SceneObject::Create("Body", root);
    arm = SceneObject::Create("Arm", body);
    hand = SceneObject::Create("Hand", arm);
    head = SceneObject::Create("Head", root);
    arm->SetActive(false);
    root->AddComponent<Marker>();
    hand->AddComponent<Marker>();
    // Added before Head's plain Marker, because a test expects it first among Head's components.
    head->AddComponent<SpecialMarker>();
    head->AddComponent<Marker>();
  }
  SceneObject *root, *body, *arm, *hand, *head;
};

TEST_F(FindTest, RelativePathsFindInactiveDescendants) {
  EXPECT_EQ(root->Find("Body/Arm/Hand"), hand);
  EXPECT_EQ(body->Find("Arm"), arm);
  EXPECT_EQ(root->Find(""), root);
  // The first step up reaches Arm, the second Body.
  EXPECT_EQ(hand->Find("../.."), body);
  EXPECT_EQ(root->Find("Body/Leg"), nullptr);
  EXPECT_EQ(hand->path(), "Root/Body/Arm/Hand");
}

TEST_F(FindTest, FindActiveSkipsInactiveObjects) {
  EXPECT_EQ(FindActive("Head"), head);
  EXPECT_EQ(FindActive("Root/Body"), body);
  // A leading slash ties the first name to a root; without it, as on the next line, Body matches
  // deeper down.
  EXPECT_EQ(FindActive("/Body"), nullptr);  // not a root
  EXPECT_EQ(FindActive("Body"), body);
  EXPECT_EQ(FindActive("Hand"), nullptr);
  EXPECT_EQ(FindActive("Root/Body/Arm/Hand"), nullptr);
  EXPECT_EQ(FindActive(""), nullptr);
}

TEST_F(FindTest, ComponentsInChildrenDepthFirstWithOrWithoutInactive) {
  auto active = root->GetComponentsInChildren<Marker>();
  auto all = root->GetComponentsInChildren<Marker>(true);
  // Root's one and Head's two; passing true adds Hand's, under the inactive Arm.
  ASSERT_EQ(active.size(), 3u);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]->sceneObject(), root);
  EXPECT_EQ(all[1]->sceneObject(), hand);
  EXPECT_EQ(all[2]->sceneObject(), head);
  EXPECT_NE(dynamic_cast<SpecialMarker*>(all[2]), nullptr);  // component order within an object
  EXPECT_EQ(head->GetComponents<Marker>().size(), 2u);
  EXPECT_NE(head->GetComponent<SpecialMarker>(), nullptr);
  EXPECT_EQ(body->GetComponent<Marker>(), nullptr);
  EXPECT_EQ(hand->GetComponentInParent<Marker>()->sceneObject(), hand);
  // The search starts at the object itself and climbs: Arm and Body have no Marker, so Root
  // answers.
  EXPECT_EQ(arm->GetComponentInParent<Marker>()->sceneObject(), root);
}

TEST_F(FindTest, FindComponentsOfTypeSpansLoadedScenesAndSurvivors) {
  Scene* other = SceneManager::CreateScene("Other");
  auto* far = SceneObject::CreateIn(other, "Far");
  far->AddComponent<Marker>();
  auto* keeper = SceneObject::Create("Keeper");
  keeper->AddComponent<Marker>();
  SurviveSceneLoads(keeper);
  // Three active ones from SetUp plus Far and Keeper; Hand's makes the sixth below.
  EXPECT_EQ(FindComponentsOfType<Marker>().size(), 5u);
  EXPECT_EQ(FindComponentsOfType<Marker>(true).size(), 6u);
  EXPECT_EQ(FindComponentsOfType<SpecialMarker>().size(), 1u);
  EXPECT_EQ(FindComponentOfType<Marker>()->sceneObject(), root);
  head->GetComponent<SpecialMarker>()->SetEnabled(false);
  // Disabling one component drops just that one from the five; Head's other Marker still counts.
  EXPECT_EQ(FindActiveBehaviours().size(), 4u);
}

}  // namespace
}  // namespace platform::engine::testing
