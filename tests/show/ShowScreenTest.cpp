#include "show/TBrisvalShowScreen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "ShowTestSupport.h"
#include "framework/links/ShowLink.h"
#include "platform/FakeClock.h"
#include "platform/LcdDevice.h"

using showtest::Frame;
using showtest::TempRoot;

namespace {

constexpr const char* kFactory =
    "[Scrolling]\nDelay=100000\nOffset=2\n[Screen]\nContrast=50\nBrightness=80\n"
    "[ScreenLow]\nContrast=46\nBrightness=10\n";

// One display program without sockets: screen, fake clock and a host LCD in a
// private sandbox, with the project's skin and language table.
struct Display {
  TempRoot root;
  FakeClock clock;
  LcdDevice lcd;
  std::unique_ptr<TBrisvalShowScreen> screen;

  explicit Display(const std::string& userIni = "", bool withFactory = true) {
    if (withFactory) root.Write("/root/data/conf/BrisvalShow.ini", kFactory);
    if (!userIni.empty()) root.Write("/root/data/sav/BrisvalShow.ini", userIni);
    root.Write("/root/data/conf/BrisvalLanguage.ini",
               "[Languages]\nCount=3\n0=EN\n1=PL\n2=US\n[EN]\n"
               "KERNEL_CONFIGURATION_DATE_FORMAT=%d/%m/%Y\n"
               "KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT=24\n[PL]\n"
               "KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT=24\n[US]\n"
               "KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT=12\n");
    EXPECT_TRUE(lcd.Open());
    TBrisvalShowScreen::Paths paths;
    paths.skin = std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/skin.data";
    screen = std::make_unique<TBrisvalShowScreen>(clock, lcd, paths);
    screen->Start();
  }
  void Send(const ControlFrameWriter& w) { screen->DispatchShowCommand(Frame(w).view); }
  void Send(uint8_t command, uint8_t a = 0, uint8_t b = 0) {
    Send(ShowLink::EncodeSimple(command, a, b));
  }
  std::string Log() const { return root.Read("/var/lcd.log"); }
  std::string Ini() const { return root.Read("/root/data/sav/BrisvalShow.ini"); }
  // The frame on the LCD: its 1024-byte image.
  std::string Image() const { return root.Read("/dev/BrisvalDriverLCD").substr(4); }
  int DarkIn(uint8_t layer, int row0, int h) const {
    int n = 0;
    for (int y = row0; y < row0 + h; ++y)
      for (int x = 0; x < 128; ++x) n += screen->Tool().Dot(layer, y, x);
    return n;
  }
};

// The last "ioctl 6 c" and "ioctl 5 b" of the log.
std::pair<int, int> LastLevels(const std::string& log) {
  std::istringstream in(log);
  std::string word;
  int request = 0, value = 0, contrast = -1, brightness = -1;
  while (in >> word >> request >> value) {
    if (request == 6) contrast = value;
    if (request == 5) brightness = value;
  }
  return {contrast, brightness};
}

}  // namespace

TEST(ShowSettings, RepairsAreMadeAsWrittenAndNeverWrapped) {
  struct Case {
    const char* name;
    const char* user;
    int contrast, brightness;
    const char* iniHas;
  } cases[] = {
      {"missing user file: copied from the factory", "", 50, 80, "Brightness=80"},
      {"contrast 70 becomes 50", "[Scrolling]\nDelay=1\n[Screen]\nContrast=70\nBrightness=30\n", 50,
       30, "Contrast=50"},
      {"contrast 294 is out of range, not 38", "[Scrolling]\nDelay=1\n[Screen]\nContrast=294\n", 50,
       0, "Contrast=50"},
      {"contrast 40 stays", "[Scrolling]\nDelay=1\n[Screen]\nContrast=40\nBrightness=100\n", 40,
       100, "Contrast=40"},
      {"brightness 300 is held at 100, not 44",
       "[Scrolling]\nDelay=1\n[Screen]\nContrast=50\nBrightness=300\n", 50, 100, "Brightness=300"},
      {"low contrast repaired in the file",
       "[Scrolling]\nDelay=1\n[Screen]\nContrast=50\n[ScreenLow]\nContrast=10\n", 50, 0,
       "[ScreenLow]\nContrast=50"},
      {"delay 0 takes the factory scrolling",
       "[Scrolling]\nDelay=0\nOffset=9\n[Screen]\nContrast=50\n", 50, 0, "Delay=100000\nOffset=2"},
  };
  for (const Case& c : cases) {
    Display d(c.user);
    EXPECT_EQ(LastLevels(d.Log()), std::make_pair(c.contrast, c.brightness)) << c.name;
    EXPECT_NE(d.Ini().find(c.iniHas), std::string::npos) << c.name << "\n" << d.Ini();
  }
  Display d("[Scrolling]\nDelay=0\n");
  EXPECT_EQ(d.screen->ScrollDelay(), 100000);
  EXPECT_EQ(d.screen->ScrollStepColumns(), 2);
}

