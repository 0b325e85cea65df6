#pragma once
// The display link: controller (BrisvalKernel) -> display program (BrisvalShow),
// TCP 127.0.0.1:2000, module id 1. One-way: the display never answers.
//
// Every message is a control frame: byte 0 argument A, byte 1 argument B,
// byte 2 command, byte 3 module id (1; the display does not check it),
// bytes 4-5 payload length L (u16 little-endian), then L payload bytes.
// The display reads bytes 0-3 as one little-endian u32 "flags" word:
// A is bits 0-7, B bits 8-15.  Bits of A are called A1 A2 A4 A8, bits of B
// B1 B2 B4 B8 B10 B20 B40 below.
//
// Text fields are fixed width, NUL padded; the sender copies at most the
// width and forces the last byte to NUL.  The receiver ends a text at its
// first NUL, at the end of its field or at the end of the frame, whichever
// comes first.  A frame shorter than its command's minimum is ignored.
//
// Command set ("off" = ignored while the display is switched off by
// DISPLAY_POWER; "min" = smallest whole frame accepted, header included):
//
// code name              off  arguments / payload                  min
// 0x01 CLEAR_SCREEN           clear screen, separators rows 10, 52  6
// 0x02 LOAD_CONFIG            reload BrisvalShow.ini (skin once)    6
// 0x03 REFRESH                end of a screen: write the frame      6
// 0x04 FLASH_ICON             B value: overlay icon B+30 for 2 s    6
// 0x05 HOLD_ICON              B1 hold wait icon 30, B2 release      6
// 0x06 SCREEN_LEVEL           B1 normal level, B2 low level;
//                             B4 with u8 contrast, u8 brightness:
//                             show these levels, store nothing      6
// 0x07 SCREEN_MODE       off  B1 B2 B4 B8: title mode 0 1 2 3       6
// 0x08 CLEAR_TITLE       off  clear rows 0-9                        6
// 0x09 TITLE             off  char[64] title (drawn in mode 0)      70
// 0x0a NETWORK_ICON      off  B1 B2 B4 B8 level, A1 joining         6
// 0x0b STATUS_ICONS      off  B1..B40 battery/charger icon          6
// 0x0c SELECT_AREA            B1 clock B2 list B4 menu B8 input
//                             B10 wait B20 form                     6
// 0x0d CLEAR_AREA             stop row scrollers, hide chronos      6
// 0x0e ARROWS            off  A1 left A2 right; B1 shown            6
// 0x0f MENU_ROW          off  B row bit; A1 scroll A2 centre
//                             A4 chrono 1 A8 chrono 2; char[256]    262
// 0x11 MENU_LAYOUT       off  B1 B2 B4 B8: 1..4 menu rows           6
// 0x12 CHRONO            off  A1/A2 which, A4 with total; B1 start
//                             (B10 up), B2 stop, B4 frozen;
//                             u8 h m s, total h m s                 12
// 0x13 LIST_ITEM         off  B row bit (4-row table); A1 selected;
//                             char[256], u8 icon1, u8 icon2         264
// 0x14 INPUT_ROW         off  B row bit; char[256], u8 first,
//                             u8 count (highlighted characters)     264
// 0x15 INPUT_LAYOUT      off  B1 B2 B4 B8: 1..4 input rows          6
// 0x16 BOTTOM_MODE       off  B1 bar B2 Infos B4 B8                 6
// 0x17 CLEAR_BOTTOM      off  stop Infos, clear rows 53-63          6
// 0x18 BOTTOM_BAR        off  B1 left B4 centre B2 right; B8 text
//                             B20 icon B10 timed; char[16], u8 icon 23
// 0x19 INFOS             off  A4 new document (XML + NUL),
//                             A2 next item                          6
// 0x1a POPUP                  B1 B2 B4 B8 kind, B 0 close; char[64] 70
// 0x1b FORM_ROW          off  B row bit; A1 selected;
//                             u8 value (0..12), char[256] label     263
// 0x1c FORM_LAYOUT       off  B1 B2 B4 B8: 1..4 form rows           6
// 0x1d FORM_VALUE_ROW    off  B row bit; char[256] label,
//                             char[256] value (scrolls)             518
// 0x1e DISPLAY_POWER          B1 off (standby clock), B2 on         6
// 0x1f GAUGE_ICON        off  B value: icon B+100 at (55, 13)       6
// 0x20 TRANSACTION_IMAGE off  Transaction document (XML + NUL)      6
// 0x21 PICTURE           off  the bytes of a 1-bit BMP file         6
// 0x22 TIME_CHANGED           re-base timers after a clock change   6
// 0x23 LANGUAGE               char[64] language section ("EN")      6
// 0x24 CLOCK_FORMAT           B 1 12-hour, else 24-hour             6
// 0x25 LETTER_ICON            B 201..236: overlay icon B for 2 s    6
// 0x26 CENTRE_ICON       off  B value: icon B at (16, 40)           6
// 0x2a INDICATOR         off  A1; B1 shown: icon 98 at (21, 0)      6
// 0x2b SIDE_INDICATORS   off  A1 left A2 right; B1 shown            6
//
// Also known as: 0x0f LIST_ROW, 0x11 LIST_LAYOUT, 0x13 MESSAGE_ROW,
// 0x1b KEYBOARD_ROW, 0x1c KEYBOARD_LAYOUT, 0x1d LABEL_VALUE_ROW,
// 0x1f SOURCE_ICON, 0x23 LOCALIZATION; the code uses the names above.
// Codes 0x00, 0x10, 0x27-0x29 and 0x2c-0xff are ignored.
//
// Threading: pure functions and plain data; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/links/ControlFrame.h"
#include "framework/links/ControlFrameView.h"
#include "framework/links/ControlFrameWriter.h"

