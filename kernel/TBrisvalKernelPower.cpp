/*
 * Turns the power service's messages into battery, charger and error state, status icons and
 * popups, and sends it the Wi-Fi, standby and charge-duration requests. Bytes from the link are
 * queued, cut into frames and dispatched by command to one handler per kind. The battery handler
 * averages samples in a sliding window that ResetBatteryWindow refills; the charger and error
 * handlers share the charge start time and the shown-popup flags. A Wi-Fi power answer only
 * schedules wifiSetupAtUs; HandleFds later loads the driver and ends the busy state that
 * SendWifiOn began.
 */
#include "kernel/TBrisvalKernelPower.h"

#include <cstring>
#include <sys/stat.h>

#include "framework/links/PowerLink.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformShell.h"

using namespace PowerLink;

// The header's constants must match the saved-number limits that LoadDuration reads with, so the
// default and the 16-bit maximum agree in both places.
static_assert(TBrisvalKernelPower::kDefaultDuration == SavedNumbers::kChargeDuration.byDefault &&
              TBrisvalKernelPower::kMaxDuration == SavedNumbers::kChargeDuration.max);

TBrisvalKernelPower::TBrisvalKernelPower(TMAEntClient* display, TMAEntClient* link,
                                         TBrisvalKernelMainTool* tool, PlatformClock& clock)
    : TBrisvalKernelIHMBuilder(display, tool), powerLink(link), owner(tool), clock(&clock) {
  // The constructor takes the link's callbacks, then restores the saved duration and a full window
  // before any sample arrives.
  powerLink->listener = this;
  LoadDuration();
  ResetBatteryWindow();
}

TBrisvalKernelPower::~TBrisvalKernelPower() {
  // Clears the link's listener only while it still points here, so a listener set since by someone
  // else is left in place.
  if (powerLink->listener == this) powerLink->listener = nullptr;
  powerLink->Close();
}

// Whole seconds of the monotonic clock, for the charge start and the 19-hour test in OnError.
time_t TBrisvalKernelPower::Now() { return static_cast<time_t>(clock->MonotonicUs() / 1000000); }

void TBrisvalKernelPower::AddFds(fd_set& set) {
  // The set is remembered so OnClose can take the link out of it; the listener is set again in
  // case it was cleared.
  master = &set;
  powerLink->listener = this;
  powerLink->AddToMasterSet(set);
}

void TBrisvalKernelPower::RemoveFds(fd_set& set) { powerLink->RemoveFromSet(set); }

void TBrisvalKernelPower::HandleFds(fd_set& ready) {
  powerLink->OnReadable(ready);
  // The module needs a moment after its power comes back before its driver
  // loads; the loop goes on serving the other links meanwhile.
  if (wifiSetupAtUs == 0) return;
  // Still inside the settle time: the owner is asked to wake the loop at the deadline, so the
  // set-up starts without waiting for link traffic.
  if (clock->MonotonicUs() < wifiSetupAtUs) {
    owner->WakeAt(wifiSetupAtUs);
  } else {
    // Cleared first, so the set-up runs once; EndBusy pairs with the BeginBusy of SendWifiOn.
    wifiSetupAtUs = 0;
    owner->EndBusy(this);
    (void)PlatformShell::RunFixed("insmod /root/bin/zd1211b.ko");
    owner->ShowWifiSetup(this);
  }
}

void TBrisvalKernelPower::OnReceive(TMAEntClient*, const char* data, uint16_t len) {
  // Bytes are appended before draining, so frames are taken from the queue's buffered data rather
  // than from this read alone.
  queue.Append(data, len);
  queue.DrainFixedFrames([this](const ControlFrameView& frame) {
    OnPowerMessage(frame.Command(), frame.ArgA(), frame.ArgB());
  });
}

void TBrisvalKernelPower::OnClose(TMAEntClient* client) {
  // Buffered bytes of a lost connection are dropped so they never join the next connection's data.
  queue.Clear();
  if (master != nullptr) client->RemoveFromSet(*master);
}

void TBrisvalKernelPower::Send(uint8_t command, uint8_t a, uint8_t b) {
  const auto record = Record(command, a, b);
  (void)powerLink->Write(record.data(), static_cast<uint16_t>(record.size()));
}

void TBrisvalKernelPower::Popup(ShowLink::PopupIcon icon, int mode, const char* key) {
  owner->ShowPopup(this, icon, mode, owner->Translate(key));
}

