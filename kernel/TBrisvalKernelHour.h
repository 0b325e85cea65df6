#pragma once

#include <sys/select.h>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelAlarm;
class TBrisvalKernelBrowser;
class TBrisvalKernelCache;
class TBrisvalKernelConfigHour;
class TBrisvalKernelConfigTime;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;

// The clock screen, reduced to its message layout while the clock menu and
// the alarm scheduler are not built: no alarm is active or snoozed, and Home
// asks its owner for the next main screen.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelHour : public TBrisvalKernelButton {
 public:
  TBrisvalKernelHour(TMAEntClient* display, TBrisvalKernelPlay* play, TBrisvalKernelCache* cache,
                     TBrisvalKernelMainTool* tool, TBrisvalKernelConfigHour* configHour,
                     TBrisvalKernelAlarm* alarm1, TBrisvalKernelAlarm* alarm2,
                     TBrisvalKernelConfigTime* configTime, TBrisvalKernelBrowser* browser,
                     TBrisvalKernelUPnP* upnp)
      : TBrisvalKernelButton(display, tool) {
    (void)play, (void)cache, (void)configHour, (void)alarm1, (void)alarm2, (void)configTime,
        (void)browser, (void)upnp;
  }

  void Enter(intptr_t) override { layout = kLayoutMessage; }
  void AfterLeave() override {}
  void Draw() override {
    ClearMessage();
    SendScreen();
  }
  void Leave() override {}
  void OnKeyHome(uint8_t, uint8_t) override {
    if (owner != nullptr) owner->OnButtonNext(this);
  }

  void ReloadAlarms() {}
  bool IsAlarmActive(int /*alarm*/) const { return false; }
  bool IsAlarmSnoozed(int /*alarm*/) const { return false; }
  void ResetInfosTimer() {}

  TBrisvalKernelButtonListener* owner = nullptr;
};
