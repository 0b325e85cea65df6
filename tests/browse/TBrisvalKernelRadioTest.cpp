/*
 * Tests for the radio browsing screen, reached from a ServiceBrowser with one service entry at
 * menu 1001. Selecting that entry makes the radio screen the browser's child and sends a menu
 * request for 1001. The tests answer each request through the bench and walk the menu tree,
 * checking depth, previousMenu and history as they go. They cover the hand-off of a station to the
 * play screen and the way back to it, and the radio screen ending and returning to the browser.
 * They also cover cleaned-up titles, error popups, the history limit, transaction buttons and the
 * transaction reload timer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "framework/links/ShowLink.h"
#include "kernel/browse/TBrisvalKernelBrowser.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelRadio.h"
#include "tests/support/HostileTitles.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

// The main browser with one service entry (menu 1001), opened: the radio
// screen shows menu 1001.
class RadioTest : public ::testing::Test {
 protected:
  // In the answer a third field of 1 marks a sub-menu and 2 a station, as the later IsStation
  // check shows.
  void OpenGenres() {
    browser.OnKeySelect(0, 0);
    ASSERT_EQ(browser.child, radio);
    EXPECT_EQ(b.Answer(MenuXml(1001, "Genres", {{20, "Jazz", 1}, {21, "Rock", 1}, {22, "Pop", 1}}))
                  .menuID,
              1001u);
  }

  // The list value holds the address of the selected row's item record, so it is cast back to read
  // MenuID and IsStation.
  const Item* Selected() { return reinterpret_cast<const Item*>(radio->GetSelectedListValue()); }

  BrowseBench b;
  // browser and radio are taken from top, so they must be declared after it to be initialised
  // after it.
  ServiceBrowser top{b};
  TBrisvalKernelBrowser& browser = top.browser;
  TBrisvalKernelRadio* radio = top.browser.radio;
  fd_set none{};
};

TEST_F(RadioTest, WalkingDownAndBackSelectsTheRowLeftAndAStationPlays) {
  OpenGenres();
  // At the first level the depth is 1 and there is no previous menu.
  EXPECT_EQ(radio->depth, 1);
  EXPECT_EQ(radio->previousMenu, 0);
  radio->OnKeyDown(0, 0);
  radio->OnKeyRight(0, 0);
  EXPECT_EQ(b.Answer(MenuXml(21, "Rock", {{30, "Rock FM", 2}, {31, "Indie", 1}})).menuID, 21u);
  EXPECT_EQ(radio->depth, 2);
  EXPECT_EQ(radio->previousMenu, 1001);

  // Left asks for the parent menu 1001 again. Once it is answered, the Rock row the walk came from
  // is selected and depth is back to 1.
  radio->OnKeyLeft(0, 0);
  EXPECT_EQ(
      b.Answer(MenuXml(1001, "Genres", {{20, "Jazz", 1}, {21, "Rock", 1}, {22, "Pop", 1}})).menuID,
      1001u);
  ASSERT_NE(Selected(), nullptr);
  EXPECT_EQ(Selected()->MenuID, 21);
  EXPECT_EQ(radio->depth, 1);

  // Down into Rock again and open the station: the browser plays it.
  radio->OnKeySelect(0, 0);
  b.Answer(MenuXml(21, "Rock", {{30, "Rock FM", 2}, {31, "Indie", 1}}));
  EXPECT_EQ(Selected()->IsStation, 1);
  radio->OnKeySelect(0, 0);
  EXPECT_EQ(b.Answer(AssetXml(30, "Rock FM", 21)).menuID, 30u);
  EXPECT_TRUE(b.tool.Called("ShowPlay"));
  EXPECT_EQ(browser.child, static_cast<TBrisvalKernelButton*>(&b.play));
  // The play screen keeps 21 as the menu to return to. lastChoice records depth 3 with History[3]
  // 21 and History[2] 1001, the path back to the station's list.
  EXPECT_EQ(b.play.ZapMenu(), 21);
  EXPECT_STREQ(b.play.ItemTitle().GetString(), "Rock FM");
  EXPECT_EQ(browser.lastChoice.BackMenuID, 21);
  EXPECT_EQ(browser.lastChoice.Depth, 3);
  EXPECT_EQ(browser.lastChoice.History[3], 21u);
  EXPECT_EQ(browser.lastChoice.History[2], 1001u);

  // Back from the play screen: the station's list, the station selected.
  browser.Enter(0);
  browser.ShowCurrentSource();
  EXPECT_EQ(b.Answer(MenuXml(21, "Rock", {{30, "Rock FM", 2}, {31, "Indie", 1}})).menuID, 21u);
  EXPECT_EQ(Selected()->MenuID, 30);
  EXPECT_EQ(radio->depth, 2);
}

TEST_F(RadioTest, AMenuZeroEndsTheScreenAndLeftOnTheFirstListReturnsWithoutARequest) {
  OpenGenres();
  // The answer to the Jazz sub-menu request says menu 0, so the radio screen ends and the browser
  // sends its own top-menu request.
  radio->OnKeyRight(0, 0);
  b.Answer(MenuXml(0, "Root", {{1001, "Genres", 1}}));  // asked as a sub-menu
  EXPECT_EQ(browser.child, nullptr);
  EXPECT_EQ(b.Requests().back().menuID, 0u);  // the top menu is built again
  b.Answer(MenuXml(0, "Root", {{1001, "Genres", 1}}));

  OpenGenres();
  // Left at depth 1 sends no radio request; the only request that follows is the browser's top
  // menu.
  radio->OnKeyLeft(0, 0);
  EXPECT_EQ(browser.child, nullptr);
  const std::vector<CacheRequest> after = b.Requests();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].menuID, 0u);  // only the browser's own top menu
}

// A menu's title and rows, escaped bytes in whatever character set, reach
// the display as the service's titles do: in Latin-1 with no control byte;
// a benign one as it was sent.
TEST_F(RadioTest, AMenusTitleAndRowsReachTheDisplayWithoutControlBytes) {
  for (const HostileTitle& t : kHostileTitles) {
    SCOPED_TRACE(t.what);
    browser.OnKeySelect(0, 0);
    ASSERT_EQ(browser.child, radio);
    const std::string sent = PercentEscaped(t.bytes);
    // The first row repeats the title. The second wraps it in an escaped 1B byte and a character
    // reference, and each of these must show as '?'.
    b.Answer(MenuXml(1001, sent, {{20, sent, 1}, {21, "%1B" + sent + "&#133;", 1}}));
    const std::vector<std::string> lines = b.display.Trace();
    auto shown = [&](const std::string& text) {
      return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find("'" + text + "'") != std::string::npos;
      });
    };
    EXPECT_EQ(shown(t.shown), 2);  // the title and the first row
    EXPECT_EQ(shown("?" + t.shown + "?"), 1);
    // Going back to the top menu and answering it leaves the browser ready for the next title.
    radio->OnKeyLeft(0, 0);
    b.Answer(MenuXml(0, "Root", {{1001, "Genres", 1}}));
  }
}

TEST_F(RadioTest, ServiceErrorsShowTheirTitleTranslatedOnlyForTheCacheCode) {
  struct Case {
    int code;
    const char* title;
    const char* shown;
  } cases[] = {{666, "CACHE_ERROR_OFFLINE", "ShowPopup 3 1 <CACHE_ERROR_OFFLINE>"},
               {3, "Bad login", "ShowPopup 3 1 Bad login"}};
  // Code 666 shows its title as a translation key in angle brackets; any other code shows the
  // title as sent.
  for (const Case& c : cases) {
    browser.OnKeySelect(0, 0);
    b.tool.calls.clear();
    b.Answer(ErrorXml(c.code, c.title));
    EXPECT_TRUE(b.tool.Called(c.shown)) << c.code;
    // At the first level, the popup's end returns to the top menu.
    radio->AfterLeave();
    EXPECT_EQ(browser.child, nullptr) << c.code;
    b.Answer(MenuXml(0, "Root", {{1001, "Genres", 1}}));
  }
}

TEST_F(RadioTest, TheHistoryNeverLeavesItsArray) {
  OpenGenres();
  // Forty levels, menus 2000 to 2039. The depth stops at kMaxDepth, history[0] stays 0, and
  // history[31] holds 2038, the menu above 2039.
  for (int level = 0; level < 40; level++) {
    radio->OnKeyRight(0, 0);
    const int id = 2000 + level;
    b.Answer(MenuXml(id, "Level", {{id + 1, "Deeper", 1}}));
    ASSERT_EQ(radio->currentMenu, id);
  }
  EXPECT_EQ(radio->depth, TBrisvalKernelRadio::kMaxDepth);
  EXPECT_EQ(radio->history[0], 0u);
  EXPECT_EQ(radio->history[31], 2038u);  // the menu above the one shown
  EXPECT_EQ(radio->previousMenu, 2038);
  // Left re-requests 2038, lands at depth 30 and selects 2039, the row it came from.
  radio->OnKeyLeft(0, 0);
  EXPECT_EQ(b.Answer(MenuXml(2038, "Level", {{2039, "Deeper", 1}})).menuID, 2038u);
  EXPECT_EQ(radio->depth, 30);
  EXPECT_EQ(Selected()->MenuID, 2039);

  // A record whose depth is out of range reopens at the deepest level.
  Item item;
  item.MenuID = 5;
  item.Depth = 200;
  for (int i = 1; i < Item::kHistorySize; i++) item.History[i] = 3000u + i;
  // Depth 200 is out of range, so the record is reopened at depth 31 by requesting History[31],
  // which is 3031.
  radio->ReopenItem(item);
  EXPECT_EQ(radio->depth, 31);
  EXPECT_EQ(b.Requests().back().menuID, 3031u);
}

// ---- transactions

const char* const kButtons =
    "<Buttons><Button Type=\"1\" Button=\"13\" Mode=\"1\" ExtraData=\"first\" />"
    "<Button Type=\"1\" Button=\"13\" Mode=\"3\" ExtraData=\"second\" />"
    "<Button Type=\"2\" Button=\"10\" Mode=\"1\" />"
    "<Button Type=\"1\" Button=\"14\" Mode=\"2\" ExtraData=\"long\" /></Buttons>";

// reload is spliced into the Transaction tag as extra attributes, and lines goes inside TextLines.
// All cases share the same four buttons.
std::string TransactionXml(const std::string& reload, const std::string& lines) {
  return "<Brisval><Transaction TransactionID=\"9001\" MenuID=\"700\" BackMenuID=\"0\"" + reload +
         "><Screen Title=\"Pay\"><TextLines>" + lines + "</TextLines></Screen>" + kButtons +
         "</Transaction></Brisval>";
}

// Positions 1 and 3 leave position 2 empty, which is drawn as an empty row.
const std::string kTwoLines =
    "<TextLine Position=\"1\">One</TextLine><TextLine Position=\"3\">Three</TextLine>";

TEST_F(RadioTest, ATransactionShowsItsRowsAndItsButtonsTakeTheKeysInDocumentOrder) {
  OpenGenres();
  radio->OnKeyDown(0, 0);
  radio->OnKeyRight(0, 0);
  b.Answer(MenuXml(21, "Rock", {{30, "Rock FM", 2}, {31, "Indie", 1}}));
  // Right on Rock FM; the answer is a transaction, not a menu.
  radio->OnKeyRight(0, 0);
  b.display.Drain();
  b.Answer(TransactionXml("", kTwoLines));
  EXPECT_TRUE(radio->transactionShown);
  // While the transaction is shown the filter is on, so keys reach FilterKey.
  EXPECT_TRUE(b.tool.filter);
  std::vector<std::string> rows;
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02x ", BV_IPC_SHOW_TYPE_MENU_ROW);
  for (const std::string& line : b.display.Trace())
    if (line.rfind(prefix, 0) == 0) rows.push_back(line.substr(line.find('\'')));
  EXPECT_EQ(rows, (std::vector<std::string>{"'One'", "''", "'Three'"}));
  const int depth = radio->depth;

  struct Case {
    uint16_t code, kind;
    bool consumed;
    const char* extra;  // null: no request
  } cases[] = {
      {13, 1, true, "first"},  {13, 8, true, "first"},  {13, 2, true, "second"},
      {11, 1, true, nullptr},  {15, 1, false, nullptr}, {15, 2, true, "long"},
      {12, 1, false, nullptr}, {14, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    b.Requests();
    EXPECT_EQ(radio->FilterKey(c.code, c.kind), c.consumed) << c.code << "/" << c.kind;
    const std::vector<CacheRequest> sent = b.Requests();
    if (c.extra == nullptr) {
      EXPECT_TRUE(sent.empty()) << c.code << "/" << c.kind;
      EXPECT_TRUE(radio->transactionShown);
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.code << "/" << c.kind;
    EXPECT_EQ(sent[0].command, CacheLink::BV_IPC_CACHE_TYPE_TRANSACTION_REQ);
    EXPECT_EQ(sent[0].menuID, 700u);
    EXPECT_EQ(sent[0].extra, c.extra);
    EXPECT_FALSE(radio->transactionShown);
    EXPECT_FALSE(b.tool.filter);
    // Each request hides the transaction and turns the filter off; answering with another
    // transaction shows it again for the next case.
    b.Answer(TransactionXml("", kTwoLines));  // the service's next screen
    ASSERT_TRUE(radio->transactionShown);
  }
  EXPECT_EQ(radio->depth, depth);  // transactions leave the history alone

  // Left ends the transaction and walks back as on the list.
  radio->OnKeyLeft(0, 0);
  EXPECT_FALSE(radio->transactionShown);
  EXPECT_EQ(b.Requests().back().menuID, 1001u);
}

TEST_F(RadioTest, TheReloadIsTimedOnTheMonotonicClockBeyondSeventyOneMinutes) {
  OpenGenres();
  struct Case {
    int reloadMs;
    int64_t quietUs;  // no request up to here
  } cases[] = {{1000, 1000000}, {0, 0}, {5000000, int64_t(5000000) * 1000}};
  for (const Case& c : cases) {
    radio->OnKeyRight(0, 0);
    b.Answer(TransactionXml(
        " ReloadTime=\"" + std::to_string(c.reloadMs) + "\" ReloadExtraData=\"again\"", kTwoLines));
    ASSERT_TRUE(radio->transactionShown);
    // The wall clock is set back by the service meanwhile: no effect.
    b.clock.SetNow(int64_t(1136073600) * 1000000);
    b.clock.Advance(c.quietUs);
    radio->HandleFds(none);
    EXPECT_TRUE(b.Requests().empty()) << c.reloadMs;
    // One microsecond past the quiet time, the single reload request goes out with its extra data.
    b.clock.Advance(1);
    radio->HandleFds(none);
    const std::vector<CacheRequest> sent = b.Requests();
    ASSERT_EQ(sent.size(), 1u) << c.reloadMs;
    EXPECT_EQ(sent[0].command, CacheLink::BV_IPC_CACHE_TYPE_TRANSACTION_REQ);
    EXPECT_EQ(sent[0].extra, "again");
    EXPECT_FALSE(radio->transactionShown);
    // Answering with a menu ends the transaction, so the next case opens a fresh one from Genres.
    b.Answer(MenuXml(1001, "Genres", {{20, "Jazz", 1}}));
  }
}

}  // namespace
