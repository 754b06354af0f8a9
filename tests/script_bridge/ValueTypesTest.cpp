// The managed API's Vector3, Vector2 and Quaternion give the engine's results (approximate
// equality, normalisation of tiny vectors, the Euler order), and the binders copy values between
// the two representations.
#include <gmock/gmock.h>

#include <cmath>

#include "vestra/platform/engine/Quaternion.h"
#include "vestra/platform/engine/Vector2.h"
#include "vestra/platform/engine/Vector3.h"
#include "vestra/script_bridge/ValueTypeBinders.h"
#include "tests/script_bridge/BridgeFixture.h"

namespace {

using namespace platform::engine;
using bridge_test::BridgeTest;

// The fixture turns plain C++ floats into a call on the script class HotUpdateScripts.Vectors, so
// a test can put the script's answer next to what the engine's own type computes from the same
// numbers.
class ValueTypesTest : public BridgeTest {
 protected:
  template <class... F>
  MonoObject* Vectors(const char* method, F... floats) {
    // The float cast comes before boxing, so an int or double argument still reaches the script as
    // a float. The null target passed to Invoke below means no script object is involved.
    std::vector<MonoObject*> args = {domain->Box(float(floats))...};
    return domain->Invoke("HotUpdateScripts.Vectors", method, nullptr, args);
  }
  template <class... F>
  bool Ask(const char* method, F... floats) {
    // The script's bool comes back as a MonoBoolean, so it is compared with 0 to get a C++ bool.
    return platform::script::Unbox<MonoBoolean>(Vectors(method, floats...)) != 0;
  }
};

// Compares x, y and z with an absolute tolerance. A NaN component fails the match, because a
// comparison with NaN is false.
MATCHER_P(Near, v, "") { return std::fabs(arg.x - v.x) < 1e-4f && std::fabs(arg.y - v.y) < 1e-4f && std::fabs(arg.z - v.z) < 1e-4f; }

TEST_F(ValueTypesTest, VectorEqualityMatchesTheEngines) {
  struct Case {
    Vector3 a, b;
  };
  // The table holds no verdicts. The expected answer is the engine's own == on the same pair, so
  // the rows only need to lie on both sides of its tolerance.
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}},
      {{1, 2, 3}, {1.000001f, 2, 3}},        // a tiny distance apart: equal
      {{1, 2, 3}, {1, 2, 3.000009f}},
      {{1, 2, 3}, {1.00002f, 2, 3}},         // just too far
      {{0, 0, 0}, {0, 0, 1e-6f}},
      {{100, 0, 0}, {100.00001f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<float>{c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z}));
    EXPECT_EQ(Ask("Equal", c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z), c.a == c.b);
    // The same pairs are tried again without z. Rows that differ in z alone, such as the third,
    // become identical pairs here.
    Vector2 a2(c.a.x, c.a.y), b2(c.b.x, c.b.y);
    EXPECT_EQ(Ask("Equal2", a2.x, a2.y, b2.x, b2.y), a2 == b2);
  }
  // The loop checks agreement only, so this line pins one answer outright: two vectors about 1e-6
  // apart are equal.
  EXPECT_TRUE(Ask("Equal", 1.0f, 2.0f, 3.0f, 1.000001f, 2.0f, 3.0f));
}

// Both ways an operation can run: the struct's managed code, and its native replacement.
constexpr int kAllNative = kEuler | kEulerAngles | kAngle | kNormalize;

TEST_F(ValueTypesTest, TinyVectorsNormaliseToZeroLikeTheEngines) {
  // The same expectations run twice, first with none of the four operation bits set and then with
  // all of them, so both implementations must match the engine.
  for (int native : {0, kAllNative}) {
    SCOPED_TRACE(native ? "native" : "managed");
    UseNativeOperations(*domain, native, kAllNative);
    // The first vector has length 5 and gives (0.6, 0.8, 0). The others are tiny or zero, where
    // dividing by the length would give noise or NaN.
    for (Vector3 v : {Vector3(3, 4, 0), Vector3(1e-6f, 0, 0), Vector3(2e-5f, 0, 0), Vector3(0, 0, 0)}) {
      EXPECT_THAT(Vector3Binder::Unbox(Vectors("Normalized", v.x, v.y, v.z)), Near(v.normalized()));
      Vector2 w(v.x, v.y);
      // The Vector2 result is widened to a Vector3 because Near also reads z.
      Vector3 n2 = Vector3(Vector2Binder::Read(mono_object_unbox(Vectors("Normalized2", w.x, w.y))));
      EXPECT_THAT(n2, Near(Vector3(w.normalized())));
    }
  }
}

