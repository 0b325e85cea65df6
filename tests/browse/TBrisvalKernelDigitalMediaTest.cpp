#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BrowseTestSupport.h"
#include "framework/links/UPnPLink.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelDigitalMedia.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;
using namespace UPnPLink;

constexpr int64_t kSecond = 1000 * 1000;

// The media-server screen on its own, its UPnP client on a socket pair: the
// test reads each request and answers as the UPnP program would.
class DigitalMediaTest : public ::testing::Test {
 protected:
  DigitalMediaTest() : media(&b.display.client, &b.upnp, &b.tool, &b.clock) {
    media.buttonListener = &owner;
    media.browserListener = &choices;
  }

  // The requests written since the last call ("<cmd> a<A> b<B> len<n>").
  std::vector<std::string> Sent() { return b.upnpLink.Trace(); }
  void Reply(const ControlFrameWriter& frame) {
    b.display.Drain();
    b.upnpLink.Send(frame);
  }
  static BrowsePage Page(uint32_t page, uint32_t total, const std::vector<std::string>& titles,
                         uint8_t kind = kEntryItem, uint32_t focus = 0) {
    BrowsePage p;
    p.page = page;
    p.total = total;
    p.focus = focus;
    p.title = "Folder";
    for (size_t i = 0; i < titles.size(); i++)
      p.entries.push_back({static_cast<uint8_t>(i), kind, titles[i]});
    return p;
  }
  const Item* Selected() {
    const intptr_t v = media.GetSelectedListValue();
    return v == 0 ? nullptr : reinterpret_cast<const Item*>(v);
  }
  std::vector<std::string> Popups() {
    std::vector<std::string> out;
    for (const auto& c : b.tool.calls)
      if (c.rfind("ShowPopup", 0) == 0) out.push_back(c);
    b.tool.calls.clear();
    return out;
  }

  // Server list, server 7 chosen, its root (two containers) without search;
  // then "Many" opened: page 0 of a listing of 10 in pages of 4.
  void OpenManyAtDepth1() {
    media.Enter(0);
    media.Draw();
    EXPECT_EQ(Sent(), std::vector<std::string>{"01 a0 b0 len0"});
    ServerList servers;
    servers.entries = {{3, 0, "Locked"}, {7, 1, "Music Box"}};
    Reply(EncodeServerList(BV_IPC_UPNP_STATUS_OK, servers));
    media.OnKeyDown(0, 0);
    media.OnKeyRight(0, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"03 a0 b7 len0"});
    EXPECT_EQ(media.serverListMode, 0);
    Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(0, 2, {"Albums", "Many"}, kEntryContainer)));
    EXPECT_EQ(Sent(), std::vector<std::string>{"14 a0 b0 len0"});
    Reply(EncodeSearchCaps(BV_IPC_UPNP_STATUS_FAILED, {}));
    EXPECT_STREQ(media.serverName.GetString(), "Music Box");
    media.OnKeyDown(0, 0);
    media.OnKeySelect(0, 0);
    EXPECT_EQ(Sent(), std::vector<std::string>{"0e a0 b1 len0"});
    Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(0, 10, {"T0", "T1", "T2", "T3"})));
    EXPECT_EQ(media.depth, 1);
    EXPECT_EQ(media.entries, 4u);
    b.tool.calls.clear();
  }

  BrowseBench b;
  ListenerLog owner;
  ChoiceLog choices;
  TBrisvalKernelDigitalMedia media;
  fd_set none{};
};