// Values read back from the file are held where the display uses them, as
// the settings screens bound what the user can set: a delay near 0 would
// step the scrollers on every pass and hold a whole core.
TEST(ShowSettings, SavedValuesAreHeldInsideWhatTheScreensSet) {
  struct Case {
    const char* user;
    int delay, step, contrast, brightness;
  } cases[] = {
      {"[Scrolling]\nDelay=-5\nOffset=2\n", 100000, 2, 50, 0},
      {"[Scrolling]\nDelay=1\nOffset=-3\n", 100000, 0, 50, 0},
      {"[Scrolling]\nDelay=99999\nOffset=13\n", 100000, 12, 50, 0},
      {"[Scrolling]\nDelay=100000\nOffset=300\n", 100000, 12, 50, 0},
      // Slower than the slowest level only scrolls slower.
      {"[Scrolling]\nDelay=100000000\nOffset=12\n", 100000000, 12, 50, 0},
      {"[Scrolling]\nDelay=500000\n[Screen]\nContrast=62\nBrightness=-1\n", 500000, 0, 62, 0},
      {"[Scrolling]\nDelay=500000\n[Screen]\nContrast=38\nBrightness=101\n", 500000, 0, 38, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Display d(c.user);
    EXPECT_EQ(d.screen->ScrollDelay(), c.delay);
    EXPECT_EQ(d.screen->ScrollStepColumns(), c.step);
    EXPECT_EQ(LastLevels(d.Log()), std::make_pair(c.contrast, c.brightness));
  }
  // A screen level reads the file anew: its values are held there too, a
  // contrast outside the panel's range taken as the default.
  Display d("[Scrolling]\nDelay=1\n");
  d.root.Write("/root/data/sav/BrisvalShow.ini",
               "[Screen]\nContrast=300\nBrightness=300\n[ScreenLow]\nContrast=-4\nBrightness=-9\n");
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, ShowLink::kLevelNormal);
  EXPECT_EQ(LastLevels(d.Log()), std::make_pair(50, 100));
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, ShowLink::kLevelLow);
  EXPECT_EQ(LastLevels(d.Log()), std::make_pair(50, 0));
}

TEST(ShowSettings, BrightnessLadderReachesTheLcdUnchanged) {
  Display d("[Scrolling]\nDelay=1\n");
  for (int b : {0, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100}) {
    d.root.Write("/root/data/sav/BrisvalShow.ini",
                 "[Scrolling]\nDelay=1\n[Screen]\nContrast=52\nBrightness=" + std::to_string(b) +
                     "\n[ScreenLow]\nContrast=40\nBrightness=" + std::to_string(100 - b) + "\n");
    d.Send(BV_IPC_SHOW_TYPE_LOAD_CONFIG);
    EXPECT_EQ(LastLevels(d.Log()), std::make_pair(52, b));
    d.Send(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, 2);
    EXPECT_EQ(LastLevels(d.Log()), std::make_pair(40, 100 - b));
  }
  // Low level: light off first; normal level: light on first.
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, 1);
  EXPECT_NE(d.Log().find("ioctl 4 0\nioctl 6 40\nioctl 5 0\nioctl 3 0\nioctl 6 52\nioctl 5 100\n"),
            std::string::npos);
  // Neither bit: nothing.
  const std::string before = d.Log();
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, 4);
  EXPECT_EQ(d.Log(), before);
}

