/*
 * Turns display-link commands into drawing on the screen tool's layers and keeps the state those
 * commands describe: title mode, area kind, bottom mode, the Infos items, the popup, the overlay
 * icon, the chronometers and seven scrollers. Start must run before any command, because it gives
 * the scrollers and chronos the tool and the clock, loads the settings and shows the start-up
 * picture. Commands only draw into layers. Tick does the timed work (clocks, scroll steps,
 * restores and animations), and FlushFrame sends the LCD whichever layer is shown, popup, overlay
 * or screen, and only when it changed. WaitUs tells the main loop how long it may sleep before the
 * next of those jobs is due.
 */
#include "show/TBrisvalShowScreen.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "framework/links/ShowLink.h"
#include "framework/service/TBVLanguage.h"
#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "framework/text/TMAString.h"
#include "platform/LcdDevice.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformPath.h"
#include "show/TBrisvalBmpToSkin.h"

#include "framework/service/TBVXMLBase64Data.h"
#include "framework/service/TBVXMLInfosParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "platform/PlatformTimeZone.h"

namespace {

using namespace ShowLink;

// How long a flashed or letter overlay icon stays up, and how long a timed centre icon holds the
// bottom line before its text comes back. TimeChanged restarts both from now.
constexpr int64_t kTwoSecondsUs = 2000000;
// Frame interval of the popup animation; it applies to popup icons 27 to 30 only.
constexpr int64_t kPopupStepUs = 500000;
// Icon code drawn over a hidden arrow, indicator or side icon, and remembered for every bottom
// slot that ClearBottom empties.
constexpr uint8_t kIconBlank = 20;
// Drawn when no network level flag is set, which includes the case where only the joining flag is
// set.
constexpr int kIconNoNetwork = 15;

// The network levels in the order the display looks for them, and their icons.
struct NetworkLevel {
  NetworkIcon value;
  int icon;
};
// The first set flag in this order wins, so the lowest set level is shown. For example, flags for
// 50 and 100 both set give icon 2.
constexpr NetworkLevel kNetworkLevels[] = {{NetworkIcon::kLevel25, 1},
                                           {NetworkIcon::kLevel50, 2},
                                           {NetworkIcon::kLevel75, 3},
                                           {NetworkIcon::kLevel100, 4}};
// Icon drawn at the top-left by Start and left in place until the first frame arrives.
constexpr int kStartupPicture = 50;
// Top-left dot of the overlay icon on layer 1 and of the popup icon on layer 2.
constexpr int kOverlayRow = 16;
constexpr int kOverlayColumn = 40;
// First dot row of the bottom line's texts and icons, below the separator drawn at row 52.
constexpr int kBottomRow = 55;

bool Has(uint8_t bits, uint8_t bit) { return (bits & bit) != 0; }

// Converts a 1-bit BMP into one drawing record; empty when it does not convert.
std::vector<uint8_t> ConvertPicture(const uint8_t* bytes, size_t length) {
  TBrisvalBmpToSkin converter;
  if (!converter.BmpToRecord(bytes, length, 0, 0)) return {};
  size_t size = 0;
  const uint8_t* out = converter.GetOutput(size);
  // The output is copied into the returned vector while the local converter still exists. A null
  // output or a failed conversion gives an empty vector, which every caller treats as no picture.
  return out ? std::vector<uint8_t>(out, out + size) : std::vector<uint8_t>();
}


}  // namespace

// The language object is built once here. The skin and the settings wait for Start, which reads
// them through LoadShowConfig.
TBrisvalShowScreen::TBrisvalShowScreen(PlatformClock& c, LcdDevice& l, const Paths& p)
    : clock(c), lcd(l), paths(p) {
  // The ini and language classes map absolute paths onto the platform themselves.
  language = std::make_unique<TBVLanguage>(TMAString(paths.language.c_str()));
}

TBrisvalShowScreen::~TBrisvalShowScreen() = default;

int64_t TBrisvalShowScreen::NowUs() { return clock.MonotonicUs(); }

void TBrisvalShowScreen::Start() {
  // Scrollers and chronos get the tool and the clock before LoadShowConfig, which sets every
  // scroller's speed. The start-up picture is flushed straight away, so the LCD shows it before
  // any command arrives.
  for (TBrisvalScrolling* s :
       {&selectionScroller, &valueScroller, &menuRowScrollers[0], &menuRowScrollers[1],
        &menuRowScrollers[2], &menuRowScrollers[3], &infosScroller})
    s->Attach(&tool, &clock);
  for (TBrisvalChrono& ch : chronos) ch.Attach(&tool, &clock);
  LoadShowConfig();
  tool.DrawItem(0, 0, 0, TBrisvalScreenTool::kKindIcon, kStartupPicture, false);
  FlushFrame();
}

// ------------------------------------------------------------------ helpers

int TBrisvalShowScreen::RowOf(int rowCount, uint8_t b) {
  // Top dot row of row i + 1 in a layout of rowCount rows; index 0 is unused. For example,
  // RowOf(3, RowBit(2)) gives 27 and RowOf(4, RowBit(4)) gives 42.
  static constexpr int kRows[5][4] = {
      {0, 0, 0, 0}, {27, 0, 0, 0}, {19, 35, 0, 0}, {15, 27, 39, 0}, {12, 22, 32, 42}};
  // A count outside 1 to 4, or a byte without any listed row bit, gives 0, which MenuRow takes as
  // no row.
  if (rowCount < 1 || rowCount > 4) return 0;
  // The highest listed bit wins.
  for (int i = rowCount - 1; i >= 0; --i) {
    // With the bits for rows 1 and 3 set in a four-row layout, row 3 is found first and 32 is
    // returned.
    if (Has(b, RowBit(i + 1))) return kRows[rowCount][i];
  }
  return 0;
}

int TBrisvalShowScreen::CountOf(uint8_t b, int current) {
  // The highest set row bit gives the count, so bits for rows 2 and 3 make 3. A byte without any
  // row bit keeps the current count.
  int count = current;
  for (int rows = 1; rows <= 4; ++rows)
    if (Has(b, RowBit(rows))) count = rows;
  return count;
}

void TBrisvalShowScreen::ClearScreen() {
  // Rows 10 and 52 hold the separators that bound the title (rows 0 to 9), the area (11 to 51) and
  // the bottom line (53 to 63). The clearing methods below each blank one of those bands.
  tool.ClearLayer(0);
  tool.DrawHLine(0, 10);
  tool.DrawHLine(0, 52);
}

void TBrisvalShowScreen::ClearTitle() { tool.ClearRect(0, 0, 0, 10, 128); }

void TBrisvalShowScreen::ClearArea() {
  // Scrollers and chronos are stopped before the area is blanked; otherwise their next step or
  // tick would draw the old text back into it.
  selectionScroller.Stop();
  valueScroller.Stop();
  for (TBrisvalScrolling& s : menuRowScrollers) s.Stop();
  chronos[0].Hide();
  chronos[1].Hide();
  tool.ClearRect(0, 11, 0, 41, 128);
}

void TBrisvalShowScreen::ClearBottom() {
  // The remembered bottom icons and texts are reset as well, so a later BottomRestore paints
  // blanks instead of the previous bar.
  infosScroller.Stop();
  leftIcon = centreIcon = rightIcon = kIconBlank;
  leftText.clear();
  rightText.clear();
  tool.ClearRect(0, 53, 0, 11, 128);
}

