/*
 * Tests for the preset screen, run against the BrowseBench fakes. Pressing a preset key first asks
 * the cache for the preset list. Once that list is answered, the screen sends a menu request for
 * the station on that key. The fixture enters and draws the screen once, and Recall drives one key
 * through both requests. The tests check the drawn rows, the timed end of the screen, stepping
 * between presets, numbers that name no key, error popups and a zap left pending by a transaction.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "framework/links/ShowLink.h"
#include "kernel/browse/TBrisvalKernelPreset.h"

namespace {

// Buttons 0 and 9 name no key: the list leaves them out.
const char* const kPresets =
    "<Brisval><Presets><Preset Button=\"1\" MenuID=\"501\" Title=\"Jazz Radio\" IconID=\"3\" />"
    "<Preset Button=\"9\" MenuID=\"509\" Title=\"Nine\" IconID=\"3\" />"
    "<Preset Button=\"2\" MenuID=\"502\" Title=\"News 24\" IconID=\"3\" />"
    "<Preset Button=\"0\" MenuID=\"500\" Title=\"Zero\" IconID=\"3\" />"
    "<Preset Button=\"3\" MenuID=\"503\" Title=\"Classic FM\" IconID=\"3\" />"
    "<Preset Button=\"8\" MenuID=\"508\" Title=\"Eight\" IconID=\"3\" /></Presets></Brisval>";

// Each test starts with the screen entered and drawn, and with owner set so that the screen's
// finish notifications are recorded.
class PresetTest : public ::testing::Test {
 protected:
  PresetTest() : preset(&b.display.client, &b.cache, &b.play, &b.upnp, &b.tool, &b.clock) {
    preset.owner = &owner;
    preset.Enter(0);
    preset.Draw();
  }

  // The preset key n: the list comes, then the station asked for.
  CacheRequest Recall(uint8_t n) {
    // The first request must be the preset list. Answering it with kPresets makes the screen send
    // the station request, which Requests drains. If nothing was sent, the caller gets an empty
    // CacheRequest, so its checks fail instead of reading past the vector.
    preset.OnKeyPreset(n, 0, 0);
    EXPECT_EQ(b.Answer(kPresets).command, CacheLink::BV_IPC_CACHE_TYPE_PRESETS_REQ);
    const std::vector<CacheRequest> sent = b.Requests();
    return sent.empty() ? CacheRequest() : sent.back();
  }

  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    char prefix[8];
    // The prefix is the list-item show type as two hex digits plus a space, so only list rows are
    // kept. Each row is cut from its first quote, keeping the text and the fields after it.
    std::snprintf(prefix, sizeof prefix, "%02x ", BV_IPC_SHOW_TYPE_LIST_ITEM);
    for (const std::string& line : b.display.Trace())
      if (line.rfind(prefix, 0) == 0) rows.push_back(line.substr(line.find('\'')));
    return rows;
  }

  BrowseBench b;
  ListenerLog owner;
  TBrisvalKernelPreset preset;
  // With no descriptor ready, HandleFds can only do its timed work.
  fd_set none{};
};

TEST_F(PresetTest, AShortPressListsPlaysAndLeavesFiveToSixSecondsAfterTheLastKey) {
  // Discards earlier drawing so that ListRows sees only what this recall draws.
  b.display.Drain();
  const CacheRequest station = Recall(3);
  EXPECT_EQ(station.command, CacheLink::BV_IPC_CACHE_TYPE_MENU_REQ);
  EXPECT_EQ(station.menuID, 503u);
  // Buttons 0 and 9 are left out, and the rows come in key order 1, 2, 3, 8 even though the
  // document lists them in another order.
  EXPECT_EQ(ListRows(), (std::vector<std::string>{"'1 Jazz Radio' 17 0", "'2 News 24' 17 0",
                                                  "'3 Classic FM' 17 0", "'8 Eight' 17 0"}));
  EXPECT_EQ(preset.GetSelectedListValue(), 3);
  b.Answer(AssetXml(503, "Classic FM", 40));
  EXPECT_STREQ(b.play.ItemTitle().GetString(), "Classic FM");
  EXPECT_TRUE(b.play.IsPresetItem());
  EXPECT_EQ(preset.GetReturnScreen(), static_cast<TBrisvalKernelButton*>(&b.play));

  // Timeline: the key comes at 4 s; at 9 s, 5 s after it, the screen is still open; at 10 s, 6 s
  // after it, the screen has finished.
  b.clock.Advance(4000000);
  preset.HandleFds(none);
  preset.OnKeyUp(0, 0);  // a key restarts the 5 s
  b.clock.Advance(5000000);
  preset.HandleFds(none);
  EXPECT_TRUE(owner.finished.empty());
  b.clock.Advance(1000000);
  preset.HandleFds(none);
  ASSERT_EQ(owner.finished.size(), 1u);
  preset.HandleFds(none);
  EXPECT_EQ(owner.finished.size(), 1u);  // told once
}

TEST_F(PresetTest, SteppingWrapsBetweenEightAndOneWithoutDrawingTheList) {
  EXPECT_EQ(Recall(8).menuID, 508u);
  b.display.Drain();
  // From 8, Next wraps to 1. The list is fetched again and menu 501 is requested, but no list rows
  // are drawn.
  preset.NextPreset();
  EXPECT_EQ(preset.number, 1);
  b.Answer(kPresets);
  EXPECT_EQ(b.Requests().back().menuID, 501u);
  EXPECT_TRUE(ListRows().empty());
  preset.PreviousPreset();
  EXPECT_EQ(preset.number, 8);
  b.Answer(kPresets);
  EXPECT_EQ(b.Requests().back().menuID, 508u);
}

TEST_F(PresetTest, ANumberOutsideTheKeysKeepsThePresetInUse) {
  EXPECT_EQ(Recall(2).menuID, 502u);
  // Each of 0, 9 and 200 still fetches the list, then requests 502 again, and number stays 2.
  for (uint8_t n : {uint8_t(0), uint8_t(9), uint8_t(200)}) {
    EXPECT_EQ(Recall(n).menuID, 502u) << int(n);
    EXPECT_EQ(preset.number, 2);
  }
}

TEST_F(PresetTest, ErrorAnswersShowTheirPopupAndATransactionZapsWhenTheScreenEnds) {
  struct Case {
    std::string answer;
    const char* shown;
  } cases[] = {
      {"<Brisval></Brisval>", "ShowPopup 3 1 <KERNEL_BROWSER_PRESET_ERROR>"},
      {ErrorXml(666, "CACHE_ERROR_OFFLINE"), "ShowPopup 3 1 <CACHE_ERROR_OFFLINE>"},
      {ErrorXml(4, "Unknown device"), "ShowPopup 3 1 Unknown device"},
  };
  for (const Case& c : cases) {
    // Clearing the tool calls after the key press means only the popup caused by this answer is
    // checked.
    preset.OnKeyPreset(1, 0, 0);
    b.tool.calls.clear();
    b.Answer(c.answer);
    EXPECT_TRUE(b.tool.Called(c.shown)) << c.shown;
    // The popup's end finishes the screen.
    preset.AfterLeave();
    EXPECT_EQ(owner.finished.size(), 1u);
    owner.finished.clear();
  }

  EXPECT_EQ(Recall(1).menuID, 501u);
  b.Answer(
      "<Brisval><Transaction TransactionID=\"1\" MenuID=\"501\" BackMenuID=\"0\"><Screen "
      "Title=\"Pay\">"
      "<TextLines><TextLine "
      "Position=\"1\">Buy</TextLine></TextLines></Screen></Transaction></Brisval>");
  // The transaction does not play the station; it sets zapPending. Left then gives the zap for
  // menu 501 to the play screen and finishes the screen.
  EXPECT_EQ(preset.zapPending, 1);
  preset.OnKeyLeft(0, 0);
  EXPECT_TRUE(b.play.HasPendingZap());
  EXPECT_EQ(b.play.PendingZapMenu(), 501);
  EXPECT_EQ(owner.finished.size(), 1u);
}

}  // namespace
