// The UPnP link as the main object serves it: reassembly, reply sizes, the
// one controller connection.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "UPnPTestSupport.h"
#include "framework/links/UPnPLink.h"
#include "framework/net/TMAEntServer.h"
#include "tests/support/FreePort.h"

using namespace UPnPLink;

namespace {

TEST(UPnPLinkServing, ReplySizes) {
  const struct {
    const char* what;
    std::vector<uint8_t> request;
    int replies;  // 0 or 1
    uint8_t command;
    size_t size;
    uint16_t status;
  } cases[] = {
      {"server list", {0, 0, 0x01, 6, 0, 0}, 1, 0x02, 8327, BV_IPC_UPNP_STATUS_EMPTY},
      {"server select", {0, 3, 0x03, 6, 0, 0}, 1, 0x04, 13667, BV_IPC_UPNP_STATUS_BAD_REQUEST},
      {"page next", {0, 0, 0x06, 6, 0, 0}, 1, 0x04, 13667, BV_IPC_UPNP_STATUS_BAD_REQUEST},
      {"tags", {0, 1, 0x08, 6, 0, 0}, 1, 0x09, 150, BV_IPC_UPNP_STATUS_FAILED},
      {"playlist next", {0, 1, 0x11, 6, 0, 0}, 1, 0x0a, 1302, BV_IPC_UPNP_STATUS_FAILED},
      {"search caps", {0, 0, 0x14, 6, 0, 0}, 1, 0x16, 10, BV_IPC_UPNP_STATUS_FAILED},
      {"sort caps", {0, 0, 0x15, 6, 0, 0}, 1, 0x17, 9, BV_IPC_UPNP_STATUS_FAILED},
      {"jump", {0, 0, 0x18, 6, 1, 0, 'A'}, 1, 0x19, 14, BV_IPC_UPNP_STATUS_UNAVAILABLE},
      {"jump without its byte", {0, 0, 0x18, 6, 0, 0}, 0, 0, 0, 0},
      {"network state 3 ignored", {0, 3, 0x07, 6, 0, 0}, 0, 0, 0, 0},
      {"nop", {0, 0, 0x0c, 6, 0, 0}, 0, 0, 0, 0},
      {"open entry on an empty listing", {0, 0, 0x0e, 6, 0, 0}, 0, 0, 0, 0},
      {"playlist step 3", {0, 3, 0x11, 6, 0, 0}, 0, 0, 0, 0},
      {"unknown command", {0, 0, 0x77, 6, 0, 0}, 0, 0, 0, 0},
      {"answer with nobody waiting", {0, 50, 0x41, 6, 0, 0}, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    UPnPFixture f;
    f.Send(c.request.data(), c.request.size());
    const std::vector<SeenFrame> out = f.Frames();
    ASSERT_EQ(out.size(), static_cast<size_t>(c.replies)) << c.what;
    if (!c.replies) continue;
    EXPECT_EQ(out[0].command, c.command) << c.what;
    EXPECT_EQ(out[0].Size(), c.size) << c.what;
    EXPECT_EQ(out[0].a | (out[0].b << 8), c.status) << c.what;
    bool zero = true;
    for (uint8_t v : out[0].payload) zero = zero && v == 0;
    EXPECT_TRUE(zero) << c.what << ": a failed reply's payload is all zero";
  }
}

TEST(UPnPLinkServing, SearchWithABadCriterionIsABadRequest) {
  UPnPFixture f;
  f.Send(EncodeSearch(6, "abba"));
  std::vector<SeenFrame> out = f.Frames();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Size(), 13667u);
  EXPECT_EQ(out[0].a | (out[0].b << 8), BV_IPC_UPNP_STATUS_BAD_REQUEST);
  // A search frame shorter than its text field is dropped.
  const uint8_t shortSearch[] = {0, 1, 0x10, 6, 2, 0, 'a', 'b'};
  f.Send(shortSearch, sizeof shortSearch);
  EXPECT_TRUE(f.Frames().empty());
}

TEST(UPnPLinkServing, Reassembly) {
  UPnPFixture f;
  const uint8_t two[] = {0, 0, 0x14, 6, 0, 0, 0, 0, 0x15, 6, 0, 0};
  f.Send(two, sizeof two);  // two frames in one read: both, in order
  std::vector<SeenFrame> out = f.Frames();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].command, 0x16);
  EXPECT_EQ(out[1].command, 0x17);

  const uint8_t jump[] = {0, 0, 0x18, 6, 1, 0, 'B'};
  for (uint8_t byte : jump) {  // one byte per read: handled once whole
    EXPECT_TRUE(f.Frames().empty());
    f.Send(&byte, 1);
  }
  out = f.Frames();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].command, 0x19);

  const uint8_t five[] = {0, 0, 0x14, 6, 0};  // 5 bytes: not a frame yet
  f.Send(five, sizeof five);
  EXPECT_TRUE(f.Frames().empty());
  const uint8_t last = 0;
  f.Send(&last, 1);
  EXPECT_EQ(f.Frames().size(), 1u);
}

