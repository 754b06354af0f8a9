/*
 * Connects the updater's notifications to the text and slider of the screen. OnStart shows the
 * stored version, registers the screen as listener and hooks the chat button; OnDestroy undoes
 * both connections, since the updater and the button hold a raw pointer to this screen.
 */
#include "vestra/updater/UpdateScreen.h"

#include <exception>

#include "vestra/platform/android/JavaBridge.h"
#include "vestra/platform/assets/Places.h"
#include "vestra/platform/engine/Console.h"
#include "vestra/platform/engine/Find.h"
#include "vestra/updater/Updater.h"
#include "vestra/update/Versions.h"

namespace Tessel {

using platform::assets::Places;

void UpdateScreen::OnStart() {
  if (platform::ui::Text* v = version.Get()) {
    try {
      v->SetText("Version: " + std::to_string(Versions::LoadVersion(Places::writableDataPath() + "/DLC/ver")));
    } catch (const std::exception&) {
      v->SetText("Initial version");
    }
  }
  if (auto* updater = platform::engine::FindComponentOfType<Updater>(true)) updater->listener = this;
  if (platform::ui::Button* b = freshChatBtn.Get()) _click = b->onClick.Add([this] { FreshChatBtnClick(); });
}

void UpdateScreen::OnDestroy() {
  if (platform::ui::Button* b = freshChatBtn.Get()) b->onClick.Remove(_click);
  // Clears only a listener that is still this screen, so one set by somebody else since then is
  // kept.
  for (auto* updater : platform::engine::FindComponentsOfType<Updater>(true))
    if (updater->listener == this) updater->listener = nullptr;
}

void UpdateScreen::OnUpdaterMessage(const std::string& msg) {
  if (platform::ui::Text* t = progressText.Get()) t->SetText(msg);
}

void UpdateScreen::OnUpdaterProgress(float progress) {
  if (platform::ui::Slider* s = progressBar.Get()) s->SetValue(progress);
}

void UpdateScreen::OnUpdaterVersion(const std::string& ver) {
  if (platform::ui::Text* t = version.Get()) t->SetText(ver);
}

void UpdateScreen::FreshChatBtnClick() {
  // The chat is reached through a Java class, so a click does nothing on other platforms.
  if (Places::platform() != platform::assets::RuntimePlatform::Android) return;
  platform::android::JavaClass bridge(kBridgeClass);
  platform::android::JavaObject instance = bridge.CallStaticObject("SingleClass");
  instance.GetClass().CallStatic("showtalk");
  // The handles go with `instance` and `bridge`, also when a call throws.
}

}  // namespace Tessel
