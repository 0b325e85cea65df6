#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/links/UPnPLink.h"

using namespace UPnPLink;

namespace {

ControlFrameView View(const ControlFrameWriter& w) {
  ControlFrameView v;
  v.header = ControlFrame::Decode(w.Data());
  v.bytes = w.Data();
  v.size = w.Size();
  return v;
}

TEST(UPnPLink, FrameSizes) {
  const uint16_t ok = BV_IPC_UPNP_STATUS_OK;
  const struct {
    ControlFrameWriter frame;
    size_t size;
  } cases[] = {
      {EncodeServerList(BV_IPC_UPNP_STATUS_EMPTY, {}), 8327},
      {EncodeBrowsePage(ok, {}), 13667},
      {EncodeTrackTags(ok, {}), 150},
      {EncodePlayItem(BV_IPC_UPNP_STATUS_FAILED, {}), 1302},
      {EncodeSearchCaps(ok, {}), 10},
      {EncodeSortCaps(ok, {}), 9},
      {EncodeJumpResult(ok, {}), 14},
      {EncodeSetUri({}), 1286},
      {EncodeTransportInfo({}), 12},
      {EncodeTransportSettings(0), 7},
      {EncodePositionInfo({}), 540},
      {EncodeRendererStatus(kPlayerPlaying, "u"), 1030},
      {EncodeSearch(kSearchTitle, "x"), 70},
      {EncodeJump('A'), 7},
      {EncodeRequest(BV_IPC_UPNP_TYPE_PAGE_NEXT), 6},
      {EncodeNetworkState(true), 6},
      {EncodeVolumeAnswer(63), 6},
      {EncodeNewServerNotice(), 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.frame.Size(), c.size) << "command " << int(c.frame.Data()[2]);
    EXPECT_EQ(c.frame.Data()[3], BV_IPC_MODULE_UPNP);
  }
}

TEST(UPnPLink, FailedRepliesCarryTheStatusAndAZeroPayload) {
  ServerList list;
  list.entries.push_back({0, 1, "Server"});
  const ControlFrameWriter w = EncodeServerList(BV_IPC_UPNP_STATUS_EMPTY, list);
  EXPECT_EQ(Status(View(w)), BV_IPC_UPNP_STATUS_EMPTY);
  EXPECT_EQ(std::vector<uint8_t>(w.Data() + 6, w.Data() + w.Size()), std::vector<uint8_t>(8321, 0));
}

TEST(UPnPLink, RecordsRoundTripAtTheirOffsets) {
  PlayItem item;
  item.title = "Track";
  item.tags.artist = "Artist";
  item.tags.date = "2001";
  item.url = "http://10.0.0.2:8200/a.mp3";
  const ControlFrameWriter w = EncodePlayItem(BV_IPC_UPNP_STATUS_OK, item);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data() + 6 + 128)), "Artist");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.Data() + 6 + 272)), item.url);
  PlayItem back;
  ASSERT_TRUE(DecodePlayItem(View(w), back));
  EXPECT_EQ(back.title, "Track");
  EXPECT_EQ(back.tags.date, "2001");
  EXPECT_EQ(back.url, item.url);

  BrowsePage page;
  page.page = 2;
  page.total = 300;
  page.focus = 7;
  page.title = "Music";
  page.entries.push_back({0, kEntryContainer, "Albums"});
  page.entries.push_back({1, kEntryItem, "Song"});
  BrowsePage pageBack;
  ASSERT_TRUE(DecodeBrowsePage(View(EncodeBrowsePage(BV_IPC_UPNP_STATUS_OK, page)), pageBack));
  EXPECT_EQ(pageBack.total, 300u);
  ASSERT_EQ(pageBack.entries.size(), 2u);
  EXPECT_EQ(pageBack.entries[1].title, "Song");
  EXPECT_EQ(pageBack.entries[0].kind, kEntryContainer);
}

TEST(UPnPLink, ShortPayloadsAndUnterminatedFieldsAreReadWithinBounds) {
  // A SET_URI frame one byte short of its record is refused.
  ControlFrameWriter shortUri = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_SET_URI);
  shortUri.Zeros(kSetUriRequestSize - 1);
  SetUriRequest request;
  EXPECT_FALSE(DecodeSetUri(View(shortUri), request));
  PlayItem item;
  EXPECT_FALSE(DecodePlayItem(View(EncodeFrame(BV_IPC_UPNP_TYPE_PLAY_ITEM_RES, 0, 1)), item));

  // A status URI that fills all 1024 bytes reads as 1023 characters.
  ControlFrameWriter full = EncodeFrame(BV_IPC_UPNP_TYPE_DMR_STATUS, kPlayerPlaying, 1);
  const std::string uri(kUrlSize, 'u');
  full.Bytes(uri.data(), uri.size());
  RendererStatus status;
  ASSERT_TRUE(DecodeRendererStatus(View(full), status));
  EXPECT_EQ(status.uri.size(), 1023u);
  EXPECT_EQ(status.state, kPlayerPlaying);
}

TEST(UPnPLink, RendererRequestsAreTheEvenCommandsFrom0x30To0x4e) {
  int count = 0;
  for (int c = 0; c < 256; ++c) count += IsRendererRequest(static_cast<uint8_t>(c)) ? 1 : 0;
  EXPECT_EQ(count, 16);
  EXPECT_TRUE(IsRendererRequest(BV_IPC_UPNP_TYPE_DMR_SET_URI));
  EXPECT_FALSE(IsRendererRequest(BV_IPC_UPNP_TYPE_DMR_STATUS));
  EXPECT_FALSE(IsRendererRequest(BV_IPC_UPNP_TYPE_DMR_GET_VOLUME_RES));
  EXPECT_EQ(FormatTime(3723), "01:02:03");
}

}  // namespace