TEST(ShowSettings, LevelPreviewReachesTheLcdWithoutTouchingTheFile) {
  Display d("[Scrolling]\nDelay=1\n[Screen]\nContrast=52\nBrightness=80\n");
  const std::string ini = d.Ini();
  d.Send(ShowLink::EncodeLevelPreview(44, 20));
  EXPECT_EQ(LastLevels(d.Log()), std::make_pair(44, 20));
  EXPECT_EQ(d.Ini(), ini);
  // The file's levels come back with the next reload.
  d.Send(BV_IPC_SHOW_TYPE_LOAD_CONFIG);
  EXPECT_EQ(LastLevels(d.Log()), std::make_pair(52, 80));
}

TEST(ShowClock, TwelveHourForm) {
  Display d;
  struct Case {
    int hour, minute, shown;
    const char* suffix;
  } cases[] = {{0, 5, 12, "AM"},   {1, 0, 1, "AM"},  {11, 59, 11, "AM"},
               {12, 30, 12, "PM"}, {13, 0, 1, "PM"}, {23, 59, 11, "PM"}};
  d.Send(BV_IPC_SHOW_TYPE_CLOCK_FORMAT, 0, 1);
  ASSERT_TRUE(d.screen->TwelveHour());
  for (const Case& c : cases) {
    int h = c.hour;
    std::string suffix;
    d.screen->Convert12Hour(h, c.minute, suffix);
    EXPECT_EQ(h, c.shown) << c.hour;
    EXPECT_EQ(suffix, c.suffix) << c.hour;
  }
  d.Send(BV_IPC_SHOW_TYPE_CLOCK_FORMAT, 0, 2);
  int h = 23;
  std::string suffix = "x";
  d.screen->Convert12Hour(h, 0, suffix);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(suffix, "");
  // The language decides the default form and the font.
  d.Send(ShowLink::EncodeLanguage("US"));
  EXPECT_TRUE(d.screen->TwelveHour());
  d.Send(ShowLink::EncodeLanguage("PL"));
  EXPECT_FALSE(d.screen->TwelveHour());
  EXPECT_EQ(d.screen->Tool().FontKind(), 4);
  d.Send(ShowLink::EncodeLanguage("PT"));
  EXPECT_EQ(d.screen->Tool().FontKind(), 2);
}

TEST(ShowCommands, FirstFrameClearsTheStartPictureAndShortFramesAreIgnored) {
  Display d;
  const std::string start = d.Image();
  EXPECT_GT(d.DarkIn(0, 0, 64), 500);  // the start-up picture
  // A TITLE one byte short of its minimum: the one-time set-up still runs,
  // the title is not drawn.
  std::vector<uint8_t> shortTitle(69, 'X');
  shortTitle[0] = shortTitle[1] = 0;
  shortTitle[2] = BV_IPC_SHOW_TYPE_TITLE;
  shortTitle[3] = 1;
  shortTitle[4] = 63;
  shortTitle[5] = 0;
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, 1);
  d.screen->DispatchShowCommand(Frame(shortTitle).view);
  EXPECT_EQ(d.DarkIn(0, 0, 10), 0);
  EXPECT_EQ(d.DarkIn(0, 10, 1), 128);
  EXPECT_EQ(d.DarkIn(0, 52, 1), 128);
  EXPECT_EQ(d.Image(), start);  // nothing written before REFRESH
  d.Send(ShowLink::EncodeTitle("Hello"));
  EXPECT_GT(d.DarkIn(0, 0, 10), 0);
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  EXPECT_NE(d.Image(), start);
  // Title mode 1 draws no title.
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, 2);
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  d.Send(ShowLink::EncodeTitle("Hello"));
  EXPECT_EQ(d.DarkIn(0, 0, 10), 0);
}