inline constexpr uint8_t BV_IPC_SHOW_TYPE_CLEAR_SCREEN = 0x01;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_LOAD_CONFIG = 0x02;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_REFRESH = 0x03;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_FLASH_ICON = 0x04;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_HOLD_ICON = 0x05;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_SCREEN_LEVEL = 0x06;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_SCREEN_MODE = 0x07;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_CLEAR_TITLE = 0x08;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_TITLE = 0x09;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_NETWORK_ICON = 0x0a;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_STATUS_ICONS = 0x0b;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_SELECT_AREA = 0x0c;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_CLEAR_AREA = 0x0d;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_ARROWS = 0x0e;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_MENU_ROW = 0x0f;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_MENU_LAYOUT = 0x11;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_CHRONO = 0x12;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_LIST_ITEM = 0x13;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_INPUT_ROW = 0x14;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_INPUT_LAYOUT = 0x15;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_BOTTOM_MODE = 0x16;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_CLEAR_BOTTOM = 0x17;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_BOTTOM_BAR = 0x18;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_INFOS = 0x19;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_POPUP = 0x1a;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_FORM_ROW = 0x1b;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_FORM_LAYOUT = 0x1c;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_FORM_VALUE_ROW = 0x1d;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_DISPLAY_POWER = 0x1e;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_GAUGE_ICON = 0x1f;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE = 0x20;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_PICTURE = 0x21;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_TIME_CHANGED = 0x22;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_LANGUAGE = 0x23;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_CLOCK_FORMAT = 0x24;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_LETTER_ICON = 0x25;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_CENTRE_ICON = 0x26;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_INDICATOR = 0x2a;
inline constexpr uint8_t BV_IPC_SHOW_TYPE_SIDE_INDICATORS = 0x2b;