TEST_F(ValueTypesTest, RotationsFollowTheEnginesEulerOrderAndEquality) {
  // The angles include x at 90 and 270, where several Euler triples describe one rotation, and
  // values outside 0 to 180.
  const Vector3 angles[] = {{30, 0, 0}, {0, 45, 0}, {10, 20, 30}, {90, 10, 0}, {-30, 200, 15}, {270, 0, 5}};
  for (int native : {0, kAllNative}) {
    SCOPED_TRACE(native ? "native" : "managed");
    UseNativeOperations(*domain, native, kAllNative);
    for (Vector3 e : angles) {
      SCOPED_TRACE(testing::PrintToString(std::vector<float>{e.x, e.y, e.z}));
      Quaternion script = QuaternionBinder::Read(mono_object_unbox(Vectors("Euler", e.x, e.y, e.z)));
      Quaternion engine = Quaternion::Euler(e);
      // q and -q are the same rotation, yet comparing the components one by one also demands the
      // engine's sign.
      EXPECT_NEAR(script.x, engine.x, 1e-5f);
      EXPECT_NEAR(script.y, engine.y, 1e-5f);
      EXPECT_NEAR(script.z, engine.z, 1e-5f);
      EXPECT_NEAR(script.w, engine.w, 1e-5f);
      // The angles read back are held against the engine's reading, not against e, since a
      // rotation need not return the triple it was built from.
      EXPECT_THAT(Vector3Binder::Unbox(Vectors("EulerAngles", e.x, e.y, e.z)), Near(engine.eulerAngles()));
      EXPECT_THAT(Vector3Binder::Unbox(Vectors("Rotate", e.x, e.y, e.z, 1.0f, 2.0f, 3.0f)), Near(engine * Vector3(1, 2, 3)));
      // The three zeros describe the second rotation, which is why the engine side measures
      // against identity.
      float angle = platform::script::Unbox<float>(Vectors("Angle", e.x, e.y, e.z, 0.0f, 0.0f, 0.0f));
      EXPECT_NEAR(angle, Quaternion::Angle(engine, Quaternion::identity()), 1e-3f);
    }
    // A turn of 0.01 degrees must get whatever verdict the engine gives, while a full degree must
    // count as a different rotation.
    EXPECT_EQ(Ask("SameRotation", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.01f), Quaternion::Euler(0, 0, 0) == Quaternion::Euler(0, 0, 0.01f));
    EXPECT_FALSE(Ask("SameRotation", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
  }
}

TEST_F(ValueTypesTest, TheRestOfTheArithmeticGivesTheEnginesResult) {
  Vector3 v(1.5f, -2, 0.25f);
  // With v = (1.5, -2, 0.25) this is (5, -2, 2.5) - (0.75, -1, 0.125) = (4.25, -1, 2.375).
  Vector3 w = (v + Vector3::one()) * 2.0f - v / 2.0f;
  w = -w + 2.0f * Vector3::Cross(v, Vector3::up()) + Vector3(Vector3::Dot(v, v), Vector3::Distance(v, Vector3::zero()), v.sqrMagnitude() - v.magnitude());
  // The trip through Vector2 drops z, so the expected z is 0 whatever the lines above left there.
  Vector3 expected = Vector3(Vector2(w)) + Vector3(1, 1, 0);
  EXPECT_THAT(Vector3Binder::Unbox(Vectors("Combine", v.x, v.y, v.z)), Near(expected));
}

TEST_F(ValueTypesTest, PlacementCrossesThroughTheBinders) {
  auto* o = SceneObject::Create("P");
  o->SetPosition({1, 2, 3});
  // The script gets the wrapped scene object and a step of 0.5, which moves x from 1 to 1.5. The
  // position is checked both in the returned value and on the engine object.
  MonoObject* args[] = {Vestra::Core::ManagedApi::Wrap(*domain, o), domain->Box(0.5f)};
  MonoObject* r = domain->Invoke("HotUpdateScripts.Vectors", "MoveBy", nullptr, args);
  EXPECT_EQ(Vector3Binder::Unbox(r), Vector3(1.5f, 2, 3));
  EXPECT_EQ(o->position(), Vector3(1.5f, 2, 3));
  EXPECT_EQ(o->rotation(), Quaternion::Euler(0, 90, 0));
}

TEST_F(ValueTypesTest, TheBindersAreRegisteredInOrderAndFindTheVector3Binder) {
  auto* v3 = dynamic_cast<Vector3Binder*>(domain->Binders().Find(Vector3Binder::kType));
  auto* v2 = dynamic_cast<Vector2Binder*>(domain->Binders().Find(Vector2Binder::kType));
  auto* q = dynamic_cast<QuaternionBinder*>(domain->Binders().Find(QuaternionBinder::kType));
  ASSERT_TRUE(v3 && v2 && q);
  // This must come before the first Vector3Binder() call, because that call does the lookup and
  // sets the flag.
  EXPECT_FALSE(v2->vector3BinderGot);
  EXPECT_EQ(v2->Vector3Binder(), v3);
  EXPECT_TRUE(v2->vector3BinderGot);
  EXPECT_EQ(q->Vector3Binder(), v3);
  // Plain float arrays take the place of script structs here. The 9 in z shows that ToVector3
  // overwrites z with 0 and does not leave it alone.
  float script2[2] = {4, 5}, script3[3] = {0, 0, 9};
  v2->ToVector3(script2, script3);
  EXPECT_EQ(Vector3Binder::Read(script3), Vector3(4, 5, 0));
  float rotation[4];
  float degrees[3] = {0, 90, 0};
  q->Euler(degrees, rotation);
  EXPECT_EQ(QuaternionBinder::Read(rotation), Quaternion::Euler(0, 90, 0));
  // Without a Vector3Binder in the domain the property finds nothing and does not ask again.
  auto other = bridge_test::LoadBridgeFixture();
  auto lone = std::make_shared<Vector2Binder>();
  other->RegisterValueTypeBinder(Vector2Binder::kType, lone);
  EXPECT_EQ(lone->Vector3Binder(), nullptr);
  // The earlier lookup found nothing and that answer was kept, so registering a Vector3Binder now
  // comes too late for this binder.
  other->RegisterValueTypeBinder(Vector3Binder::kType, std::make_shared<Vector3Binder>());
  EXPECT_EQ(lone->Vector3Binder(), nullptr);
  EXPECT_TRUE(lone->vector3BinderGot);
}

}  // namespace
