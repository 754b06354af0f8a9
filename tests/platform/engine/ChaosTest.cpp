// Behaviours that change the world at random from inside every callback: the engine must never
// touch freed memory (the sanitizer build checks) and every behaviour must see its callbacks in a
// legal order, with nothing live on an object that is not active in the hierarchy.
#include <random>

#include "vestra/platform/engine/Destroy.h"
#include "vestra/platform/engine/Find.h"
#include "tests/platform/engine/EngineFixture.h"

namespace platform::engine::testing {
namespace {

std::mt19937* g_rng = nullptr;
int g_created = 0;
int g_ticks = 0;
bool g_resetting = false;

class Chaotic : public Behaviour {
 public:
  ~Chaotic() override {
    if (!g_resetting) {
      EXPECT_TRUE(destroyed_ || !created_) << "freed without OnDestroy after OnCreate";
    }
  }
  void OnCreate() override {
    EXPECT_FALSE(created_);
    created_ = true;
    Act();
  }
  void OnEnable() override {
    Expect(created_ && !live_ && !destroyed_, "Enable");
    live_ = true;
    Act();
  }
  void OnStart() override {
    Expect(live_ && !started_, "Start");
    started_ = true;
    Act();
  }
  void OnFixedUpdate() override { Tick("Fixed"); }
  void OnUpdate() override { Tick("Update"); }
  void OnLateUpdate() override { Tick("Late"); }
  void OnDisable() override {
    Expect(live_, "Disable");
    live_ = false;
    Act();
  }
  bool live() const { return live_; }
  void OnDestroy() override {
    Expect(created_ && !live_ && !destroyed_, "Destroy");
    destroyed_ = true;
    Act();
  }

 private:
  void Expect(bool ok, const char* what) { EXPECT_TRUE(ok) << what << " out of order on " << sceneObject()->path(); }
  void Tick(const char* what) {
    Expect(live_ && started_ && enabled() && sceneObject()->activeInHierarchy(), what);
    ++g_ticks;
    Act();
  }
  static SceneObject* Pick() {
    auto all = FindComponentsOfType<Chaotic>(true);
    return all.empty() ? nullptr : all[(*g_rng)() % all.size()]->sceneObject();
  }
  void Act() {
    int r = int((*g_rng)() % 100);
    if (r < 12) {
      if (g_created < 400) {
        ++g_created;
        SceneObject::Create("n" + std::to_string(g_created), (*g_rng)() % 2 ? Pick() : nullptr)->AddComponent<Chaotic>();
      }
    } else if (r < 14) {
      DestroyImmediate(Pick());
    } else if (r < 16) {
      Destroy(Pick());
    } else if (r < 24) {
      if (auto* o = Pick()) o->SetActive(!o->activeSelf());
    } else if (r < 32) {
      if (auto* o = Pick()) o->SetParent((*g_rng)() % 3 ? Pick() : nullptr);
    } else if (r < 40) {
      if (auto* o = Pick()) {
        auto cs = o->GetComponents<Chaotic>();
        if (!cs.empty()) {
          auto* c = cs[(*g_rng)() % cs.size()];
          c->SetEnabled(!c->enabled());
        }
      }
    } else if (r < 44) {
      if (auto* o = Pick(); o && g_created < 400) {
        ++g_created;
        o->AddComponent<Chaotic>();
      }
    } else if (r < 46) {
      if (auto* o = Pick())
        if (auto* c = o->GetComponent<Chaotic>()) DestroyImmediate(c);
    } else if (r < 50) {
      if (isActiveAndEnabled())
        StartRoutine([](Ref<Chaotic> self) -> Routine {
          co_await NextFrame{};
          if (self) self->Act();
        }(this));
    }
  }

  bool created_ = false, live_ = false, started_ = false, destroyed_ = false;
};

class ChaosTest : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChaosTest, CallbacksStayInOrderWhateverTheyDo) {
  std::mt19937 rng(GetParam());
  g_rng = &rng;
  g_created = 0;
  g_ticks = 0;
  for (int i = 0; i < 20; ++i) SceneObject::Create("root" + std::to_string(i))->AddComponent<Chaotic>();
  Engine::RunFrames(60, 0.03);
  EXPECT_GT(g_ticks, 50);  // the world lived and changed while it ran
  // Between frames, every behaviour that got OnEnable without OnDisable is on an active object.
  for (auto* c : FindComponentsOfType<Chaotic>(true)) {
    if (c->live()) {
      EXPECT_TRUE(c->sceneObject()->activeInHierarchy()) << c->sceneObject()->path();
    }
  }
  g_resetting = true;  // Reset frees without callbacks
  Engine::Reset();
  g_resetting = false;
  g_rng = nullptr;
}

// Seeds 1..300 were run once under the sanitizers; a handful stay in the suite.
INSTANTIATE_TEST_SUITE_P(Seeds, ChaosTest, ::testing::Range(1, 25));

}  // namespace
}  // namespace platform::engine::testing
