#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "framework/links/ShowLink.h"
#include "show/TBrisvalChrono.h"
#include "show/TBrisvalScreenTool.h"
#include "show/TBrisvalScrolling.h"

class LcdDevice;
class PlatformClock;
class TBVLanguage;
struct ControlFrameView;

// TBrisvalShowScreen: what the display shows. It turns display-link
// commands into drawings on the layers, runs the periodic work (clocks,
// scrolling lines, chronometers, bottom-bar restore, popup animation) and
// writes the shown layer to the LCD when it changed.
//
// The main object (TBrisvalShowMain) owns the sockets and the loop and
// hands every whole frame to DispatchShowCommand, and calls Tick once per
// pass; tests drive this class directly with a fake clock and a host LCD.
//
// Intervals (scroll steps, overlay and bottom-bar timers, popup animation)
// run on the monotonic clock; the wall clock is read only for what is shown
// (the clocks and the date).
//
// Threading: one thread (the display program's loop).
class TBrisvalShowScreen {
 public:
  struct Paths {
    std::string skin = "skin.data";
    std::string factoryIni = "/root/data/conf/BrisvalShow.ini";
    std::string userIni = "/root/data/sav/BrisvalShow.ini";
    std::string language = "/root/data/conf/BrisvalLanguage.ini";
  };

  TBrisvalShowScreen(PlatformClock& clock, LcdDevice& lcd, const Paths& paths);
  virtual ~TBrisvalShowScreen();
  TBrisvalShowScreen(const TBrisvalShowScreen&) = delete;
  TBrisvalShowScreen& operator=(const TBrisvalShowScreen&) = delete;

  // Start-up: settings (and the skin), then the start-up picture.
  void Start();
  void DispatchShowCommand(const ControlFrameView& frame);
  void Tick(bool force);
  // Microseconds until Tick has something to do without a new command (0:
  // now, -1: nothing until one comes): a scroll step, a clock's or a
  // chronometer's next second, the end of a bottom line's or an overlay's
  // two seconds, the popup's next picture.
  int64_t WaitUs();
  void FlushFrame();
  void LoadShowConfig();
  void SetScreenLevel(uint8_t b);
  void PreviewLevels(uint8_t contrast, uint8_t brightness);
  // 12-hour form of an hour; the suffix stays empty in 24-hour mode.
  void Convert12Hour(int& hour, int minute, std::string& suffix) const;

  TBrisvalScreenTool& Tool() { return tool; }
  bool TwelveHour() const { return twelveHour; }
  bool DisplayOff() const { return displayOff; }
  ShowLink::TitleMode CurrentTitleMode() const { return titleMode; }
  ShowLink::Area CurrentArea() const { return areaKind; }
  ShowLink::BottomMode CurrentBottomMode() const { return bottomMode; }
  const TBrisvalChrono& Chrono(int i) const { return chronos[i & 1]; }
  const TBrisvalScrolling& MenuRowScroller(int i) const { return menuRowScrollers[i & 3]; }
  const TBrisvalScrolling& InfosScroller() const { return infosScroller; }
  int CurrentInfosItem() const { return currentItem; }
  int InfosItemCount() const { return static_cast<int>(infosItems.size()); }
  const std::string& InfosStaticText() const { return infosStaticText; }
  int ScrollDelay() const { return scrollDelay; }
  int ScrollStepColumns() const { return scrollStep; }

 private:
  struct InfosItem {
    std::string staticText;
    std::string scrollingText;
    std::vector<uint8_t> picture;  // converted record, empty when none
    int start = 0;
    int end = 0;
  };