void TBrisvalShowScreen::DrawNetworkIcon() {
  int icon = kIconNoNetwork;
  for (const NetworkLevel& level : kNetworkLevels) {
    if (HasIcon(networkFlags, level.value)) {
      icon = level.icon;
      break;
    }
  }
  tool.DrawItem(0, 0, 0, TBrisvalScreenTool::kKindIcon, icon, false);
}

void TBrisvalShowScreen::DrawStatusIcons() {
  struct Status {
    StatusIcon value;
    int icon;
  };
  // In bit order: a later icon covers an earlier one.
  static constexpr Status kStatus[7] = {{StatusIcon::kNoLevel, 9}, {StatusIcon::kLevel1, 5},
                                        {StatusIcon::kLevel2, 6},  {StatusIcon::kLevel3, 7},
                                        {StatusIcon::kLevel4, 8},  {StatusIcon::kCharging, 10},
                                        {StatusIcon::kFull, 85}};
  // Every set flag is drawn at the same place in table order. With charging and level 2 both set,
  // the charging icon is drawn last and is the one seen.
  for (const Status& s : kStatus) {
    if (HasIcon(statusFlags, s.value))
      tool.DrawItem(0, 0, 114, TBrisvalScreenTool::kKindIcon, s.icon, false);
  }
}

void TBrisvalShowScreen::DrawCentredBottom(const std::string& text) {
  // In the list area the text is centred within 121 columns and followed by icon 51. A text 41
  // wide starts at column 40 and its icon at 81. In other areas the tool centres the text itself.
  if (areaKind == Area::kList) {
    const int width = tool.TextWidth(text);
    const int column = std::max(0, (121 - width) / 2);
    tool.DrawText(0, kBottomRow, static_cast<uint8_t>(column), text, false, false, 0, 0);
    tool.DrawItem(0, kBottomRow, static_cast<uint8_t>(std::min(column + width, 255)),
                  TBrisvalScreenTool::kKindIcon, 51, false);
  } else {
    tool.DrawText(0, kBottomRow, 0, text, true, false, 0, 0);
  }
}

void TBrisvalShowScreen::DrawRightBottom(const std::string& text) {
  // Ends the text at column 121, before the right icon slot at columns 121 to 127. A text 30 wide
  // starts at column 91; any text wider than 121 starts at 0.
  const int column = std::max(0, 121 - tool.TextWidth(text));
  tool.DrawText(0, kBottomRow, static_cast<uint8_t>(column), text, false, false, 0, 0);
}

void TBrisvalShowScreen::StartOverlay(int icon) {
  // FlushFrame draws the icon on layer 1 once layer 0 is marked dirty, and it ends mirroring when
  // the two seconds have passed.
  overlayIcon = icon;
  overlayUntilUs = NowUs() + kTwoSecondsUs;
  tool.BeginMirror();
  tool.MarkDirty(0);
}

void TBrisvalShowScreen::DrawArrowsAndIndicators() {
  // These icons lie inside the area, so DrawLargeDigits, which clears the area, calls this to put
  // them back from the remembered flags.
  if (leftArrow) tool.DrawItem(0, 38, 0, TBrisvalScreenTool::kKindIcon, 18, false);
  if (rightArrow) tool.DrawItem(0, 38, 120, TBrisvalScreenTool::kKindIcon, 18, false);
  if (indicator) tool.DrawItem(0, 21, 0, TBrisvalScreenTool::kKindIcon, 98, false);
  if (leftSide) tool.DrawItem(0, 38, 10, TBrisvalScreenTool::kKindIcon, 97, false);
  if (rightSide) tool.DrawItem(0, 38, 110, TBrisvalScreenTool::kKindIcon, 97, false);
}

// ------------------------------------------------------------------ dispatch

