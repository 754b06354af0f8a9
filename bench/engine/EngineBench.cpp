// Frame dispatch: a whole Engine::Frame over 10,000 behaviours that override OnUpdate, against a
// plain loop of virtual OnUpdate calls over the same objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/Ratio.h"
#include "vestra/platform/engine/Component.h"
#include "vestra/platform/engine/Engine.h"
#include "vestra/platform/engine/SceneObject.h"

namespace {

using namespace platform::engine;

constexpr int kBehaviours = 10000;

class Spinner : public Behaviour {
 public:
  void OnUpdate() override { angle += 0.5f; }
  float angle = 0;
};

struct World {
  std::vector<Behaviour*> behaviours;
  World() {
    Engine::Reset();
    // A hundred objects with a hundred behaviours each, the way scenes look.
    for (int i = 0; i < kBehaviours / 100; ++i) {
      auto* o = SceneObject::Create("O" + std::to_string(i));
      for (int j = 0; j < 100; ++j) behaviours.push_back(o->AddComponent<Spinner>());
    }
    Engine::RunFrames(3, 0.001);  // starts done; unused callbacks dropped from the loop
  }
};

World& world() {
  static World w;
  return w;
}

void BM_PlainVirtualLoop(benchmark::State& state) {
  auto& bs = world().behaviours;
  for (auto _ : state) {
    for (Behaviour* b : bs) b->OnUpdate();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}

void BM_EngineFrame(benchmark::State& state) {
  world();
  ManualClock* clock = Engine::manualClock();
  for (auto _ : state) {
    clock->Advance(0.001);  // below the fixed step: most frames run no fixed step
    Engine::Frame();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBehaviours);
}

}  // namespace

BENCHMARK(BM_PlainVirtualLoop);
BENCHMARK(BM_EngineFrame);
VESTRA_TARGET_TIME("frame dispatch to 10000 behaviours", "BM_EngineFrame", "BM_PlainVirtualLoop",
                   vestra::bench::AtMost, 2.0);
VESTRA_BENCH_MAIN();