TEST(ShowCommands, RowTables) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, 4);
  d.Send(BV_IPC_SHOW_TYPE_MENU_LAYOUT, 0, 1);
  d.Send(ShowLink::EncodeMenuRow(0, 2, "Menu"));  // row bit 2 with one row: nothing
  EXPECT_EQ(d.DarkIn(0, 11, 41), 0);
  d.Send(BV_IPC_SHOW_TYPE_INPUT_LAYOUT, 0, 1);
  d.Send(ShowLink::EncodeInputRow(2, "Input", 0, 0));  // the same for an input row: row 0
  EXPECT_GT(d.DarkIn(0, 0, 9), 0);
  d.Send(BV_IPC_SHOW_TYPE_MENU_LAYOUT, 0, 8);
  d.Send(ShowLink::EncodeMenuRow(0, 8 | 1, "Menu"));  // the highest listed bit wins: row 42
  EXPECT_GT(d.DarkIn(0, 42, 9), 0);
  EXPECT_EQ(d.DarkIn(0, 12, 9), 0);
}

TEST(ShowCommands, PopupHidesLayerZeroUntilClosedAndRefreshed) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_SCREEN);
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  d.Send(ShowLink::EncodePopup(8, "Please wait"));
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  const std::string popup = d.Image();
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, 1);
  d.Send(ShowLink::EncodeTitle("Changed below"));
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  EXPECT_EQ(d.Image(), popup);
  d.Send(ShowLink::EncodePopup(0, ""));
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  EXPECT_NE(d.Image(), popup);
  EXPECT_EQ(d.Image(), std::string(reinterpret_cast<const char*>(d.screen->Tool().Layer(0)), 1024));
}

TEST(ShowCommands, DisplayOffKeepsOnlyThePowerAndAreaCommands) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, 1);
  d.Send(ShowLink::EncodeSimple(BV_IPC_SHOW_TYPE_DISPLAY_POWER, 0, 1));
  EXPECT_TRUE(d.screen->DisplayOff());
  EXPECT_NE(d.Log().find("ioctl 4 0"), std::string::npos);
  const int clock = d.DarkIn(0, 11, 40);
  EXPECT_GT(clock, 0);  // the standby clock
  d.Send(ShowLink::EncodeTitle("ignored"));
  EXPECT_EQ(d.DarkIn(0, 0, 10), 0);
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_AREA);  // acts while off
  EXPECT_EQ(d.DarkIn(0, 11, 40), 0);
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);  // redraws the standby clock at once
  EXPECT_EQ(d.DarkIn(0, 11, 40), clock);
  d.Send(ShowLink::EncodeSimple(BV_IPC_SHOW_TYPE_DISPLAY_POWER, 0, 2));
  EXPECT_FALSE(d.screen->DisplayOff());
  EXPECT_EQ(d.DarkIn(0, 11, 40), 0);
}

TEST(ShowCommands, InfosLineSurvivesEmptyAndBadDocuments) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  for (const char* doc : {"", "not xml", "<Brisval></Brisval>", "<Brisval><Infos/></Brisval>",
                          "<Brisval><Infos><Info StaticText=\"s\"/></Infos></Brisval>"}) {
    d.Send(ShowLink::EncodeDocument(BV_IPC_SHOW_TYPE_INFOS, 4, doc));
    d.Send(BV_IPC_SHOW_TYPE_INFOS, 2);
    d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, 2);
    d.clock.Advance(1000000);
    d.screen->Tick(false);
    EXPECT_EQ(d.screen->InfosItemCount(), 0) << doc;
  }
  // Two Infos of one item each: the static text follows the item at the right edge.
  d.Send(ShowLink::EncodeDocument(
      BV_IPC_SHOW_TYPE_INFOS, 4,
      "<Brisval><Infos DelayOfNextRequest=\"60\">"
      "<Info StaticText=\"News:\"><InfoItem ScrollingText=\"A long first line of news "
      "text\"/></Info>"
      "<Info StaticText=\"Sport:\"><InfoItem ScrollingText=\"The second item about sport\"/></Info>"
      "</Infos></Brisval>"));
  ASSERT_EQ(d.screen->InfosItemCount(), 2);
  EXPECT_EQ(d.screen->CurrentInfosItem(), 0);
  EXPECT_TRUE(d.screen->InfosScroller().Scrolling());
  for (int i = 0; i < 200 && d.screen->CurrentInfosItem() == 0; ++i) {
    d.clock.Advance(d.screen->ScrollDelay() + 1);
    d.screen->Tick(false);
  }
  EXPECT_EQ(d.screen->CurrentInfosItem(), 1);
  // A2 with the right edge in the last item goes back to item 0.
  d.Send(BV_IPC_SHOW_TYPE_INFOS, 2);
  EXPECT_EQ(d.screen->CurrentInfosItem(), 0);
}