void TBrisvalShowScreen::DispatchShowCommand(const ControlFrameView& frame) {
  if (!started) {
    // The first frame of any kind replaces the start-up picture.
    ClearScreen();
    // Title and area start as icons and clock, so Clocks begins drawing the large clock into the
    // area.
    titleMode = TitleMode::kIcons;
    areaKind = Area::kClock;
    started = true;
  }
  if (!IsAcceptable(frame)) return;  // unknown code, or shorter than its command needs
  const uint8_t command = frame.Command();
  // While the display is off, the commands that IgnoredWhileOff picks are dropped whole, so
  // nothing they would draw or store survives until the display comes back on.
  if (displayOff && IgnoredWhileOff(command)) return;
  const uint8_t a = frame.ArgA();
  const uint8_t b = frame.ArgB();
  constexpr uint8_t icon = TBrisvalScreenTool::kKindIcon;

  switch (command) {
    case BV_IPC_SHOW_TYPE_CLEAR_SCREEN: ClearScreen(); break;
    case BV_IPC_SHOW_TYPE_LOAD_CONFIG: LoadShowConfig(); break;
    case BV_IPC_SHOW_TYPE_REFRESH: Refresh(); break;
    // The flashed icon's code is b + 30, while the letter icon command passes b unchanged.
    case BV_IPC_SHOW_TYPE_FLASH_ICON: StartOverlay(b + 30); break;
    case BV_IPC_SHOW_TYPE_HOLD_ICON: HoldIcon(b); break;
    case BV_IPC_SHOW_TYPE_SCREEN_LEVEL:
      // A preview needs its two payload bytes. A preview bit with a shorter payload falls through
      // to SetScreenLevel, which ignores b unless a level bit is also set.
      if (Has(b, kLevelPreview) && frame.PayloadLength() >= 2)
        PreviewLevels(frame.U8(0), frame.U8(1));
      else
        SetScreenLevel(b);
      break;
    case BV_IPC_SHOW_TYPE_SCREEN_MODE: ScreenMode(b); break;
    case BV_IPC_SHOW_TYPE_CLEAR_TITLE: ClearTitle(); break;
    case BV_IPC_SHOW_TYPE_TITLE:
      // Title text is drawn only in text mode; in every other mode it is dropped, not kept for
      // later.
      if (titleMode == TitleMode::kText)
        tool.DrawText(0, 0, 0, DecodeTitle(frame), false, false, 0, 0);
      break;
    case BV_IPC_SHOW_TYPE_NETWORK_ICON:
      // The flags are stored even when the title shows no icons, so ScreenMode and Clocks can draw
      // them later. The light follows the flags in every mode.
      networkFlags = ShowCommandFlags(frame);
      if (TitleShowsIcons()) DrawNetworkIcon();
      ApplyNetworkLight();
      break;
    case BV_IPC_SHOW_TYPE_STATUS_ICONS:
      statusFlags = ShowCommandFlags(frame);
      if (TitleShowsIcons()) DrawStatusIcons();
      break;
    case BV_IPC_SHOW_TYPE_SELECT_AREA: SelectArea(b); break;
    case BV_IPC_SHOW_TYPE_CLEAR_AREA: ClearArea(); break;
    case BV_IPC_SHOW_TYPE_ARROWS: SideIcons(a, b, 18, leftArrow, 0, rightArrow, 120); break;
    case BV_IPC_SHOW_TYPE_MENU_ROW: MenuRow(a, b, DecodeTextRow(frame)); break;
    // Layout commands only set the row count that later row commands pass to RowOf; nothing is
    // drawn.
    case BV_IPC_SHOW_TYPE_MENU_LAYOUT: menuRows = CountOf(b, menuRows); break;
    case BV_IPC_SHOW_TYPE_CHRONO: Chrono(a, b, frame); break;
    case BV_IPC_SHOW_TYPE_LIST_ITEM: {
      const ListItemPayload p = DecodeListItem(frame);
      ListItem(a, b, p.text, p.icon1, p.icon2);
      break;
    }
    case BV_IPC_SHOW_TYPE_INPUT_ROW: {
      const InputRowPayload p = DecodeInputRow(frame);
      tool.DrawText(0, static_cast<uint8_t>(RowOf(inputRows, b)), 0, p.text, true, false, p.first,
                    p.count);
      break;
    }
    case BV_IPC_SHOW_TYPE_INPUT_LAYOUT: inputRows = CountOf(b, inputRows); break;
    case BV_IPC_SHOW_TYPE_BOTTOM_MODE: SelectBottomMode(b); break;
    case BV_IPC_SHOW_TYPE_CLEAR_BOTTOM: ClearBottom(); break;
    case BV_IPC_SHOW_TYPE_BOTTOM_BAR: {
      const BottomBarPayload p = DecodeBottomBar(frame);
      BottomBar(b, p.text, p.icon);
      break;
    }
    case BV_IPC_SHOW_TYPE_INFOS:
      UpdateInfos(a, Has(a, kInfosNewDocument) ? DecodeDocument(frame) : std::string());
      break;
    case BV_IPC_SHOW_TYPE_POPUP: Popup(b, DecodeTitle(frame)); break;
    case BV_IPC_SHOW_TYPE_FORM_ROW: FormRow(a, b, DecodeFormRow(frame)); break;
    case BV_IPC_SHOW_TYPE_FORM_LAYOUT: formRows = CountOf(b, formRows); break;
    case BV_IPC_SHOW_TYPE_FORM_VALUE_ROW: FormValueRow(b, DecodeFormValueRow(frame)); break;
    case BV_IPC_SHOW_TYPE_DISPLAY_POWER: DisplayPower(b); break;
    // Gauge icons use the codes b + 100 and are drawn at column 13 of the bottom line.
    case BV_IPC_SHOW_TYPE_GAUGE_ICON: tool.DrawItem(0, kBottomRow, 13, icon, b + 100, false); break;
    case BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE: TransactionImage(DecodeDocument(frame)); break;
    case BV_IPC_SHOW_TYPE_PICTURE: Picture(frame.Payload(), frame.PayloadLength()); break;
    case BV_IPC_SHOW_TYPE_TIME_CHANGED: TimeChanged(); break;
    case BV_IPC_SHOW_TYPE_LANGUAGE: Language(DecodeTitle(frame)); break;
    // Set directly from the frame. A later LANGUAGE command sets it again from the language's time
    // format.
    case BV_IPC_SHOW_TYPE_CLOCK_FORMAT: twelveHour = (b == kClock12Hour); break;
    case BV_IPC_SHOW_TYPE_LETTER_ICON: StartOverlay(b); break;
    case BV_IPC_SHOW_TYPE_CENTRE_ICON: tool.DrawItem(0, 16, 40, icon, b, false); break;
    case BV_IPC_SHOW_TYPE_INDICATOR:
      if (Has(a, kIndicatorOne)) {
        indicator = Has(b, kShown);
        tool.DrawItem(0, 21, 0, icon, indicator ? 98 : kIconBlank, false);
      }
      break;
    case BV_IPC_SHOW_TYPE_SIDE_INDICATORS:
      SideIcons(a, b, 97, leftSide, 10, rightSide, 110);
      break;
    default: break;
  }
}

// ------------------------------------------------------------------ commands

void TBrisvalShowScreen::Refresh() {
  // While a popup is shown, layer 0 is not marked, so forcing does not send the hidden screen.
  // Tick(true) still redraws the clocks and flushes whatever changed.
  if (!popupOpen) tool.MarkDirty(0);
  Tick(true);
}

void TBrisvalShowScreen::HoldIcon(uint8_t b) {
  // A byte with both bits holds icon 30 and releases it in the same call, so the release wins. A
  // held icon has no deadline: WaitUs and FlushFrame ignore overlayUntilUs while overlayHeld is
  // set.
  if (Has(b, kHoldWaitIcon)) {
    overlayIcon = 30;
    overlayHeld = true;
    tool.BeginMirror();
  }
  if (Has(b, kReleaseWaitIcon)) {
    overlayHeld = false;
    tool.EndMirror();
  }
  tool.MarkDirty(0);
}

bool TBrisvalShowScreen::TitleShowsIcons() const {
  return titleMode == TitleMode::kClock || titleMode == TitleMode::kIcons;
}

void TBrisvalShowScreen::ScreenMode(uint8_t b) {
  // Every mode but the title's clears the title row.
  for (TitleMode mode : {TitleMode::kText, TitleMode::kClock, TitleMode::kIcons, TitleMode::kBlank}) {
    // The bits are taken in the loop's order and the last set one becomes the mode. Every set bit
    // except the text mode's clears the title row, so text mode keeps whatever the title row
    // holds.
    if (!Has(b, TitleModeBit(mode))) continue;
    if (mode != TitleMode::kText) ClearTitle();
    titleMode = mode;
  }
  // The icons are redrawn at once instead of waiting for the next network or status command.
  if (TitleShowsIcons()) {
    DrawNetworkIcon();
    DrawStatusIcons();
  }
  tool.MarkDirty(0);
}

void TBrisvalShowScreen::SelectArea(uint8_t b) {
  // As with the title modes, the last set selector wins. Every selector except the wait area
  // clears the area, so a wait area keeps what is drawn there.
  for (const AreaSelector& selector : kAreaSelectors) {
    if (!Has(b, selector.bit)) continue;
    if (selector.area != Area::kWait) ClearArea();
    areaKind = selector.area;
  }
  tool.MarkDirty(0);
}

void TBrisvalShowScreen::SideIcons(uint8_t a, uint8_t b, int shownIcon, bool& left,
                                   uint8_t leftColumn, bool& right, uint8_t rightColumn) {
  constexpr uint8_t icon = TBrisvalScreenTool::kKindIcon;
  // Only the sides named in a are touched. Each touched side takes its state from b's shown bit,
  // and a hidden side is painted over with the blank icon.
  if (Has(a, kSideLeft)) {
    left = Has(b, kShown);
    tool.DrawItem(0, 38, leftColumn, icon, left ? shownIcon : kIconBlank, false);
  }
  if (Has(a, kSideRight)) {
    right = Has(b, kShown);
    tool.DrawItem(0, 38, rightColumn, icon, right ? shownIcon : kIconBlank, false);
  }
}

