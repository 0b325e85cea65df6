#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelAlarmsFile.h"
#include "kernel/TBrisvalKernelSeekState.h"
#include "kernel/TBrisvalKernelTransaction.h"

class PlatformClock;
class TBrisvalKernelCache;
class TBrisvalKernelMainTool;
class TBrisvalKernelButton;
class TBrisvalKernelCacheListener;
class TBrisvalKernelPlayOptionsListener;
class TBrisvalKernelPlayback;
class TBVXMLParser;

// What the play screen offers besides its main display: the options list
// (Right), the equaliser presets with their settings file, the sleep timer,
// seeking in files and on-demand streams, the favourite key with the radio
// service's bookmark actions, the service's transaction screens, and saving
// what plays as an alarm's source. It draws on the play screen and takes
// the keys while one of its lists, its seek mode or a transaction is open.
//
// Every deadline here (the 4-s list close, the sleep end, the seek's
// 500-ms send and 7-s idle end, the bookmark changes) is measured on the
// monotonic clock, so setting the wall clock fires or stretches none.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelPlayOptions {
 public:
  // What covers the main display. At most one is open.
  enum class Overlay : uint8_t {
    kNone,
    kOptions,
    kPresetList,
    kSleepMenu,
    kSleepInput,
    kSleepConfirm,
  };
  static const char* ToString(Overlay overlay);

  // Values of the options list's entries.
  enum OptionValue : int {
    kOptionAlarm1 = 1,
    kOptionAlarm2 = 2,
    kOptionEqualiser = 3,
    kOptionSeek = 4,
    kOptionSkip = 5,
    kOptionBookmark = 6,
    kOptionEconomy = 7,
    kOptionNextMedia = 9,
    kOptionPreviousMedia = 10,
    kOptionSleep = 11,
  };

  static constexpr const char* kEqualiserFile = "../data/sav/BrisvalEqualisor.ini";
  static constexpr const char* kAlarmsFile = TBrisvalKernelAlarmsFile::kPath;
  static constexpr int kPresetCount = 7;  // 0 automatic .. 6 club
  static constexpr int kListSeconds = 4;
  static constexpr int64_t kSeekSendUs = 500000;
  static constexpr int kSeekIdleSeconds = 7;
  static constexpr int kSeekStepSeconds = 10;

  // All four are the play screen: screen draws the lists, playback is what
  // plays, answers takes the cache's answers, listener the screen's own
  // duties.
  TBrisvalKernelPlayOptions(TBrisvalKernelButton* screen, TBrisvalKernelPlayback* playback,
                            TBrisvalKernelCacheListener* answers,
                            TBrisvalKernelPlayOptionsListener* listener, TBrisvalKernelCache* cache,
                            TBrisvalKernelMainTool* tool, PlatformClock* clock);

  // ---- equaliser settings file
  // Reads the preset and the 3D value (creating the file with 0 and 0 when
  // it cannot be read); the play screen's preset follows.
  void LoadEqualiser();
  // False when the values did not reach the file.
  bool SaveEqualiser();

  // ---- the lists
  bool IsOpen() const { return overlay != Overlay::kNone; }
  void OpenOptions();
  void ShowPresetList();
  // Closes every list and leaves seek mode (Enter, Home).
  void CloseAll();
  void OnKeyUp();
  void OnKeyDown();
  void OnKeyRight();
  void OnKeyLeft();
  void OnKeySelect();
  // The volume keys while the sleep-minutes input has them.
  void OnVolumeUp();
  void OnVolumeDown();

  // ---- seek
  bool InSeekMode() const { return seekMode != SeekMode::kOff; }
  void EnterSeekMode(bool forward);
  void OnSeekKeyRight();
  void OnSeekKeyLeft();
  void OnSeekKeySelect();
  // Clears the steps that wait for the held position.
  void ClearSeekSteps();
  // The item ended by itself: seek mode ends with it.
  void OnItemEnded();
  // Applies a waiting step to the held position; returns the target.
  uint32_t OnHeldPosition(uint32_t position, uint32_t total);

  // ---- favourite key, bookmarks, transactions
  void OnKeyFav();
  void RefreshBookmarkAction();
  // A favourites answer: the favourite-added screen.
  void OnFavouriteAdded();
  // A transaction answer (text) while the screen is active.
  void OnTransaction(TBVXMLParser& parser, const char* text);
  bool FilterKey(uint16_t code, uint16_t kind);
  // The second row of the main display: the active bookmark action's text
  // when it asks to be shown, else the item's second line.
  const TMAString& SecondRow() const;

  // ---- periodic duties
  // The duties that hold back the later ones (transaction reload, list
  // close, seek); true when one of them is pending.
  bool HandleEarlyDuties(int64_t nowUs);
  // The bookmark refresh.
  bool HandleBookmarkDuty();
  // The sleep timer: standby when its end passed, whatever screen is current.
  void HandleSleepTimer(int64_t nowUs);
  bool SleepTimerRunning() const { return sleepEndUs != 0; }

  // ---- the play screen's duties
  // A list or a 4-s screen covers the main display.
  bool CoversMain() const { return menuDeadlineUs != 0 || IsOpen(); }
  // The screen is left: a shown transaction ends and no list closes later.
  void OnScreenLeft();
  bool TransactionShown() const { return transaction.transactionShown != 0; }
  // Ends a shown transaction (Left leads out of it).
  void EndTransaction() { transaction.EndTransaction(); }

  // ---- where the settings live (tests point them at a sandbox)
  void SetEqualiserFile(const TMAString& path) { equaliserPath = path; }
  void SetAlarmsFile(const TMAString& path) { alarmsPath = path; }
  const TMAString& EqualiserFile() const { return equaliserPath; }
  const TMAString& AlarmsFile() const { return alarmsPath; }

  // ---- state, read by the play screen and tests
  Overlay CurrentOverlay() const { return overlay; }
  uint8_t Value3D() const { return value3D; }
  int SleepMinutes() const { return sleepMinutes; }
  // Hours, minutes, seconds.
  const uint8_t (&SeekTargetTime() const)[3] { return seekTarget; }
  bool BookmarkActive() const { return bookmarkActive; }
  // Seconds from the item's start; 0: none.
  uint32_t BookmarkNextChange() const { return bookmarkNextChange; }

 private:
  Overlay overlay = Overlay::kNone;
  int64_t menuDeadlineUs = 0;  // monotonic; 0: none
  uint8_t value3D = 0;
  TMAString equaliserPath = kEqualiserFile;
  TMAString alarmsPath = kAlarmsFile;

  int sleepMinutes = 60;
  int64_t sleepEndUs = 0;  // monotonic; 0: none

  SeekMode seekMode = SeekMode::kOff;
  // What seekTarget stands on (SeekTargetTransition moves it).
  SeekTarget seekTargetState = SeekTarget::kUnknown;
  uint8_t seekTarget[3] = {0, 0, 0};
  int64_t lastSeekKeyUs = 0;  // monotonic
  int64_t seekIdleDeadlineUs = 0;  // monotonic; 0: none

  bool bookmarkActive = false;
  uint32_t bookmarkNextChange = 0;  // seconds from the item's start; 0: none
  TMAString bookmarkExtraData;
  bool bookmarkShowUser = false;
  TMAString bookmarkShowUserTitle;
  bool bookmarkAddInMenu = false;
  TMAString bookmarkMenuTitle;
  TMAString savedLine;

  TBrisvalKernelTransaction transaction;

  int64_t NowUs();
  void ArmListDeadline();
  void BackToMain();
  void SendList();
  void Move(bool up);
  void SaveAlarmSource(int n);
  void OpenSleepMenu();
  void OpenSleepInput();
  void OpenConfirm(bool selectNo);
  void CancelSleep();
  void Confirm();
  void OnOptionChosen(intptr_t value);
  void SeekKey(bool forward);
  // Playback is held so that the held position comes with a step waiting.
  void HoldForStep(bool forward);
  void RunSeekDuty(int64_t nowUs);
  // The clock's total: the item's duration.
  void ShowDurationTotal();
  void SetFavouriteBar();

  TBrisvalKernelButton* screen;
  TBrisvalKernelPlayback* playback;
  TBrisvalKernelCacheListener* answers;
  TBrisvalKernelPlayOptionsListener* listener;
  TBrisvalKernelCache* cache;
  TBrisvalKernelMainTool* tool;
  PlatformClock* clock;
};