void TBrisvalKernelPower::OnPowerMessage(uint8_t command, uint8_t a, uint8_t b) {
  switch (command) {
    case BV_IPC_POWER_TYPE_BATTERY:
      // Battery samples are ignored while charging; the window keeps its last values until a
      // charger end report.
      if (!charging) OnBattery(a, b);
      break;
    case BV_IPC_POWER_TYPE_CHARGER: OnCharger(a, b); break;
    case BV_IPC_POWER_TYPE_MODE:
      // Only a report with bit 0 of a and bit 1 of b set schedules the set-up, 2 s after now.
      if ((a & 1) != 0 && (b & 2) != 0) wifiSetupAtUs = clock->MonotonicUs() + kWifiSettleUs;
      break;
    case BV_IPC_POWER_TYPE_ERROR: OnError(b); break;
    case BV_IPC_POWER_TYPE_LOW_BATTERY:
      // While no level is valid, low-battery reports show and close nothing.
      if (!batteryUnmonitored) OnLowBattery(b);
      break;
    case BV_IPC_POWER_TYPE_DURATION_SAVE:
      // The two bytes are low then high: a = 88, b = 2 gives 600.
      chargeDuration = a + 256 * b;
      SaveDuration();
      break;
    default: break;
  }
}

void TBrisvalKernelPower::OnBattery(uint8_t a, uint8_t b) {
  // Bit 0 of b is the restart report: a non-zero a shows the full icon, else the no-level icon,
  // and the window is reset.
  if ((b & 1) != 0) {
    batteryUnmonitored = true;
    ResetBatteryWindow();
    SendStatusIcons(a != 0 ? ShowLink::StatusIcon::kFull : ShowLink::StatusIcon::kNoLevel);
    if (lowBatteryShown) {
      lowBatteryShown = false;
      owner->ClosePopup(this);
    }
    // The power-off state ends only by this restart.
    if (badBatteryShown) (void)PlatformShell::RunFixed("reboot");
    return;
  }
  if ((b & 2) == 0 || badBatteryShown) return;
  // A level outside 0..100 is no measurement: averaged in, it would move
  // the level by a wrong value for the next 15 samples.
  if (a > 100) return;
  batteryUnmonitored = false;
  if (fastFillCount == 0) {
    // Normal sample: the window shifts by one and the new sample takes the last place.
    std::memmove(batterySamples, batterySamples + 1, kWindow - 1);
    batterySamples[kWindow - 1] = a;
  } else {
    // Fast fill: the sample takes the last five places, e.g. on a full window a first sample of 70
    // gives sum 10*100 + 5*70 = 1350 and mean 90.
    std::memmove(batterySamples, batterySamples + 5, kWindow - 5);
    std::memset(batterySamples + kWindow - 5, a, 5);
    fastFillCount--;
  }
  int sum = 0;
  for (uint8_t s : batterySamples) sum += s;
  // Rounds half up: sum 1507 is 100 remainder 7, mean 100; sum 1508 has remainder 8, mean 101.
  const int mean = sum / kWindow + (sum % kWindow >= 8 ? 1 : 0);
  // The shown level only follows a lower mean, never a higher one.
  if (mean < batteryLevel) batteryLevel = static_cast<uint8_t>(mean);
  // A zero level counts as no measurement and starts a fresh window.
  if (batteryLevel == 0) {
    batteryUnmonitored = true;
    ResetBatteryWindow();
    SendStatusIcons(ShowLink::StatusIcon::kNoLevel);
    return;
  }
  ShowLink::StatusIcon icon = ShowLink::StatusIcon::kLevel4;
  if (batteryLevel < 78)
    icon = ShowLink::StatusIcon::kLevel1;
  else if (batteryLevel < 80)
    icon = ShowLink::StatusIcon::kLevel2;
  else if (batteryLevel < 83)
    icon = ShowLink::StatusIcon::kLevel3;
  SendStatusIcons(icon);
  // Below 60 the power-off popup is shown once; later samples return early at the test above, and
  // only a restart report ends this state.
  if (batteryLevel <= 59 && !badBatteryShown) {
    badBatteryShown = true;
    Popup(ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupPowerOff,
          "KERNEL_POWER_BAD_BATTERY");
  }
}