TEST_F(DigitalMediaTest, PagesForwardBackAndWrapAndBackUpRestoresTheFocus) {
  OpenManyAtDepth1();
  for (int i = 0; i < 3; i++) media.OnKeyDown(0, 0);
  EXPECT_EQ(media.focus, 3u);
  EXPECT_TRUE(Sent().empty());
  media.OnKeyDown(0, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"06 a0 b0 len0"});
  media.OnKeyDown(0, 0);  // dropped: the page request is open
  EXPECT_TRUE(Sent().empty());
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(1, 10, {"T4", "T5", "T6", "T7"})));
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->MediaTitle.GetString(), "T4");
  EXPECT_EQ(media.focus, 0u);
  EXPECT_EQ(media.page, 1u);

  // Up at the page's first entry asks for the previous page, whose last
  // entry is then selected.
  media.OnKeyUp(0, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"05 a0 b0 len0"});
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(0, 10, {"T0", "T1", "T2", "T3"})));
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->MediaTitle.GetString(), "T3");

  // Up from page 0's first entry wraps to the last page, last entry.
  for (int i = 0; i < 3; i++) media.OnKeyUp(0, 0);
  EXPECT_STREQ(Selected()->MediaTitle.GetString(), "T0");
  media.OnKeyUp(0, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"05 a0 b0 len0"});
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(2, 10, {"T8", "T9"})));
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->MediaTitle.GetString(), "T9");
  EXPECT_EQ(media.page, 2u);

  // Left goes to the parent; its page names the entry left from.
  media.OnKeyLeft(0, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"0f a0 b0 len0"});
  EXPECT_EQ(Popups(),
            std::vector<std::string>{"ShowPopup 4 3 <KERNEL_BROWSER_DIGITAL_MEDIA_LOADING_MEDIA>"});
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK,
                         Page(0, 2, {"Albums", "Many"}, kEntryContainer, /*focus=*/1)));
  EXPECT_EQ(media.depth, 0);
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->MediaTitle.GetString(), "Many");
  EXPECT_EQ(media.loading, 0);
}

TEST_F(DigitalMediaTest, TheCounterOfAListingBeyond256PagesDoesNotWrap) {
  OpenManyAtDepth1();
  for (int i = 0; i < 3; i++) media.OnKeyDown(0, 0);
  media.OnKeyDown(0, 0);
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK,
                         Page(300, 1210, {"T1200", "T1201", "T1202", "T1203"})));
  EXPECT_EQ(media.page, 300u);
  bool counted = false;
  for (const std::string& line : b.display.Trace())
    if (line.find("'1201/1210'") != std::string::npos) counted = true;
  EXPECT_TRUE(counted);
}

TEST_F(DigitalMediaTest, LetterFromTitleSkipsArticles) {
  struct Case {
    const char* title;
    char letter;  // 0: unchanged (stays at the preset 'Q')
  } cases[] = {{"The Wall", 'W'}, {"le Chat", 'C'},  {"abba", 'A'},    {"a day", 'D'},
               {"Un Deux", 'D'},  {"LES Amis", 'A'}, {"\xc9t\xe9", 0}, {"9 Lives", '9'},
               {"The", 'T'},      {"La", 'L'},       {"Theory", 'T'}};
  OpenManyAtDepth1();
  for (const Case& c : cases) {
    media.SetSearchLetter('Q');
    auto* record = const_cast<Item*>(Selected());
    ASSERT_NE(record, nullptr);
    record->MediaTitle = c.title;
    media.SetLetterFromTitle();
    EXPECT_EQ(media.GetSearchLetter(), c.letter ? c.letter : 'Q') << c.title;
  }
}

TEST_F(DigitalMediaTest, HoldingDownStepsThenScrollsThenJumpsByLetter) {
  OpenManyAtDepth1();
  media.OnKeyDown(0, 1);  // first held event: one step
  EXPECT_EQ(media.focus, 1u);
  b.clock.Advance(2100 * 1000);  // fast: by up to 4, to the page's end here
  media.OnKeyDown(0, 1);
  EXPECT_EQ(Sent(), std::vector<std::string>{"06 a0 b0 len0"});
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(1, 10, {"Kilo", "Lima", "Mike", "Nov"})));
  b.clock.Advance(2100 * 1000);  // letter mode: from the selected title, then on
  b.display.Drain();
  media.OnKeyDown(0, 1);
  EXPECT_EQ(media.GetSearchLetter(), 'L');
  EXPECT_EQ(media.jumpPending, 1);
  media.HandleFds(none);
  EXPECT_TRUE(Sent().empty());
  b.clock.Advance(2100 * 1000);
  media.HandleFds(none);
  EXPECT_EQ(Sent(), std::vector<std::string>{"18 a0 b0 len1"});
  EXPECT_EQ(Popups(),
            std::vector<std::string>{"ShowPopup 4 3 <KERNEL_BROWSER_DIGITAL_MEDIA_SORTING_MEDIA>"});

  // The jump lands on page 2, entry 1.
  Reply(EncodeJumpResult(BV_IPC_UPNP_STATUS_OK, {2, 1}));
  EXPECT_EQ(Sent(), std::vector<std::string>{"0d a0 b2 len0"});
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(2, 10, {"Lima 2", "Mary"})));
  ASSERT_NE(Selected(), nullptr);
  EXPECT_STREQ(Selected()->MediaTitle.GetString(), "Mary");
  EXPECT_EQ(media.jumpPending, 0);
  EXPECT_EQ(media.loading, 0);

  // A jump to a page the one-byte request cannot name asks for nothing (no
  // wrap to page 0) and ends the jump.
  media.jumpPending = 1;
  media.loading = 1;
  media.upnp->AlphabeticSearch(&media, 'Z');
  Sent();
  Reply(EncodeJumpResult(BV_IPC_UPNP_STATUS_OK, {256, 3}));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(media.jumpPending, 0);
  EXPECT_EQ(media.loading, 0);
}