TEST(ShowCommands, WideLabelGivesAnEmptyValueZone) {
  // The dots of a form value row as drawn; then a second of the periodic
  // work, which must neither crash nor draw a wrapped zone.
  auto dots = [](const std::string& label, const std::string& value) {
    Display d;
    d.Send(BV_IPC_SHOW_TYPE_FORM_LAYOUT, 0, 1);
    d.Send(ShowLink::EncodeFormValueRow(1, label, value));
    std::vector<int> out;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) out.push_back(d.screen->Tool().Dot(0, y, x));
    d.clock.Advance(1000000);
    d.screen->Tick(false);
    return out;
  };
  // A short label leaves room: the value shows.
  EXPECT_NE(dots("Name", "value"), dots("Name", ""));
  // A label wider than the row leaves none: the value draws nothing (no
  // wrapped zone over the label or elsewhere), and the label still shows.
  const std::string wide(60, 'W');
  EXPECT_EQ(dots(wide, "value"), dots(wide, ""));
  EXPECT_NE(dots(wide, ""), dots("", ""));
}

// A label keeps a blank's width from the value drawn after it: one that
// ends with a blank (a language table can quote it) gets no second, and
// one without (a radio service's, whose XML reading trims it) is given
// one, so a label with and without its blank draw the same row.
TEST(ShowCommands, ALabelsOwnBlankIsTheOnlyGapBeforeItsValue) {
  auto row = [](const std::string& label, const std::string& value) {
    Display d;
    d.Send(BV_IPC_SHOW_TYPE_FORM_LAYOUT, 0, 1);
    d.Send(ShowLink::EncodeFormValueRow(1, label, value));
    std::string dots;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x) dots += d.screen->Tool().Dot(0, y, x) ? '#' : '.';
    return dots;
  };
  EXPECT_EQ(row("Name:", "Value"), row("Name: ", "Value"));
  EXPECT_NE(row("Name:", "Value"), row("Name:", ""));
}

TEST(ShowCommands, PictureIsDrawnOnlyWhenItFits) {
  Display d;
  auto frameBorder = [](int x, int y) { return x == 0 || y == 0; };
  d.Send(ShowLink::EncodePicture(showtest::Bmp(128, 64, frameBorder).data(),
                                 showtest::Bmp(128, 64, frameBorder).size()));
  EXPECT_EQ(d.DarkIn(0, 0, 1), 128);
  EXPECT_EQ(d.DarkIn(0, 0, 64), 128 + 63);
  const auto wide = showtest::Bmp(130, 10, frameBorder);
  d.Send(ShowLink::EncodePicture(wide.data(), wide.size()));
  EXPECT_EQ(d.DarkIn(0, 0, 64), 0);  // cleared, not drawn
}

namespace {

std::string Base64(const std::vector<uint8_t>& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint32_t(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= in[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

std::string TransactionWithImage(const std::vector<uint8_t>& bmp, int w, int h) {
  return "<Brisval><Transaction TransactionID=\"4\" MenuID=\"40\" BackMenuID=\"41\">"
         "<Screen Title=\"Offer\"><ImageData Width=\"" +
         std::to_string(w) + "\" Height=\"" + std::to_string(h) + "\">" + Base64(bmp) +
         "</ImageData></Screen>"
         "</Transaction></Brisval>";
}

}  // namespace

TEST(ShowCommands, TransactionPictureIsCentredWhenSmallEnough) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_SCREEN);
  auto solid = [](int, int) { return true; };
  d.Send(ShowLink::EncodeDocument(BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE, 0,
                                  TransactionWithImage(showtest::Bmp(20, 10, solid), 20, 10)));
  // Row (64 - 10) / 2 + 1 = 28, column (128 - 20) / 2 = 54.
  EXPECT_TRUE(d.screen->Tool().Dot(0, 28, 54));
  EXPECT_TRUE(d.screen->Tool().Dot(0, 37, 73));
  EXPECT_FALSE(d.screen->Tool().Dot(0, 27, 54));
  EXPECT_FALSE(d.screen->Tool().Dot(0, 28, 53));
  // 42 rows high: too tall for the middle area, not drawn.
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_SCREEN);
  d.Send(ShowLink::EncodeDocument(BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE, 0,
                                  TransactionWithImage(showtest::Bmp(20, 42, solid), 20, 42)));
  EXPECT_EQ(d.DarkIn(0, 11, 41), 0);
}