void TBrisvalShowScreen::SelectBottomMode(uint8_t b) {
  // The mode bits are checked in this order, so the last set one decides the mode. The Infos
  // actions below still run whenever the Infos bit is set.
  if (Has(b, BottomModeBit(BottomMode::kBar))) bottomMode = BottomMode::kBar;
  if (Has(b, BottomModeBit(BottomMode::kInfos))) {
    bottomMode = BottomMode::kInfos;
    // The Infos line is cleared (and its scroller stopped) before every
    // screen that shows it; this mode brings it back on the strip it holds.
    if (infosHeld && !infosItems.empty()) infosScroller.Resume();
    // The forced step redraws a scrolling window at once instead of after the next delay. The
    // static label is then drawn again at the start of the line.
    infosScroller.Start();
    infosScroller.ForcedStep();
    tool.DrawText(0, kBottomRow, 0, infosStaticText, false, false, 0, 0);
  }
  if (Has(b, BottomModeBit(BottomMode::kPlain))) bottomMode = BottomMode::kPlain;
  if (Has(b, BottomModeBit(BottomMode::kGauge))) bottomMode = BottomMode::kGauge;
  tool.MarkDirty(0);
}

void TBrisvalShowScreen::FormRow(uint8_t a, uint8_t b, const FormRowPayload& p) {
  constexpr uint8_t icon = TBrisvalScreenTool::kKindIcon;
  const int r = RowOf(formRows, b);
  // The label goes at column 8, "-" at 62 and "+" at 121. The value icon, 60 + value, sits one row
  // lower at column 69, and values above 12 draw icon 0 instead.
  tool.DrawText(0, static_cast<uint8_t>(r), 8, p.label, false, false, 0, 0);
  tool.DrawText(0, static_cast<uint8_t>(r), 121, "+", false, false, 0, 0);
  tool.DrawText(0, static_cast<uint8_t>(r), 62, "-", false, false, 0, 0);
  tool.DrawItem(0, static_cast<uint8_t>(r + 1), 69, icon, p.value <= 12 ? 60 + p.value : 0, false);
  // The selection marker, icon 80, sits at column 1, two rows below the top of the row.
  if (Has(a, kRowSelected)) tool.DrawItem(0, static_cast<uint8_t>(r + 2), 1, icon, 80, false);
}

void TBrisvalShowScreen::FormValueRow(uint8_t b, const FormValueRowPayload& p) {
  const int r = RowOf(formRows, b);
  const std::string label = TBrisvalScreenTool::SpacedLabel(p.label);
  tool.DrawText(0, static_cast<uint8_t>(r), 2, label, false, false, 0, 0);
  // A label wider than the row leaves no room: the zone is clamped to
  // nothing instead of a negative (wrapped) width.
  const int w = tool.TextWidth(label);
  // A label 40 wide gives a value zone that starts at column 42 and is 86 wide, ending at column
  // 127. A label 130 wide gives column 127 and width 0.
  const int column = std::min(w + 2, 127);
  valueScroller.Setup(0, static_cast<uint8_t>(r), static_cast<uint8_t>(column),
                      std::max(0, 126 - w), false);
  // Every value goes through the scroller: one that fits is drawn once by Build, and a longer one
  // scrolls.
  valueScroller.AppendText(p.value);
  valueScroller.Build();
  valueScroller.Start();
}

void TBrisvalShowScreen::ApplyNetworkLight() {
  // A level turns the light on only on the change from no level, and only at the normal screen
  // level. Joining asks for the wait light once, until another state comes. No flag at all asks
  // for the light off on every call.
  bool anyLevel = false;
  for (const NetworkLevel& level : kNetworkLevels) anyLevel |= HasIcon(networkFlags, level.value);
  if (anyLevel) {
    if (!lightOn) {
      lightOn = true;
      if (normalLevel) lcd.Request(LcdDevice::kRequestLightOn, 0);
    }
    waitLightSent = false;
  } else if (HasIcon(networkFlags, NetworkIcon::kJoining)) {
    if (!waitLightSent) {
      lcd.Request(LcdDevice::kRequestLightWait, 0);
      waitLightSent = true;
    }
    lightOn = false;
  } else {
    lightOn = false;
    waitLightSent = false;
    lcd.Request(LcdDevice::kRequestLightOff, 0);
  }
}

void TBrisvalShowScreen::MenuRow(uint8_t a, uint8_t b, const std::string& text) {
  const int r = RowOf(menuRows, b);
  // A row of 0 means b names no row of the current layout, or the count is out of range, so the
  // command is ignored.
  if (r == 0) return;
  if (!text.empty()) {
    // Only a text wider than the screen and flagged to scroll gets a scroller, one for each row
    // bit in b. Any other text is drawn once.
    if (Has(a, kMenuRowScrolls) && tool.TextWidth(text) > 128) {
      for (int i = 0; i < 4; ++i) {
        if (!Has(b, RowBit(i + 1))) continue;
        TBrisvalScrolling& s = menuRowScrollers[i];
        s.Setup(0, static_cast<uint8_t>(r), 0, 128, false);
        s.AppendText(text);
        s.Build();
        s.Start();
      }
    } else {
      tool.DrawText(0, static_cast<uint8_t>(r), 0, text, Has(a, kMenuRowCentred), false, 0, 0);
    }
  }
  for (int i = 0; i < 2; ++i) {
    // Each flagged chrono is placed on this row and drawn now, not at its next tick.
    if (!Has(a, i == 0 ? kMenuRowChrono1 : kMenuRowChrono2)) continue;
    chronos[i].Place(0, static_cast<uint8_t>(r), 0, true);
    chronos[i].Force();
    chronos[i].DrawTime();
  }
}

void TBrisvalShowScreen::ListItem(uint8_t a, uint8_t b, const std::string& textIn, uint8_t icon1,
                                  uint8_t icon2) {
  // List rows always use the four-row positions.
  const int r = RowOf(4, b);
  int margin = 126;
  // Icons take room from the text's margin. icon1 alone leaves 118; both icons leave 110, with
  // icon2 at column 112. icon2 alone is drawn at column 120 and leaves 118.
  if (icon1 != 0) {
    tool.DrawItem(0, static_cast<uint8_t>(r), 120, TBrisvalScreenTool::kKindIcon, icon1, false);
    margin = 118;
  }
  if (icon2 != 0) {
    tool.DrawItem(0, static_cast<uint8_t>(r), static_cast<uint8_t>(margin - 6),
                  TBrisvalScreenTool::kKindIcon, icon2, false);
    margin -= 8;
  }
  if (Has(a, kRowSelected)) {
    // The selected row's nine dot rows are inverted across the whole width. Its text goes into the
    // inverted selection scroller from column 1, so a long text scrolls and a short one is drawn
    // once.
    tool.InvertRows(0, static_cast<uint8_t>(r), 9);
    selectionScroller.Setup(0, static_cast<uint8_t>(r), 1, margin, true);
    selectionScroller.AppendText(textIn);
    selectionScroller.Build();
    selectionScroller.Start();
  } else {
    // Characters are cut from the end until the text fits; with a margin of 126, the text may be
    // at most 125 columns wide.
    std::string text = textIn;
    while (!text.empty() && tool.TextWidth(text) > margin - 1) text.pop_back();
    tool.DrawText(0, static_cast<uint8_t>(r), 1, text, false, false, 0, 0);
  }
}

