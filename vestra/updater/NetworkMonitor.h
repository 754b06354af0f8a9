// Samples the device's internet reachability every sampleTime seconds (time since the current
// scene was loaded) and tells its listener when the value changed.
//
//   auto* monitor = updaterObject->AddComponent<Tessel::NetworkMonitor>();
//   monitor->listener = updater;          // an INetworkMonitorListener that outlives the monitor
//   monitor->Stop();  ...  monitor->Restart();
//
// Sampling begins when the monitor is created (the first value read then is the baseline, not
// a change) and runs once per frame until Stop. Main thread only.
#pragma once

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/web/Reachability.h"
#include "vestra/updater/INetworkMonitorListener.h"

namespace Tessel {

class NetworkMonitor : public platform::engine::Behaviour {
 public:
  // Registers "Tessel.NetworkMonitor" (field sampleTime) with the engine's type registry.
  static void RegisterType();

  INetworkMonitorListener* listener = nullptr;
  float sampleTime = 0.5f;

  // _time = now, sampling on.
  void Restart();
  // Sampling off.
  void Stop();

  platform::web::NetworkReachability reachability() const { return _reachability; }
  bool started() const { return _started; }

  void OnCreate() override;
  void OnUpdate() override;

 private:
  platform::web::NetworkReachability _reachability = platform::web::NetworkReachability::NotReachable;
  float _time = 0;
  bool _started = false;
};

}  // namespace Tessel