void TBrisvalKernelPower::OnCharger(uint8_t a, uint8_t b) {
  if ((b & 1) != 0) {
    // The charge start is recorded for the error test in OnError; a charger start also closes an
    // error popup still shown.
    chargeStart = Now();
    chargeRecorded = true;
    charging = true;
    SendStatusIcons(ShowLink::StatusIcon::kCharging);
    if (errorShown) {
      errorShown = false;
      owner->ClosePopup(this);
    }
  } else if ((b & 2) != 0) {
    charging = false;
    chargeRecorded = false;
    // Bit 1 of b ends the charge: a non-zero a means full and shows the timed popup.
    if (a != 0) {
      SendStatusIcons(ShowLink::StatusIcon::kFull);
      Popup(ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
            "KERNEL_POWER_LOAD_FULL");
    } else {
      SendStatusIcons(ShowLink::StatusIcon::kNoLevel);
    }
  } else if ((b & 4) != 0) {
    charging = false;
    chargeRecorded = false;
    SendStatusIcons(ShowLink::StatusIcon::kLevel4);
  }
}

void TBrisvalKernelPower::OnError(uint8_t b) {
  // A zero report closes the popup; each set bit below opens its own.
  if (b == 0) owner->ClosePopup(this);
  if ((b & 1) != 0)
    Popup(ShowLink::PopupIcon::kWarning, TBrisvalKernelMainTool::kPopupModal,
          "KERNEL_POWER_BATTERY_ERROR");
  if ((b & 2) != 0) {
    // A charge error after 19 hours of charging is the charger's normal
    // end, not a fault worth a message.
    if (!chargeRecorded || Now() - chargeStart < kChargeErrorLimit)
      Popup(ShowLink::PopupIcon::kWarning, TBrisvalKernelMainTool::kPopupModal,
            "KERNEL_POWER_LOAD_ERROR");
    // After a charge error the start time is no longer valid, so a later error is always shown.
    chargeRecorded = false;
  }
  if ((b & 8) != 0)
    Popup(ShowLink::PopupIcon::kWarning, TBrisvalKernelMainTool::kPopupModal,
          "KERNEL_POWER_UNPLUG_ERROR");
  errorShown = true;
}

void TBrisvalKernelPower::OnLowBattery(uint8_t b) {
  if ((b & 1) != 0 && !lowBatteryShown) {
    lowBatteryShown = true;
    Popup(ShowLink::PopupIcon::kWarning, TBrisvalKernelMainTool::kPopupModal,
          "KERNEL_POWER_LOW_BATTERY");
  } else if ((b & 1) == 0 && lowBatteryShown) {
    lowBatteryShown = false;
    owner->ClosePopup(this);
  }
}

void TBrisvalKernelPower::SendWifiOff() {
  (void)PlatformShell::RunFixed("rmmod zd1211b");
  // Mode request 1/1 after unloading the driver; the network icon is set off at once.
  Send(BV_IPC_POWER_TYPE_MODE, 1, 1);
  SendNetworkIcon(ShowLink::NetworkIcon::kOff);
}

void TBrisvalKernelPower::SendWifiOn() {
  // Stays busy until HandleFds runs the set-up after the service's answer and the settle time.
  owner->BeginBusy(this);
  Send(BV_IPC_POWER_TYPE_MODE, 1, 2);
}

void TBrisvalKernelPower::SendStandbyOn() { Send(BV_IPC_POWER_TYPE_MODE, 3, 1); }
void TBrisvalKernelPower::SendStandbyOff() { Send(BV_IPC_POWER_TYPE_MODE, 2, 2); }

void TBrisvalKernelPower::SendDuration() {
  // Split low byte then high: 600 goes out as 88 and 2.
  Send(BV_IPC_POWER_TYPE_DURATION_INIT, static_cast<uint8_t>(chargeDuration & 0xff),
       static_cast<uint8_t>((chargeDuration >> 8) & 0xff));
}

void TBrisvalKernelPower::LoadDuration() {
  struct stat st {};
  // A missing file or one of at most one byte counts as absent; the default is then written so the
  // next start finds it.
  const bool present = ::stat(PlatformPath(kSettingsFile).c_str(), &st) == 0 && st.st_size > 1;
  if (!present) {
    chargeDuration = kDefaultDuration;
    SaveDuration();
    return;
  }
  TMAIniFile file(kSettingsFile, true);
  // The duration travels as 16 bits, as the power service reports it: one
  // that does not fit (or is negative) is the default, not its low bits.
  chargeDuration = SavedNumbers::kChargeDuration.Read(file);
}

void TBrisvalKernelPower::SaveDuration() {
  TMAIniFile file(kSettingsFile, false);
  // The INI file is opened for writing and the value saved under section Charge, key Duration.
  file.WriteInt("Charge", "Duration", chargeDuration);
}

void TBrisvalKernelPower::ResetBatteryWindow() {
  batteryLevel = 100;
  std::memset(batterySamples, 100, sizeof batterySamples);
  // Three fast samples of five places each replace all 15 places of the window.
  fastFillCount = 3;
}
