// Reflection views and object creation of the script host.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/platform/script/ScriptFixtures.h"
#include "vestra/platform/script/ScriptException.h"

using namespace platform::script;
using B = BindingFlags;

namespace {

// Loads the script assembly and looks up the two classes that most tests compare, a base and a
// class derived from it, before each test.
class Reflection : public ::testing::Test {
 protected:
  void SetUp() override {
    domain = script_test::LoadFixture("Scripts");
    derived.emplace(*domain->FindType("HotUpdateScripts.Derived"));
    base.emplace(*domain->FindType("HotUpdateScripts.Base"));
  }
  ScriptType Type(const char* name) { return *domain->FindType(name); }
  std::shared_ptr<ScriptDomain> domain;
  // Optional because the types can be looked up only once the domain exists. Declared after the
  // domain, they are destroyed before the fixture lets it go.
  std::optional<ScriptType> derived, base;
};

// Sorts the names so that comparisons do not depend on the order in which the runtime lists
// fields.
std::vector<std::string> Names(const std::vector<ScriptField>& fields) {
  std::vector<std::string> out;
  for (auto& f : fields) out.push_back(f.Name());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(Reflection, TypeRelations) {
  EXPECT_EQ(derived->FullName(), "HotUpdateScripts.Derived");
  EXPECT_EQ(derived->Name(), "Derived");
  EXPECT_EQ(derived->Namespace(), "HotUpdateScripts");
  EXPECT_EQ(derived->BaseType()->FullName(), "HotUpdateScripts.Base");
  // Metadata gives a nested type no namespace of its own, so the answer has to come from the
  // enclosing type.
  EXPECT_EQ(Type("HotUpdateScripts.Outer+Inner").Namespace(), "HotUpdateScripts");

  ScriptType marker = Type("HotUpdateScripts.IMarker"), tagged = Type("HotUpdateScripts.ITagged");
  ScriptType object = Type("System.Object"), plain = Type("HotUpdateScripts.Plain");
  EXPECT_TRUE(derived->IsSubclassOf(*base));
  EXPECT_TRUE(derived->IsSubclassOf(object));
  // The subclass relation is strict, so a type is not its own subclass, while the assignability
  // check further down does accept the type itself.
  EXPECT_FALSE(derived->IsSubclassOf(*derived));
  EXPECT_FALSE(base->IsSubclassOf(*derived));
  EXPECT_FALSE(derived->IsSubclassOf(marker)) << "interfaces are not base classes";
  EXPECT_TRUE(derived->Implements(marker)) << "through ITagged";
  EXPECT_TRUE(derived->Implements(tagged));
  EXPECT_FALSE(plain.Implements(marker));
  EXPECT_TRUE(marker.IsAssignableFrom(*derived));
  EXPECT_TRUE(base->IsAssignableFrom(*derived));
  EXPECT_TRUE(derived->IsAssignableFrom(*derived));
  EXPECT_FALSE(derived->IsAssignableFrom(*base));
  auto interfaces = derived->Interfaces();
  // The two are ITagged, and IMarker which comes along with it: inherited interfaces are counted
  // too.
  EXPECT_EQ(interfaces.size(), 2u);
  EXPECT_TRUE(marker.IsInterface());
  EXPECT_TRUE(Type("HotUpdateScripts.Shape").IsAbstract());
  EXPECT_TRUE(Type("HotUpdateScripts.Point").IsValueType());
  EXPECT_NE(derived->TypeObject(), nullptr);
}

TEST_F(Reflection, FieldsFollowBindingFlags) {
  struct Case {
    B flags;
    std::vector<std::string> names;
  };
  // Inherited instance fields are listed unless DeclaredOnly is set, which drops publicBase.
  // Static ones work the other way round: staticBase shows up only when FlattenHierarchy is given.
  std::vector<Case> cases{
      {B::Instance | B::Public, {"alive", "constructed", "ctorArg", "friend", "hp", "publicBase", "title", "_native"}},
      {B::Instance | B::NonPublic, {"protectedBase", "speed"}},  // the base's privates (and backing fields) stay hidden
      {B::Instance | B::Public | B::DeclaredOnly, {"alive", "constructed", "ctorArg", "friend", "hp", "title", "_native"}},
      {B::Static | B::Public, {"registry"}},
      {B::Static | B::Public | B::FlattenHierarchy, {"registry", "staticBase"}},
  };
  for (auto& c : cases) {
    // The expected names are sorted by the same rule, because "_native" is written last above but
    // an underscore sorts before lower-case letters.
    std::sort(c.names.begin(), c.names.end());
    EXPECT_EQ(Names(derived->Fields(c.flags)), c.names) << std::uint32_t(c.flags);
  }
  EXPECT_TRUE(base->Field("privateBase", B::Instance | B::NonPublic));
  // A private field of the base is reached through the base alone, even when non-public fields are
  // asked for.
  EXPECT_FALSE(derived->Field("privateBase", B::Instance | B::NonPublic));
  EXPECT_FALSE(derived->Field("hp", B::Static | B::Public));
  // The field is found through the derived class but still reports the class that declares it.
  EXPECT_EQ(derived->Field("publicBase")->DeclaringType().FullName(), "HotUpdateScripts.Base");
  EXPECT_EQ(derived->Field("friend")->FieldType().FullName(), "HotUpdateScripts.Base");
}

TEST_F(Reflection, FieldValuesReadAndWrite) {
  MonoObject* enemy = derived->Instantiate();
  auto hp = derived->Field("hp"), speed = derived->Field("speed"), alive = derived->Field("alive");
  auto title = derived->Field("title"), friendField = derived->Field("friend");
  // Creating the object ran its constructor and field initialisers, hence 100 here and 2.5 below.
  EXPECT_EQ(hp->Get<int>(enemy), 100);
  EXPECT_FLOAT_EQ(speed->Get<float>(enemy), 2.5f);
  hp->SetValue(enemy, domain->Box(12));
  EXPECT_EQ(Unbox<int>(hp->GetValue(enemy)), 12);
  // Set and Get pass the value as it is, while SetValue and GetValue work with boxed objects; the
  // two ways are mixed here to show that they reach the same storage.
  alive->Set<MonoBoolean>(enemy, 1);
  EXPECT_TRUE(Unbox<MonoBoolean>(alive->GetValue(enemy)));
  title->SetValue(enemy, reinterpret_cast<MonoObject*>(domain->NewString("boss")));
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(title->GetValue(enemy))), "boss");
  MonoObject* other = base->Instantiate();
  friendField->SetValue(enemy, other);
  // Comparing pointers shows that the reference itself was stored and not a copy of the object.
  EXPECT_EQ(friendField->GetValue(enemy), other);
  hp->SetValue(enemy, nullptr);
  EXPECT_EQ(hp->Get<int>(enemy), 0) << "null is the zero value";