namespace ShowLink {

inline constexpr uint16_t kPort = 2000;
inline constexpr size_t kHeaderSize = ControlFrame::kHeaderSize;

// Bits of arguments A and B.
inline constexpr uint8_t kBit1 = 0x01;
inline constexpr uint8_t kBit2 = 0x02;
inline constexpr uint8_t kBit4 = 0x04;
inline constexpr uint8_t kBit8 = 0x08;
inline constexpr uint8_t kBit10 = 0x10;
inline constexpr uint8_t kBit20 = 0x20;
inline constexpr uint8_t kBit40 = 0x40;

// ---------------------------------------------------------------- argument values
// The values the two ends put in and read from arguments A and B, by command.

// SCREEN_MODE, B: one bit per title-row mode (the last bit present decides).
enum class TitleMode : uint8_t {
  kText = 0,   // B1: the screen's title is drawn
  kClock = 1,  // B2: a small clock with the network and status icons
  kIcons = 2,  // B4: only the network and status icons (the clock screen)
  kBlank = 3,  // B8: nothing (a full-screen picture)
};
inline constexpr uint8_t TitleModeBit(TitleMode mode) {
  return static_cast<uint8_t>(1u << static_cast<uint8_t>(mode));
}

// SELECT_AREA, B: the kind of the middle area. Every bit but the wait's
// clears the area first.
enum class Area : uint8_t {
  kClock = 0,  // B1: the large clock (the controller's message layout)
  kList = 1,   // B2: list rows; the bar's centre text gets icon 51 after it
  kMenu = 2,   // B4
  kInput = 3,  // B8
  kForm = 5,   // B20
  kWait = 6,   // B10 (also set by PICTURE); the area is not cleared
};
struct AreaSelector {
  uint8_t bit;
  Area area;
};
// In the order the display takes the bits (the last one present decides).
inline constexpr AreaSelector kAreaSelectors[] = {
    {0x01, Area::kClock}, {0x02, Area::kList}, {0x04, Area::kMenu},
    {0x08, Area::kInput}, {0x10, Area::kWait}, {0x20, Area::kForm},
};
inline constexpr uint8_t AreaBit(Area area) {
  for (const AreaSelector& s : kAreaSelectors)
    if (s.area == area) return s.bit;
  return 0;
}

// BOTTOM_MODE, B: one bit per mode of the bottom row.
enum class BottomMode : uint8_t {
  kBar = 0,    // B1: the three bar entries (a timed centre text comes back after 2 s)
  kInfos = 1,  // B2: the scrolling Infos line
  kPlain = 2,  // B4: bar entries without the timed restore (input, wait, picture)
  kGauge = 3,  // B8: the gauge icon
};
inline constexpr uint8_t BottomModeBit(BottomMode mode) {
  return static_cast<uint8_t>(1u << static_cast<uint8_t>(mode));
}

// ARROWS, SIDE_INDICATORS (A: which side; B: shown or hidden) and
// INDICATOR (A1; B the same).
inline constexpr uint8_t kSideLeft = 0x01;
inline constexpr uint8_t kSideRight = 0x02;
inline constexpr uint8_t kIndicatorOne = 0x01;
inline constexpr uint8_t kShown = 0x01;
inline constexpr uint8_t kHidden = 0x02;  // any value without B1 hides

// Rows 1..4 of the row commands (MENU_ROW, LIST_ITEM, INPUT_ROW, FORM_*)
// and of the layout commands (MENU_LAYOUT, INPUT_LAYOUT, FORM_LAYOUT: the
// number of rows); 0 for any other row.
inline constexpr uint8_t RowBit(int row) {
  return (row >= 1 && row <= 4) ? static_cast<uint8_t>(1u << (row - 1)) : 0;
}
// LIST_ITEM and BOTTOM_BAR icon codes: 0 is none (a row draws no icon; a bar
// entry without an icon goes without B20).
inline constexpr uint8_t kNoIcon = 0;
// LIST_ITEM, FORM_ROW, A: the selected (marked) row.
inline constexpr uint8_t kRowSelected = 0x01;
// MENU_ROW, A.
inline constexpr uint8_t kMenuRowScrolls = 0x01;
inline constexpr uint8_t kMenuRowCentred = 0x02;
inline constexpr uint8_t kMenuRowChrono1 = 0x04;
inline constexpr uint8_t kMenuRowChrono2 = 0x08;

// CHRONO, A: which chronometer, and whether the frame sets its total.
inline constexpr uint8_t kChrono1 = 0x01;
inline constexpr uint8_t kChrono2 = 0x02;
inline constexpr uint8_t kChronoWithTotal = 0x04;
// CHRONO, B: what it does. No bit: only the total changes.
inline constexpr uint8_t kChronoStart = 0x01;
inline constexpr uint8_t kChronoStop = 0x02;
inline constexpr uint8_t kChronoFreeze = 0x04;
inline constexpr uint8_t kChronoUp = 0x10;    // with kChronoStart: counts up
inline constexpr uint8_t kChronoDown = 0x20;  // with kChronoStart: counts down

// BOTTOM_BAR, B: the entry, then what the frame carries.
inline constexpr uint8_t kBarLeft = 0x01;
inline constexpr uint8_t kBarRight = 0x02;
inline constexpr uint8_t kBarCentre = 0x04;
inline constexpr uint8_t kBarText = 0x08;
inline constexpr uint8_t kBarTimed = 0x10;  // centre: shown 2 s, then the stored centre
inline constexpr uint8_t kBarIcon = 0x20;

// POPUP, B: the popup's icon, one bit each (PopupIconBit); 0 closes the
// popup. The display draws the icon once (kDone) or redraws it every 500 ms.
enum class PopupIcon : uint8_t {
  kDone = 1,     // B1: skin icon 28, drawn once: a success, a step done
  kWarning = 2,  // B2: skin icon 29: a fault the user must see (battery, charger, key removed)
  kError = 3,    // B4: skin icon 27: a request or an action failed
  kWait = 4,     // B8: skin icon 30, the wait icon: work goes on until the popup closes
};
inline constexpr uint8_t kPopupClose = 0x00;
inline constexpr uint8_t PopupIconBit(PopupIcon icon) {
  return static_cast<uint8_t>(1u << (static_cast<uint8_t>(icon) - 1));
}

// NETWORK_ICON and STATUS_ICONS carry their value in A and B, which the
// display keeps as the frame's flags word (ShowCommandFlags). The values
// below are that word's low 16 bits: A1 is 0x0001, B1 is 0x0100.
//
// NETWORK_ICON: the Wi-Fi level (a B bit; the display takes the first one
// present) or, without a level, whether a network is being joined.
enum class NetworkIcon : uint16_t {
  kOff = 0x0000,       // the module is off: icon 15, the light off
  kJoining = 0x0001,   // A1: icon 15, the light blinks
  kLevel25 = 0x0100,   // B1: a level of 25 or less: icon 1, the light on
  kLevel50 = 0x0200,   // B2: icon 2
  kLevel75 = 0x0400,   // B4: icon 3
  kLevel100 = 0x0800,  // B8: icon 4
};
// STATUS_ICONS: the battery and charger state, one B bit (the controller
// sends one at a time; a later bit's icon would cover an earlier one's).
enum class StatusIcon : uint16_t {
  kNoLevel = 0x0100,   // B1: icon 9: no battery level (mains power, or not yet measured)
  kLevel1 = 0x0200,    // B2: icon 5: the lowest battery level
  kLevel2 = 0x0400,    // B4: icon 6
  kLevel3 = 0x0800,    // B8: icon 7
  kLevel4 = 0x1000,    // B10: icon 8: the highest battery level
  kCharging = 0x2000,  // B20: icon 10
  kFull = 0x4000,      // B40: icon 85: the charge is complete
};
// The frame's A and B for an icon value.
inline constexpr uint8_t IconArgA(uint16_t value) { return static_cast<uint8_t>(value & 0xff); }
inline constexpr uint8_t IconArgB(uint16_t value) { return static_cast<uint8_t>(value >> 8); }
// True when a stored flags word holds the icon's bit.
inline constexpr bool HasIcon(uint32_t flags, NetworkIcon icon) {
  return (flags & static_cast<uint16_t>(icon)) != 0;
}
inline constexpr bool HasIcon(uint32_t flags, StatusIcon icon) {
  return (flags & static_cast<uint16_t>(icon)) != 0;
}

// SCREEN_LEVEL, B.
inline constexpr uint8_t kLevelNormal = 0x01;
inline constexpr uint8_t kLevelLow = 0x02;
inline constexpr uint8_t kLevelPreview = 0x04;  // with u8 contrast, u8 brightness

// The display's settings file (BrisvalShow.ini), which the controller's
// settings screens write and LOAD_CONFIG and SCREEN_LEVEL make the display
// read: its values, their ladders and defaults are rows of SavedNumbers
// (kScrollDelayUs, kScrollStep, kContrast, kBrightness), read through them
// wherever they are used, so that a file written by hand or by an older
// device cannot make the display scroll on every pass or show a level past
// the end of a bar. The index of a level section's rows there:
inline constexpr int kLevelNormalRow = 0;  // [Screen]
inline constexpr int kLevelLowRow = 1;     // [ScreenLow]

// HOLD_ICON, B.
inline constexpr uint8_t kHoldWaitIcon = 0x01;
inline constexpr uint8_t kReleaseWaitIcon = 0x02;

// DISPLAY_POWER, B.
inline constexpr uint8_t kDisplayOff = 0x01;  // the standby clock
inline constexpr uint8_t kDisplayOn = 0x02;

// INFOS, A.
inline constexpr uint8_t kInfosNextItem = 0x02;
inline constexpr uint8_t kInfosNewDocument = 0x04;

// CLOCK_FORMAT, B.
inline constexpr uint8_t kClock12Hour = 1;
inline constexpr uint8_t kClock24Hour = 2;  // any value but 1

// Field widths.
inline constexpr size_t kTitleWidth = 64;        // TITLE, POPUP, LANGUAGE
inline constexpr size_t kTextRowWidth = 256;     // MENU_ROW, LIST_ITEM, INPUT_ROW, FORM_*
inline constexpr size_t kBottomTextWidth = 16;   // BOTTOM_BAR
inline constexpr size_t kChronoPayloadSize = 6;  // CHRONO

// Letter codes of LETTER_ICON: 201..210 are "0".."9", 211..236 "A".."Z".
inline constexpr uint8_t kFirstLetterIcon = 201;
inline constexpr uint8_t kLastLetterIcon = 236;

// True for the codes of the table above.
bool IsKnownCommand(uint8_t command);
// Smallest whole frame (header included) the command accepts; 6 for commands
// without a fixed payload; 0 for unknown codes.
size_t MinFrameLength(uint8_t command);
// True for the commands ignored while the display is switched off.
bool IgnoredWhileOff(uint8_t command);

// ---------------------------------------------------------------- encoding
// Each encoder returns the whole frame (module id BV_IPC_MODULE_SHOW) ready
// for one write: `ShowLink::EncodeTitle(t).SendTo(client)`. Texts longer than
// their field are cut; the field's last byte is always NUL. A payload that
// does not fit a frame leaves the writer failed (`Ok()` false, nothing sent).

ControlFrameWriter EncodeSimple(uint8_t command, uint8_t a = 0, uint8_t b = 0);
ControlFrameWriter EncodeTitle(const std::string& text);
ControlFrameWriter EncodeLevelPreview(uint8_t contrast, uint8_t brightness);
ControlFrameWriter EncodePopup(uint8_t b, const std::string& text);
ControlFrameWriter EncodeLanguage(const std::string& section);
ControlFrameWriter EncodeMenuRow(uint8_t a, uint8_t b, const std::string& text);
ControlFrameWriter EncodeListItem(uint8_t a, uint8_t b, const std::string& text, uint8_t icon1,
                                  uint8_t icon2);
ControlFrameWriter EncodeInputRow(uint8_t b, const std::string& text, uint8_t first, uint8_t count);
ControlFrameWriter EncodeFormRow(uint8_t a, uint8_t b, uint8_t value, const std::string& label);
ControlFrameWriter EncodeFormValueRow(uint8_t b, const std::string& label,
                                      const std::string& value);
ControlFrameWriter EncodeBottomBar(uint8_t b, const std::string& text, uint8_t icon);
struct ChronoTime {
  uint8_t hours = 0, minutes = 0, seconds = 0;
};
ControlFrameWriter EncodeChrono(uint8_t a, uint8_t b, ChronoTime value, ChronoTime total = {});
// INFOS (a = A4 new document) or TRANSACTION_IMAGE: the XML text and its NUL.
ControlFrameWriter EncodeDocument(uint8_t command, uint8_t a, const std::string& xml);
// PICTURE: the whole file (at most ControlFrame::kMaxPayload bytes).
ControlFrameWriter EncodePicture(const uint8_t* bmp, size_t size);

// ---------------------------------------------------------------- decoding
// The display program gets whole frames from its ReceiveQueue as
// ControlFrameView; these read them bounded by field width and frame end.

// The header's bytes 0-3 as one little-endian word: A bits 0-7, B bits 8-15.
uint32_t ShowCommandFlags(const ControlFrameView& v);
// True when the frame is a known command at least as long as its minimum.
bool IsAcceptable(const ControlFrameView& v);

// Typed payloads, decoded only from acceptable frames.
struct ListItemPayload {
  std::string text;
  uint8_t icon1 = 0, icon2 = 0;
};
struct InputRowPayload {
  std::string text;
  uint8_t first = 0, count = 0;
};
struct FormRowPayload {
  uint8_t value = 0;
  std::string label;
};
struct FormValueRowPayload {
  std::string label, value;
};
struct BottomBarPayload {
  std::string text;
  uint8_t icon = 0;
};
struct ChronoPayload {
  ChronoTime value, total;
};

std::string DecodeTitle(const ControlFrameView& v);    // TITLE, POPUP, LANGUAGE
std::string DecodeTextRow(const ControlFrameView& v);  // MENU_ROW
ListItemPayload DecodeListItem(const ControlFrameView& v);
InputRowPayload DecodeInputRow(const ControlFrameView& v);
FormRowPayload DecodeFormRow(const ControlFrameView& v);
FormValueRowPayload DecodeFormValueRow(const ControlFrameView& v);
BottomBarPayload DecodeBottomBar(const ControlFrameView& v);
ChronoPayload DecodeChrono(const ControlFrameView& v);
// INFOS / TRANSACTION_IMAGE: the text up to its first NUL or the frame end.
std::string DecodeDocument(const ControlFrameView& v);

}  // namespace ShowLink
