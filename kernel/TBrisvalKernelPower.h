#pragma once

#include <cstdint>
#include <ctime>
#include <sys/select.h>

#include "framework/links/ReceiveQueue.h"
#include "framework/net/TMAEntClient.h"
#include "framework/net/TMAListenerEntClient.h"
#include "kernel/TBrisvalKernelIHMBuilder.h"
#include "platform/PlatformClock.h"

// The power monitor: the controller's client of the power service (the
// battery, the charger and the Wi-Fi module's power). Battery samples become
// a smoothed level and a status icon; battery, charger and error reports
// become popups; a bad battery puts the device in the power-off state until
// the service's next restart report reboots it; the charge duration the
// service hands over is kept in "/root/data/sav/BrisvalPower.ini" and given
// back at start-up. The main object sends the Wi-Fi-module and standby
// requests through it.
//
// The level is the mean of a 15-sample window, rounded half up; the first
// three samples after a reset fill five places each, so the level settles
// quickly. The shown level never rises between two resets (a reset: a
// restart report, a zero level): a battery's level read under load only
// falls while it discharges.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPower : public TBrisvalKernelIHMBuilder, public TMAListenerEntClient {
 public:
  static constexpr const char* kSettingsFile = "/root/data/sav/BrisvalPower.ini";
  static constexpr int kDefaultDuration = 600;
  static constexpr int kMaxDuration = 0xFFFF;  // what the power link's two bytes carry
  static constexpr int kWindow = 15;

  // clock: the one the main object's timers read.
  TBrisvalKernelPower(TMAEntClient* display, TMAEntClient* link, TBrisvalKernelMainTool* owner,
                      PlatformClock& clock);
  ~TBrisvalKernelPower() override;
  TBrisvalKernelPower(const TBrisvalKernelPower&) = delete;
  TBrisvalKernelPower& operator=(const TBrisvalKernelPower&) = delete;

  void AddFds(fd_set& set);
  void RemoveFds(fd_set& set);
  // Serves the link and, once its pause is over, starts the Wi-Fi set-up
  // that a powered module waits for. The loop calls it first in every pass.
  void HandleFds(fd_set& ready);

  // ---- TMAListenerEntClient
  void OnReceive(TMAEntClient* client, const char* data, uint16_t len) override;
  void OnClose(TMAEntClient* client) override;

  // One 6-byte message of the service.
  void OnPowerMessage(uint8_t command, uint8_t a, uint8_t b);

  void SendWifiOff();
  void SendWifiOn();
  void SendStandbyOn();
  void SendStandbyOff();
  void SendDuration();
  void LoadDuration();
  void SaveDuration();
  bool IsLowBattery() const { return lowBatteryShown; }
  bool IsBatteryUnmonitored() const { return batteryUnmonitored; }
  void ResetBatteryWindow();

  TMAEntClient* powerLink;
  TBrisvalKernelMainTool* owner;
  bool charging = false;
  // No valid level: before the first sample, after a restart report or a
  // zero level. Tests of the timers set it.
  bool batteryUnmonitored = true;
  bool lowBatteryShown = false;
  bool badBatteryShown = false;
  bool errorShown = false;
  uint8_t batteryLevel = 100;
  uint8_t batterySamples[kWindow];
  uint8_t fastFillCount = 3;
  // When the running charge began (seconds of the monotonic clock); valid
  // while chargeRecorded.
  time_t chargeStart = 0;
  bool chargeRecorded = false;
  int chargeDuration = kDefaultDuration;
  // The Wi-Fi module is powered: its set-up starts at this time
  // (microseconds of the monotonic clock; 0: none).
  int64_t wifiSetupAtUs = 0;

 private:
  // The module needs this long after its power answer before its driver
  // loads; counted in microseconds, so the wait is never cut short by the
  // part of a second that had already passed.
  static constexpr int64_t kWifiSettleUs = 2000000;
  static constexpr time_t kChargeErrorLimit = 68400;  // 19 hours

  void Send(uint8_t command, uint8_t a, uint8_t b);
  void OnBattery(uint8_t a, uint8_t b);
  void OnCharger(uint8_t a, uint8_t b);
  void OnError(uint8_t b);
  void OnLowBattery(uint8_t b);
  void Popup(ShowLink::PopupIcon icon, int mode, const char* key);
  time_t Now();

  ReceiveQueue queue;
  fd_set* master = nullptr;
  PlatformClock* clock;
};
