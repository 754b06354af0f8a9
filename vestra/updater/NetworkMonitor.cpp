/*
 * Polls the reachability at intervals and calls the listener only when a sample differs from the
 * last one stored. Restart keeps that stored value, so a change that happened while stopped is
 * reported by the first sample after it.
 */
#include "vestra/updater/NetworkMonitor.h"

#include "vestra/platform/engine/Time.h"
#include "vestra/platform/engine/TypeRegistry.h"

namespace Tessel {

namespace {
float Now() { return float(platform::engine::Time::timeSinceSceneLoad()); }
}  // namespace

void NetworkMonitor::RegisterType() {
  platform::engine::TypeRegistry::Register<NetworkMonitor>("Tessel.NetworkMonitor").Field("sampleTime", &NetworkMonitor::sampleTime);
}

void NetworkMonitor::OnCreate() {
  _reachability = platform::web::InternetReachability();
  _time = Now();
  _started = true;
}

void NetworkMonitor::Restart() {
  _time = Now();
  _started = true;
}

void NetworkMonitor::Stop() { _started = false; }

void NetworkMonitor::OnUpdate() {
  if (!_started) return;
  float now = Now();
  if (now - _time < sampleTime) return;
  platform::web::NetworkReachability current = platform::web::InternetReachability();
  if (current != _reachability) {
    // Stored before the call, so a listener that asks reachability() gets the new value.
    _reachability = current;
    if (listener) listener->OnReachablityChanged(current);
  }
  _time = now;
}

}  // namespace Tessel