TEST_F(DigitalMediaTest, ACountOfOnePageNeverEntersLetterMode) {
  OpenManyAtDepth1();
  media.OnKeyLeft(0, 0);
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK,
                         Page(0, 6, {"A", "B", "C", "D", "E", "F"}, kEntryContainer)));
  Reply(EncodeSearchCaps(BV_IPC_UPNP_STATUS_FAILED, {}));
  Sent();
  for (int i = 0; i < 12; i++) {
    media.OnKeyDown(0, 1);
    b.clock.Advance(kSecond);
  }
  EXPECT_EQ(media.jumpPending, 0);
  media.HandleFds(none);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DigitalMediaTest, SearchMenuInputAndBack) {
  OpenManyAtDepth1();
  media.OnKeyLeft(0, 0);
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, Page(0, 2, {"Albums", "Many"}, kEntryContainer)));
  Capabilities caps;
  caps.flags[1] = true;  // artist
  caps.flags[2] = true;  // album
  Reply(EncodeSearchCaps(BV_IPC_UPNP_STATUS_OK, caps));
  Sent();
  // The Search entry is on top.
  while (Selected() == nullptr || !Selected()->IsSearchEntry) media.OnKeyUp(0, 0);
  media.OnKeyRight(0, 0);
  EXPECT_EQ(media.searchMenu, 1);
  EXPECT_EQ(media.GetSelectedListValue(), 0);  // "All"
  media.OnKeyDown(0, 0);
  media.OnKeyDown(0, 0);  // All, By artist, By album
  EXPECT_EQ(media.GetSelectedListValue(), 2);
  media.OnKeyRight(0, 0);
  EXPECT_EQ(media.layout, TBrisvalKernelIHMBuilder::kLayoutInput);
  EXPECT_EQ(media.criterion, 1);  // album
  // The delete marker: Select deletes the character before it and shows
  // the marker for a second, then the character under the cursor is back.
  media.OnKeyRight(0, 0);  // "AA", the cursor on the second A
  for (int i = 0; i < 100 && media.GetInputText().GetString()[1] != 8; i++) {
    media.OnKeyUp(0, 0);
    b.display.Drain();  // the display's socket must never fill
  }
  ASSERT_EQ(media.GetInputText().GetString()[1], 8);
  media.OnKeySelect(0, 0);
  EXPECT_STREQ(media.GetInputText().GetString(), "\b");
  b.clock.Advance(900 * 1000);
  media.HandleFds(none);
  EXPECT_STREQ(media.GetInputText().GetString(), "\b");
  b.clock.Advance(200 * 1000);
  media.HandleFds(none);
  EXPECT_STREQ(media.GetInputText().GetString(), "A");
  EXPECT_TRUE(Sent().empty());
  media.OnKeySelect(0, 0);  // not on a marker: the search starts
  EXPECT_EQ(Sent(), std::vector<std::string>{"10 a0 b3 len64"});
  EXPECT_EQ(media.depth, 1);
  EXPECT_EQ(media.searchMode, 1);
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_EMPTY, {}));
  EXPECT_EQ(media.layout, TBrisvalKernelIHMBuilder::kLayoutMenu);

  // Left from the result: the input again with the same criterion and text.
  media.OnKeyLeft(0, 0);
  EXPECT_EQ(media.layout, TBrisvalKernelIHMBuilder::kLayoutInput);
  EXPECT_EQ(media.criterion, 1);
  EXPECT_STREQ(media.GetInputText().GetString(), "A");
  // Left at the input's start: the search menu; Left there relists.
  media.OnKeyLeft(0, 0);
  EXPECT_EQ(media.searchMenu, 1);
  media.OnKeyLeft(0, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"0f a0 b0 len0"});
  EXPECT_EQ(media.depth, 0);
}

