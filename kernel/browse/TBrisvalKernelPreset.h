#pragma once

#include <cstdint>
#include <sys/select.h>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "kernel/TBrisvalKernelWaitPopup.h"
#include "platform/PlatformClock.h"

class TBrisvalKernelBrowserListener;
class TBrisvalKernelButtonListener;
class TBrisvalKernelCache;
class TBrisvalKernelPlay;
class TBrisvalKernelUPnP;
class TBVXMLParser;

// The eight presets of the radio service (stations stored under the preset
// keys 1 to 8). The main object's instance serves the preset keys: a short
// press shows the preset list with that preset selected, plays its station
// at once and leaves by itself 5 to 6 s after the last key; a long press
// while a service station plays stores it under the key; the play screen
// steps through the presets with it. An alarm browser's instance lists the
// presets and hands the chosen one to the browser.
//
// Times are taken from the monotonic clock: setting the wall clock from the
// service does not end or hold the screen.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPreset : public TBrisvalKernelButton,
                             public TBrisvalKernelCacheListener,
                             public TBrisvalKernelUPnPListener {
 public:
  static constexpr int kStateStoring = 0;
  static constexpr int kStateList = 1;
  static constexpr int kStateStation = 2;
  static constexpr int64_t kExitSeconds = 5;
  static constexpr uint8_t kFirstPreset = 1;
  static constexpr uint8_t kLastPreset = 8;

  // clock: what the exit time is measured with.
  TBrisvalKernelPreset(TMAEntClient* display, TBrisvalKernelCache* cache, TBrisvalKernelPlay* play,
                       TBrisvalKernelUPnP* upnp, TBrisvalKernelMainTool* tool,
                       PlatformClock* clock);

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set&) override {}
  void RemoveFds(fd_set&) override {}
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;

  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t requestId) override;
  void OnUPnPAnswer(TBrisvalKernelUPnP* client, const uint8_t* frame, uint32_t count) override;

  void SetReturnScreen(TBrisvalKernelButton* screen) { returnScreen = screen; }
  TBrisvalKernelButton* GetReturnScreen() const { return returnScreen; }
  // Recall the next / previous preset (8 wraps to 1, 1 to 8) without the list.
  void NextPreset();
  void PreviousPreset();
  void SetAlarmMode(uint8_t flag, uint8_t alarm);

  // ---- state, readable by the owner and tests
  TBrisvalKernelCache* cache;
  TBrisvalKernelPlay* play;
  TBrisvalKernelButton* returnScreen = nullptr;
  TBrisvalKernelWaitPopup popup{this, tool};
  uint8_t active = 0;
  int state = kStateStoring;
  uint8_t number = 0;    // the preset in use, 1..8 once one was asked for
  int64_t exitTime = 0;  // monotonic seconds; 0: none
  TMAString presetsDocument;
  uint8_t request = 0;
  uint8_t zapPending = 0;
  int stationID = 0;
  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;
  uint8_t stepping = 0;
  // The main object, or the browser that owns this instance.
  TBrisvalKernelButtonListener* owner = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;
  uint8_t fromBrowser = 0;

 private:
  int64_t NowSeconds() { return clock->MonotonicUs() / 1000000; }
  void CancelOutstanding();
  void RequestList();
  void Step(bool forward);
  void ErrorPopup(TBVXMLParser& parser, bool withListener);
  void OnPresetList(TBVXMLParser& parser, const char* text);
  void OnStation(TBVXMLParser& parser, const char* text);
  void OpenSelectedRow();
  void Finish();
  void UpdateButtons();

  PlatformClock* clock;
};
