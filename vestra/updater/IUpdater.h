// What the update pass tells its listener (the update screen), in this order of the interface:
// OnStart, OnMessage, OnProgress (0 to 1), OnVersion, OnClear.
//
// The operations are the public, non-virtual names; implementers override the protected
// handlers. That keeps them apart from the engine's own OnStart callback, which the same
// components (UpdateScreen, Updater) have as behaviours:
//
//   class Screen : public Behaviour, public IUpdater {
//     void OnStart() override;                                   // the component starts
//     void OnUpdaterMessage(const std::string& msg) override;    // IUpdater::OnMessage
//   };
//   static_cast<IUpdater&>(screen).OnStart();                    // the listener operation
#pragma once

#include <string>

namespace Tessel {

class IUpdater {
 public:
  virtual ~IUpdater() = default;
  void OnStart() { OnUpdaterStart(); }
  void OnMessage(const std::string& msg) { OnUpdaterMessage(msg); }
  void OnProgress(float progress) { OnUpdaterProgress(progress); }
  void OnVersion(const std::string& ver) { OnUpdaterVersion(ver); }
  void OnClear() { OnUpdaterClear(); }

 protected:
  virtual void OnUpdaterStart() = 0;
  virtual void OnUpdaterMessage(const std::string& msg) = 0;
  virtual void OnUpdaterProgress(float progress) = 0;
  virtual void OnUpdaterVersion(const std::string& ver) = 0;
  virtual void OnUpdaterClear() = 0;
};

}  // namespace Tessel
