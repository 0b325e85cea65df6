/*
 * Implements the input editor's modes on plain strings. Each key call dispatches on mode to a
 * routine that edits the one text that mode owns, and BuildRows later reads the same fields to
 * produce the rows and the highlighted column for drawing. The free-text and search modes share
 * one path, chosen through FreeText and FreeLimit, and cycle characters through tables built at
 * compile time. Markers inside those texts turn Select into a delete or an insert. A Set call must
 * come first, since it fixes the mode and places the cursor; the getters only return what the
 * current mode holds.
 */
#include "kernel/TBrisvalKernelInputEditor.h"

#include <array>
#include <cstring>
#include <string>

namespace {

// Free text: digits; a A b B ... z Z; [\]^_` {|}~; ! " and $ to /; : to @;
// then space and the two markers (96 entries).
constexpr std::array<char, 96> MakeFreeSet() {
  std::array<char, 96> set{};
  // The loop counts must add up to 96: 10 digits, 52 letters, then 6, 4, 2, 12 and 7 punctuation
  // marks, then space and the two markers. Index order is the order CharUp walks, and set[0], '0',
  // is what an insert marker adds.
  int n = 0;
  for (char c = '0'; c <= '9'; c++) set[n++] = c;
  for (char c = 'a'; c <= 'z'; c++) {
    set[n++] = c;
    set[n++] = static_cast<char>(c - 'a' + 'A');
  }
  for (char c = 0x5B; c <= 0x60; c++) set[n++] = c;
  for (char c = 0x7B; c <= 0x7E; c++) set[n++] = c;
  set[n++] = 0x21;
  set[n++] = 0x22;
  for (char c = 0x24; c <= 0x2F; c++) set[n++] = c;
  for (char c = 0x3A; c <= 0x40; c++) set[n++] = c;
  set[n++] = ' ';
  set[n++] = TBrisvalKernelInputEditor::kDeleteMarker;
  set[n++] = TBrisvalKernelInputEditor::kInsertMarker;
  return set;
}

// Search text: A to Z, 0 to 9, space and the two markers (39 entries).
constexpr std::array<char, 39> MakeSearchSet() {
  std::array<char, 39> set{};
  // 26 letters, 10 digits and 3 more make 39. set[0], 'A', is what an insert marker adds in search
  // mode.
  int n = 0;
  for (char c = 'A'; c <= 'Z'; c++) set[n++] = c;
  for (char c = '0'; c <= '9'; c++) set[n++] = c;
  set[n++] = ' ';
  set[n++] = TBrisvalKernelInputEditor::kDeleteMarker;
  set[n++] = TBrisvalKernelInputEditor::kInsertMarker;
  return set;
}

constexpr std::array<char, 96> kFreeSet = MakeFreeSet();
constexpr std::array<char, 39> kSearchSet = MakeSearchSet();
// Number mode only steps between these values. Up from 90 wraps to 5 and down from 5 wraps to 90.
// A number not in the list goes to 5 on up and to 90 on down.
constexpr std::array<int, 7> kNumberSet = {5, 10, 15, 30, 45, 60, 90};

// Edits round-trip through std::string so that erase, insert and indexing can be used on the text.
std::string ToStd(const TMAString& s) { return std::string(s.GetString(), s.GetLength()); }
void FromStd(TMAString& s, const std::string& v) {
  s.SetData(v.data(), static_cast<int>(v.size()));
}

bool IsMarker(char c) {
  return c == TBrisvalKernelInputEditor::kDeleteMarker ||
         c == TBrisvalKernelInputEditor::kInsertMarker;
}

// The byte at index, or 0 outside the text.
char At(const TMAString& s, int index) {
  // Returning 0 instead of reading lets callers pass a cursor of -1 (an empty free text) or a
  // position past a short text. 0 is neither a set character nor a marker, so it never matches
  // either.
  return (index >= 0 && index < s.GetLength()) ? s.GetString()[index] : 0;
}

void SetAt(TMAString& s, int index, char c) {
  // An out-of-range write is dropped, so a step at a missing position leaves the text as it was.
  if (index < 0 || index >= s.GetLength()) return;
  std::string v = ToStd(s);
  v[static_cast<size_t>(index)] = c;
  FromStd(s, v);
}

// Characters first .. first + n - 1 of s, as many as exist.
std::string Part(const std::string& s, size_t first, size_t n) {
  // std::string::substr throws when first is past the end; this guard returns an empty part
  // instead. substr already clips n at the end.
  if (first >= s.size()) return std::string();
  return s.substr(first, n);
}

}  // namespace

