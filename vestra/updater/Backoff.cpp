/*
 * Turns a retry number into a jittered wait; the caller keeps the count.
 */
#include "vestra/updater/Backoff.h"

#include <algorithm>
#include <cmath>

namespace Tessel {

float Backoff::Delay(int retry) {
  const int n = std::max(retry, 1);
  // With the defaults, retry 6 gives min(8, 0.5 * 32) = 8.
  const double whole = std::min(double(max), double(first) * std::pow(double(factor), double(n - 1)));
  double fraction = random ? double(random()) : std::uniform_real_distribution<double>(0.0, 1.0)(_generator);
  fraction = std::clamp(fraction, 0.0, 1.0);
  return float(whole * (0.5 + 0.5 * fraction));
}

}  // namespace Tessel