void TBrisvalShowScreen::BottomBar(uint8_t b, const std::string& t, uint8_t c) {
  constexpr uint8_t icon = TBrisvalScreenTool::kKindIcon;
  // Any bar command cancels a pending restore; only a timed centre command sets a new one below.
  bottomRestoreUs = 0;
  if (Has(b, kBarLeft)) {
    if (Has(b, kBarText)) {
      // Left and right texts and icons are remembered for BottomRestore, but a centre text drawn
      // without the timed form is not.
      leftText = t;
      tool.DrawText(0, kBottomRow, 8, t, false, false, 0, 0);
    }
    if (Has(b, kBarIcon)) {
      leftIcon = c;
      tool.DrawItem(0, kBottomRow, 0, icon, c, false);
    }
  }
  if (Has(b, kBarCentre)) {
    const bool text = Has(b, kBarText), withIcon = Has(b, kBarIcon), timed = Has(b, kBarTimed);
    // With text, icon and timed all set, the icon shows now and BottomRestore draws the remembered
    // text in its place two seconds later.
    if (text && withIcon && timed) {
      centreText = t;
      centreIcon = c;
      bottomRestoreUs = NowUs() + kTwoSecondsUs;
      tool.DrawItem(0, kBottomRow, 63, icon, c, false);
    } else if (text) {
      DrawCentredBottom(t);
    } else if (withIcon) {
      centreIcon = c;
      tool.DrawItem(0, kBottomRow, 63, icon, c, false);
    }
  }
  if (Has(b, kBarRight)) {
    if (Has(b, kBarText)) {
      rightText = t;
      DrawRightBottom(t);
    }
    if (Has(b, kBarIcon)) {
      rightIcon = c;
      tool.DrawItem(0, kBottomRow, 121, icon, c, false);
    }
  }
}

void TBrisvalShowScreen::BottomRestore() {
  // Runs only in bar mode once the deadline is reached, and rebuilds the whole line from what
  // BottomBar remembered.
  if (bottomMode != BottomMode::kBar || bottomRestoreUs == 0 || NowUs() < bottomRestoreUs) return;
  constexpr uint8_t icon = TBrisvalScreenTool::kKindIcon;
  tool.ClearRect(0, 53, 0, 10, 128);
  tool.DrawText(0, kBottomRow, 8, leftText, false, false, 0, 0);
  tool.DrawItem(0, kBottomRow, 0, icon, leftIcon, false);
  DrawCentredBottom(centreText);
  DrawRightBottom(rightText);
  tool.DrawItem(0, kBottomRow, 121, icon, rightIcon, false);
  // A value of zero marks that no restore is pending.
  bottomRestoreUs = 0;
}

void TBrisvalShowScreen::Popup(uint8_t b, const std::string& text) {
  // Closing drops only the popup state. Layer 0 is sent again at the next flush in which it is
  // marked changed.
  if (b == kPopupClose) {
    popupOpen = false;
    popupIconNow = popupIconFirst = popupIconLast = 0;
    popupRepeat = false;
    popupStepUs = 0;
    return;
  }
  popupOpen = true;
  // The animation interval starts now, and PopupAnimation redraws the icon once it has passed.
  popupStepUs = NowUs();
  // The popup has its own layer with the same separators, so layer 0 keeps the screen under it
  // untouched.
  tool.ClearLayer(2);
  tool.DrawHLine(2, 10);
  tool.DrawHLine(2, 52);
  struct Kind {
    PopupIcon kind;
    int icon;
    bool repeat;
  };
  // In the order the display takes the bits: a later one's icon wins.
  static constexpr Kind kKinds[4] = {{PopupIcon::kError, 27, true},
                                     {PopupIcon::kDone, 28, false},
                                     {PopupIcon::kWarning, 29, true},
                                     {PopupIcon::kWait, 30, true}};
  for (const Kind& k : kKinds) {
    if (!Has(b, PopupIconBit(k.kind))) continue;
    // First, current and last icon are the same for every kind here. The last set bit's icon and
    // repeat setting decide.
    popupIconFirst = popupIconNow = popupIconLast = k.icon;
    popupRepeat = k.repeat;
    tool.DrawItem(2, kOverlayRow, kOverlayColumn, TBrisvalScreenTool::kKindIcon, k.icon, false);
  }
  tool.DrawText(2, 0, 0, text, false, false, 0, 0);
  // Shown even when the skin lacks the icon and the text is empty.
  tool.MarkDirty(2);
}

void TBrisvalShowScreen::PopupAnimation() {
  if (!popupOpen || popupStepUs <= 0) return;
  // Icons 27 to 30 step every half second; other codes step at once. An error popup opened at t
  // redraws icon 27 at the first pass after t + 500000 and restarts the interval. A done popup,
  // which does not repeat, redraws once and stops.
  const int64_t delay = (popupIconFirst >= 27 && popupIconFirst <= 30) ? kPopupStepUs : 0;
  const int64_t now = NowUs();
  if (now - popupStepUs <= delay) return;
  if (popupIconNow != popupIconLast) {
    ++popupIconNow;
    popupStepUs = now;
  } else if (popupRepeat) {
    popupIconNow = popupIconFirst;
    popupStepUs = now;
  } else {
    popupStepUs = 0;
  }
  tool.DrawItem(2, kOverlayRow, kOverlayColumn, TBrisvalScreenTool::kKindIcon, popupIconNow, false);
}

void TBrisvalShowScreen::Chrono(uint8_t a, uint8_t b, const ControlFrameView& frame) {
  // Chrono 1 wins when a names both chronos.
  TBrisvalChrono* ch = Has(a, kChrono1) ? &chronos[0] : Has(a, kChrono2) ? &chronos[1] : nullptr;
  if (!ch) return;
  const ChronoPayload p = DecodeChrono(frame);
  // The start, stop and freeze bits act in that order within one command. Freezing restarts the
  // chrono counting up from the sent value, draws it and then freezes it.
  if (Has(b, kChronoStart))
    ch->Start(p.value.hours, p.value.minutes, p.value.seconds, Has(b, kChronoUp));
  if (Has(b, kChronoStop)) ch->Stop();
  if (Has(b, kChronoFreeze)) {
    ch->Start(p.value.hours, p.value.minutes, p.value.seconds, true);
    ch->Force();
    ch->Freeze();
  }
  // The total is set or hidden on every command, so a command without the total flag removes a
  // total shown before.
  if (Has(a, kChronoWithTotal))
    ch->SetTotal(p.total.hours, p.total.minutes, p.total.seconds);
  else
    ch->HideTotal();
}

// ------------------------------------------------------------------ Infos line

