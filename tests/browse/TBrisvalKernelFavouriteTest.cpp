#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "framework/links/CacheLink.h"
#include "kernel/browse/TBrisvalKernelFavourite.h"

namespace {

using Fav = TBrisvalKernelFavourite;

const std::string kTwoFavourites =
    "<Brisval><Favourites>"
    "<Favourite FavouriteID=\"71\" Title=\"Morning Show\" Status=\"1\" CanContinuePlaying=\"1\" "
    "MenuID=\"601\" ListenStartTime=\"120\"><TextLine Position=\"1\">Morning Show</TextLine>"
    "<TextLine Position=\"3\">Saved 13/12</TextLine></Favourite>"
    "<Favourite FavouriteID=\"72\" Title=\"Evening Jazz\" Status=\"0\" CanContinuePlaying=\"0\">"
    "<TextLine Position=\"1\">Evening Jazz</TextLine></Favourite></Favourites></Brisval>";
const std::string kNoFavourites = "<Brisval><Favourites></Favourites></Brisval>";
const std::string kTransaction =
    "<Brisval><Transaction TransactionID=\"9001\" MenuID=\"700\" BackMenuID=\"0\">"
    "<Screen Title=\"Pay\"><TextLines><TextLine Position=\"1\">Confirm?</TextLine></TextLines>"
    "</Screen><Buttons><Button Type=\"1\" Button=\"13\" Mode=\"1\" ExtraData=\"yes\" />"
    "</Buttons></Transaction></Brisval>";

// The favourites screen on its own with the cache client on a socket pair.
class FavouriteTest : public ::testing::Test {
 protected:
  FavouriteTest() : fav(&b.display.client, &b.cache, &b.play, &b.upnp, &b.tool, &b.clock) {
    fav.buttonListener = &owner;
    b.tool.texts["CACHE_CANTCONNECT_WIFI"] = "No Wi-Fi";
  }

  std::vector<std::string> Popups() {
    std::vector<std::string> out;
    for (const auto& c : b.tool.calls)
      if (c.rfind("ShowPopup", 0) == 0 || c == "ClosePopup") out.push_back(c);
    b.tool.calls.clear();
    return out;
  }
  void Open() {
    fav.Enter(0);
    fav.Draw();
    const CacheRequest r = b.Answer(kTwoFavourites);
    EXPECT_EQ(r.command, CacheLink::BV_IPC_CACHE_TYPE_FAVOURITES_REQ);
    Popups();
  }
  // From the list: the favourite at row, its details, its action list.
  void ToActions(int row) {
    for (int i = 0; i < row; i++) fav.OnKeyDown(0, 0);
    fav.OnKeyRight(0, 0);
    ASSERT_EQ(fav.state, Fav::kStateDetails);
    fav.OnKeySelect(0, 0);
    ASSERT_EQ(fav.state, Fav::kStateActions);
  }
  BrowseBench b;
  ListenerLog owner;
  TBrisvalKernelFavourite fav;
};

TEST_F(FavouriteTest, ListIconsDetailsActionsAndBack) {
  Open();
  EXPECT_EQ(fav.layout, TBrisvalKernelIHMBuilder::kLayoutList);
  EXPECT_EQ(fav.GetSelectedListValue(), 71);
  ToActions(0);
  // For sale: Buy first, then Delete and Delete all.
  EXPECT_EQ(fav.GetSelectedListValue(), 2);
  fav.OnKeyDown(0, 0);
  EXPECT_EQ(fav.GetSelectedListValue(), 0);
  fav.OnKeyLeft(0, 0);
  EXPECT_EQ(fav.state, Fav::kStateDetails);
  EXPECT_EQ(fav.layout, TBrisvalKernelIHMBuilder::kLayoutMenu);
  // Left from the details fetches the list again, the same favourite selected.
  fav.OnKeyLeft(0, 0);
  EXPECT_EQ(fav.state, Fav::kStateList);
  b.Answer(kTwoFavourites);
  EXPECT_EQ(fav.GetSelectedListValue(), 71);
  fav.OnKeyDown(0, 0);
  ToActions(0);  // Evening Jazz, not for sale: Delete first
  EXPECT_EQ(fav.GetSelectedListValue(), 0);
  fav.OnKeyLeft(0, 0);
  fav.OnKeyLeft(0, 0);
  b.Answer(kNoFavourites);
  EXPECT_EQ(fav.GetSelectedListValue(), 0);
  fav.OnKeyRight(0, 0);  // an empty list: nothing to open
  EXPECT_EQ(fav.state, Fav::kStateList);
  fav.OnKeyLeft(0, 0);
  EXPECT_EQ(owner.finished.size(), 1u);
}

TEST_F(FavouriteTest, ActionsAnswersAndErrorsAsATable) {
  struct Case {
    int row;             // favourite row (0 for sale, 1 not)
    int downs;           // in the action list
    uint8_t command;     // request sent
    std::string answer;  // the cache's answer
    const char* popup;   // the result popup
  } cases[] = {
      {0, 0, CacheLink::BV_IPC_CACHE_TYPE_BUY_FAVOURITE_REQ, kTwoFavourites,
       "ShowPopup 1 1 <KERNEL_BROWSER_FAVOURITE_SUCCESS_BUY>"},
      {1, 0, CacheLink::BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ, kTwoFavourites,
       "ShowPopup 1 1 <KERNEL_BROWSER_FAVOURITE_SUCCESS_DELETE>"},
      {1, 1, CacheLink::BV_IPC_CACHE_TYPE_DEL_ALL_FAVOURITES_REQ, kNoFavourites,
       "ShowPopup 1 1 <KERNEL_BROWSER_FAVOURITE_SUCCESS_DELETEALL>"},
      {1, 0, CacheLink::BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ,
       ErrorXml(666, "CACHE_CANTCONNECT_WIFI"), "ShowPopup 3 1 No Wi-Fi"},
      {1, 0, CacheLink::BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ, ErrorXml(12, "Account closed"),
       "ShowPopup 3 1 Account closed"},
      {1, 0, CacheLink::BV_IPC_CACHE_TYPE_DEL_FAVOURITE_REQ, "<Brisval></Brisval>",
       "ShowPopup 3 1 <KERNEL_BROWSER_FAVOURITE_ERROR>"},
  };
  for (const Case& c : cases) {
    owner.finished.clear();
    Open();
    ToActions(c.row);
    for (int i = 0; i < c.downs; i++) fav.OnKeyDown(0, 0);
    b.Requests();
    fav.OnKeySelect(0, 0);
    const CacheRequest r = b.Answer(c.answer);
    EXPECT_EQ(r.command, c.command) << c.popup;
    const std::vector<std::string> popups = Popups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back(), c.popup);
    // The result popup closes: the screen ends.
    fav.AfterLeave();
    EXPECT_EQ(owner.finished.size(), 1u) << c.popup;
    fav.Leave();
  }
}

