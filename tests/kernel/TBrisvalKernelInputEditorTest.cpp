#include <gtest/gtest.h>

#include <string>

#include "kernel/TBrisvalKernelInputEditor.h"

namespace {

using Editor = TBrisvalKernelInputEditor;
constexpr char kDel = Editor::kDeleteMarker;
constexpr char kIns = Editor::kInsertMarker;

std::string S(const TMAString& s) { return std::string(s.GetString(), s.GetLength()); }

// A key script: R right, L left, S select, U up, D down, u up with restore.
void Press(Editor& e, const std::string& keys) {
  for (char k : keys) {
    switch (k) {
      case 'R': e.CursorRight(); break;
      case 'L': e.CursorLeft(); break;
      case 'S': e.Select(); break;
      case 'U': e.CharUp(false); break;
      case 'D': e.CharDown(false); break;
      case 'u': e.CharUp(true); break;
      default: break;
    }
  }
}

TEST(InputEditor, FreeText) {
  struct Case {
    std::string text;
    int limit;
    int cursor;  // -2: as SetText leaves it
    std::string keys;
    std::string expText;
    int expCursor;
  } cases[] = {
      {"", 10, -2, "R", "0", 0},      // empty text grows by a 0
      {"", 10, -2, "UD", "", -1},     // Up and Down on an empty text change nothing
      {"ab", 10, -2, "R", "abb", 2},  // past the last character: a copy of it
      {"ab", 2, -2, "R", "ab", 1},    // at the limit nothing grows
      {"ab", 10, 0, "R", "ab", 1},
      {"a", 10, -2, "U", "A", 0},  // a, A, b, B ... order
      {"9", 10, -2, "U", "a", 0},
      {"0", 10, -2, "D", std::string(1, kIns), 0},  // before the first: the last entry
      {std::string(1, kIns), 10, -2, "U", "0", 0},  // after the last: the first
      {"#", 10, -2, "U", "0", 0},                   // not in the set: the first entry
      {"ab", 10, -2, "L", "ab", 0},
      {"ab", 10, 0, "L", "ab", 0},  // at 0 Left is refused
  };
  for (const Case& c : cases) {
    Editor e;
    e.SetText(c.text.c_str(), static_cast<uint8_t>(c.limit));
    if (c.cursor != -2) e.cursor = c.cursor;
    Press(e, c.keys);
    EXPECT_EQ(S(e.text), c.expText) << c.text << " " << c.keys;
    EXPECT_EQ(e.cursor, c.expCursor) << c.text << " " << c.keys;
  }
}

TEST(InputEditor, SearchText) {
  struct Case {
    std::string text;
    std::string keys;
    std::string expText;
    int expCursor;
  } cases[] = {
      {"", "R", "A", 0},   // empty search text grows by an A
      {"Z", "U", "0", 0},  // letters, then digits
      {"9", "U", " ", 0},    {"A", "D", std::string(1, kIns), 0},
      {"a", "U", "A", 0},                             // not in the set: the first entry
      {"AB", "R", "ABB", 2}, {"ABC", "R", "ABC", 2},  // at the limit of 3 nothing grows
  };
  for (const Case& c : cases) {
    Editor e;
    e.SetSearchText(c.text.c_str(), 3);
    Press(e, c.keys);
    EXPECT_EQ(S(e.searchText), c.expText) << c.text << " " << c.keys;
    EXPECT_EQ(e.cursor, c.expCursor) << c.text << " " << c.keys;
    EXPECT_EQ(S(e.GetText()), c.expText);
  }
}

TEST(InputEditor, DeleteMarkerSavesAndRestores) {
  Editor e;
  e.SetText((std::string("abc") + kDel).c_str(), 10);
  EXPECT_EQ(e.cursor, 3);
  EXPECT_TRUE(e.Select());
  EXPECT_EQ(S(e.text), std::string("ab") + kDel);
  EXPECT_EQ(e.cursor, 2);
  EXPECT_EQ(e.savedChar, 'c');
  EXPECT_EQ(e.deleted, 1);
  EXPECT_TRUE(e.CursorLeft());  // on a marker: used, no move
  EXPECT_EQ(e.cursor, 2);
  e.CharUp(true);
  EXPECT_EQ(S(e.text), "abc");
  EXPECT_EQ(e.deleted, 0);
}

TEST(InputEditor, InsertMarkerAndMarkersBlockRight) {
  Editor e;
  e.SetText((std::string("a") + kIns).c_str(), 3);
  EXPECT_TRUE(e.Select());
  EXPECT_EQ(S(e.text), std::string("a") + kIns + "0");
  EXPECT_EQ(e.cursor, 1);
  EXPECT_TRUE(e.Select());  // full: nothing inserted, still used
  EXPECT_EQ(e.text.GetLength(), 3);
  EXPECT_TRUE(e.CursorRight());
  EXPECT_EQ(e.cursor, 1);  // a marker keeps the cursor
  Editor s;
  s.SetSearchText("", 5);
  EXPECT_TRUE(s.CursorRight());
  EXPECT_EQ(S(s.searchText), "A");
  EXPECT_FALSE(s.Select());
  // A deletion at the start removes nothing.
  Editor d;
  d.SetText(std::string(1, kDel).c_str(), 5);
  EXPECT_TRUE(d.Select());
  EXPECT_EQ(d.text.GetLength(), 1);
}

TEST(InputEditor, Time) {
  struct Case {
    std::string hour, minute, amPm;
    int cursor;
    std::string keys;
    std::string expHour, expMinute, expAmPm;
  } cases[] = {
      {"09", "00", "", 0, "U", "19", "00", ""},
      {"23", "00", "", 0, "U", "03", "00", ""},  // tens above 2 become 0
      {"23", "00", "", 1, "U", "20", "00", ""},
      {"14", "00", "", 0, "U", "20", "00", ""},  // 24 is no hour: units to 0
      {"05", "00", "", 0, "D", "20", "00", ""},  // below 0: the tens limit, 25 is no hour
      {"20", "00", "", 1, "D", "23", "00", ""},
      {"10", "00", "", 1, "D", "19", "00", ""},
      {"12", "00", "AM", 1, "U", "10", "00", "AM"},
      {"09", "00", "AM", 0, "U", "10", "00", "AM"},
      {"01", "59", "", 2, "U", "01", "09", ""},
      {"01", "50", "", 2, "D", "01", "40", ""},
      {"01", "00", "", 2, "D", "01", "50", ""},
      {"01", "09", "", 3, "U", "01", "00", ""},
      {"01", "00", "PM", 4, "U", "01", "00", "AM"},
  };
  for (const Case& c : cases) {
    Editor e;
    e.SetTime(c.hour.c_str(), c.minute.c_str(), c.amPm.c_str());
    e.cursor = c.cursor;
    Press(e, c.keys);
    EXPECT_EQ(S(e.hour), c.expHour) << c.hour << ":" << c.minute << " " << c.keys;
    EXPECT_EQ(S(e.minute), c.expMinute) << c.hour << ":" << c.minute << " " << c.keys;
    EXPECT_EQ(S(e.amPm), c.expAmPm);
  }
  Editor e;
  e.SetTime("01", "00", "");
  e.cursor = 3;
  EXPECT_FALSE(e.CursorRight());
  EXPECT_EQ(e.cursor, 3);
  e.SetTime("01", "00", "AM");
  e.cursor = 3;
  EXPECT_TRUE(e.CursorRight());
  EXPECT_EQ(e.cursor, 4);
  e.cursor = 0;
  EXPECT_FALSE(e.CursorLeft());
}

TEST(InputEditor, AddressAndHex) {
  struct Case {
    int mode;
    std::string text;
    int cursor;
    std::string keys;
    std::string expText;
    int expCursor;
  } cases[] = {
      {Editor::kAddress, "192.168.001.001", 2, "R", "192.168.001.001", 4},  // skips the dot
      {Editor::kAddress, "192.168.001.001", 4, "L", "192.168.001.001", 2},
      {Editor::kAddress, "192.168.001.001", 14, "R", "192.168.001.001", 13},
      {Editor::kAddress, "192.168.001.009", 14, "U", "192.168.001.000", 14},
      {Editor::kAddress, "192.168.001.000", 14, "D", "192.168.001.009", 14},
      {Editor::kHex, "09AF", 0, "U", "19AF", 0},
      {Editor::kHex, "09AF", 1, "U", "0AAF", 1},
      {Editor::kHex, "09AF", 3, "U", "09A0", 3},
      {Editor::kHex, "09AF", 0, "D", "F9AF", 0},
      {Editor::kHex, "09AF", 2, "D", "099F", 2},
      {Editor::kHex, "09AF", 3, "R", "09AF", 3},  // past the end: back to the last digit
  };
  for (const Case& c : cases) {
    Editor e;
    if (c.mode == Editor::kAddress)
      e.SetAddress(c.text.c_str());
    else
      e.SetHex(c.text.c_str());
    e.cursor = c.cursor;
    Press(e, c.keys);
    EXPECT_EQ(S(e.GetText()), c.expText) << c.text << " " << c.keys;
    EXPECT_EQ(e.cursor, c.expCursor) << c.text << " " << c.keys;
  }
}

TEST(InputEditor, NumberCyclesThroughItsSet) {
  struct Case {
    int number;
    bool up;
    int expected;
  } cases[] = {{90, true, 5},   {5, false, 90}, {15, true, 30},
               {30, false, 15}, {7, true, 5},   {7, false, 90}};
  for (const Case& c : cases) {
    Editor e;
    e.SetNumber(c.number, "%d min");
    if (c.up)
      e.CharUp(false);
    else
      e.CharDown(false);
    EXPECT_EQ(e.GetNumber(-1), c.expected);
    EXPECT_TRUE(e.CursorRight());
    EXPECT_FALSE(e.CursorLeft());
  }
  Editor e;
  e.SetText("x", 3);
  EXPECT_EQ(e.GetNumber(-1), -1);
}

TEST(InputEditor, RowsNeverReadPastTheText) {
  Editor e;
  // 24 hexadecimal digits: the third group of row 2 is only what exists.
  e.SetHex("0123456789ABCDEF01234567");
  e.cursor = 20;
  Editor::Rows rows = e.BuildRows();
  ASSERT_EQ(rows.count, 2);
  EXPECT_EQ(S(rows.rows[0].text), "0123  4567  89AB  CDEF");
  EXPECT_EQ(S(rows.rows[1].text), "0123  4567  ");
  EXPECT_EQ(rows.rows[0].first, 0);
  EXPECT_EQ(rows.rows[1].first, 7);
  e.SetHex("0123");
  EXPECT_EQ(e.BuildRows().count, 0);

  // An empty free text has no row at all; cursor -1 highlights nothing.
  e.SetText("", 10);
  EXPECT_EQ(e.BuildRows().count, 0);
  e.SetText("abcdefghijklmnopqr", 64);
  e.cursor = 17;
  rows = e.BuildRows();
  ASSERT_EQ(rows.count, 2);
  EXPECT_EQ(rows.layoutBit, 4);
  EXPECT_EQ(S(rows.rows[1].text), "qr");
  EXPECT_EQ(rows.rows[1].first, 2);
  EXPECT_GT(rows.rows[0].first, 16);  // outside row 1

  // A number format without %d is shown as it is, nothing highlighted.
  e.SetNumber(30, "no number");
  rows = e.BuildRows();
  EXPECT_EQ(S(rows.rows[0].text), "no number");
  EXPECT_EQ(rows.rows[0].first, 0);
  e.SetNumber(30, "Sleep %d min");
  rows = e.BuildRows();
  EXPECT_EQ(S(rows.rows[0].text), "Sleep 30 min");
  EXPECT_EQ(rows.rows[0].first, 7);
  EXPECT_EQ(rows.rows[0].count, 2);

  e.SetTime("07", "45", "PM");
  e.cursor = 4;
  rows = e.BuildRows();
  EXPECT_EQ(S(rows.rows[0].text), "07 : 45 PM");
  EXPECT_EQ(rows.rows[0].first, 9);
}

}  // namespace