TEST(ShowCommands, TimedCentreEntryShowsItsIconThenItsText) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, 1);
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  d.Send(ShowLink::EncodeBottomBar(0x04 | 0x08 | 0x20 | 0x10, "Saved", 12));
  const int withIcon = d.DarkIn(0, 53, 11);
  EXPECT_GT(withIcon, 0);
  EXPECT_TRUE(d.screen->Tool().Dot(0, 55, 63) || d.screen->Tool().Dot(0, 58, 64));
  d.clock.Advance(1900000);
  d.screen->Tick(false);
  EXPECT_EQ(d.DarkIn(0, 53, 11), withIcon);  // not yet
  d.clock.Advance(200000);
  d.screen->Tick(false);
  // The icon is gone and the text "Saved" is centred.
  EXPECT_NE(d.DarkIn(0, 53, 11), withIcon);
  EXPECT_GT(d.DarkIn(0, 53, 11), 0);
  EXPECT_FALSE(d.screen->Tool().Dot(0, 58, 64) && d.screen->Tool().Dot(0, 58, 65) &&
               d.screen->Tool().Dot(0, 58, 66) && d.screen->Tool().Dot(0, 58, 67));
}

TEST(ShowCommands, OverlayLastsTwoSecondsOnTheMonotonicClock) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_SCREEN);
  d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, 4);  // no large clock: frames depend on nothing else
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  const std::string screen = d.Image();
  d.Send(BV_IPC_SHOW_TYPE_FLASH_ICON, 0, 8);
  d.screen->Tick(false);
  const std::string overlay = d.Image();
  EXPECT_NE(overlay, screen);
  // Setting the wall clock back does not keep it; time passing removes it.
  d.clock.SetNow(int64_t(1000000000) * 1000000);
  d.clock.Advance(1999000);
  d.screen->Tick(false);
  EXPECT_EQ(d.Image(), overlay);
  d.clock.Advance(2000);
  d.screen->Tick(false);
  EXPECT_EQ(d.Image(), screen);
  // Held: every change of layer 0 shows with the wait icon on top, until released.
  d.Send(BV_IPC_SHOW_TYPE_HOLD_ICON, 0, 1);
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  const std::string held = d.Image();
  EXPECT_NE(held, screen);
  d.clock.Advance(10000000);
  d.screen->Tick(false);
  EXPECT_EQ(d.Image(), held);
  d.Send(BV_IPC_SHOW_TYPE_HOLD_ICON, 0, 2);
  d.Send(BV_IPC_SHOW_TYPE_REFRESH);
  EXPECT_EQ(d.Image(), screen);
}

TEST(ShowCommands, NetworkIconDrivesTheLight) {
  Display d;
  auto tail = [&](size_t from) { return d.Log().substr(from); };
  size_t mark = d.Log().size();
  d.Send(BV_IPC_SHOW_TYPE_NETWORK_ICON, 0, 4);  // a level, normal level not in force
  EXPECT_EQ(tail(mark), "");
  d.Send(BV_IPC_SHOW_TYPE_NETWORK_ICON, 1, 0);  // joining: request 7 once
  d.Send(BV_IPC_SHOW_TYPE_NETWORK_ICON, 1, 0);
  EXPECT_EQ(tail(mark), "ioctl 7 0\n");
  mark = d.Log().size();
  d.Send(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, 1);
  mark = d.Log().size();
  d.Send(BV_IPC_SHOW_TYPE_NETWORK_ICON, 0, 8);  // light on once
  d.Send(BV_IPC_SHOW_TYPE_NETWORK_ICON, 0, 2);
  EXPECT_EQ(tail(mark), "ioctl 3 0\n");
  mark = d.Log().size();
  d.Send(BV_IPC_SHOW_TYPE_NETWORK_ICON, 0, 0);  // module off
  EXPECT_EQ(tail(mark), "ioctl 4 0\n");
}

