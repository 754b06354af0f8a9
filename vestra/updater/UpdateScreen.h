// The update screen: the updater's listener. Shows the current message, the progress bar and
// the resource version, and offers a button that opens the support chat (on Android).
//
// Fields (set on the scene object): freshChatBtn (button), progressBar (slider, 0 to 1),
// progressText (text), version (text). When it starts it shows "Version: " and the version of
// <writable data>/DLC/ver (-1 when there is none; "Initial version" when it cannot be read),
// becomes the listener of the Updater in the scene and wires the button. Main thread only.
#pragma once

#include <string>

#include "vestra/platform/engine/Component.h"
#include "vestra/platform/ui/Elements.h"
#include "vestra/updater/IUpdater.h"

namespace Tessel {

class UpdateScreen : public platform::engine::Behaviour, public IUpdater {
 public:
  // The support chat on the application's Java side.
  static constexpr const char* kBridgeClass = "com.corvo.classes.FreshChatBridge";

  platform::engine::Ref<platform::ui::Button> freshChatBtn;
  platform::engine::Ref<platform::ui::Slider> progressBar;
  platform::engine::Ref<platform::ui::Text> progressText;
  platform::engine::Ref<platform::ui::Text> version;

  // Opens the support chat: on Android through the Java bridge; elsewhere nothing.
  void FreshChatBtnClick();

  void OnStart() override;
  void OnDestroy() override;

 protected:
  void OnUpdaterStart() override {}
  void OnUpdaterMessage(const std::string& msg) override;
  void OnUpdaterProgress(float progress) override;
  void OnUpdaterVersion(const std::string& ver) override;
  void OnUpdaterClear() override {}

 private:
  int _click = 0;  // the click handler's id on freshChatBtn
};

}  // namespace Tessel