void TBrisvalKernelInputEditor::SetText(const TMAString& value, uint8_t limit) {
  mode = kText;
  text = value;
  textLimit = limit;
  // An empty value gives cursor -1. The first CursorRight then grows the text to one character.
  cursor = value.GetLength() - 1;
  deleted = 0;
}

void TBrisvalKernelInputEditor::SetHex(const TMAString& value) {
  mode = kHex;
  hexText = value;
  cursor = 0;
}

void TBrisvalKernelInputEditor::SetTime(const TMAString& h, const TMAString& m,
                                        const TMAString& ampm) {
  mode = kTime;
  hour = h;
  minute = m;
  amPm = ampm;
  cursor = 0;
}

void TBrisvalKernelInputEditor::SetAddress(const TMAString& value) {
  mode = kAddress;
  addressText = value;
  cursor = 0;
}

void TBrisvalKernelInputEditor::SetSearchText(const TMAString& value, uint8_t limit) {
  mode = kSearch;
  searchText = value;
  searchLimit = limit;
  cursor = value.GetLength() - 1;
  deleted = 0;
}

void TBrisvalKernelInputEditor::SetNumber(int value, const TMAString& format) {
  mode = kNumber;
  number = value;
  numberFormat = format;
  cursor = 0;
}

int TBrisvalKernelInputEditor::LastPosition() const {
  switch (mode) {
    case kHex: return hexText.GetLength() - 1;
    // Time positions are 0 and 1 for the hour digits, 2 and 3 for the minute digits, and 4 for the
    // am/pm letter, which exists only when amPm is non-empty.
    case kTime: return amPm.GetLength() > 0 ? 4 : 3;
    case kAddress: return addressText.GetLength() - 1;
    default: return 0;
  }
}

char TBrisvalKernelInputEditor::CharAtCursor() const {
  return FreeMode() ? At(FreeText(), cursor) : 0;
}

bool TBrisvalKernelInputEditor::FreeCursorRight() {
  TMAString& s = FreeText();
  const int length = s.GetLength();
  // The new position must stay under the limit, so the text never grows past limit characters, and
  // a cursor on a marker never moves. Example: "AB", limit 5, cursor 1 appends 'B', giving "ABB"
  // with cursor 2. An empty text has cursor -1, which equals length - 1, so it becomes "0" (or "A"
  // when searching) with cursor 0.
  if (cursor + 1 < FreeLimit() && !IsMarker(At(s, cursor))) {
    if (cursor < length - 1) {
      cursor++;
    } else if (cursor == length - 1) {
      // Past the last character the text grows by a copy of it.
      const char grow = length > 0 ? s.GetString()[length - 1] : (mode == kSearch ? 'A' : '0');
      s.AppendData(&grow, 1);
      cursor++;
    }
  }
  // Returns true even when the limit or a marker stopped the move.
  return true;
}

bool TBrisvalKernelInputEditor::CursorRight() {
  switch (mode) {
    case kHex:
      // The cursor stops on the last character. An empty hex text keeps cursor 0. Hex mode never
      // reports the end.
      cursor++;
      if (cursor > hexText.GetLength() - 1)
        cursor = hexText.GetLength() > 0 ? hexText.GetLength() - 1 : 0;
      return true;
    case kText:
    case kSearch: return FreeCursorRight();
    case kTime:
      // Time is the only mode whose right move returns false at the end.
      if (cursor + 1 > LastPosition()) return false;
      cursor++;
      return true;
    case kAddress:
      cursor++;
      // Positions 3, 7 and 11 are stepped over, so moving right from 2 lands on 4.
      if (cursor == 3 || cursor == 7 || cursor == 11) cursor++;
      if (cursor > 14) cursor -= 2;
      return true;
    default: return true;
  }
}

