// Delays between retries: exponential with jitter, so that the devices of all players who hit one
// failing server do not come back at the same moments and ever faster.
//
//   Backoff backoff;                  // 0.5 s, doubling, at most 8 s
//   float wait = backoff.Delay(1);    // in [0.25, 0.5]
//   float later = backoff.Delay(4);   // in [2, 4]
//
// Delay(n) for the n-th retry (from 1) is d = min(max, first * factor^(n-1)), scaled by a random
// fraction into [d/2, d] ("equal jitter": never less than half, so the growth stays). `random`
// gives that fraction in [0, 1]; tests set it to make the delays exact, otherwise a generator of
// the object's own, seeded from the device, is used.
#pragma once

#include <functional>
#include <random>

namespace Tessel {

class Backoff {
 public:
  Backoff() = default;
  Backoff(float first, float factor, float max) : first(first), factor(factor), max(max) {}

  float first = 0.5f;   // seconds before the first retry, at most
  float factor = 2.0f;
  float max = 8.0f;     // seconds, at most
  std::function<float()> random;

  float Delay(int retry);

 private:
  std::minstd_rand _generator{std::random_device{}()};
};

}  // namespace Tessel