TEST(ShowCommands, UnselectedListTextIsCutToItsMargin) {
  Display d;
  const std::string longText(80, 'M');
  d.Send(ShowLink::EncodeListItem(0, 1, longText, 17, 22));
  // Icons at 120 and 112; the text stops before column 111.
  int rightmost = 0;
  for (int x = 0; x < 112; ++x)
    for (int y = 12; y < 21; ++y)
      if (d.screen->Tool().Dot(0, y, x)) rightmost = x;
  EXPECT_LT(rightmost, 110);
  EXPECT_GT(rightmost, 90);
}

TEST(ShowCommands, InfosLineComesBackAfterTheBottomIsCleared) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, 4);
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  d.Send(ShowLink::EncodeDocument(
      BV_IPC_SHOW_TYPE_INFOS, 4,
      "<Brisval><Infos DelayOfNextRequest=\"60\"><Info StaticText=\"News:\">"
      "<InfoItem ScrollingText=\"A long line of news that does not fit on the screen\"/>"
      "</Info></Infos></Brisval>"));
  d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, 2);
  const int shown = d.DarkIn(0, 53, 11);
  ASSERT_GT(shown, 0);
  // The next screen clears the bottom and asks for the Infos line again.
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  EXPECT_EQ(d.DarkIn(0, 53, 11), 0);
  d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, 2);
  EXPECT_GT(d.DarkIn(0, 53, 11), 0);
  const int offset = d.screen->InfosScroller().Offset();
  d.clock.Advance(d.screen->ScrollDelay() + 1);
  d.screen->Tick(false);
  EXPECT_NE(d.screen->InfosScroller().Offset(), offset);
}

// The Infos line's label stays as drawn while the strip scrolls beside it,
// also when the label changes to a longer or shorter one: the scroller never
// draws left of its zone.
TEST(ShowCommands, InfosStripNeverDrawsOverItsLabel) {
  Display d;
  d.Send(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, 1);
  d.Send(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  d.Send(ShowLink::EncodeDocument(
      BV_IPC_SHOW_TYPE_INFOS, 4,
      "<Brisval><Infos DelayOfNextRequest=\"600\">"
      "<Info StaticText=\"Service news\"><InfoItem ScrollingText=\"New stations every week\"/>"
      "<InfoItem ScrollingText=\"Press Fav to keep a station\"/></Info>"
      "<Info StaticText=\"Tip:\"><InfoItem ScrollingText=\"Hold a preset key to save\"/></Info>"
      "<Info StaticText=\"Weather today\"><InfoItem ScrollingText=\"Sunny and mild\"/></Info>"
      "</Infos></Brisval>"));
  d.Send(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, 2);
  // The label alone, drawn on a clean row of a tool of its own.
  TBrisvalScreenTool clean;
  clean.LoadSkin(std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/skin.data");
  std::set<int> seen;
  for (int i = 0; i < 2000 && seen.size() < 3; ++i) {
    d.clock.Advance(d.screen->ScrollDelay() + 1);
    d.screen->Tick(false);
    const int item = d.screen->CurrentInfosItem();
    seen.insert(item);
    const std::string text = d.screen->InfosStaticText();
    clean.ClearRect(0, 53, 0, 11, 128);
    clean.DrawText(0, 55, 0, text, false, false, 0, 0);
    const int w = clean.TextWidth(text);
    for (int y = 53; y < 64; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(d.screen->Tool().Dot(0, y, x), clean.Dot(0, y, x))
            << "step " << i << " label '" << text << "' row " << y << " column " << x;
  }
  EXPECT_EQ(seen.size(), 3u);
}
