#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One thing that can be played or chosen as an alarm source, as the source
// screens describe it: the message of OnItemSelected, the record behind
// each row of the list screens, and the browser's memory of the last
// choice. Which fields a record fills depends on Kind (see the constants).
//
// Copying copies every field; the history as one block.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelBrowserSelectedItem {
 public:
  static constexpr int kKindStation = 0;     // a radio-service station
  static constexpr int kKindPreset = 1;      // a preset, chosen for an alarm
  static constexpr int kKindFile = 2;        // a file on the USB key
  static constexpr int kKindBeep = 4;        // the alarm beep
  static constexpr int kKindMediaItem = 5;   // an audio item of a media server
  static constexpr int kKindKeepSource = 6;  // an alarm keeps its source
  static constexpr int kHistorySize = 32;
  static constexpr int kMaxDepth = kHistorySize - 1;

  TBrisvalKernelBrowserSelectedItem() = default;
  TBrisvalKernelBrowserSelectedItem(const TBrisvalKernelBrowserSelectedItem& other) = default;
  TBrisvalKernelBrowserSelectedItem& operator=(const TBrisvalKernelBrowserSelectedItem& other) =
      default;
  virtual ~TBrisvalKernelBrowserSelectedItem() = default;

  int Kind = 0;
  int MenuID = 0;
  int BackMenuID = 0;
  TMAString Document;
  uint8_t IsStation = 0;
  // Index of the last valid element of History, 0..kMaxDepth.
  uint8_t Depth = 0;
  // Element d: the menu above the menu shown at depth d; element 0 is 0.
  uint32_t History[kHistorySize] = {};
  TMAString Path;
  TMAString Title;
  uint8_t IsFolder = 0;
  TMAString BeepPath;
  int EntryIndex = 0;
  TMAString Url;
  TMAString MediaTitle;
  TMAString Artist;
  TMAString Album;
  TMAString Date;
  uint8_t EntryPage = 0;
  uint8_t IsSearchEntry = 0;
};