  auto registry = derived->Field("registry");
  // A static field belongs to no object, so null is the right instance here; the same null is
  // refused for the instance field hp at the end.
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(registry->GetValue(nullptr))), "none");
  registry->SetValue(nullptr, reinterpret_cast<MonoObject*>(domain->NewString("set")));
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(registry->GetValue(nullptr))), "set");

  // Wrong types are refused.
  EXPECT_THROW(hp->SetValue(enemy, domain->Box(1.5)), std::invalid_argument);
  EXPECT_THROW(friendField->SetValue(enemy, reinterpret_cast<MonoObject*>(domain->NewString("x"))), std::invalid_argument);
  // The C++ type must match the field's type: an int field is not converted to double but refused.
  EXPECT_THROW(hp->Get<double>(enemy), std::invalid_argument);
  EXPECT_THROW(hp->GetValue(nullptr), std::invalid_argument);
}

TEST_F(Reflection, PropertiesAndMethods) {
  MonoObject* enemy = derived->Instantiate();
  auto label = derived->Property("Label");
  ASSERT_TRUE(label) << "inherited public property";
  label->SetValue(enemy, reinterpret_cast<MonoObject*>(domain->NewString("orc")));
  EXPECT_EQ(ToUtf8(reinterpret_cast<MonoString*>(label->GetValue(enemy))), "orc");
  auto speed = derived->Property("Speed");
  EXPECT_TRUE(speed->CanRead());
  EXPECT_FALSE(speed->CanWrite());
  // A property without a setter fails with logic_error, and the value read afterwards is still
  // 2.5.
  EXPECT_THROW(speed->SetValue(enemy, domain->Box(1.0f)), std::logic_error);
  EXPECT_FLOAT_EQ(Unbox<float>(speed->GetValue(enemy)), 2.5f);
  EXPECT_EQ(speed->PropertyType().FullName(), "System.Single");
  EXPECT_FALSE(derived->Property("Label", B::Instance | B::Public | B::DeclaredOnly));

  EXPECT_EQ(derived->Method("Hit", 1)->ParameterCount(), 1);
  EXPECT_EQ(derived->Method("Hit", 2)->ParameterCount(), 2);
  EXPECT_FALSE(derived->Method("Hit", 3));
  // With no parameter count given, an overloaded name still yields a method, so a caller who needs
  // a certain overload must pass the count.
  EXPECT_TRUE(derived->Method("Hit"));
  // The derived class's own version is found before the base's, while ReadBase below is found
  // further up the chain.
  EXPECT_EQ(derived->Method("Describe", 0)->DeclaringType().FullName(), "HotUpdateScripts.Derived");
  EXPECT_EQ(derived->Method("ReadBase", 0)->DeclaringType().FullName(), "HotUpdateScripts.Base");
  EXPECT_TRUE(derived->Method("Helper", 2, B::Instance | B::NonPublic)) << "inherited protected";
  EXPECT_FALSE(derived->Method("Helper", 2, B::Instance | B::Public));
  auto secret = derived->Method("Secret", 0, B::Static | B::NonPublic);
  ASSERT_TRUE(secret);
  EXPECT_EQ(Unbox<int>(secret->Invoke(nullptr)), 42);
  EXPECT_FALSE(derived->Method(".ctor")) << "constructors are not methods";

  MonoObject* two[] = {domain->Box(5), domain->Box(3)};
  derived->Method("Hit", 2)->Invoke(enemy, two);
  // Arguments 5 and 3 bring the initial 100 down by 15 to 85, so both values arrived and the
  // two-parameter overload ran.
  EXPECT_EQ(derived->Field("hp")->Get<int>(enemy), 85);
  EXPECT_THROW(derived->Method("Hit", 2)->Invoke(enemy, {}), std::invalid_argument);
  // The span is cut to one element so that the argument count is right and the missing object is
  // what gets refused.
  EXPECT_THROW(derived->Method("Hit", 1)->Invoke(nullptr, std::span<MonoObject* const>(two, 1)), std::invalid_argument);
}

