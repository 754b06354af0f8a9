// Clocks: where the frame loop reads real time.
//
// The engine reads one Clock (Engine::SetClock). Tests use a ManualClock and step it; the player
// uses the SteadyClock. Engine::Reset installs a fresh ManualClock at 0.
#pragma once

namespace platform::engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic real time in seconds since an arbitrary origin.
  virtual double Now() const = 0;
};

// Real time from the monotonic system clock.
class SteadyClock final : public Clock {
 public:
  double Now() const override;
};

// Time that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0.0) : now_(start) {}
  double Now() const override { return now_; }
  void Advance(double seconds) { now_ += seconds; }
  void Set(double now) { now_ = now; }

 private:
  double now_;
};

}  // namespace platform::engine