TEST(UPnPLinkServing, OneControllerAtATime) {
  UPnPFixture f;
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  TMAEntClient second;
  second.fd = sv[0];
  second.connected = 1;
  f.upnp.OnAccept(f.upnp.LinkServer(), &second);
  EXPECT_EQ(second.connected, 0) << "a second connection is closed at once";
  close(sv[1]);

  f.client.Close();
  EXPECT_FALSE(f.upnp.HasController());
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  TMAEntClient third;
  third.fd = sv[0];
  third.connected = 1;
  f.upnp.OnAccept(f.upnp.LinkServer(), &third);
  EXPECT_TRUE(f.upnp.HasController()) << "accepted once the first has gone";
  third.Close();
  close(sv[1]);
}

// A descriptor closed while its bit stayed in the loop's set (here the
// listening socket's) fails every select: the loop drops it and goes on
// serving the controller.
TEST(UPnPLinkServing, ADescriptorClosedBehindTheLoopsBackIsDroppedAndTheNextFrameServed) {
  TBrisvalUPnP::Options options = UPnPFixture::Options(std::chrono::milliseconds(3000));
  options.port = FreePort();
  UPnPFixture f(options);
  f.upnp.RunOnce();
  ASSERT_TRUE(f.upnp.LinkServer()->listening);
  ASSERT_EQ(close(f.upnp.LinkServer()->fd), 0);
  const uint8_t caps[] = {0, 0, 0x14, 6, 0, 0};
  f.Send(caps, sizeof caps);
  std::vector<SeenFrame> out;
  for (int i = 0; i < 5 && out.empty(); i++) {
    f.upnp.RunOnce();
    out = f.Frames();
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].command, 0x16);
}

TEST(UPnPLinkServing, RendererRequestsWithoutAControllerAreNotSent) {
  UPnPFixture f;
  f.client.Close();
  EXPECT_FALSE(f.upnp.DMRPlay());
  EXPECT_FALSE(f.upnp.DMRGetVolume()) << "a query without a controller returns at once";
}

}  // namespace

// A network-up notice with no usable interface: the stack's start is tried
// again from the loop on the clock, the link answered meanwhile, and given
// up after the last try.
TEST(UPnPStackStart, TriesRunFromTheLoopOnTheClock) {
  TBrisvalUPnP::Options options;
  options.bindTo = "brisvalnone0";  // no such interface: every try fails
  options.initTries = 3;
  options.initRetryPause = std::chrono::milliseconds(2000);
  UPnPFixture f(options);
  const uint8_t up[] = {0, kNetworkUp, 0x07, 6, 0, 0};
  f.Send(up, sizeof up);
  EXPECT_FALSE(f.upnp.Started());
  EXPECT_EQ(f.upnp.StartTriesLeft(), 2);
  // The link is served between the tries, and no try comes before its time.
  const uint8_t caps[] = {0, 0, 0x14, 6, 0, 0};
  f.Send(caps, sizeof caps);
  EXPECT_EQ(f.Frames().size(), 1u);
  EXPECT_EQ(f.upnp.StartTriesLeft(), 2);
  f.Send(up, sizeof up);  // a second notice while trying starts nothing new
  EXPECT_EQ(f.upnp.StartTriesLeft(), 2);
  f.clock.Advance(2000000);
  f.upnp.RunOnce();
  EXPECT_EQ(f.upnp.StartTriesLeft(), 1);
  f.clock.Advance(2000000);
  f.upnp.RunOnce();
  EXPECT_EQ(f.upnp.StartTriesLeft(), 0);
  EXPECT_FALSE(f.upnp.Started());
  f.clock.Advance(2000000);
  f.upnp.RunOnce();  // given up: nothing more until the next notice
  EXPECT_EQ(f.upnp.StartTriesLeft(), 0);
  f.Send(up, sizeof up);
  EXPECT_EQ(f.upnp.StartTriesLeft(), 2);
  const uint8_t down[] = {0, kNetworkDown, 0x07, 6, 0, 0};
  f.Send(down, sizeof down);
  EXPECT_EQ(f.upnp.StartTriesLeft(), 0);
}
