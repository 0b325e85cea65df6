#include <gtest/gtest.h>

#include <string>

#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "framework/text/TMASavedNumber.h"

namespace {

using Off = TMASavedNumber::OffBounds;

constexpr TMASavedNumber kLadder{"S", "K", 2, 15, 5, Off::kNearest};
constexpr TMASavedNumber kChoice{"S", "K", 2, 15, 5, Off::kDefault};

// One value's text and what each kind of row makes of it.
struct Case {
  std::string text;
  int ladder;
  int choice;
};

const Case kCases[] = {
    {"7", 7, 7},
    {" 7 ", 7, 7},
    {"+7", 7, 7},
    {"2", 2, 2},
    {"15", 15, 15},
    {"16", 15, 5},
    {"-1", 2, 5},
    {"0", 2, 5},
    {"99999999999999999999", 15, 5},
    {"-99999999999999999999", 2, 5},
    {"4294967303", 15, 5},  // 7 in an int's low 32 bits
    {"", 5, 5},
    {"abc", 5, 5},
    {"12abc", 5, 5},
    {"-", 5, 5},
    {"1 2", 5, 5},
    {"7\x01\x1b[2J", 5, 5},
    {std::string(65536, '9'), 15, 5},
};

TEST(SavedNumberTest, ATextGivesItsNumberInsideTheBoundsOrTheDefault) {
  for (const Case& c : kCases) {
    EXPECT_EQ(kLadder.Used(c.text.c_str()), c.ladder) << c.text.substr(0, 24);
    EXPECT_EQ(kChoice.Used(c.text.c_str()), c.choice) << c.text.substr(0, 24);
  }
  EXPECT_EQ(kLadder.Used(nullptr), 5);
}

TEST(SavedNumberTest, ReadsItsKeyInItsSectionOrInTheOneGiven) {
  TMAIniFile file("/not-there.ini", std::string("[S]\nK=9\n[T]\nK=40\n"));
  EXPECT_EQ(kLadder.Read(file), 9);
  EXPECT_EQ(kLadder.Read(file, "T"), 15);
  EXPECT_EQ(kChoice.Read(file, "T"), 5);
  EXPECT_EQ(kChoice.Read(file, "U"), 5);
}

// Every number any program reads from its files, given the values a file
// written by hand, by an older device or by an attacker holds: each is read
// inside its bounds (no overflow under the sanitizer build), unreadable
// text as the default.
TEST(SavedNumberTest, EveryProgramsSavedNumberIsReadInsideItsBounds) {
  const std::string hostile[] = {
      "-1",      "0", "99999999999999999999",  "-99999999999999999999",     "2147483648",
      "letters", "",  std::string(65536, '7'), "x\x01\x1b[2J\x7f\xc2\x85y", "5\r\n6"};
  for (const TMASavedNumber* row : SavedNumbers::kAll) {
    ASSERT_LE(row->min, row->max) << row->section << " " << row->key;
    ASSERT_TRUE(row->Holds(row->byDefault)) << row->section << " " << row->key;
    for (const std::string& value : hostile) {
      TMAIniFile file("/not-there.ini", std::string());
      file.WriteString(row->section, row->key, value.c_str());
      const int read = row->Read(file);
      EXPECT_TRUE(row->Holds(read)) << row->section << " " << row->key << " " << read;
      long long number = 0;
      if (!TMASavedNumber::Parse(value.c_str(), number)) {
        EXPECT_EQ(read, row->byDefault) << row->section << " " << row->key;
      }
    }
  }
}

}  // namespace