bool TBrisvalKernelInputEditor::CursorLeft() {
  switch (mode) {
    case kHex:
    case kTime:
      if (cursor <= 0) return false;
      cursor--;
      return true;
    case kAddress: {
      if (cursor <= 0) return false;
      const int old = cursor;
      // Moving left from 4, 8, 12 or 16 jumps back two places, for example from 4 to 2, stepping
      // over the position before it.
      cursor -= (old == 4 || old == 8 || old == 12 || old == 16) ? 2 : 1;
      if (cursor < 0) cursor = 0;
      return true;
    }
    case kText:
    case kSearch:
      // A cursor on a marker stays put and still returns true. FreeCursorRight also refuses to
      // leave a marker, so CharUp or CharDown must change the marker first.
      if (IsMarker(At(FreeText(), cursor))) return true;
      if (cursor <= 0) return false;
      cursor--;
      return true;
    default: return false;
  }
}

bool TBrisvalKernelInputEditor::FreeSelect() {
  TMAString& s = FreeText();
  const char at = At(s, cursor);
  if (at == kDeleteMarker) {
    // The character before the marker is removed and the cursor follows the marker. Example: "AB"
    // then marker at 2 becomes "A" then marker at 1, with savedChar 'B' for a later restore. With
    // a single character, or with the marker first, nothing is removed.
    if (s.GetLength() > 1 && cursor > 0) {
      std::string v = ToStd(s);
      savedChar = static_cast<uint8_t>(v[static_cast<size_t>(cursor - 1)]);
      v.erase(static_cast<size_t>(cursor - 1), 1);
      FromStd(s, v);
      deleted = 1;
      cursor--;
    }
    return true;
  }
  if (at == kInsertMarker) {
    // The set's first character is inserted just after the marker when the text is under its
    // limit. The cursor stays on the marker.
    if (s.GetLength() < FreeLimit()) {
      std::string v = ToStd(s);
      v.insert(static_cast<size_t>(cursor + 1), 1, mode == kSearch ? kSearchSet[0] : kFreeSet[0]);
      FromStd(s, v);
    }
    return true;
  }
  // False means the cursor was on a plain character, so Select changed nothing.
  return false;
}

bool TBrisvalKernelInputEditor::Select() { return FreeMode() ? FreeSelect() : false; }

void TBrisvalKernelInputEditor::FreeStep(bool up, bool restore) {
  TMAString& s = FreeText();
  if (cursor < 0 || cursor >= s.GetLength()) return;
  if (restore) {
    // Nothing was deleted yet: there is no character to put back.
    if (savedChar != 0) SetAt(s, cursor, static_cast<char>(savedChar));
  } else {
    const char* set = mode == kSearch ? kSearchSet.data() : kFreeSet.data();
    const int size =
        mode == kSearch ? static_cast<int>(kSearchSet.size()) : static_cast<int>(kFreeSet.size());
    const char current = At(s, cursor);
    // A character missing from the set, such as one loaded by SetText, has index -1. Up then gives
    // the first entry and down gives the last.
    int index = -1;
    for (int i = 0; i < size; i++) {
      if (set[i] == current) {
        index = i;
        break;
      }
    }
    int next;
    if (up)
      next = (index < 0 || index + 1 >= size) ? 0 : index + 1;
    else
      next = (index <= 0) ? size - 1 : index - 1;
    SetAt(s, cursor, set[next]);
  }
  // Stepping off the delete marker clears the deleted flag that FreeSelect set. While the marker
  // stays under the cursor, the flag stays set.
  if (At(s, cursor) != kDeleteMarker) deleted = 0;
}

