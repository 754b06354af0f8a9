// The native type registry: names, bases, factories and fields.
#include "vestra/platform/engine/TypeRegistry.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

// The gap in the values matters: writing 2 must give Angry by value, although Angry is second in
// position.
enum class Mood { Calm = 0, Angry = 2 };

// Has one field for each kind of value the registry is tested with, in the order they are
// registered below.
class Mover : public Behaviour {
 public:
  bool flying = false;
  int lives = 3;
  Mood mood = Mood::Calm;
  float speed = 1.5f;
  double range = 0;
  std::string label;
  Ref<SceneObject> target;
};

class FastMover : public Mover {
 public:
  int boost = 0;
};

// Has no default constructor, so its registration carries no factory and the type cannot be
// created by name.
class Asset : public Object {
 public:
  explicit Asset(int) {}
};

class TypeRegistryTest : public EngineTest {
 protected:
  // Runs once before the first test of this suite, so the types are registered a single time and
  // shared by the tests. FastMover names its base explicitly; Asset names none and ends up under
  // Engine.Object.
  static void SetUpTestSuite() {
    TypeRegistry::Register<Mover>("Game.Mover")
        .Field("flying", &Mover::flying)
        .Field("lives", &Mover::lives)
        .Field("mood", &Mover::mood)
        .Field("speed", &Mover::speed)
        .Field("range", &Mover::range)
        .Field("label", &Mover::label)
        .Field("target", &Mover::target);
    TypeRegistry::Register<FastMover>("Game.FastMover", "Game.Mover").Field("boost", &FastMover::boost);
    TypeRegistry::Register<Asset>("Game.Asset");
  }
};

TEST_F(TypeRegistryTest, EngineTypesAndBasesAreKnown) {
  const TypeInfo* b = TypeRegistry::Find("Engine.Behaviour");
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->IsA("Engine.Component"));
  EXPECT_TRUE(b->IsA("Engine.Object"));
  EXPECT_EQ(TypeRegistry::Of<SceneObject>()->fullName, "Engine.SceneObject");
  const TypeInfo* fast = TypeRegistry::Find("Game.FastMover");
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->base()->fullName, "Game.Mover");
  EXPECT_TRUE(fast->IsA("Engine.Behaviour"));
  EXPECT_FALSE(fast->IsA("Engine.SceneObject"));
  EXPECT_EQ(TypeRegistry::Find("Game.Asset")->baseFullName, "Engine.Object");
  EXPECT_FALSE(TypeRegistry::Find("Game.Asset")->factory);  // no default constructor
  EXPECT_EQ(TypeRegistry::Find("Game.Nope"), nullptr);
}

TEST_F(TypeRegistryTest, AddComponentByNameUsesTheFactory) {
  auto* o = SceneObject::Create("O");
  Component* c = o->AddComponent("Game.FastMover");
  ASSERT_NE(dynamic_cast<FastMover*>(c), nullptr);
  EXPECT_EQ(c->TypeFullName(), "Game.FastMover");
  // A lookup accepts the full name or the last part of the type itself or of one of its bases.
  // "ame.Mover" fails although it is a text suffix of "Game.Mover", because a match has to cover
  // whole name parts.
  EXPECT_EQ(o->GetComponent("Game.Mover"), c);  // by base name too
  EXPECT_EQ(o->GetComponent("Mover"), c);       // bare class names match the last part
  EXPECT_EQ(o->GetComponent("Behaviour"), c);
  EXPECT_EQ(o->GetComponent("ame.Mover"), nullptr);
  EXPECT_EQ(o->AddComponent("Game.Nope"), nullptr);
  EXPECT_EQ(o->AddComponent("Game.Asset"), nullptr);  // not a component
  // The two refused AddComponent calls account for both errors; the GetComponent that found
  // nothing is not reported as one.
  EXPECT_EQ(console.Lines(LogLevel::Error).size(), 2u);
}

TEST_F(TypeRegistryTest, FieldsReadAndWriteByName) {
  const TypeInfo* t = TypeRegistry::Find("Game.FastMover");
  auto fields = t->AllFields();
  // Seven fields from Mover plus boost. Base fields come first, so a derived type's own fields end
  // the list.
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields.front()->name, "flying");
  EXPECT_EQ(fields.back()->name, "boost");

  auto* o = SceneObject::Create("O");
  auto* m = o->AddComponent<FastMover>();
  auto* other = SceneObject::Create("Other");
  struct Case {
    const char* field;
    FieldValue value;
    bool accepted;
  };
  // The cases run in order on one object, and each refused write to label and target follows an
  // accepted one, so the checks below also show that a refusal leaves the old value. Whole numbers
  // are taken for a double field but not for a bool. The casts to Object* select the object
  // alternative of FieldValue, and m is refused as a target because it is a component, not a
  // SceneObject.
  for (const Case& c : std::vector<Case>{{"flying", true, true},
                                         {"flying", int64_t(1), false},
                                         {"lives", int64_t(7), true},
                                         {"mood", int64_t(2), true},
                                         {"speed", 2.25, true},
                                         {"range", int64_t(4), true},
                                         {"label", std::string("fast"), true},
                                         {"label", 1.0, false},
                                         {"target", static_cast<Object*>(other), true},
                                         {"target", static_cast<Object*>(m), false},
                                         {"boost", int64_t(9), true}}) {
    const FieldInfo* f = t->FindField(c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(f->set(*m, c.value), c.accepted) << c.field;
  }
  EXPECT_TRUE(m->flying);
  EXPECT_EQ(m->lives, 7);
  EXPECT_EQ(m->mood, Mood::Angry);
  EXPECT_FLOAT_EQ(m->speed, 2.25f);
  EXPECT_EQ(m->range, 4.0);
  EXPECT_EQ(m->label, "fast");
  EXPECT_EQ(m->target.Get(), other);
  EXPECT_EQ(m->boost, 9);
  // A float field is read back as a double. The comparison can be exact because 2.25 has an exact
  // binary form.
  EXPECT_EQ(std::get<double>(t->FindField("speed")->get(*m)), 2.25);
  EXPECT_EQ(t->FindField("target")->kind, FieldKind::ObjectRef);
  EXPECT_EQ(t->FindField("target")->refType, "Engine.SceneObject");
}

}  // namespace
}  // namespace platform::engine::testing
