/*
 * Exercises the time zone catalogue built from a folder holding a _liste.def index and TZif zone
 * files, plus the hour screen that uses it. The list reads "name@file" lines and marks the zone
 * that the localtime link points at. Select rewrites the link and the selection file.
 * LoadSelection makes a link from the selection file only when no link exists, and ScanZoneFiles
 * prints header values. Failures raise TMATimeZoneError, and the tests compare its numeric code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SettingsTestSupport.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TMATimeZoneList.h"

namespace {

// A zone file: the TZif header with six big-endian counts, then the body.
std::string ZoneFile(uint32_t types, size_t bodyBytes) {
  // For example, ZoneFile(2, 8) is 4 + 16 + 24 + 8 = 52 bytes, with the fifth count (i == 4) set
  // to 2 and a body of eight 0x01 bytes.
  std::string f = "TZif";
  f.append(16, '\0');
  for (int i = 0; i < 6; i++) {
    const uint32_t v = i == 4 ? types : 0;
    f += char(v >> 24);
    f += char(v >> 16);
    f += char(v >> 8);
    f += char(v);
  }
  f.append(bodyBytes, '\x01');
  return f;
}

class TimeZoneTest : public ::testing::Test {
 protected:
  TimeZoneTest() {
    mkdir(box.Path("/zones").c_str(), 0755);
    // Only three of the five lines have text on both sides of the '@'. The line without '@' and
    // the one with an empty name are dropped, and the carriage return after Japan is removed.
    box.Write("/zones/_liste.def", "Paris@France\nno separator\n@NoName\nTokyo@Japan\r\nUTC@UTC\n");
    box.Write("/zones/France", ZoneFile(2, 8));
    box.Write("/zones/Japan", ZoneFile(1, 4));
    box.Write("/zones/UTC", ZoneFile(1, 4));
  }
  std::string Link() {
    char buf[512];
    // readlink adds no terminating zero, so the returned length builds the string. A missing link
    // gives "".
    const ssize_t n = readlink(box.Path("/etc/localtime").c_str(), buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, size_t(n));
  }
  // Returns the code of the TMATimeZoneError that f raised, or 0 when f returned normally.
  int Code(void (*f)(TMATimeZoneList&), TMATimeZoneList& zones) {
    try {
      f(zones);
    } catch (const TMATimeZoneError& e) {
      return e.code;
    }
    return 0;
  }

  SettingsSandbox box;
};

TEST_F(TimeZoneTest, CatalogueKeepsGoodLinesInOrderAndMarksTheLinkedZone) {
  symlink(box.Path("/zones/Japan").c_str(), box.Path("/etc/localtime").c_str());
  TMATimeZoneList zones(TMAString("/zones"));
  // A slash is appended to the folder name.
  EXPECT_STREQ(zones.directory.GetString(), "/zones/");
  std::vector<std::string> seen;
  for (TMATimeZone* z = zones.First(0); z != nullptr; z = zones.Next())
    seen.push_back(std::string(z->name.GetString()) + "@" + z->file.GetString() + "#" +
                   std::to_string(z->index) + (z->selected ? "*" : ""));
  // The index counts only the kept lines, and '*' marks Japan because the link points at its file.
  EXPECT_EQ(seen, (std::vector<std::string>{"Paris@France#0", "Tokyo@Japan#1*", "UTC@UTC#2"}));
}

TEST_F(TimeZoneTest, FailuresRaiseTheirCodes) {
  try {
    TMATimeZoneList missing(TMAString("/nowhere"));
    FAIL() << "a missing folder must raise";
  } catch (const TMATimeZoneError& e) {
    EXPECT_EQ(e.code, 2);
  }
  try {
    // A 127-character folder name already counts as too long.
    TMATimeZoneList tooLong(TMAString(std::string(127, 'x').c_str()));
    FAIL() << "a long folder name must raise";
  } catch (const TMATimeZoneError& e) {
    EXPECT_EQ(e.code, 1);
  }
  // The constructor succeeds without the index file; LoadList then raises code 1 and Apply raises
  // code 4.
  unlink(box.Path("/zones/_liste.def").c_str());
  TMATimeZoneList noList(TMAString("/zones"));
  EXPECT_EQ(Code([](TMATimeZoneList& z) { z.LoadList(); }, noList), 1);
  EXPECT_EQ(Code([](TMATimeZoneList& z) { z.Apply(); }, noList), 4);
}

TEST_F(TimeZoneTest, SelectionAppliesAtStartOnlyWithoutALink) {
  box.Write("/root/data/sav/BrisvalTimeZone.ini", "Japan");
  TMATimeZoneList zones(TMAString("/zones"));
  zones.LoadSelection(TMAString("/root/data/sav/BrisvalTimeZone.ini"));
  // There is no link yet, so the selection file's Japan is linked.
  EXPECT_EQ(Link(), box.Path("/zones/Japan"));

  // The link is the truth from now on.
  box.Write("/root/data/sav/BrisvalTimeZone.ini", "France");
  TMATimeZoneList again(TMAString("/zones"));
  again.LoadSelection(TMAString("/root/data/sav/BrisvalTimeZone.ini"));
  EXPECT_EQ(Link(), box.Path("/zones/Japan"));

  // A name with a line end matches nothing.
  unlink(box.Path("/etc/localtime").c_str());
  // The name is read without trimming, so "France\n" finds no zone, raises code 3 and no link is
  // made.
  box.Write("/root/data/sav/BrisvalTimeZone.ini", "France\n");
  TMATimeZoneList third(TMAString("/zones"));
  EXPECT_EQ(Code(
                [](TMATimeZoneList& z) {
                  z.LoadSelection(TMAString("/root/data/sav/BrisvalTimeZone.ini"));
                },
                third),
            3);
  EXPECT_EQ(Link(), "");
}

TEST_F(TimeZoneTest, ApplyRewritesTheSelectionAndKeepsTheOldZoneWhenTheNewLinkFails) {
  symlink(box.Path("/zones/France").c_str(), box.Path("/etc/localtime").c_str());
  box.Write("/root/data/sav/BrisvalTimeZone.ini", "France");
  TMATimeZoneList zones(TMAString("/zones"));
  zones.LoadSelection(TMAString("/root/data/sav/BrisvalTimeZone.ini"));
  // Select(2) picks UTC by index, relinks and writes the zone's file name to the selection file.
  zones.Select(2);
  EXPECT_EQ(Link(), box.Path("/zones/UTC"));
  EXPECT_EQ(box.Read("/root/data/sav/BrisvalTimeZone.ini"), "UTC");

  // Something in the way of the new link: the old one stays.
  mkdir(box.Path("/etc/localtime.new").c_str(), 0755);
  box.Write("/etc/localtime.new/x", "");
  EXPECT_EQ(Code([](TMATimeZoneList& z) { z.Select(1); }, zones), 5);
  EXPECT_EQ(Link(), box.Path("/zones/UTC"));
  EXPECT_EQ(box.Read("/root/data/sav/BrisvalTimeZone.ini"), "UTC");
  // Index 7 is past the three zones and raises code 3.
  EXPECT_EQ(Code([](TMATimeZoneList& z) { z.Select(7); }, zones), 3);
}

TEST_F(TimeZoneTest, ScanReadsNoMoreThanEachFileHolds) {
  // A file shorter than the header, and one whose fifth count claims 0x40000000 with only 8 body
  // bytes, must both be scanned without reading past their ends.
  box.Write("/zones/Truncated", std::string("TZif") + std::string(10, '\0'));
  box.Write("/zones/Liar", ZoneFile(0x40000000, 8));
  TMATimeZoneList zones(TMAString("/zones"));
  testing::internal::CaptureStdout();
  zones.ScanZoneFiles();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("val=40000000"), std::string::npos);
  EXPECT_NE(out.find("val=2"), std::string::npos);
  // France's body of eight 0x01 bytes reads as two 32-bit values.
  EXPECT_NE(out.find("01010101 01010101"), std::string::npos);  // France's two values
}

TEST_F(TimeZoneTest, ScreenWithoutAZoneFolderShowsTheFailureInsteadOfEnding) {
  SettingsBench bench;
  TBrisvalKernelConfigHour screen(&bench.display.client, &bench.tool);
  // With no zone folder in this bench, the screen keeps a null list instead of throwing.
  EXPECT_EQ(screen.zones, nullptr);
  screen.Enter(0);
  screen.Draw();
  screen.OnKeyRight(0, 0);
  // Two failure popups appear over Enter, Draw and Right, and no zone is applied.
  EXPECT_EQ(bench.tool.Count("ShowPopup 3 1 <KERNEL_CONFIGURATION_HOUR_FAILED>"), 2);
  EXPECT_EQ(screen.zoneApplied, 0);
}

TEST_F(TimeZoneTest, ScreenCreatesTheSelectionAndAppliesTheChosenZone) {
  SettingsBench bench;
  mkdir(bench.sandbox.Path("/root/data/conf/timezone").c_str(), 0755);
  bench.sandbox.Write("/root/data/conf/timezone/_liste.def", "Paris@France\nTokyo@Japan\n");
  bench.sandbox.Write("/root/data/conf/timezone/France", ZoneFile(1, 4));
  bench.sandbox.Write("/root/data/conf/timezone/Japan", ZoneFile(1, 4));
  TBrisvalKernelConfigHour screen(&bench.display.client, &bench.tool);
  // Constructing the screen writes the first zone, France, as the selection when the file is
  // missing.
  EXPECT_EQ(bench.sandbox.Read("/root/data/sav/BrisvalTimeZone.ini"), "France");
  screen.Enter(0);
  screen.Draw();
  screen.OnVolumeUp(0, 0);  // volume up moves down the list
  // Select applies Japan: the selection file is rewritten and a success popup is shown.
  screen.OnKeySelect(0, 0);
  EXPECT_EQ(screen.zoneApplied, 1);
  EXPECT_EQ(bench.sandbox.Read("/root/data/sav/BrisvalTimeZone.ini"), "Japan");
  EXPECT_TRUE(bench.tool.Called("ShowPopup 1 1 <KERNEL_CONFIGURATION_HOUR_SUCCESS>"));
}

}  // namespace