TEST_F(FavouriteTest, ADoubleSelectSendsTheActionOnce) {
  Open();
  ToActions(1);
  b.Requests();
  fav.OnKeySelect(0, 0);
  fav.OnKeySelect(0, 0);
  fav.OnKeyRight(0, 0);
  EXPECT_EQ(b.Requests().size(), 1u);

  // A buy answered with a transaction: Select still sends nothing, the
  // transaction's button asks for the next screen, and the favourites
  // answer to it reports the purchase.
  fav.Leave();
  Open();
  ToActions(0);
  fav.OnKeySelect(0, 0);
  b.Answer(kTransaction);
  EXPECT_TRUE(fav.transactionShown);
  fav.OnKeySelect(0, 0);
  EXPECT_TRUE(b.Requests().empty());
  EXPECT_TRUE(fav.FilterKey(13, 1));
  const CacheRequest next = b.Answer(kTwoFavourites);
  EXPECT_EQ(next.command, CacheLink::BV_IPC_CACHE_TYPE_TRANSACTION_REQ);
  EXPECT_EQ(next.extra, "yes");
  EXPECT_EQ(Popups().back(), "ShowPopup 1 1 <KERNEL_BROWSER_FAVOURITE_SUCCESS_BUY>");
}

TEST_F(FavouriteTest, ALateAnswerIsNotTakenAndLeavingCancels) {
  Open();
  // Left from the details asks for the list again; the answer to an older
  // request (another id) arriving now is not taken for it.
  fav.OnKeyRight(0, 0);
  fav.OnKeyLeft(0, 0);
  Popups();
  const std::vector<CacheRequest> sent = b.Requests();
  ASSERT_EQ(sent.size(), 1u);
  b.Reply(static_cast<uint8_t>(sent[0].id + 1), ErrorXml(666, "CACHE_CANTCONNECT_WIFI"));
  EXPECT_EQ(fav.request, sent[0].id);
  EXPECT_TRUE(Popups().empty());

  // Leaving cancels the outstanding request; its answer then reaches no one.
  const int cancels = b.cancels;
  fav.Leave();
  Popups();
  b.Requests();
  EXPECT_EQ(b.cancels, cancels + 1);
  EXPECT_EQ(fav.request, 0);
  b.Reply(sent[0].id, ErrorXml(666, "CACHE_CANTCONNECT_WIFI"));
  EXPECT_TRUE(Popups().empty());
  fav.AfterLeave();  // a popup closing after the screen was left ends nothing
  EXPECT_TRUE(owner.finished.empty());
}

}  // namespace