  int64_t NowUs();
  static int RowOf(int rowCount, uint8_t b);
  static int CountOf(uint8_t b, int current);
  void ClearScreen();
  void ClearArea();
  void ClearBottom();
  void ClearTitle();
  void DrawNetworkIcon();
  void DrawStatusIcons();
  void DrawCentredBottom(const std::string& text);
  void DrawRightBottom(const std::string& text);
  void StartOverlay(int icon);
  // From the stored network word.
  void ApplyNetworkLight();
  // One method per command that does more than one call.
  void Refresh();
  void HoldIcon(uint8_t b);
  void ScreenMode(uint8_t b);
  bool TitleShowsIcons() const;
  void SelectArea(uint8_t b);
  // ARROWS and SIDE_INDICATORS: the sides A names show (B1) or hide their
  // icon on row 38.
  void SideIcons(uint8_t a, uint8_t b, int shownIcon, bool& left, uint8_t leftColumn, bool& right,
                 uint8_t rightColumn);
  void SelectBottomMode(uint8_t b);
  void FormRow(uint8_t a, uint8_t b, const ShowLink::FormRowPayload& p);
  void FormValueRow(uint8_t b, const ShowLink::FormValueRowPayload& p);
  void MenuRow(uint8_t a, uint8_t b, const std::string& text);
  void ListItem(uint8_t a, uint8_t b, const std::string& text, uint8_t icon1, uint8_t icon2);
  void BottomBar(uint8_t b, const std::string& text, uint8_t icon);
  void Popup(uint8_t b, const std::string& text);
  void Chrono(uint8_t a, uint8_t b, const ControlFrameView& frame);
  void UpdateInfos(uint8_t a, const std::string& document);
  void AppendInfosItems(bool recordPositions);
  void RedrawInfos();
  void CheckInfosItem();
  void TransactionImage(const std::string& document);
  void Picture(const uint8_t* bytes, size_t length);
  void DisplayPower(uint8_t b);
  void TimeChanged();
  void Language(const std::string& section);
  void Clocks(bool force);
  void StandbyClock(bool force);
  void DrawLargeDigits(int hour, int minute, bool colon, const std::string& suffix,
                       const std::tm& local);
  void DrawArrowsAndIndicators();
  void BottomRestore();
  void PopupAnimation();
  std::tm LocalNow();

  TBrisvalScreenTool tool;
  PlatformClock& clock;
  LcdDevice& lcd;
  Paths paths;
  std::unique_ptr<TBVLanguage> language;

  ShowLink::TitleMode titleMode = ShowLink::TitleMode::kText;
  uint32_t statusFlags = 0;
  uint32_t networkFlags = 0;
  bool lightOn = false;
  bool waitLightSent = false;
  ShowLink::Area areaKind = ShowLink::Area::kClock;
  TBrisvalScrolling selectionScroller;
  TBrisvalScrolling valueScroller;
  int menuRows = 0;
  int inputRows = 0;
  TBrisvalScrolling menuRowScrollers[4];
  TBrisvalChrono chronos[2];
  bool leftArrow = false, rightArrow = false;
  int formRows = 0;
  ShowLink::BottomMode bottomMode = ShowLink::BottomMode::kBar;
  uint8_t leftIcon = 0, centreIcon = 0, rightIcon = 0;
  std::string leftText, centreText, rightText;
  int64_t bottomRestoreUs = 0;
  TBrisvalScrolling infosScroller;
  std::vector<InfosItem> infosItems;
  bool infosHeld = false;
  int currentItem = 0;
  std::string infosStaticText;
  int64_t overlayUntilUs = 0;
  int overlayIcon = 0;
  bool overlayHeld = false;
  int colonParity = -1;
  bool popupOpen = false;
  int popupIconNow = 0, popupIconFirst = 0, popupIconLast = 0;
  int64_t popupStepUs = 0;
  bool popupRepeat = false;
  bool started = false;
  bool skinLoaded = false;
  bool displayOff = false;
  int lastHour = -1, lastMinute = -1;
  bool twelveHour = false;
  // The second at which the zone link was last looked at.
  time_t zoneCheckedAt = 0;
  bool indicator = false, leftSide = false, rightSide = false;
  bool normalLevel = false;
  int scrollDelay = 0;
  int scrollStep = 0;
};