void TBrisvalKernelInputEditor::TimeStep(bool up) {
  // A non-empty amPm selects 12-hour rules: tens 0..1, and units 0..2 when tens is 1. Otherwise
  // tens run 0..2, with units 0..3 when tens is 2.
  const bool twelve = amPm.GetLength() > 0;
  const char tensLimit = twelve ? '1' : '2';
  const char unitsLimit = twelve ? '2' : '3';
  if (hour.GetLength() < 2 || minute.GetLength() < 2) {
    if (cursor < 4) return;  // a short text has no digit to change
  }
  char tens = At(hour, 0);
  char units = At(hour, 1);
  switch (cursor) {
    case 0:
      if (up) {
        tens++;
        if (tens > tensLimit) tens = '0';
      } else {
        tens--;
        if (tens < '0') tens = tensLimit;
      }
      // Example in 24-hour mode: "19" with tens up becomes tens '2' and units '9'. Since '9' is
      // above '3', units reset, giving "20".
      if (tens == tensLimit && units > unitsLimit) units = '0';
      SetAt(hour, 0, tens);
      SetAt(hour, 1, units);
      break;
    case 1:
      if (up) {
        units++;
        // Example in 24-hour mode: "23" up gives units '4', which is above '3', so the hour
        // becomes "20". Down from "20" gives "23".
        if (tens == tensLimit ? units > unitsLimit : units > '9') units = '0';
      } else {
        units--;
        if (units < '0') units = tens == tensLimit ? unitsLimit : '9';
      }
      SetAt(hour, 1, units);
      break;
    case 2: {
      char c = static_cast<char>(At(minute, 0) + (up ? 1 : -1));
      // Minute tens cycle 0..5 and minute units cycle 0..9.
      if (c > '5') c = '0';
      if (c < '0') c = '5';
      SetAt(minute, 0, c);
      break;
    }
    case 3: {
      char c = static_cast<char>(At(minute, 1) + (up ? 1 : -1));
      if (c > '9') c = '0';
      if (c < '0') c = '9';
      SetAt(minute, 1, c);
      break;
    }
    case 4:
      // Any first letter other than 'A' becomes 'A'. Only the first letter changes, so "AM" and
      // "PM" swap.
      if (twelve) SetAt(amPm, 0, At(amPm, 0) == 'A' ? 'P' : 'A');
      break;
    default: break;
  }
}

bool TBrisvalKernelInputEditor::CharUp(bool restore) {
  switch (mode) {
    case kHex: {
      const char c = At(hexText, cursor);
      if (c != 0)
        SetAt(hexText, cursor, c == '9' ? 'A' : c == 'F' ? '0' : static_cast<char>(c + 1));
      break;
    }
    case kText:
    case kSearch: FreeStep(true, restore); break;
    case kTime: TimeStep(true); break;
    case kAddress: {
      const char c = At(addressText, cursor);
      if (c != 0) SetAt(addressText, cursor, c == '9' ? '0' : static_cast<char>(c + 1));
      break;
    }
    case kNumber: {
      int next = kNumberSet[0];
      for (size_t i = 0; i + 1 < kNumberSet.size(); i++)
        if (kNumberSet[i] == number) next = kNumberSet[i + 1];
      number = next;
      break;
    }
    default: break;
  }
  // Every mode returns true, so the caller cannot tell whether anything changed.
  return true;
}

bool TBrisvalKernelInputEditor::CharDown(bool restore) {
  switch (mode) {
    case kHex: {
      const char c = At(hexText, cursor);
      if (c != 0)
        SetAt(hexText, cursor, c == '0' ? 'F' : c == 'A' ? '9' : static_cast<char>(c - 1));
      break;
    }
    case kText:
    case kSearch: FreeStep(false, restore); break;
    case kTime: TimeStep(false); break;
    case kAddress: {
      const char c = At(addressText, cursor);
      if (c != 0) SetAt(addressText, cursor, c == '0' ? '9' : static_cast<char>(c - 1));
      break;
    }
    case kNumber: {
      int previous = kNumberSet[kNumberSet.size() - 1];
      for (size_t i = 1; i < kNumberSet.size(); i++)
        if (kNumberSet[i] == number) previous = kNumberSet[i - 1];
      number = previous;
      break;
    }
    default: break;
  }
  return true;
}

TMAString TBrisvalKernelInputEditor::GetText() const {
  switch (mode) {
    // Time and number modes have no single text and give an empty string; GetTime and GetNumber
    // read them.
    case kHex: return hexText;
    case kText: return text;
    case kAddress: return addressText;
    case kSearch: return searchText;
    default: return TMAString();
  }
}

int TBrisvalKernelInputEditor::GetNumber(int fallback) const {
  return mode == kNumber ? number : fallback;
}