TEST_F(DigitalMediaTest, ATrackGoesToTheBrowserAndFailuresShowTheirPopup) {
  OpenManyAtDepth1();
  media.OnKeyDown(0, 0);
  media.OnKeyRight(0, 0);
  EXPECT_EQ(Sent(), std::vector<std::string>{"0e a0 b1 len0"});
  EXPECT_EQ(media.depth, 2);
  PlayItem item;
  item.title = "T1";
  item.tags = {"Artist", "Album", "2001"};
  item.url = "http://10.0.0.2:8200/MediaItems/1.mp3";
  Reply(EncodePlayItem(BV_IPC_UPNP_STATUS_OK, item));
  EXPECT_EQ(media.depth, 1);
  ASSERT_EQ(choices.chosen.size(), 1u);
  EXPECT_EQ(choices.chosen[0].Kind, Item::kKindMediaItem);
  EXPECT_STREQ(choices.chosen[0].Url.GetString(), item.url.c_str());
  EXPECT_STREQ(choices.chosen[0].MediaTitle.GetString(), "T1");
  EXPECT_STREQ(choices.chosen[0].Artist.GetString(), "Artist");

  struct Case {
    uint16_t status;
    const char* popup;
  } cases[] = {
      {BV_IPC_UPNP_STATUS_FAILED, "ShowPopup 3 1 <KERNEL_BROWSER_DIGITAL_MEDIA_UNAVAILABLE_MEDIA>"},
      {BV_IPC_UPNP_STATUS_EMPTY,
       "ShowPopup 3 1 <KERNEL_BROWSER_DIGITAL_MEDIA_UNKNOWN_MEDIA_TYPE>"}};
  for (const Case& c : cases) {
    Popups();
    media.OnKeyRight(0, 0);
    Sent();
    Reply(EncodePlayItem(c.status, {}));
    EXPECT_EQ(Popups().back(), c.popup);
    EXPECT_EQ(choices.chosen.size(), 1u);
    EXPECT_EQ(media.depth, 1);
  }
}

TEST_F(DigitalMediaTest, NoServerMenuRefusedServerAndLeaving) {
  media.Enter(0);
  media.Draw();
  Sent();
  Reply(EncodeServerList(BV_IPC_UPNP_STATUS_FAILED, {}));
  EXPECT_EQ(media.layout, TBrisvalKernelIHMBuilder::kLayoutMenu);
  // A new server: the list is asked again.
  Reply(EncodeNewServerNotice());
  EXPECT_EQ(Sent(), std::vector<std::string>{"01 a0 b0 len0"});
  ServerList servers;
  servers.entries = {{3, 0, "Locked"}};
  Reply(EncodeServerList(BV_IPC_UPNP_STATUS_OK, servers));
  media.OnKeySelect(0, 0);
  Sent();
  Reply(EncodeBrowsePage(BV_IPC_UPNP_STATUS_ACCESS_REFUSED, {}));
  EXPECT_EQ(media.serverListMode, 1);
  EXPECT_EQ(Popups().back(), "ShowPopup 3 1 <KERNEL_BROWSER_DIGITAL_MEDIA_PROTECTED_SERVER>");
  media.OnKeyLeft(0, 0);
  EXPECT_EQ(owner.finished.size(), 1u);

  // A server that never answers: Home still leaves.
  media.Enter(0);
  media.Draw();
  EXPECT_TRUE(media.upnp->IsBusy());
  media.OnKeyHome(0, 0);
  EXPECT_EQ(owner.next.size(), 1u);
}

}  // namespace
