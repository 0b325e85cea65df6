/*
 * Checks the UPnP client against a link pair and a fake clock, with recorders standing in for the
 * screen and the renderer listener. A screen request sent while another is open is dropped, and
 * the open one ends at its answer or at the time limit. Renderer requests and new-server notices
 * go to their listeners without closing the open request. Incoming bytes are rebuilt into whole
 * frames however they arrive, and the answers the client sends are checked byte for byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelLinkPair.h"
#include "KernelTestSupport.h"
#include "framework/links/UPnPLink.h"
#include "kernel/TBrisvalKernelUPnP.h"
#include "kernel/TBrisvalKernelUPnPListener.h"
#include "platform/FakeClock.h"

namespace {

class Recorder : public TBrisvalKernelUPnPListener {
 public:
  // Each frame is recorded as its command byte (frame[2]), frame[1] as "b", and the byte count the
  // client passed, so tests can compare whole dispatches as short strings.
  void OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) override {
    char line[32];
    std::snprintf(line, sizeof line, "%02x b%x n%u", frame[2], frame[1], count);
    frames.push_back(line);
  }
  std::vector<std::string> frames;
};

class UPnPClientTest : public ::testing::Test {
 protected:
  KernelLinkPair link;
  FakeTool tool;
  FakeClock clock;
  TBrisvalKernelUPnP upnp{&link.client, &tool, &clock};
  Recorder screen;
  Recorder renderer;
};

TEST_F(UPnPClientTest, ARequestWhileOneIsOpenIsDroppedUntilTheAnswerOrTheTimeLimit) {
  // The second call finds the first request still open, so only one request reaches the link.
  upnp.NextPage(&screen);
  upnp.NextPage(&screen);
  EXPECT_EQ(link.Trace(), (std::vector<std::string>{"06 a0 b0 len0"}));
  link.Send(UPnPLink::EncodeBrowsePage(UPnPLink::BV_IPC_UPNP_STATUS_OK, {}));
  // The answer closed the first request, so this one is sent, and the trace shows it alone.
  upnp.NextPage(&screen);
  EXPECT_EQ(screen.frames, (std::vector<std::string>{"04 b1 n13667"}));
  EXPECT_EQ(link.Trace(), (std::vector<std::string>{"06 a0 b0 len0"}));

  // No answer comes: the open request ends at the time limit.
  clock.Advance(TBrisvalKernelUPnP::kRequestTimeLimitUs - 1);
  // One microsecond short of the limit, the request from the third NextPage is still open and this
  // call is dropped.
  upnp.PlayingListNext(&screen);
  EXPECT_TRUE(link.Trace().empty());
  clock.Advance(1);
  upnp.PlayingListNext(&screen);
  EXPECT_EQ(link.Trace(), (std::vector<std::string>{"11 a0 b1 len0"}));
}

TEST_F(UPnPClientTest, RendererRequestsAndNewServerNoticesLeaveTheOpenRequestOpen) {
  upnp.eventListener = &renderer;
  // The 70-character term goes out as a 70-byte frame: a 6-byte header, then the text cut to 63
  // characters and ended by a NUL.
  upnp.Search(&screen, UPnPLink::kSearchTitle, TMAString(std::string(70, 's').c_str()));
  const auto sent = link.Frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 70u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[0].data() + 6)), std::string(63, 's'));

  link.Send(UPnPLink::EncodeRendererRequest(UPnPLink::BV_IPC_UPNP_TYPE_DMR_GET_VOLUME));
  link.Send(UPnPLink::EncodeNewServerNotice());
  EXPECT_TRUE(upnp.IsBusy());
  // Each notice goes to its own listener while the search stays open; only the browse-page answer
  // closes it.
  EXPECT_EQ(renderer.frames, (std::vector<std::string>{"40 b0 n6"}));
  EXPECT_EQ(screen.frames, (std::vector<std::string>{"0b b2 n6"}));
  link.Send(UPnPLink::EncodeBrowsePage(UPnPLink::BV_IPC_UPNP_STATUS_EMPTY, {}));
  EXPECT_FALSE(upnp.IsBusy());
  EXPECT_EQ(screen.frames.back(), "04 b4 n13667");
}

TEST_F(UPnPClientTest, FramesSplitAndMergedAreDispatchedWholeOnce) {
  upnp.eventListener = &renderer;
  ControlFrameWriter a = UPnPLink::EncodeRendererRequest(UPnPLink::BV_IPC_UPNP_TYPE_DMR_STOP);
  UPnPLink::SetUriRequest request;
  request.uri = "http://127.0.0.1/x.mp3";
  ControlFrameWriter b = UPnPLink::EncodeSetUri(request);
  // The bytes are a 6-byte stop request, a 6-byte frame whose command byte is 0, then the set-URI
  // frame. The first send ends inside the zero frame, and the second ends inside the set-URI
  // frame.
  std::vector<uint8_t> bytes(a.Data(), a.Data() + a.Size());
  bytes.push_back(0);  // a frame of command 0 is ignored
  bytes.push_back(0);
  bytes.push_back(0);
  bytes.push_back(6);
  bytes.push_back(0);
  bytes.push_back(0);
  bytes.insert(bytes.end(), b.Data(), b.Data() + b.Size());
  link.Send(bytes.data(), 9);
  link.Send(bytes.data() + 9, 700);
  EXPECT_EQ(renderer.frames, (std::vector<std::string>{"34 b0 n6"}));
  link.Send(bytes.data() + 709, bytes.size() - 709);
  EXPECT_EQ(renderer.frames, (std::vector<std::string>{"34 b0 n6", "4a b0 n1286"}));
}

TEST_F(UPnPClientTest, AnswerFrames) {
  upnp.SendRendererStatus(UPnPLink::kPlayerStopped, TMAString(""));
  auto f = link.Frames();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0][0], 0);
  EXPECT_EQ(f[0][1], 1);
  EXPECT_EQ(f[0].size(), 6u + 1024u);
  EXPECT_EQ(std::vector<uint8_t>(f[0].begin() + 6, f[0].end()), std::vector<uint8_t>(1024, 0));

  // The station is passed first and the song second, but they decode as artist and title.
  upnp.SendPositionInfo(TMAString("Station"), TMAString("Song"), 1, TMAString("00:03:00"),
                        TMAString("00:01:02"), TMAString("http://h/u"));
  f = link.Frames();
  ASSERT_EQ(f.size(), 1u);
  UPnPLink::PositionInfoAnswer info;
  ASSERT_TRUE(UPnPLink::DecodePositionInfo(KernelLinkPair::View(f[0]), info));
  EXPECT_EQ(info.title, "Song");  // the second line is the renderer's title
  EXPECT_EQ(info.artist, "Station");
  EXPECT_EQ(info.duration, "00:03:00");
  EXPECT_EQ(info.elapsed, "00:01:02");
  EXPECT_EQ(info.uri, "http://h/u");
}

}  // namespace