void TBrisvalShowScreen::UpdateInfos(uint8_t a, const std::string& document) {
  if (Has(a, kInfosNewDocument)) {
    // The previous items are dropped first, so a document that fails to parse, or has the wrong
    // content type, leaves no items and infosHeld false.
    infosItems.clear();
    infosHeld = false;
    currentItem = 0;
    TBVXMLParser parser;
    // Any content type other than 7 is dropped.
    if (!parser.Parse(TMAString(document.c_str())) || parser.GetContentType() != 7) return;
    TBVXMLInfosParser* infos = parser.GetInfosParser();
    if (!infos || !infos->Parse()) return;
    TMAString staticText, scrolling;
    TBVXMLBase64Data infoIcon, itemIcon;
    // Each item of each info becomes one entry carrying its info's static text, so the items of
    // one info share that label.
    for (bool info = infos->FirstInfo(staticText, &infoIcon); info;
         info = infos->NextInfo(staticText, &infoIcon)) {
      for (bool item = infos->FirstInfoItem(scrolling, &itemIcon); item;
           item = infos->NextInfoItem(scrolling, &itemIcon)) {
        InfosItem entry;
        // Drawn with the blank that keeps it apart from the strip.
        entry.staticText =
            TBrisvalScreenTool::SpacedLabel(staticText.GetString() ? staticText.GetString() : "");
        entry.scrollingText = scrolling.GetString() ? scrolling.GetString() : "";
        // An item icon that fails to convert leaves the picture empty, and the item then has text
        // only.
        if (itemIcon.data && itemIcon.size)
          entry.picture = ConvertPicture(itemIcon.data, itemIcon.size);
        infosItems.push_back(std::move(entry));
      }
    }
    infosHeld = true;
    // A document without any item leaves the line as the clearing left it.
    if (infosItems.empty()) return;
    // The scrolling zone starts right after the first item's label. A label 30 wide gives column
    // 30 and a zone 98 wide.
    const int w = tool.TextWidth(infosItems[0].staticText);
    infosScroller.Setup(0, kBottomRow, static_cast<uint8_t>(std::min(w, 127)), std::max(0, 128 - w),
                        false);
    AppendInfosItems(true);
    infosScroller.Build();
    infosScroller.Start();
    infosStaticText = infosItems[0].staticText;
    tool.DrawText(0, kBottomRow, 0, infosStaticText, false, false, 0, 0);
  } else if (Has(a, kInfosNextItem)) {
    if (!infosHeld || infosItems.empty()) return;
    // The next item is the first whose start lies past the window's right edge. With starts at 0,
    // 80 and 200 and the edge at 100, it is the third item; with no start past the edge, it is the
    // first.
    const int edge = infosScroller.RightEdge();
    currentItem = 0;
    for (size_t i = 0; i < infosItems.size(); ++i) {
      if (infosItems[i].start > edge) {
        currentItem = static_cast<int>(i);
        break;
      }
    }
    RedrawInfos();
  }
}

// Appends every item to the Infos strip: texts joined by "  -  ", each
// followed by its picture; the first pass records where each item lies.
void TBrisvalShowScreen::AppendInfosItems(bool recordPositions) {
  for (size_t i = 0; i < infosItems.size(); ++i) {
    InfosItem& item = infosItems[i];
    if (i != 0) infosScroller.AppendText("  -  ");
    // AppendText returns where the text begins, and the end adds the picture's width. The
    // separator lies outside every item, so CheckInfosItem finds no item while the separator is at
    // the edge.
    const int start = infosScroller.AppendText(item.scrollingText);
    int end = start + tool.TextWidth(item.scrollingText);
    if (!item.picture.empty()) {
      end += item.picture[2];
      infosScroller.AppendPicture(item.picture.data());
    }
    // Positions are recorded on the first build only. Later rebuilds append the same pieces in the
    // same order, so the pieces land at the same positions.
    if (recordPositions) {
      item.start = start;
      item.end = end;
    }
  }
}

void TBrisvalShowScreen::RedrawInfos() {
  if (infosItems.empty()) return;
  currentItem = std::clamp(currentItem, 0, static_cast<int>(infosItems.size()) - 1);
  const std::string text = infosItems[static_cast<size_t>(currentItem)].staticText;
  // The whole strip is rebuilt because the label's width moves the zone's column and changes its
  // width.
  const int w = tool.TextWidth(text);
  infosScroller.Setup(0, kBottomRow, static_cast<uint8_t>(std::min(w, 127)), std::max(0, 128 - w),
                      false);
  AppendInfosItems(false);
  infosScroller.Build();
  infosScroller.Start();
  // JumpTo brings the item's start to the window's right edge, moved on by one forced step.
  infosScroller.JumpTo(infosItems[static_cast<size_t>(currentItem)].start);
  infosStaticText = text;
  tool.DrawText(0, kBottomRow, 0, text, false, false, 0, 0);
}

void TBrisvalShowScreen::CheckInfosItem() {
  // Checked after every Infos step. Whichever item lies under the window's right edge becomes
  // current and brings its own label; while a separator is at the edge, nothing changes.
  if (!infosHeld || infosItems.empty() || !infosScroller.Running()) return;
  const int p = infosScroller.RightEdge();
  for (size_t i = 0; i < infosItems.size(); ++i) {
    if (infosItems[i].start <= p && p < infosItems[i].end) {
      if (static_cast<int>(i) != currentItem) {
        currentItem = static_cast<int>(i);
        RedrawInfos();
      }
      return;
    }
  }
}

// ------------------------------------------------------------------ pictures

void TBrisvalShowScreen::TransactionImage(const std::string& document) {
  TBVXMLParser parser;
  if (!parser.Parse(TMAString(document.c_str()))) return;
  TBVXMLTransactionParser* transaction = parser.GetTransactionParser();
  if (!transaction || !transaction->hasImage || !transaction->image.data ||
      !transaction->image.size)
    return;
  const std::vector<uint8_t> r = ConvertPicture(transaction->image.data, transaction->image.size);
  // The picture must fit the area: at most 41 rows high and less than 128 columns wide. A 100 x 40
  // picture is drawn at row 13, column 14.
  if (r.empty() || r[3] > 41 || r[2] >= 128) return;
  tool.DrawGlyph(0, static_cast<uint8_t>((64 - r[3]) / 2 + 1),
                 static_cast<uint8_t>((128 - r[2]) / 2), r.data(), false);
}

void TBrisvalShowScreen::Picture(const uint8_t* bytes, size_t length) {
  // Everything is cleared and the modes are set so that no clock, Infos step or restore draws over
  // the picture. A picture that fails to convert or is larger than 128 x 64 leaves the screen
  // blank.
  ClearBottom();
  ClearArea();
  ClearTitle();
  tool.ClearLayer(0);
  titleMode = TitleMode::kBlank;
  areaKind = Area::kWait;
  bottomMode = BottomMode::kPlain;
  const std::vector<uint8_t> r = ConvertPicture(bytes, length);
  if (r.empty() || r[3] > 64 || r[2] > 128) return;
  tool.DrawGlyph(0, 0, 0, r.data(), false);
}

// ------------------------------------------------------------------ power, time, language

void TBrisvalShowScreen::DisplayPower(uint8_t b) {
  // Turning off switches the light off, blanks the screen, and lets Tick(true) draw the standby
  // clock and send it at once. A byte with both bits switches off and straight back on.
  if (Has(b, kDisplayOff)) {
    lightOn = false;
    waitLightSent = false;
    lcd.Request(LcdDevice::kRequestLightOff, 0);
    displayOff = true;
    tool.ClearLayer(0);
    Tick(true);
  }
  if (Has(b, kDisplayOn)) {
    displayOff = false;
    // Turning on brings back only the blank screen with its separators; the modes are kept, and
    // later commands redraw the content.
    ClearScreen();
  }
}

