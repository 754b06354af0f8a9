// Batched per-frame callbacks: behaviours whose callbacks are expensive to reach one by one.
//
// A behaviour whose OnFixedUpdate / OnUpdate / OnLateUpdate costs a crossing into another
// runtime each (a script behaviour's adaptor) can join a CallbackBatch. The frame loop then does
// not call those callbacks on it; when a pass over a callback list reaches members of a batch,
// it hands each run of consecutive members of the same batch to that batch in one Deliver call,
// at their place in the list. So the order of all behaviours, batched or not, stays the enable
// order of the list, and a list of only batched members costs one Deliver per pass.
//
// Each call of a run carries where to look whether it is still due: a member disabled,
// destroyed or dropped from the list by an earlier call of the same pass (or by anything those
// calls did) reads another value at `position` than `expected` and must be skipped; one enabled
// again meanwhile has moved to the end of the list and is not due before the next pass. The
// positions stay readable until the end of the frame (memory of destroyed behaviours is freed
// only then), so the batch may read them while it delivers. As long as `*removals` (a count of
// removals from any list) still reads what it read when the run began, nothing has left a list
// and every call of the run is due without looking at its position.
//
//   class ScriptBatch : public CallbackBatch {
//     void Deliver(FramePhase phase, std::span<const BatchedCall> calls) override {
//       const std::uint32_t before = *removals();
//       for (const BatchedCall& c : calls)
//         if (*removals() == before || *c.position == c.expected) CallScript(phase, c.member);
//     }
//   };
//   // in the behaviour:  JoinBatch(&batch, myId);
//
// The frame loop calls DeliverRun, which also says which cut of the list's runs this is and the
// run's index in it (see there); the runs are cut again only when the list changed.
//
// Which per-frame callbacks a member has is its own business: it says so with
// Behaviour::SetImplements (members that lack one leave that list; the engine cannot find out
// by calling it). An exception that escapes Deliver is logged like one from a callback; the rest
// of that run is then not delivered in this pass. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::engine {

enum class FramePhase : int { Fixed = 0, Update = 1, Late = 2 };

struct BatchedCall {
  const volatile std::int32_t* position;  // the member's place in the list...
  std::int32_t expected;                  // ...while it is due
  std::int32_t member;                    // the id the member joined with
};

class CallbackBatch {
 public:
  virtual ~CallbackBatch() = default;
  // Delivers `phase` to the members of one run, in order.
  virtual void Deliver(FramePhase phase, std::span<const BatchedCall> calls) = 0;
  // What the frame loop calls. The runs of a list are cut again only when its entries changed:
  // `cut` numbers the runs of one cutting (of any list, never reused) and `index` is the run's
  // place among them, so a later pass with the same cut and index delivers the same calls in the
  // same memory, and a batch may keep what it prepared for a run under that pair (a new cut of a
  // phase's list retires every run of its older cuts). Delivers unless overridden.
  virtual void DeliverRun(FramePhase phase, std::span<const BatchedCall> calls, std::uint64_t cut, std::size_t index) {
    (void)cut;
    (void)index;
    Deliver(phase, calls);
  }

  // Counts the removals of behaviours from the frame loop's lists (it wraps around).
  static const volatile std::uint32_t* removals();
};

}  // namespace platform::engine
