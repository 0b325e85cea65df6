#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class PlatformClock;
class TBrisvalKernelAlarm;
class TBrisvalKernelCache;
class TBrisvalKernelConfigHour;
class TBrisvalKernelConfigTime;
class TBrisvalKernelDiagnostic;
class TBrisvalKernelID;
class TBrisvalKernelLanguage;
class TBrisvalKernelLocalization;
class TBrisvalKernelPlay;
class TBrisvalKernelReset;
class TBrisvalKernelScreen;
class TBrisvalKernelScrolling;
class TBrisvalKernelUpdate;
class TBrisvalKernelWifi;

// The settings menu: one list of fourteen entries, each opening a settings,
// network or service screen as the menu's child. Every child reports back
// through the menu's listener interface; the menu decides per child whether
// its AfterLeave runs on closing (the table in the .cpp).
//
// Opening the Wi-Fi, update or diagnostic screen pauses a playing stream;
// closing it resumes the stream (or plays the last item again when it
// stopped meanwhile).
//
// Owns the identity, reset, scrolling, two screen-level and diagnostic
// screens. The other children are borrowed from the main object, which
// shares them with the first-use wizard and the clock screen; Enter
// therefore makes the menu their listener each time.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelConfig : public TBrisvalKernelButton, public TBrisvalKernelButtonListener {
 public:
  TBrisvalKernelConfig(TMAEntClient* display, TBrisvalKernelUpdate* update,
                       TBrisvalKernelMainTool* tool, TBrisvalKernelCache* cache,
                       TBrisvalKernelWifi* wifi, TBrisvalKernelConfigHour* timeZone,
                       TBrisvalKernelLanguage* language, TBrisvalKernelPlay* play,
                       TBrisvalKernelAlarm* alarm1,
                       TBrisvalKernelAlarm* alarm2, TBrisvalKernelConfigTime* time,
                       TBrisvalKernelLocalization* localization, PlatformClock& clock);
  ~TBrisvalKernelConfig() override;
  TBrisvalKernelConfig(const TBrisvalKernelConfig&) = delete;
  TBrisvalKernelConfig& operator=(const TBrisvalKernelConfig&) = delete;

  // ---- screen slots
  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override;
  void AddFds(fd_set& master) override;
  void RemoveFds(fd_set& master) override;
  void HandleFds(fd_set& ready) override;
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;
  void OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t kind4) override;

  // ---- the children's reports
  void OnButtonFinished(TBrisvalKernelButton* sender) override;
  void OnButtonNext(TBrisvalKernelButton* sender) override;

  // How the menu treats a child (one row per child, see the .cpp).
  struct ChildRule {
    bool pausesPlayback;
    bool afterLeaveOnFinished;
    bool afterLeaveOnNext;
  };
  ChildRule RuleOf(const TBrisvalKernelButton* screen) const;

  // The entries in list order: their language keys and children.
  static constexpr int kEntryCount = 14;
  static const char* const kEntryKeys[kEntryCount];
  TBrisvalKernelButton* EntryChild(int index) const;

  TBrisvalKernelUpdate* update;
  TBrisvalKernelCache* cache;
  TBrisvalKernelWifi* wifi;
  TBrisvalKernelConfigHour* timeZone;
  TBrisvalKernelConfigTime* time;
  TBrisvalKernelLanguage* language;
  TBrisvalKernelPlay* play;
  TBrisvalKernelAlarm* alarm1;
  TBrisvalKernelAlarm* alarm2;
  TBrisvalKernelID* identity = nullptr;
  TBrisvalKernelReset* reset = nullptr;
  TBrisvalKernelScrolling* scrolling = nullptr;
  TBrisvalKernelScreen* screen = nullptr;
  TBrisvalKernelScreen* screenLow = nullptr;
  TBrisvalKernelDiagnostic* diagnostic = nullptr;
  TBrisvalKernelLocalization* localization;
  uint8_t pausedPlayback = 0;

 private:
  void BuildList();
  // Step after a child closed: resume what the menu paused.
  void ResumePaused(TBrisvalKernelButton* closed);
  bool IsOpenChild(const TBrisvalKernelButton* sender) const {
    return sender != nullptr && sender == child;
  }
};