bool TBrisvalKernelInputEditor::GetTime(TMAString& hourOut, TMAString& minuteOut,
                                        TMAString& amPmOut) const {
  // Copies the time fields whatever the mode and always returns true.
  hourOut = hour;
  minuteOut = minute;
  amPmOut = amPm;
  return true;
}

TBrisvalKernelInputEditor::Rows TBrisvalKernelInputEditor::BuildRows() const {
  Rows out;
  // Each call fills the next slot. Hex adds two rows, text at most kMaxRows, and the other modes
  // one, so the array is never overrun.
  auto add = [&out](const std::string& rowText, int first, uint8_t count) {
    Row& row = out.rows[out.count++];
    row.text.SetData(rowText.data(), static_cast<int>(rowText.size()));
    // Taken as a byte: a position outside the row highlights nothing.
    row.first = static_cast<uint8_t>(first);
    row.count = count;
  };
  switch (mode) {
    case kHex: {
      const std::string s = ToStd(hexText);
      // A hex text shorter than 24 characters gives no rows and layoutBit 0. Row 2's last group
      // covers positions 24 and 25.
      if (s.size() < 24) break;
      out.layoutBit = 2;
      const std::string row1 =
          Part(s, 0, 4) + "  " + Part(s, 4, 4) + "  " + Part(s, 8, 4) + "  " + Part(s, 12, 4);
      const std::string row2 = Part(s, 16, 4) + "  " + Part(s, 20, 4) + "  " + Part(s, 24, 2);
      int first1 = 0;
      int first2 = 0;
      // Maps the cursor to a 1-based column, where each full group of four before it adds two
      // spaces. Cursor 5 gives 5 + 1 + 2 = 8, the second digit of group two. Cursor 20 gives 5 + 2
      // = 7 on row 2. The row without the cursor keeps 0.
      if (cursor >= 0 && cursor <= 15)
        first1 = cursor + 1 + 2 * (cursor / 4);
      else if (cursor >= 16 && cursor <= 25)
        first2 = cursor - 15 + 2 * ((cursor - 16) / 4);
      add(row1, first1, 1);
      add(row2, first2, 1);
      break;
    }
    case kText: {
      const std::string s = ToStd(text);
      // Rows hold 16 characters each. Beyond 64 characters only the first 64 show, and an empty
      // text adds no rows.
      out.layoutBit = s.size() < 49 ? 4 : 8;
      for (int k = 1; k <= kMaxRows; k++) {
        const size_t start = static_cast<size_t>(16 * (k - 1));
        if (s.size() <= start) break;
        // Rows without the cursor get 0 or less, or a value past 16. For cursor 20, row 1 gets 21,
        // row 2 gets 5, and row 3 gets -11, which becomes 245 as a byte. Only row 2 highlights.
        add(Part(s, start, 16), cursor - static_cast<int>(start) + 1, 1);
      }
      break;
    }
    case kTime: {
      out.layoutBit = 1;
      // Example: "09 : 30 AM" puts the hour digits at columns 1-2, the minute digits at 6-7 and
      // the am/pm letter at 9.
      const std::string row = ToStd(hour) + " : " + ToStd(minute) + " " + ToStd(amPm);
      int first = 0;
      if (cursor == 0 || cursor == 1)
        first = cursor + 1;
      else if (cursor == 2 || cursor == 3)
        first = cursor + 4;
      else if (cursor == 4)
        first = 9;
      add(row, first, 1);
      break;
    }
    case kAddress:
    case kSearch:
      out.layoutBit = 1;
      // An empty search text has cursor -1, which gives column 0 and no highlight.
      add(ToStd(mode == kAddress ? addressText : searchText), cursor + 1, 1);
      break;
    case kNumber: {
      out.layoutBit = 1;
      TMAString filled;
      filled.Format(numberFormat, number);
      const char* format = numberFormat.GetString();
      const char* percent = std::strchr(format, '%');
      // The highlight starts at the column of the format's '%'. For example, "%d min" with 15
      // gives "15 min", highlighted at columns 1 and 2. A format without '%' gives 0.
      const int first = percent != nullptr ? static_cast<int>(percent - format) + 1 : 0;
      add(ToStd(filled), first, number < 10 ? 1 : 2);
      break;
    }
    default: break;
  }
  return out;
}
