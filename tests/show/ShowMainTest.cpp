// The display program's loop over its real sockets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "ShowTestSupport.h"
#include "framework/links/ShowLink.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"
#include "show/TBrisvalShowMain.h"
#include "tests/support/FreePort.h"

namespace {

using namespace ShowLink;

// A descriptor closed while its bit stayed in the loop's set (here the
// listening socket's) fails every select: the loop drops it and goes on
// serving the controller's frames.
TEST(ShowMain, ADescriptorClosedBehindTheLoopsBackIsDroppedAndTheNextFrameServed) {
  showtest::TempRoot root;
  root.Write("/root/data/conf/BrisvalShow.ini",
             "[Scrolling]\nDelay=100000\nOffset=2\n[Screen]\nContrast=50\nBrightness=80\n");
  FakeClock clock;
  PlatformStopSignal stop;
  TBrisvalShowMain show(clock, stop);
  show.port = FreePort();
  show.RunOnce();
  ASSERT_TRUE(show.Listening());

  const int controller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(show.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(controller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  show.RunOnce();  // accepts it

  const int listening = ListeningDescriptor(show.port);
  ASSERT_GE(listening, 0);
  ASSERT_EQ(::close(listening), 0);
  // LOAD_CONFIG without a user file: the display writes it from the
  // factory's.
  const ControlFrameWriter frame = EncodeSimple(BV_IPC_SHOW_TYPE_LOAD_CONFIG, 0, 0);
  ASSERT_EQ(::write(controller, frame.Data(), frame.Size()), ssize_t(frame.Size()));
  for (int i = 0; i < 5 && !root.Exists("/root/data/sav/BrisvalShow.ini"); i++) show.RunOnce();
  EXPECT_TRUE(root.Exists("/root/data/sav/BrisvalShow.ini"));
  ::close(controller);
}

}  // namespace
