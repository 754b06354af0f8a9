// The device's display: whether it may dim and sleep while the application runs.
// A terminal never sleeps; the setting is kept for the layers that ask for it. Main thread only.
#pragma once

namespace platform::ui {

enum class SleepTimeout { NeverSleep = -1, SystemSetting = -2 };

class Display {
 public:
  static SleepTimeout sleepTimeout();
  static void SetSleepTimeout(SleepTimeout timeout);
};

}  // namespace platform::ui