void TBrisvalShowScreen::TimeChanged() {
  // Intervals run on the monotonic clock and are not disturbed by a new
  // wall time; timers that were running still restart from now.
  const int64_t now = NowUs();
  if (bottomRestoreUs) bottomRestoreUs = now + kTwoSecondsUs;
  if (overlayUntilUs) overlayUntilUs = now + kTwoSecondsUs;
  for (TBrisvalScrolling* s :
       {&selectionScroller, &valueScroller, &menuRowScrollers[0], &menuRowScrollers[1],
        &menuRowScrollers[2], &menuRowScrollers[3], &infosScroller})
    s->Rebase();
  chronos[0].Rebase();
  chronos[1].Rebase();
}

void TBrisvalShowScreen::Language(const std::string& section) {
  // The section named in the frame becomes the language. Its time format decides the 12-hour
  // clock, replacing what CLOCK_FORMAT set.
  language->current = TMAString(section.c_str());
  const TMAString format =
      language->Translate(TMAString("KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT"));
  twelveHour = format.GetString() && std::strcmp(format.GetString(), "12") == 0;
  const std::string prefix = section.substr(0, 2);
  // Sections whose first two letters are PL, SK or RO use the second font. SetFontKind reloads the
  // skin only when the kind changes.
  const bool second = prefix == "PL" || prefix == "SK" || prefix == "RO";
  tool.SetFontKind(second ? TBrisvalScreenTool::kKindSecondFont : TBrisvalScreenTool::kKindFont);
}

// ------------------------------------------------------------------ settings

void TBrisvalShowScreen::LoadShowConfig() {
  // The skin is read once in the object's life; later LOAD_CONFIG commands read only the settings
  // again.
  if (!skinLoaded) {
    tool.LoadSkin(paths.skin);
    skinLoaded = true;
  }
  const std::string& userPath = paths.userIni;
  const std::string& factoryPath = paths.factoryIni;
  using namespace SavedNumbers;
  int contrast = 0, brightness = 0;
  {
    // Whether the user file can be read decides, before the ini object
    // (which treats a missing file as empty) is made.
    const bool userReadable = ::access(PlatformPath(userPath).c_str(), R_OK) == 0;
    TMAIniFile user(userPath.c_str(), false);
    // The factory's value of a row, held as the user's would be.
    auto copyFactory = [&](std::initializer_list<const TMASavedNumber*> rows) {
      TMAIniFile factory(factoryPath.c_str(), true);
      for (const TMASavedNumber* row : rows)
        user.WriteInt(row->section, row->key, row->Read(factory));
    };
    // An unreadable user file gets the factory's scrolling, contrast and brightness for both
    // levels.
    if (!userReadable)
      copyFactory({&kScrollDelayUsUsed, &kScrollStep, &kContrast[0], &kBrightness[0], &kContrast[1],
                   &kBrightness[1]});
    // No delay stored (0 or none readable): the factory's scrolling.
    const TMASavedNumber& delay = kScrollDelayUsUsed;
    long long stored = 0;
    if (!TMASavedNumber::Parse(user.ReadString(delay.section, delay.key).GetString(), stored) ||
        stored == 0)
      copyFactory({&delay, &kScrollStep});
    // No faster than the scrolling screen sets: a delay near 0 (or below)
    // would step the scrollers on every pass and hold a whole core.
    scrollDelay = delay.Read(user);
    scrollStep = kScrollStep.Read(user);
    for (TBrisvalScrolling* s :
         {&selectionScroller, &valueScroller, &menuRowScrollers[0], &menuRowScrollers[1],
          &menuRowScrollers[2], &menuRowScrollers[3], &infosScroller})
      s->SetSpeed(scrollDelay, scrollStep);
    // A contrast outside the panel's range is repaired in the file.
    for (const TMASavedNumber& row : kContrast) {
      const TMAString text = user.ReadString(row.section, row.key);
      if (!TMASavedNumber::Parse(text.GetString(), stored) || !row.Holds(stored))
        user.WriteInt(row.section, row.key, row.byDefault);
    }
    // Only the normal level's values are sent here; SetScreenLevel sends the low level's values.
    contrast = kContrast[ShowLink::kLevelNormalRow].Read(user);
    brightness = kBrightness[ShowLink::kLevelNormalRow].Read(user);
  }  // the user file is saved here when it changed
  lcd.Request(LcdDevice::kRequestContrast, contrast);
  lcd.Request(LcdDevice::kRequestBrightness, brightness);
}

void TBrisvalShowScreen::SetScreenLevel(uint8_t b) {
  int row = 0;
  // Normal wins when both bits are set. The level also decides whether ApplyNetworkLight may turn
  // the light on.
  if (Has(b, kLevelNormal)) {
    normalLevel = true;
    lcd.Request(LcdDevice::kRequestLightOn, 0);
    row = ShowLink::kLevelNormalRow;
  } else if (Has(b, kLevelLow)) {
    normalLevel = false;
    lcd.Request(LcdDevice::kRequestLightOff, 0);
    row = ShowLink::kLevelLowRow;
  } else {
    return;
  }
  // The file may have changed since it was loaded and repaired: its values
  // are held in range here too.
  TMAIniFile user(paths.userIni.c_str(), true);
  lcd.Request(LcdDevice::kRequestContrast, SavedNumbers::kContrast[row].Read(user));
  lcd.Request(LcdDevice::kRequestBrightness, SavedNumbers::kBrightness[row].Read(user));
}

void TBrisvalShowScreen::PreviewLevels(uint8_t contrast, uint8_t brightness) {
  // Levels being chosen in the settings: shown with the light on, never
  // stored; the next LOAD_CONFIG or SCREEN_LEVEL brings back the file's.
  lcd.Request(LcdDevice::kRequestLightOn, 0);
  lcd.Request(LcdDevice::kRequestContrast, contrast);
  lcd.Request(LcdDevice::kRequestBrightness, brightness);
}

// ------------------------------------------------------------------ clocks

void TBrisvalShowScreen::Convert12Hour(int& hour, int, std::string& suffix) const {
  // 0 becomes 12 AM, 11 stays 11 AM, 12 gives 12 PM and 13 becomes 1 PM. In 24-hour mode the hour
  // is kept and the suffix left empty.
  suffix.clear();
  if (!twelveHour) return;
  if (hour == 0) {
    hour = 12;
    suffix = "AM";
  } else if (hour < 12) {
    suffix = "AM";
  } else if (hour == 12) {
    suffix = "PM";
  } else {
    hour -= 12;
    suffix = "PM";
  }
}

std::tm TBrisvalShowScreen::LocalNow() {
  const time_t now = clock.Time();
  std::tm local{};
  // The controller may have pointed /etc/localtime at another zone: looked
  // at once a second, not on every pass.
  if (now != zoneCheckedAt) {
    zoneCheckedAt = now;
    PlatformTimeZone::Apply();
  }
  localtime_r(&now, &local);
  return local;
}

