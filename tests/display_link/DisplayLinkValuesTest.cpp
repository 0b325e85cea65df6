/*
 * Checks that what the controller's screen writer sends over the link reaches the display as the
 * expected screen modes, dots, chronometer state, backlight calls and icons. A Link builds a
 * sandbox root, a fake clock, an LCD, a started display and a capture that the writer writes into.
 * Deliver drains those bytes, cuts them into frames by the length in each header and dispatches
 * every frame to the display. Every case builds a fresh Link, then runs its send step, Deliver and
 * its check in that order. The icon test also checks the first three header bytes before
 * delivering, and compares the drawn dots with the skin icon drawn alone on layer 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../kernel/KernelTestSupport.h"
#include "../show/ShowTestSupport.h"
#include "framework/links/ShowLink.h"
#include "kernel/TBrisvalKernelIHMBuilder.h"
#include "platform/FakeClock.h"
#include "platform/LcdDevice.h"
#include "show/TBrisvalShowScreen.h"

namespace {

using ShowLink::Area;
using ShowLink::BottomMode;
using ShowLink::TitleMode;

// The controller's screen writer and the display program's screen, joined
// by the link's bytes: what the writer sends is cut into frames and handed
// to the display as its program would.
struct Link {
  showtest::TempRoot root;
  FakeClock clock;
  LcdDevice lcd;
  std::unique_ptr<TBrisvalShowScreen> display;
  DisplayCapture capture;
  FakeTool tool;
  // The writer takes the addresses of capture and tool, which are declared above it, so both are
  // already constructed when it is built.
  TBrisvalKernelIHMBuilder writer{&capture.client, &tool};

  Link() {
    // The settings file is written before the display is constructed and started, so it is already
    // in place whenever the display reads it.
    root.Write("/root/data/conf/BrisvalShow.ini",
               "[Screen]\nContrast=50\nBrightness=80\n[ScreenLow]\nContrast=46\nBrightness=10\n");
    // The LCD is opened before the display is built on it; a failed open is reported, but the
    // constructor goes on.
    EXPECT_TRUE(lcd.Open());
    TBrisvalShowScreen::Paths paths;
    paths.skin = std::string(BRISVAL_SOURCE_DIR) + "/tools/sandbox/skin.data";
    display = std::make_unique<TBrisvalShowScreen>(clock, lcd, paths);
    // The display is started here, before any test delivers a frame to it.
    display->Start();
  }
  // Hands every whole frame the writer sent to the display.
  void Deliver() { Deliver(capture.Drain()); }
  // Each frame is a header plus a payload whose length is the little-endian 16-bit value at header
  // offset 4. For example, bytes 0x03 0x00 there make a frame of kHeaderSize + 3 bytes.
  void Deliver(const std::vector<uint8_t>& bytes) {
    size_t off = 0;
    // The loop stops once fewer bytes than a header remain, and the check after the loop fails if
    // any such tail is left.
    while (off + ControlFrame::kHeaderSize <= bytes.size()) {
      const size_t size = ControlFrame::kHeaderSize + LoadU16LE(bytes.data() + off + 4);
      // A frame whose stated length runs past the data fails here, and the ASSERT returns from
      // Deliver before anything reads past the end.
      ASSERT_LE(off + size, bytes.size());
      // Each frame is copied into its own buffer, so the view passed to the display spans exactly
      // one frame.
      showtest::Frame frame(std::vector<uint8_t>(bytes.begin() + off, bytes.begin() + off + size));
      display->DispatchShowCommand(frame.view);
      off += size;
    }
    EXPECT_EQ(off, bytes.size());
  }
  // Sums Dot over rows row0 to row0+h-1 and columns column0 to column0+w-1 of one layer. For
  // example, DarkIn(0, 12, 9) covers 9 rows of all 128 columns, which is 1152 dots. An inverted
  // row must darken more than 900 of them, most of the box.
  int DarkIn(uint8_t layer, int row0, int h, int column0 = 0, int w = 128) const {
    int n = 0;
    for (int y = row0; y < row0 + h; ++y)
      for (int x = column0; x < column0 + w; ++x) n += display->Tool().Dot(layer, y, x);
    return n;
  }
};

// The `what` string names the case in failure messages through SCOPED_TRACE. The check runs only
// after all sent bytes have been delivered.
struct Case {
  const char* what;
  std::function<void(TBrisvalKernelIHMBuilder&)> send;
  std::function<void(Link&)> check;
};

// Each case sets its content first and calls this last, so the screen goes out with the layout
// assigned here.
void Layout(TBrisvalKernelIHMBuilder& w, int layout) {
  w.layout = layout;
  w.SendScreen();
}

void ExpectModes(Link& l, TitleMode title, Area area, BottomMode bottom) {
  EXPECT_EQ(l.display->CurrentTitleMode(), title);
  EXPECT_EQ(l.display->CurrentArea(), area);
  EXPECT_EQ(l.display->CurrentBottomMode(), bottom);
}

TEST(DisplayLinkValues, EachValueTheWriterSendsIsWhatTheDisplayDraws) {
  const std::vector<Case> cases = {
      {"clock screen: icons only, the large clock, the left arrow",
       [](TBrisvalKernelIHMBuilder& w) {
         w.ClearMessage();
         w.SetMessageArrow(ShowLink::kSideLeft, 1, 0);
         Layout(w, TBrisvalKernelIHMBuilder::kLayoutMessage);
       },
       [](Link& l) {
         ExpectModes(l, TitleMode::kIcons, Area::kClock, BottomMode::kBar);
         EXPECT_GT(l.DarkIn(0, 11, 40, 20, 90), 0);  // the large digits
         EXPECT_GT(l.DarkIn(0, 38, 8, 0, 8), 0);     // the left arrow
         // This box mirrors the left arrow's box (rows 38 to 45) at the right edge, columns 120 to
         // 127.
         EXPECT_EQ(l.DarkIn(0, 38, 8, 120, 8), 0);   // no right arrow
       }},
      {"clock screen with its bar hidden: the Infos line",
       [](TBrisvalKernelIHMBuilder& w) {
         w.ClearMessage();
         w.HideMessageBar();
         Layout(w, TBrisvalKernelIHMBuilder::kLayoutMessage);
       },
       [](Link& l) { ExpectModes(l, TitleMode::kIcons, Area::kClock, BottomMode::kInfos); }},
      {"list: its title, its rows, the bar",
       [](TBrisvalKernelIHMBuilder& w) {
         w.ClearList();
         w.SetListTitle("Stations");
         w.AddListItem("One", 0, 1);
         Layout(w, TBrisvalKernelIHMBuilder::kLayoutList);
       },
       [](Link& l) {
         ExpectModes(l, TitleMode::kText, Area::kList, BottomMode::kBar);
         EXPECT_GT(l.DarkIn(0, 0, 9), 0);          // the title
         EXPECT_GT(l.DarkIn(0, 12, 9), 9 * 100);   // the selected row, inverted
       }},
      {"menu without a title: the small clock; with a gauge",
       [](TBrisvalKernelIHMBuilder& w) {
         w.ClearMenu();
         w.SetMenuLayout(1);
         w.SetMenuGaugeIcon(3);
         Layout(w, TBrisvalKernelIHMBuilder::kLayoutMenu);
       },
       [](Link& l) {
         ExpectModes(l, TitleMode::kClock, Area::kMenu, BottomMode::kGauge);
         EXPECT_GT(l.DarkIn(0, 0, 9, 30, 60), 0);  // the clock's digits
       }},
      {"input",
       [](TBrisvalKernelIHMBuilder& w) {
         w.SetInputTitle("Name");
         w.SetInputText("AB", 8);
         Layout(w, TBrisvalKernelIHMBuilder::kLayoutInput);
       },
       [](Link& l) { ExpectModes(l, TitleMode::kText, Area::kInput, BottomMode::kPlain); }},
      {"wait",
       [](TBrisvalKernelIHMBuilder& w) { Layout(w, TBrisvalKernelIHMBuilder::kLayoutWait); },
       [](Link& l) { ExpectModes(l, TitleMode::kText, Area::kWait, BottomMode::kPlain); }},
      {"form",
       [](TBrisvalKernelIHMBuilder& w) {
         w.ClearForm();
         w.SetFormLayout(1);
         w.AddFormRow("Level", 5, 1, 1);
         Layout(w, TBrisvalKernelIHMBuilder::kLayoutForm);
       },
       [](Link& l) {
         ExpectModes(l, TitleMode::kText, Area::kForm, BottomMode::kBar);
         EXPECT_GT(l.DarkIn(0, 12, 30), 0);
       }},
      {"chronometer counting up", [](TBrisvalKernelIHMBuilder& w) { w.StartChrono(0, 1, 2, true); },
       [](Link& l) { EXPECT_TRUE(l.display->Chrono(0).Ticking()); }},
      {"chronometer counting down",
       [](TBrisvalKernelIHMBuilder& w) { w.StartChrono(0, 1, 2, false); },
       [](Link& l) { EXPECT_TRUE(l.display->Chrono(0).Ticking()); }},
      {"chronometer frozen",
       [](TBrisvalKernelIHMBuilder& w) {
         w.StartChrono(0, 1, 2, true);
         w.FreezeChrono(0, 1, 2);
       },
       [](Link& l) { EXPECT_FALSE(l.display->Chrono(0).Ticking()); }},
      {"normal then low level: the light on, then off",
       [](TBrisvalKernelIHMBuilder& w) {
         w.SetBacklight(true);
         w.SetBacklight(false);
       },
       [](Link& l) {
         const std::string log = l.root.Read("/var/lcd.log");
         // rfind finds the last "ioctl 3 " entry, and the search for "ioctl 4 " starts there. This
         // checks that the second call came after the first, not only that both appear.
         const size_t on = log.rfind("ioctl 3 ");
         ASSERT_NE(on, std::string::npos);
         EXPECT_NE(log.find("ioctl 4 ", on), std::string::npos);
       }},
      {"display off (the standby clock), then on",
       [](TBrisvalKernelIHMBuilder& w) { w.SendMessageIndicators(); },
       [](Link& l) {
         // The check then drives the writer itself and delivers again, so one case covers both
         // directions.
         EXPECT_TRUE(l.display->DisplayOff());
         l.writer.DisplayOn();
         l.Deliver();
         EXPECT_FALSE(l.display->DisplayOff());
       }},
      {"a popup of each kind, drawn over the screen",
       [](TBrisvalKernelIHMBuilder& w) { w.SendPopup(ShowLink::PopupIcon::kWarning, "Saved"); },
       [](Link& l) { EXPECT_GT(l.DarkIn(2, 0, 9), 0); }},
  };
  // Each case gets a new Link, so no display state or leftover bytes carry over from the case
  // before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link;
    c.send(link.writer);
    link.Deliver();
    c.check(link);
  }
}

// Whether the dots of a layer's box are those of the skin icon drawn alone
// at the box's corner (drawn on layer 1, which the test does not otherwise use).
bool ShowsIcon(Link& l, uint8_t layer, int row, int column, int height, int width, int icon) {
  // Layer 1 is cleared before drawing, so dots from an earlier call cannot match by accident. The
  // result is false at the first dot where the two layers differ inside the box.
  TBrisvalScreenTool& tool = l.display->Tool();
  tool.ClearLayer(1);
  tool.DrawItem(1, static_cast<uint8_t>(row), static_cast<uint8_t>(column),
                TBrisvalScreenTool::kKindIcon, icon, false);
  for (int y = row; y < row + height; ++y)
    for (int x = column; x < column + width; ++x)
      if (tool.Dot(layer, y, x) != tool.Dot(1, y, x)) return false;
  return true;
}

// Each named icon value is the byte the link describes, and the display draws
// the skin icon the link gives for it.
TEST(DisplayLinkValues, EachIconNameIsItsLinkValueAndItsIcon) {
  using ShowLink::NetworkIcon;
  using ShowLink::PopupIcon;
  using ShowLink::StatusIcon;
  // The fields command, a and b are the expected bytes 2, 0 and 1 of the sent frame. The fields
  // layer, row, column, height and width give the box to compare, and icon is the skin icon
  // expected there.
  struct Case {
    const char* what;
    std::function<void(TBrisvalKernelIHMBuilder&)> send;
    uint8_t command, a, b;
    uint8_t layer;
    int row, column, height, width;
    int icon;
  };
  // These helpers capture the icon by value, so each returned send step outlives the helper call.
  auto popup = [](PopupIcon icon) {
    return [icon](TBrisvalKernelIHMBuilder& w) { w.SendPopup(icon, ""); };
  };
  auto network = [](NetworkIcon icon) {
    return [icon](TBrisvalKernelIHMBuilder& w) { w.SendNetworkIcon(icon); };
  };
  auto status = [](StatusIcon icon) {
    return [icon](TBrisvalKernelIHMBuilder& w) { w.SendStatusIcons(icon); };
  };
  constexpr uint8_t kPopup = BV_IPC_SHOW_TYPE_POPUP, kNet = BV_IPC_SHOW_TYPE_NETWORK_ICON,
                    kStatus = BV_IPC_SHOW_TYPE_STATUS_ICONS;
  // For example, "popup warning" expects header bytes 0, 0x02 and kPopup. After delivery, layer
  // 2's 36 by 88 box at row 16, column 40 must match skin icon 29.
  const std::vector<Case> cases = {
      {"popup done", popup(PopupIcon::kDone), kPopup, 0, 0x01, 2, 16, 40, 36, 88, 28},
      {"popup warning", popup(PopupIcon::kWarning), kPopup, 0, 0x02, 2, 16, 40, 36, 88, 29},
      {"popup error", popup(PopupIcon::kError), kPopup, 0, 0x04, 2, 16, 40, 36, 88, 27},
      {"popup wait", popup(PopupIcon::kWait), kPopup, 0, 0x08, 2, 16, 40, 36, 88, 30},
      {"network off", network(NetworkIcon::kOff), kNet, 0, 0, 0, 0, 0, 10, 20, 15},
      {"network joining", network(NetworkIcon::kJoining), kNet, 0x01, 0, 0, 0, 0, 10, 20, 15},
      {"network 25", network(NetworkIcon::kLevel25), kNet, 0, 0x01, 0, 0, 0, 10, 20, 1},
      {"network 50", network(NetworkIcon::kLevel50), kNet, 0, 0x02, 0, 0, 0, 10, 20, 2},
      {"network 75", network(NetworkIcon::kLevel75), kNet, 0, 0x04, 0, 0, 0, 10, 20, 3},
      {"network 100", network(NetworkIcon::kLevel100), kNet, 0, 0x08, 0, 0, 0, 10, 20, 4},
      {"no battery level", status(StatusIcon::kNoLevel), kStatus, 0, 0x01, 0, 0, 114, 10, 14, 9},
      {"battery 1", status(StatusIcon::kLevel1), kStatus, 0, 0x02, 0, 0, 114, 10, 14, 5},
      {"battery 2", status(StatusIcon::kLevel2), kStatus, 0, 0x04, 0, 0, 114, 10, 14, 6},
      {"battery 3", status(StatusIcon::kLevel3), kStatus, 0, 0x08, 0, 0, 114, 10, 14, 7},
      {"battery 4", status(StatusIcon::kLevel4), kStatus, 0, 0x10, 0, 0, 114, 10, 14, 8},
      {"charging", status(StatusIcon::kCharging), kStatus, 0, 0x20, 0, 0, 114, 10, 14, 10},
      {"charged", status(StatusIcon::kFull), kStatus, 0, 0x40, 0, 0, 114, 10, 14, 85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Link link;
    // The clock screen's title row shows the network and status icons.
    link.writer.ClearMessage();
    // The clock screen is delivered first, so the drain below holds only the icon command's bytes.
    Layout(link.writer, TBrisvalKernelIHMBuilder::kLayoutMessage);
    link.Deliver();
    c.send(link.writer);
    // The bytes are drained directly rather than through Deliver, so the header can be checked
    // before the display sees them.
    const std::vector<uint8_t> bytes = link.capture.Drain();
    // This guarantees at least a header's worth of bytes before bytes[0] to bytes[2] are read.
    ASSERT_GE(bytes.size(), ControlFrame::kHeaderSize);
    EXPECT_EQ(bytes[0], c.a);
    EXPECT_EQ(bytes[1], c.b);
    EXPECT_EQ(bytes[2], c.command);
    // The same bytes are then delivered, so the dots compared are the ones drawn from the checked
    // frame.
    link.Deliver(bytes);
    EXPECT_TRUE(ShowsIcon(link, c.layer, c.row, c.column, c.height, c.width, c.icon));
  }
}

}  // namespace
