#pragma once

#include <cstdint>

#include "framework/links/ShowLink.h"
#include "framework/text/TMAString.h"

class TBrisvalKernelButton;
class TBrisvalKernelIHMBuilder;
class TBrisvalKernelUsbKeyListener;

// The services of the controller's main object to its screens and clients:
// popups, busy state, screen changes, backlight, standby, language, network
// state, time and a few relays to other programs. Every screen and client is
// given the main object as its tool when it is constructed.
//
// Operations without a value argument take the calling object first; only
// SetVolumeTarget and IsBacklightOn look at it, the others take it so that a
// caller is always named.
//
// Threading: called only from the controller's loop thread, from inside
// screen and client handlers. WaitCancelKey and RestartWifi block the loop
// (for the given time and for 1 s).
class TBrisvalKernelMainTool {
 public:
  // The keypad's key codes (the low half of an event word; preset key n is
  // code n) and the event kinds (the high half) that the controller looks at.
  // Every other code or kind means nothing to a screen.
  static constexpr uint16_t kKeyPreset1 = 1;
  static constexpr uint16_t kKeyPreset8 = 8;
  static constexpr uint16_t kKeyHome = 9;
  static constexpr uint16_t kKeyFav = 10;
  static constexpr uint16_t kKeyUp = 11;
  static constexpr uint16_t kKeyDown = 12;
  static constexpr uint16_t kKeyRight = 13;
  static constexpr uint16_t kKeyLeft = 14;
  static constexpr uint16_t kKeySelect = 15;
  static constexpr uint16_t kKeyVolume = 19;
  static constexpr uint16_t kKind1 = 1;
  static constexpr uint16_t kKindLong = 2;
  static constexpr uint16_t kKind4 = 4;
  static constexpr uint16_t kKind8 = 8;
  static constexpr uint16_t kKindVolumeUp = 32;  // the volume key: up; any other kind is down
  static constexpr bool IsPresetKey(uint16_t code) {
    return code >= kKeyPreset1 && code <= kKeyPreset8;
  }

  // Popup modes (the icon is the display link's ShowLink::PopupIcon).
  static constexpr int kPopupTimed = 1;  // closes after 2 s or at the next key; tells the listener
  static constexpr int kPopupModal = 2;  // closes at the next key
  static constexpr int kPopupPlain = 3;  // stays until ClosePopup
  static constexpr int kPopupPowerOff = 4;  // stays; the loop then serves only the power link

  virtual ~TBrisvalKernelMainTool() = default;

  // The listener is the calling screen, the power monitor, or null. A timed
  // popup's screen listener gets AfterLeave when the popup ends.
  virtual void ShowPopup(TBrisvalKernelIHMBuilder* listener, ShowLink::PopupIcon icon, int mode,
                         const TMAString& text) = 0;  // 0
  virtual void ClosePopup(const void* caller) = 0;    // 1
  virtual void EndBusy(const void* caller) = 0;       // 2
  virtual void BeginBusy(const void* caller) = 0;     // 3
  // Waits on the keypad for at most milliseconds; true as soon as Left is read.
  virtual bool WaitCancelKey(const void* caller, int milliseconds) = 0;                 // 4
  virtual void ShowConfig(const void* caller) = 0;                                      // 5
  virtual void ShowBrowser(const void* caller) = 0;                                     // 6
  virtual void ShowPlay(const void* caller) = 0;                                        // 7
  virtual void LeaveHourForBrowser(const void* caller) = 0;                             // 8
  virtual void HoldBacklight(const void* caller) = 0;                                   // 9
  virtual void ReleaseBacklight(const void* caller) = 0;                                // 10
  virtual void OnPresetKey(const void* caller, uint8_t preset, uint8_t longPress) = 0;  // 11
  virtual bool IsLowBattery(const void* caller) = 0;                                    // 12
  virtual void SetUsbKeyListener(TBrisvalKernelUsbKeyListener* listener) = 0;           // 13
  virtual void ShowWifiSetup(const void* caller) = 0;                                   // 14
  virtual TMAString Translate(const TMAString& key) = 0;                                // 15
  virtual void SetLanguage(const TMAString& code) = 0;                                  // 16
  virtual void SetNetworkState(bool up) = 0;                                            // 17
  virtual bool IsBacklightOn(const void* caller) = 0;                                   // 18
  virtual void EnableKeyFilter(const void* caller, bool on) = 0;                        // 19
  virtual void SetVolumeTarget(TBrisvalKernelButton* caller, bool on) = 0;              // 20
  virtual void EnterStandby(const void* caller) = 0;                                    // 21
  virtual void OnTimeChanged(const void* caller) = 0;                                   // 22
  virtual void UpdateStandbyAlarms(const void* caller) = 0;                             // 23
  virtual void RestartWifi(const void* caller) = 0;                                     // 24
  virtual void EndWifiResume(const void* caller) = 0;                                   // 25
  // Empty format: the stored format ("12" or "24"). Otherwise sends it to
  // the display and returns the empty text.
  virtual TMAString TimeFormat(const TMAString& format) = 0;  // 26
  virtual void ShowFavourites(const void* caller) = 0;        // 27
  virtual void SetServiceToken(const TMAString& token) = 0;   // 28
  virtual void RestartIdleTimers(const void* caller) = 0;     // 29
  virtual void NextPreset(const void* caller) = 0;            // 30
  virtual void PreviousPreset(const void* caller) = 0;        // 31
  virtual void RedrawHour(const void* caller) = 0;            // 32
  // A duty that falls due between whole seconds (a seek sent 500 ms after
  // the last key, a list that closes 4 s after it opened) says when, on the
  // monotonic clock, each time its screen looks at it and finds it not yet
  // due: the loop then does not sleep past it. Timers counted in whole
  // seconds need not say: the loop wakes at every second.
  virtual void WakeAt(int64_t monotonicUs) = 0;  // 33
};