void TBrisvalShowScreen::DrawLargeDigits(int hour, int minute, bool colon,
                                         const std::string& suffix, const std::tm& local) {
  constexpr uint8_t digits = TBrisvalScreenTool::kKindClock;
  tool.ClearRect(0, 11, 0, 40, 128);
  // Five clock records 14 columns apart: hour tens and units, the colon record (11 when the colon
  // shows, 10 otherwise), then minute tens and units.
  tool.DrawItem(0, 15, 29, digits, hour / 10, false);
  tool.DrawItem(0, 15, 43, digits, hour % 10, false);
  tool.DrawItem(0, 15, 57, digits, colon ? 11 : 10, false);
  tool.DrawItem(0, 15, 71, digits, minute / 10, false);
  tool.DrawItem(0, 15, 85, digits, minute % 10, false);
  if (!suffix.empty()) tool.DrawText(0, 15, 100, suffix, false, false, 0, 0);
  const TMAString format = language->Translate(TMAString("KERNEL_CONFIGURATION_DATE_FORMAT"));
  char date[20] = {0};
  // A missing or empty format, or a date that does not fit in the 20 bytes, leaves the date line
  // blank.
  if (format.GetString() && format.GetLength() > 0 &&
      std::strftime(date, sizeof date, format.GetString(), &local) == 0)
    date[0] = 0;
  tool.DrawText(0, 37, 0, date, true, false, 0, 0);
  DrawArrowsAndIndicators();
}

void TBrisvalShowScreen::Clocks(bool force) {
  // Runs only when the title or the area shows a clock.
  if (titleMode != TitleMode::kClock && areaKind != Area::kClock) return;
  const std::tm local = LocalNow();
  const int parity = local.tm_sec & 1;
  // Redraws once a second, when the second's parity flips, unless forced; the colon shows on even
  // seconds.
  if (parity == colonParity && !force) return;
  colonParity = parity;
  int hour = local.tm_hour;
  std::string suffix;
  Convert12Hour(hour, local.tm_min, suffix);
  const bool colon = parity == 0;
  if (titleMode == TitleMode::kClock) {
    tool.ClearRect(0, 0, 0, 9, 128);
    // For example, 9:05 at an odd second reads "09 05". In 12-hour mode a blank and the suffix
    // follow.
    char text[48];
    std::snprintf(text, sizeof text, "%d%d%c%d%d", hour / 10, hour % 10, colon ? ':' : ' ',
                  local.tm_min / 10, local.tm_min % 10);
    std::string line = text;
    if (!suffix.empty()) line += " " + suffix;
    tool.DrawText(0, 0, 0, line, true, false, 0, 0);
  }
  if (TitleShowsIcons()) {
    DrawNetworkIcon();
    DrawStatusIcons();
  }
  if (areaKind == Area::kClock) DrawLargeDigits(hour, local.tm_min, colon, suffix, local);
}

void TBrisvalShowScreen::StandbyClock(bool force) {
  const std::tm local = LocalNow();
  // In standby the clock changes once a minute, and its colon stays on.
  if (local.tm_hour == lastHour && local.tm_min == lastMinute && !force) return;
  lastHour = local.tm_hour;
  lastMinute = local.tm_min;
  int hour = local.tm_hour;
  std::string suffix;
  Convert12Hour(hour, local.tm_min, suffix);
  DrawLargeDigits(hour, local.tm_min, true, suffix, local);
}

// ------------------------------------------------------------------ periodic work

void TBrisvalShowScreen::Tick(bool force) {
  // With the display off, only the standby clock runs. Before the first frame, only the flush
  // runs, which keeps the start-up picture.
  if (displayOff) {
    StandbyClock(force);
  } else if (started) {
    Clocks(force);
    selectionScroller.ScrollStep();
    valueScroller.ScrollStep();
    for (TBrisvalScrolling& s : menuRowScrollers) s.ScrollStep();
    infosScroller.ScrollStep();
    // The item check comes after the Infos step so that it sees the new window position.
    CheckInfosItem();
    chronos[0].DrawTime();
    chronos[1].DrawTime();
    BottomRestore();
    PopupAnimation();
  }
  // Flushing on every pass sends nothing unless the shown layer was marked changed.
  FlushFrame();
}

int64_t TBrisvalShowScreen::WaitUs() {
  // The result is relative: the microseconds until the earliest due job, 0 when one is overdue,
  // and -1 when nothing is due.
  const int64_t now = NowUs();
  int64_t wait = -1;
  const auto until = [now, &wait](int64_t dueUs) {
    const int64_t w = dueUs > now ? dueUs - now : 0;
    if (wait < 0 || w < wait) wait = w;
  };
  if (overlayUntilUs != 0 && !overlayHeld) until(overlayUntilUs);
  if (displayOff || (started && (titleMode == TitleMode::kClock || areaKind == Area::kClock))) {
    // The wall clock's next second (the colon, the minutes, the zone).
    const timeval wall = clock.Now();
    // With the wall clock 300000 microseconds into its second, the wait is 700000.
    until(now + 1000000 - wall.tv_usec);
  }
  // A display that is off, or not started yet, needs only the clock's next second.
  if (displayOff || !started) return wait;
  for (const TBrisvalScrolling* s : {&selectionScroller, &valueScroller, &infosScroller}) {
    const int64_t step = s->NextStepUs();
    if (step >= 0) until(step);
  }
  for (const TBrisvalScrolling& s : menuRowScrollers) {
    const int64_t step = s.NextStepUs();
    if (step >= 0) until(step);
  }
  // Running chronos wake at the next whole second of the monotonic clock.
  if (chronos[0].Ticking() || chronos[1].Ticking()) until(now - now % 1000000 + 1000000);
  if (bottomMode == BottomMode::kBar && bottomRestoreUs != 0) until(bottomRestoreUs);
  if (popupOpen && popupStepUs > 0) {
    const int64_t delay = (popupIconFirst >= 27 && popupIconFirst <= 30) ? kPopupStepUs : 0;
    // The + 1 matches PopupAnimation's strict comparison, so the wake-up never comes one
    // microsecond too early.
    until(popupStepUs + delay + 1);
  }
  return wait;
}

void TBrisvalShowScreen::FlushFrame() {
  uint8_t shown = 0;
  // The popup layer wins, then the overlay layer; otherwise layer 0 is sent.
  if (popupOpen) {
    shown = 2;
  } else if (overlayUntilUs != 0 || overlayHeld) {
    // An expired overlay ends mirroring and marks layer 0, so the screen without the icon is sent
    // in this same call.
    if (!overlayHeld && NowUs() >= overlayUntilUs) {
      overlayUntilUs = 0;
      tool.EndMirror();
      tool.MarkDirty(0);
    } else if (tool.TakeDirty(0)) {
      tool.DrawItem(1, kOverlayRow, kOverlayColumn, TBrisvalScreenTool::kKindIcon, overlayIcon,
                    false);
      // The overlay layer is shown even when the skin lacks the icon.
      tool.MarkDirty(1);
      shown = 1;
    }
  }
  if (!tool.TakeDirty(shown)) return;
  uint8_t frame[LcdDevice::kFrameSize];
  // The frame is a four-byte head of two zeros, the width and the height, followed by the layer's
  // 1024 bytes.
  frame[0] = 0;
  frame[1] = 0;
  frame[2] = TBrisvalScreenTool::kWidth;
  frame[3] = TBrisvalScreenTool::kHeight;
  std::memcpy(frame + 4, tool.Layer(shown), TBrisvalScreenTool::kLayerSize);
  lcd.WriteFrame(frame, sizeof frame);
}
