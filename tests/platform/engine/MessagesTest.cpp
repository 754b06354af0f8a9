// Named messages and delayed calls through registered methods.
#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Time.h"
#include "vestra/platform/engine/TypeRegistry.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

using ::testing::ElementsAre;

// Listener is added without constructor arguments, so its methods reach the journal through this
// pointer. SetUp aims it at the current fixture's journal before any listener exists.
Journal* g_journal = nullptr;

// Messages find methods by their registered name, not by their C++ name, so a method added here
// also needs a Method line in SetUpTestSuite.
class Listener : public Behaviour {
 public:
  void Ping() { g_journal->push_back(name() + ".Ping"); }
  void Hit(int damage) { g_journal->push_back(name() + ".Hit " + std::to_string(damage)); }
  void Tick() { g_journal->push_back(name() + ".Tick@" + std::to_string(Time::frameCount())); }
  void Boom() { throw std::runtime_error("boom"); }
};

class MessagesTest : public EngineTest {
 protected:
  // Runs once, before the first test of the suite, so the type is registered a single time and
  // every SetUp can rely on it.
  static void SetUpTestSuite() {
    TypeRegistry::Register<Listener>("Test.Listener")
        .Method("Ping", &Listener::Ping)
        .Method("Hit", &Listener::Hit)
        .Method("Tick", &Listener::Tick)
        .Method("Boom", &Listener::Boom);
  }
  void SetUp() override {
    g_journal = &journal;
    root = SceneObject::Create("Root");
    mid = SceneObject::Create("Mid", root);
    leaf = SceneObject::Create("Leaf", mid);
    off = SceneObject::Create("Off", mid);
    // One listener on each object, so each journal line names the object that was reached. Off is
    // deactivated afterwards and must stay silent in all the tests.
    for (SceneObject* o : {root, mid, leaf, off}) o->AddComponent<Listener>();
    off->SetActive(false);
  }
  SceneObject *root, *mid, *leaf, *off;
};

TEST_F(MessagesTest, SendUpwardsAndBroadcastReachActiveReceivers) {
  EXPECT_TRUE(mid->SendMessage("Ping"));
  EXPECT_THAT(Take(), ElementsAre("Mid.Ping"));
  // The value is sent as a 64-bit integer while Hit takes an int, so it is converted on the way.
  // The climb begins with Leaf itself and goes on through each parent.
  EXPECT_TRUE(leaf->SendMessageUpwards("Hit", int64_t(5)));
  EXPECT_THAT(Take(), ElementsAre("Leaf.Hit 5", "Mid.Hit 5", "Root.Hit 5"));
  EXPECT_TRUE(root->BroadcastMessage("Ping"));
  // The sender comes first, then its descendants depth first; Off is passed over because it is
  // inactive.
  EXPECT_THAT(Take(), ElementsAre("Root.Ping", "Mid.Ping", "Leaf.Ping"));
  // False still reports that nobody received the message; the option only keeps the error line out
  // of the log.
  EXPECT_FALSE(off->SendMessage("Ping", {}, SendMessageOptions::DontRequireReceiver));
  EXPECT_TRUE(console.Lines(LogLevel::Error).empty());
}

TEST_F(MessagesTest, MissingReceiverAndThrowingReceiver) {
  EXPECT_FALSE(leaf->SendMessage("Nope"));
  EXPECT_TRUE(console.Contains("SendMessage Nope has no receiver"));
  // A second listener on the same object shows that an exception in one receiver does not stop the
  // next. The send still returns true because receivers were found.
  leaf->AddComponent<Listener>();
  EXPECT_TRUE(leaf->SendMessage("Boom"));
  EXPECT_EQ(console.Lines(LogLevel::Exception).size(), 2u);  // both receivers ran
  // A value of the wrong kind reaches the method's name but not the call.
  EXPECT_TRUE(leaf->SendMessage("Hit", std::string("x")));
  EXPECT_TRUE(Take().empty());
}

TEST_F(MessagesTest, InvokeOnceRepeatingAndCancel) {
  auto* l = leaf->GetComponent<Listener>();
  // Tick is due at 0.25 and so runs in the frame that reaches 0.3, the third. Ping is due at 0.1,
  // 0.3 and 0.5. In the third frame Tick comes before Ping, in line with their due times.
  l->Invoke("Tick", 0.25);
  l->InvokeRepeating("Ping", 0.1, 0.2);
  EXPECT_TRUE(l->IsInvoking("Tick"));
  Engine::RunFrames(5, 0.1);  // time 0.1 .. 0.5
  EXPECT_THAT(Take(), ElementsAre("Leaf.Ping", "Leaf.Tick@3", "Leaf.Ping", "Leaf.Ping"));
  EXPECT_FALSE(l->IsInvoking("Tick"));
  // Without a name, IsInvoking asks about any pending call; the repeating Ping still counts.
  EXPECT_TRUE(l->IsInvoking());
  l->SetEnabled(false);  // delayed calls go on while disabled
  // These frames reach 0.6 and 0.7, and only the second has a Ping due.
  Engine::RunFrames(2, 0.1);
  EXPECT_THAT(Take(), ElementsAre("Leaf.Ping"));
  l->CancelInvoke("Ping");
  EXPECT_FALSE(l->IsInvoking());
  Engine::RunFrames(3, 0.1);
  EXPECT_TRUE(Take().empty());
}

TEST_F(MessagesTest, InvokeEndsWithTheBehaviourAndReportsUnknownNames) {
  auto* l = leaf->GetComponent<Listener>();
  l->InvokeRepeating("Ping", 0, 0.1);
  // An unknown name does not throw at the caller; it shows up as a console line, checked after the
  // first frame.
  l->Invoke("Missing", 0);
  Engine::RunFrames(1, 0.1);
  EXPECT_TRUE(console.Contains("\"Missing\" is not a registered parameterless method of Test.Listener"));
  // Only the component is destroyed, and Leaf lives on. The repeating Ping must end with it, or
  // the later frames would call a method on a freed object. The Take() after it drops the Ping
  // lines from before.
  DestroyImmediate(l);
  Take();
  Engine::RunFrames(3, 0.1);
  EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace platform::engine::testing
