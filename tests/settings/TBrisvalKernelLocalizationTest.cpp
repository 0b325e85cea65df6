/*
 * Drives the localization screen through its exchange with the cache service. Enter and Draw ask
 * for the list, Answer feeds an XML document back as the cache's answer, and key presses walk from
 * the list to a confirmation and a set request. The fixture makes the bench owner the listener and
 * reads the frames written to the cache link to see which commands went out. The tests cover a
 * first localization ending in a resync, an already localized device, error documents and an
 * answer that arrives after the screen was left.
 */
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "framework/links/CacheLink.h"
#include "kernel/settings/TBrisvalKernelLocalization.h"

namespace {

class LocalizationTest : public ::testing::Test {
 protected:
  LocalizationTest() { screen.listener = &bench.owner; }
  void Answer(const std::string& xml) {
    // The terminating zero is counted in the length, so a document of n characters is handed over
    // as n+1 bytes, cut to 16 bits.
    const std::string text = xml + std::string(1, '\0');
    screen.OnCacheAnswer(&bench.cache, text.c_str(), uint16_t(text.size()), 1);
  }
  // The commands of the frames the cache client wrote since the last call.
  std::vector<int> CacheCommands() {
    std::vector<int> out;
    // Byte 2 of each frame holds the command that the tests compare.
    for (const auto& f : bench.cacheLink.Frames()) out.push_back(f[2]);
    return out;
  }
  // Builds a three-region answer whose MenuIDs 10, 20 and 30 are what currentId and the selected
  // entry's id are matched against. Only Status and CurrentID vary.
  static std::string List(int status, int current) {
    return "<Brisval><Localization Status=\"" + std::to_string(status) + "\" CurrentID=\"" +
           std::to_string(current) +
           "\"><MenuItem MenuID=\"10\" Title=\"France\" IconID=\"1\"/>"
           "<MenuItem MenuID=\"20\" Title=\"Belgique\" IconID=\"5\"/>"
           "<MenuItem MenuID=\"30\" Title=\"Suisse\" IconID=\"2\"/></Localization></Brisval>";
  }

  SettingsBench bench;
  // The screen gets the bench cache, so its requests land in the link frames that the tests
  // inspect.
  TBrisvalKernelLocalization screen{&bench.display.client, &bench.tool, &bench.cache};
};

TEST_F(LocalizationTest, ListChoiceConfirmationAndSuccessAskForAResync) {
  screen.Enter(0);
  screen.Draw();
  // Draw after Enter leaves one request outstanding.
  EXPECT_EQ(screen.pending, 1);
  // Status 0 leaves the screen in state 2 with localized cleared, and the three items become three
  // entries.
  Answer(List(0, 20));
  EXPECT_EQ(screen.state, 2);
  EXPECT_EQ(screen.localized, 0);
  ASSERT_EQ(screen.entries.count, 3);
  EXPECT_EQ(static_cast<LocalizationEntry*>(screen.entries.Get(0))->kind, 16);
  EXPECT_EQ(static_cast<LocalizationEntry*>(screen.entries.Get(1))->kind, 22);
  EXPECT_EQ(static_cast<LocalizationEntry*>(screen.entries.Get(2))->kind, 0);
  // The service's current region is preselected.
  EXPECT_EQ(reinterpret_cast<LocalizationEntry*>(screen.GetSelectedListValue())->id, 20);
  // Down moves from Belgique (20) to Suisse (30), and Right gives state 3 with currentId 30.
  screen.OnKeyDown(0, 0);
  screen.OnKeyRight(0, 0);
  EXPECT_EQ(screen.state, 3);
  EXPECT_EQ(screen.currentId, 30);
  // The link is emptied first, so the command list below holds only what the confirming Right
  // sends.
  bench.cacheLink.Drain();
  screen.OnKeyRight(0, 0);
  EXPECT_EQ(screen.state, 4);
  EXPECT_EQ(CacheCommands(), (std::vector<int>{CacheLink::BV_IPC_CACHE_TYPE_SET_LOCALIZATION_REQ}));
  // Status 1 with the chosen region as current counts as success: localized is set, a popup is
  // shown and a resync is requested.
  Answer(List(1, 30));
  EXPECT_EQ(screen.localized, 1);
  EXPECT_TRUE(
      bench.tool.Called("ShowPopup 1 1 <KERNEL_CONFIGURATION_LOCALIZATION_LOADING_SUCCESS>"));
  EXPECT_EQ(CacheCommands(), (std::vector<int>{CacheLink::BV_IPC_CACHE_TYPE_RESYNC}));
}

TEST_F(LocalizationTest, LocalisedDeviceWarnsFirstAndARefusedChoiceFails) {
  screen.Enter(0);
  screen.Draw();
  // Status 2 starts in state 1 with localized set. Right is the only key here that leaves that
  // state.
  Answer(List(2, 10));
  EXPECT_EQ(screen.state, 1);
  EXPECT_EQ(screen.localized, 1);
  screen.OnKeyDown(0, 0);  // nothing outside the list
  EXPECT_EQ(screen.state, 1);
  screen.OnKeyRight(0, 0);  // the list, France selected
  screen.OnKeyDown(0, 0);
  screen.OnKeyRight(0, 0);
  screen.OnKeyRight(0, 0);  // Belgique sent
  // The current id is still 10 after Belgique (20) was sent, and that is shown as a failure.
  Answer(List(2, 10));      // the service kept its region
  EXPECT_TRUE(bench.tool.Called("ShowPopup 3 1 <KERNEL_CONFIGURATION_LOCALIZATION_LOADING_FAILS>"));
}

TEST_F(LocalizationTest, ErrorDocumentsAndLateAnswers) {
  screen.Enter(0);
  screen.Draw();
  // A document holding an Error element is shown by its Title in a failure popup.
  Answer(
      "<Brisval><Authentication><Error Code=\"666\" Title=\"CACHE_CANTCONNECT_WIFI\"/>"
      "</Authentication></Brisval>");
  EXPECT_TRUE(bench.tool.Called("ShowPopup 3 1 <CACHE_CANTCONNECT_WIFI>"));
  // Left while the list is asked for: a late answer draws nothing.
  screen.Enter(0);
  screen.Draw();
  screen.OnKeyLeft(0, 0);
  bench.display.Drain();
  // An answer that arrives after OnKeyLeft must not fill the entry list.
  Answer(List(0, 10));
  EXPECT_EQ(screen.entries.count, 0);
}

}  // namespace
