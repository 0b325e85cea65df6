#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// The input layout's editor: six input modes driven by the five joystick
// keys. It edits one text at a cursor and says, for drawing, which rows to
// show and which character to highlight. Every character it reads is inside
// its text: a cursor before the first character (an empty free text) or a
// short hexadecimal, time or address text never makes it read outside.
//
// Threading: used by the controller's loop thread only.
class TBrisvalKernelInputEditor {
 public:
  enum Mode : int {
    kHex = 0,
    kText = 1,
    kTime = 2,
    kAddress = 3,
    kSearch = 4,
    kNumber = 5,
  };

  // Bytes inside a free or search text that are markers, not characters.
  static constexpr char kDeleteMarker = 8;
  static constexpr char kInsertMarker = 26;

  // One row to draw: its text and the highlighted characters (first counted
  // from 1; 0 or past the text highlights nothing).
  struct Row {
    TMAString text;
    uint8_t first = 0;
    uint8_t count = 0;
  };
  static constexpr int kMaxRows = 4;
  struct Rows {
    uint8_t layoutBit = 0;  // INPUT_LAYOUT argument; 0: no rows
    int count = 0;
    Row rows[kMaxRows];
  };

  void SetText(const TMAString& text, uint8_t limit);
  void SetHex(const TMAString& text);
  void SetTime(const TMAString& hour, const TMAString& minute, const TMAString& amPm);
  void SetAddress(const TMAString& text);
  void SetSearchText(const TMAString& text, uint8_t limit);
  void SetNumber(int value, const TMAString& format);

  bool CursorRight();
  bool CursorLeft();
  bool Select();
  bool CharUp(bool restore);
  bool CharDown(bool restore);

  TMAString GetText() const;
  int GetNumber(int fallback) const;
  bool GetTime(TMAString& hourOut, TMAString& minuteOut, TMAString& amPmOut) const;

  // The rows of the current mode, as the input layout draws them.
  Rows BuildRows() const;
  // The last position of the text that modes 0, 2 and 3 edit.
  int LastPosition() const;
  // The byte at the cursor of the free or search text; 0 when none.
  char CharAtCursor() const;

  int mode = kHex;
  int cursor = 0;
  TMAString text;
  uint8_t textLimit = 0;
  TMAString hexText;
  TMAString addressText;
  TMAString hour;
  TMAString minute;
  TMAString amPm;
  TMAString searchText;
  uint8_t searchLimit = 0;
  TMAString numberFormat;
  int number = 0;
  uint8_t savedChar = 0;
  uint8_t deleted = 0;

 private:
  bool FreeMode() const { return mode == kText || mode == kSearch; }
  TMAString& FreeText() { return mode == kSearch ? searchText : text; }
  const TMAString& FreeText() const { return mode == kSearch ? searchText : text; }
  uint8_t FreeLimit() const { return mode == kSearch ? searchLimit : textLimit; }

  bool FreeCursorRight();
  bool FreeSelect();
  void FreeStep(bool up, bool restore);
  void TimeStep(bool up);
};
