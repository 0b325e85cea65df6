#include "kernel/TBrisvalKernelTransaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../browse/BrowseTestSupport.h"
#include "framework/links/ShowLink.h"
#include "kernel/browse/TBrisvalKernelRadio.h"
#include "platform/FakeClock.h"
#include "platform/LcdDevice.h"
#include "show/TBrisvalShowScreen.h"
#include "tests/show/ShowTestSupport.h"

namespace {

std::string Transaction(const std::string& lines) {
  return "<Brisval><Transaction TransactionID=\"9001\" MenuID=\"700\" BackMenuID=\"0\">"
         "<Screen Title=\"Thank you\"><TextLines>" +
         lines + "</TextLines></Screen></Transaction></Brisval>";
}

std::string Line(int position, const std::string& text) {
  return "<TextLine Position=\"" + std::to_string(position) + "\">" + text + "</TextLine>";
}

// What the display program shows for the frames a screen sent: the real
// display program with the project's skin, its LCD as 64 lines of '#'
// (dark) and '.' (light).
std::string Rendered(const std::vector<uint8_t>& bytes) {
  showtest::TempRoot root;
  FakeClock clock;
  LcdDevice lcd;
  EXPECT_TRUE(lcd.Open());
  TBrisvalShowScreen::Paths paths;
  paths.skin = std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/skin.data";
  TBrisvalShowScreen screen(clock, lcd, paths);
  screen.Start();
  size_t off = 0;
  while (off + ControlFrame::kHeaderSize <= bytes.size()) {
    const size_t size = ControlFrame::Decode(bytes.data() + off).FrameSize();
    if (off + size > bytes.size()) break;
    showtest::Frame frame(std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + off + size));
    screen.DispatchShowCommand(frame.view);
    off += size;
  }
  screen.Tick(true);
  const std::string image = root.Read("/dev/BrisvalDriverLCD").substr(4);
  std::string text;
  for (int y = 0; y < 64; y++) {
    for (int x = 0; x < 128; x++)
      text += (static_cast<uint8_t>(image[(y / 8) * 128 + x]) >> (y % 8)) & 1 ? '#' : '.';
    text += '\n';
  }
  return text;
}

// Compares a frame with tests/kernel/golden/<name>.txt (BRISVAL_UPDATE_GOLDEN=1
// writes it; look at it before committing).
void ExpectGolden(const std::string& name, const std::string& frame) {
  const std::string path =
      std::string(BRISVAL_SOURCE_DIR) + "/tests/kernel/golden/" + name + ".txt";
  if (std::getenv("BRISVAL_UPDATE_GOLDEN") != nullptr) std::ofstream(path) << frame;
  std::ifstream in(path);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(frame, golden.str()) << name << ":\n" << frame;
}

// The radio browser (a service menu opened from the top menu) and the play
// screen (playing) of one bench, both answered by the cache.
struct Screens {
  // Shows the document from one screen; returns what went to the display.
  std::vector<uint8_t> ShowFrom(bool playScreen, const std::string& xml) {
    if (playScreen) {
      b.play.Enter(0);
      b.cache.RequestMenu(&b.play, 700);
    } else {
      browser.OnKeySelect(0, 0);
      b.Answer(MenuXml(1001, "Genres", {{20, "Jazz", 1}}));
      browser.radio->OnKeyRight(0, 0);
    }
    b.Answer(xml);
    EXPECT_TRUE(playScreen ? b.play.Options().TransactionShown() : browser.radio->transactionShown);
    return b.display.Drain();
  }

  BrowseBench b;
  ServiceBrowser top{b};
  TBrisvalKernelBrowser& browser = top.browser;
};

TEST(Transaction, ThePlayScreenKeepsFourRowsWhereTheSourceScreensStopAtTheLastText) {
  const std::string oneLine = Line(1, "Your choice");
  const std::string fourLines =
      Line(1, "Your choice") + Line(2, "was saved") + Line(3, "for the") + Line(4, "next time");
  struct Case {
    bool playScreen;
    const std::string* lines;
    int layout;  // rows of the menu layout
    std::vector<std::string> rows;
    const char* golden;  // null: no golden frame
  } cases[] = {
      {true, &oneLine, 4, {"'Your choice'", "''", "''", "''"}, "transaction-play-screen"},
      {false, &oneLine, 1, {"'Your choice'"}, "transaction-radio-browser"},
      {true, &fourLines, 4, {"'Your choice'", "'was saved'", "'for the'", "'next time'"}, nullptr},
      {false, &fourLines, 4, {"'Your choice'", "'was saved'", "'for the'", "'next time'"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.playScreen ? "play screen, " : "radio browser, ") +
                 std::to_string(c.rows.size()) + " rows");
    Screens screens;
    const std::vector<uint8_t> sent = screens.ShowFrom(c.playScreen, Transaction(*c.lines));
    int layout = -1;
    std::vector<std::string> rows;
    char layoutPrefix[8], rowPrefix[8];
    std::snprintf(layoutPrefix, sizeof layoutPrefix, "%02x ", BV_IPC_SHOW_TYPE_MENU_LAYOUT);
    std::snprintf(rowPrefix, sizeof rowPrefix, "%02x ", BV_IPC_SHOW_TYPE_MENU_ROW);
    for (const std::string& line : LinkCapture::Lines(sent)) {
      if (line.rfind(layoutPrefix, 0) == 0)
        layout = std::stoi(line.substr(line.find(" b") + 2), nullptr, 16);
      if (line.rfind(rowPrefix, 0) == 0) rows.push_back(line.substr(line.find('\'')));
    }
    EXPECT_EQ(layout, 1 << (c.layout - 1));  // the row bit of the last row
    EXPECT_EQ(rows, c.rows);
    if (c.golden != nullptr) ExpectGolden(c.golden, Rendered(sent));
  }
}

}  // namespace