TEST_F(Reflection, CreatingObjects) {
  auto constructed = derived->Field("constructed"), hp = derived->Field("hp"), ctorArg = derived->Field("ctorArg");

  // Allocates the object with zeroed fields and runs no script code, so that a constructor can be
  // run on it later.
  MonoObject* bare = derived->CreateUninitialized();
  EXPECT_EQ(constructed->Get<int>(bare), 0);
  EXPECT_FLOAT_EQ(derived->Field("speed")->Get<float>(bare), 0.0f) << "not even field initialisers ran";
  domain->RunConstructor(bare);
  EXPECT_EQ(constructed->Get<int>(bare), 1);
  EXPECT_EQ(hp->Get<int>(bare), 100);
  MonoObject* arg[] = {domain->Box(9)};
  // The constructor is chosen by the number of arguments. It runs on the same object again, so the
  // counter goes from 1 to 2 and no second object is made.
  domain->RunConstructor(bare, arg);
  EXPECT_EQ(constructed->Get<int>(bare), 2);
  EXPECT_EQ(ctorArg->Get<int>(bare), 9);
  MonoObject* three[] = {arg[0], arg[0], arg[0]};
  EXPECT_THROW(domain->RunConstructor(bare, three), std::invalid_argument);

  MonoObject* made = domain->Instantiate("HotUpdateScripts.Derived");
  EXPECT_EQ(constructed->Get<int>(made), 1);
  // An unknown name answers null, but a known class that cannot be created, here an abstract one,
  // throws; callers have to handle both.
  EXPECT_EQ(domain->Instantiate("HotUpdateScripts.Nobody"), nullptr);
  EXPECT_THROW(domain->Instantiate("HotUpdateScripts.Shape"), std::invalid_argument);
  EXPECT_EQ(Type("HotUpdateScripts.Outer+Inner").Field("depth")->Get<int>(domain->Instantiate("HotUpdateScripts.Outer+Inner")), 2);

  hp->Set<int>(made, 55);
  MonoObject* copy = domain->CloneFields(made);
  EXPECT_NE(copy, made);
  EXPECT_EQ(hp->Get<int>(copy), 55);
  // Writing 1 to the copy leaves 55 in the original, so the two objects do not share storage for
  // their fields.
  hp->Set<int>(copy, 1);
  EXPECT_EQ(hp->Get<int>(made), 55);
  EXPECT_EQ(domain->TypeOf(copy), *derived);
}

TEST_F(Reflection, NativeCounterpartSlot) {
  // The slot is part of the object's memory, so it can be used although no constructor has run.
  MonoObject* enemy = derived->CreateUninitialized();
  MonoObject* plain = domain->Instantiate("HotUpdateScripts.Plain");
  EXPECT_TRUE(domain->HasNativeSlot(enemy));
  EXPECT_FALSE(domain->HasNativeSlot(plain));
  EXPECT_EQ(domain->NativeCounterpart(enemy), nullptr) << "stands for itself by default";
  // Just its address matters: any distinct native pointer would do, since the domain is asked only
  // to hand it back.
  int native = 0;
  domain->SetNativeCounterpart(enemy, &native);
  EXPECT_EQ(domain->NativeCounterpart(enemy), &native);
  EXPECT_EQ(domain->NativeCounterpart(domain->CloneFields(enemy)), &native) << "a copy copies the slot";
  domain->SetNativeCounterpart(enemy, nullptr);
  EXPECT_EQ(domain->NativeCounterpart(enemy), nullptr);
  // Clearing a slot that does not exist changes nothing and is allowed. Storing a real pointer
  // there is refused, because it could not be read back later.
  EXPECT_NO_THROW(domain->SetNativeCounterpart(plain, nullptr));
  EXPECT_THROW(domain->SetNativeCounterpart(plain, &native), std::invalid_argument);
  EXPECT_EQ(domain->NativeCounterpart(plain), nullptr);
}
