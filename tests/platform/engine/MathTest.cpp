// Vectors, rotations and placement in the hierarchy.
#include <cmath>

#include "vestra/platform/engine/Quaternion.h"
#include "vestra/platform/engine/Vector2.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

::testing::AssertionResult Near(Vector3 a, Vector3 b, float eps = 1e-4f) {
  // Compares each component on its own with a strict limit, so a difference equal to eps fails. A
  // NaN fails too, because comparisons with it are false.
  if (std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                       << ", " << b.z << ")";
}

TEST(VectorTest, ArithmeticAndApproximateEquality) {
  Vector3 a{1, 2, 3}, b{4, 5, 6};
  EXPECT_TRUE(Near(a + b, {5, 7, 9}));
  EXPECT_TRUE(Near(b - a, {3, 3, 3}));
  EXPECT_TRUE(Near(-a * 2.0f, {-2, -4, -6}));
  EXPECT_TRUE(Near(2.0f * a / 2.0f, a));
  EXPECT_FLOAT_EQ(Vector3::Dot(a, b), 32);
  // The order of the operands fixes the sign: (1,0,0) x (0,1,0) = (0,0,1). Swapping them would
  // give the opposite of forward.
  EXPECT_TRUE(Near(Vector3::Cross(Vector3::right(), Vector3::up()), Vector3::forward()));
  EXPECT_FLOAT_EQ(Vector3(3, 4, 0).magnitude(), 5);
  EXPECT_FLOAT_EQ(Vector3::Distance({0, 0, 0}, {0, 3, 4}), 5);
  EXPECT_TRUE(Near(Vector3(0, 0, 9).normalized(), {0, 0, 1}));
  // A zero vector has no direction, and dividing by its length would give NaN; the result is the
  // zero vector instead.
  EXPECT_EQ(Vector3(0, 0, 0).normalized(), Vector3::zero());
  EXPECT_EQ(Vector3(1, 1, 1), Vector3(1, 1, 1.000001f));  // a tiny distance apart: equal
  // Together with the line above this brackets the tolerance of ==: a difference of about 0.000001
  // counts as equal, 0.001 does not.
  EXPECT_NE(Vector3(1, 1, 1), Vector3(1, 1, 1.001f));
  Vector2 v{3, 4};
  EXPECT_FLOAT_EQ(v.magnitude(), 5);
  EXPECT_TRUE(Near(static_cast<Vector3>(v), {3, 4, 0}));
  EXPECT_EQ(Vector2(Vector3{1, 2, 3}), Vector2(1, 2));
}

TEST(QuaternionTest, EulerAnglesRoundTripAndRotateVectors) {
  struct Case {
    Vector3 euler;
    Vector3 forwardBecomes;
  };
  // The cases fix the direction of rotation: a yaw of 90 turns forward to +x, a pitch of 90 turns
  // it down to -y, and a roll leaves it alone, since forward is the roll axis.
  for (const Case& c : std::vector<Case>{{{0, 90, 0}, {1, 0, 0}},
                                         {{90, 0, 0}, {0, -1, 0}},
                                         {{0, 0, 90}, {0, 0, 1}},
                                         {{0, 180, 0}, {0, 0, -1}}}) {
    Quaternion q = Quaternion::Euler(c.euler);
    EXPECT_TRUE(Near(q * Vector3::forward(), c.forwardBecomes));
    // The angles are in degrees and pass through trigonometry both ways, hence the wider
    // tolerance. At a pitch of 90 yaw and roll turn about the same line, so many triples describe
    // the rotation; the one with both at zero is expected.
    EXPECT_TRUE(Near(q.eulerAngles(), c.euler, 1e-2f));
  }
  Quaternion q = Quaternion::Euler(30, 45, 60);
  EXPECT_TRUE(Near(q.eulerAngles(), {30, 45, 60}, 1e-2f));
  // The rightmost factor acts first: roll about z, then pitch about x, then yaw about y. Another
  // order gives a different rotation for these angles.
  EXPECT_EQ(q, Quaternion::Euler(0, 45, 0) * Quaternion::Euler(30, 0, 0) * Quaternion::Euler(0, 0, 60));
  // The angle of -90 comes back as 270, so code that compares angles must not expect the sign it
  // put in.
  EXPECT_TRUE(Near(Quaternion::Euler(-90, 0, 0).eulerAngles(), {270, 0, 0}, 1e-2f));
  EXPECT_NEAR(Quaternion::Angle(Quaternion::identity(), Quaternion::Euler(0, 90, 0)), 90, 1e-3);
  // Exactly 0 is required here, although rounding can leave the dot product of a quaternion with
  // itself slightly off 1.
  EXPECT_EQ(Quaternion::Angle(q, q), 0);
  EXPECT_EQ(Quaternion::AngleAxis(90, Vector3::up()), Quaternion::Euler(0, 90, 0));
}

class PlacementTest : public EngineTest {};

TEST_F(PlacementTest, WorldPlacementComposesThroughParents) {
  auto* parent = SceneObject::Create("P");
  parent->SetLocalPosition({10, 0, 0});
  parent->SetLocalRotation(Quaternion::Euler(0, 90, 0));
  parent->SetLocalScale({2, 2, 2});
  auto* child = SceneObject::Create("C", parent);
  child->SetLocalPosition({0, 0, 1});
  // Scale comes first, then rotation, then translation: (0,0,1) doubles to (0,0,2), the yaw of 90
  // turns that to (2,0,0), and the parent's position makes it (12,0,0).
  EXPECT_TRUE(Near(child->position(), {12, 0, 0}));
  EXPECT_EQ(child->rotation(), Quaternion::Euler(0, 90, 0));
  EXPECT_TRUE(Near(child->lossyScale(), {2, 2, 2}));
  child->SetPosition({10, 4, 0});
  // The same steps undone: (10,4,0) less (10,0,0) is (0,4,0), the yaw does not affect y, and
  // dividing by the scale of 2 gives (0,2,0).
  EXPECT_TRUE(Near(child->localPosition(), {0, 2, 0}));
  EXPECT_TRUE(Near(parent->InverseTransformPoint(parent->TransformPoint({1, 2, 3})), {1, 2, 3}));
}

TEST_F(PlacementTest, SetParentKeepsWorldPlacementUnlessAskedNotTo) {
  auto* parent = SceneObject::Create("P");
  parent->SetLocalPosition({5, 0, 0});
  auto* a = SceneObject::Create("A");
  a->SetLocalPosition({1, 1, 1});
  // By default the world position is kept and the local one recomputed: 1 - 5 = -4 on x.
  a->SetParent(parent);
  EXPECT_TRUE(Near(a->position(), {1, 1, 1}));
  EXPECT_TRUE(Near(a->localPosition(), {-4, 1, 1}));
  auto* b = SceneObject::Create("B");
  b->SetLocalPosition({1, 1, 1});
  // With false the local position is kept, so the object moves in the world: 5 + 1 = 6 on x.
  b->SetParent(parent, false);
  EXPECT_TRUE(Near(b->position(), {6, 1, 1}));
}

}  // namespace
}  // namespace platform::engine::testing
