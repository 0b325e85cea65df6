// The engine's main object in-process: a real listening socket on a free
// port, this test as the controller, the loop pumped pass by pass.

#include "audio/TBrisvalAudioMain.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestSandbox.h"
#include "framework/links/AudioLink.h"
#include "platform/FakeClock.h"
#include "platform/PlatformStopSignals.h"

namespace {

// The longest a pass waits when the test pumps the loop, and the longest
// the test waits for an event.
constexpr long kPassUs = 100000;
constexpr int kWaitSeconds = 20;

uint16_t PortOf(int s, bool peer) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  const int rc = peer ? ::getpeername(s, reinterpret_cast<sockaddr*>(&a), &n)
                      : ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  return rc == 0 && a.sin_family == AF_INET ? ntohs(a.sin_port) : 0;
}

struct AudioMainTest : ::testing::Test {
  void SetUp() override {
    box.MakeFolders({"/root/bin", "/root/data/conf", "/root/data/sav", "/etc", "/mnt"});
    port = FreePort();
    box.Write("/root/data/conf/BrisvalAudio.ini", "[Server]\nTCPPort=" + std::to_string(port) + "\n");
    box.Write("/root/data/conf/BrisvalLanguage.ini", "[Languages]\nCount=1\n0=EN\n[EN]\n");
#ifdef BRISVAL_DNS_HELPER
    // Stream connects resolve through the helper beside the program.
    ASSERT_EQ(::symlink(BRISVAL_DNS_HELPER, box.Path("/root/bin/BrisvalDNS").c_str()), 0);
#endif
    box.Enter("/root/bin");
    engine = std::make_unique<TBrisvalAudioMain>(stop, clock);
    engine->Start();
  }

  void TearDown() override {
    for (int s : controllers) ::close(s);
    engine.reset();
  }

  static uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const uint16_t p = PortOf(s, false);
    ::close(s);
    return p;
  }

  int Connect() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    controllers.push_back(s);
    return s;
  }

  // The engine's end of the controller connection s, found among this
  // process's descriptors by its two ports.
  int EngineEndOf(int s) const {
    for (int fd = 3; fd < FD_SETSIZE; ++fd) {
      if (fd != s && PortOf(fd, false) == port && PortOf(fd, true) == PortOf(s, false)) return fd;
    }
    return -1;
  }

  // Pumps the loop until a frame of that command reached s: the frames
  // that came, that one last (all of them, without it, after kWaitSeconds:
  // a small event may wait for the acknowledgement of the one before it).
  std::vector<std::vector<uint8_t>> FramesUntil(int s, uint8_t command) {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t>& buf = unread[s];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::chrono::steady_clock::now() < end) {
      engine->RunOnce(kPassUs, nullptr);
      uint8_t chunk[4096];
      ssize_t n;
      while ((n = ::recv(s, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) buf.insert(buf.end(), chunk, chunk + n);
      while (buf.size() >= 6 && buf.size() >= 6u + (buf[4] | (buf[5] << 8))) {
        const size_t len = 6u + (buf[4] | (buf[5] << 8));
        frames.emplace_back(buf.begin(), buf.begin() + static_cast<long>(len));
        buf.erase(buf.begin(), buf.begin() + static_cast<long>(len));
        if (frames.back()[2] == command) return frames;
      }
    }
    return frames;
  }

  // Pumps the loop until a frame of that command reached s; its B value,
  // or -1 when none came.
  int NextFrameB(int s, uint8_t command) {
    const std::vector<std::vector<uint8_t>> frames = FramesUntil(s, command);
    return !frames.empty() && frames.back()[2] == command ? frames.back()[1] : -1;
  }

  void Send(int s, const ControlFrameWriter& frame) {
    ASSERT_EQ(::send(s, frame.Data(), frame.Size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.Size()));
  }

  // Pumps the loop until the engine has connected to the listening socket
  // files and sent its whole request; the connection (-1 after the
  // passes), its request in request.
  int NextRequest(int files, std::string& request, int passes = 50) {
    request.clear();
    int s = -1;
    for (int i = 0; i < passes && request.find("\r\n\r\n") == std::string::npos; ++i) {
      engine->RunOnce(kPassUs, nullptr);
      if (s < 0) s = ::accept4(files, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      char chunk[4096];
      ssize_t n;
      while (s >= 0 && (n = ::recv(s, chunk, sizeof chunk, 0)) > 0) request.append(chunk, static_cast<size_t>(n));
    }
    if (s >= 0) controllers.push_back(s);  // closed with the rest
    return request.find("\r\n\r\n") == std::string::npos ? -1 : s;
  }

  AudioTestSandbox box;
  FakeClock clock;
  PlatformStopSignal stop;
  std::unique_ptr<TBrisvalAudioMain> engine;
  uint16_t port = 0;
  std::vector<int> controllers;
  // Bytes each controller connection has received past the frames taken.
  std::map<int, std::vector<uint8_t>> unread;
};

}  // namespace

// A descriptor closed while its bit stayed in the loop's set fails every
// select: the loop drops it, closes what held it and goes on serving, here
// the controller that connects next.
TEST_F(AudioMainTest, ADescriptorClosedBehindTheLoopsBackIsDroppedAndTheNextFrameServed) {
  const int first = Connect();
  Send(first, AudioLink::EncodePlayFile("/mnt/missing.mp3", false));
  ASSERT_EQ(NextFrameB(first, AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT), AudioLink::kPlayResultFailed);
  const int lost = EngineEndOf(first);
  ASSERT_GE(lost, 0);
  ::close(lost);
  engine->RunOnce(kPassUs, nullptr);  // the select that fails

  const int second = Connect();
  Send(second, AudioLink::EncodePlayFile("/mnt/missing.mp3", false));
  EXPECT_EQ(NextFrameB(second, AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT), AudioLink::kPlayResultFailed);
}

// A file cut short and a pause seen on one pass: the paused playback asks
// for nothing until its resume, which asks for the rest from the byte
// reached, on one connection. (Connected while paused, the playback took
// itself for playing while its player stayed paused: the resume paused it
// again, and nothing more played or was told.)
TEST_F(AudioMainTest, APauseThatMeetsACutWaitsForItsResumeToAskForTheRest) {
  const int files = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  controllers.push_back(files);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(files, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(files, 4), 0);
  const int k = Connect();
  Send(k, AudioLink::EncodePlayUrl(
              "http://127.0.0.1:" + std::to_string(PortOf(files, false)) + "/cut.mp3", false));
  std::string request;
  const int first = NextRequest(files, request);
  ASSERT_GE(first, 0);
  // Less than the prebuffering: nothing decodes yet.
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nAccept-Ranges: bytes\r\n"
      "Content-Length: 100000\r\n\r\n" + std::string(4000, '\0');
  ASSERT_EQ(::send(first, answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
  for (int i = 0; i < 10; ++i) engine->RunOnce(kPassUs, nullptr);

  ::shutdown(first, SHUT_RDWR);
  Send(k, AudioLink::EncodePause());
  for (int i = 0; i < 5; ++i) engine->RunOnce(kPassUs, nullptr);
  const int whilePaused = ::accept4(files, nullptr, nullptr, SOCK_CLOEXEC);
  if (whilePaused >= 0) controllers.push_back(whilePaused);
  EXPECT_LT(whilePaused, 0) << "the paused playback connected";

  Send(k, AudioLink::EncodePause());  // the resume
  ASSERT_GE(NextRequest(files, request), 0) << "the resume asked for nothing";
  EXPECT_NE(request.find("Range: bytes=4000-"), std::string::npos) << request;
  engine->RunOnce(kPassUs, nullptr);
  const int another = ::accept4(files, nullptr, nullptr, SOCK_CLOEXEC);
  if (another >= 0) controllers.push_back(another);
  EXPECT_LT(another, 0) << "a second connection asks for the rest";
}

// A seek, a stop and the next play that reach the engine together: the seek
// is made, but the play it moved is over before its position could be
// shown, and the next play's first events are its own.
TEST_F(AudioMainTest, ASeekFollowedByAStopTellsNoPositionOfThePlayItEnds) {
  for (const char* name : {"/mnt/a.wav", "/mnt/b.wav"})
    ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=12 -ac 2 -ar 44100 " + box.Path(name)));
  const int s = Connect();
  Send(s, AudioLink::EncodePlayFile("/mnt/a.wav", false));
  ASSERT_EQ(NextFrameB(s, AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT), AudioLink::kPlayResultStarted);
  // Held at its start, then running: nothing more is told while it plays.
  ASSERT_EQ(NextFrameB(s, AudioLink::BV_IPC_AUDIO_TYPE_POSITION), AudioLink::kPositionHeld);
  ASSERT_EQ(NextFrameB(s, AudioLink::BV_IPC_AUDIO_TYPE_POSITION), AudioLink::kPositionRunning);

  std::vector<uint8_t> together;
  for (const ControlFrameWriter& frame : {AudioLink::EncodeSeek(0, 0, 7), AudioLink::EncodeStop(),
                                          AudioLink::EncodePlayFile("/mnt/b.wav", false)})
    together.insert(together.end(), frame.Data(), frame.Data() + frame.Size());
  ASSERT_EQ(::send(s, together.data(), together.size(), MSG_NOSIGNAL), static_cast<ssize_t>(together.size()));
  const std::vector<std::vector<uint8_t>> frames = FramesUntil(s, AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames.back()[2], AudioLink::BV_IPC_AUDIO_TYPE_PLAY_RESULT);
  EXPECT_EQ(frames.back()[1], AudioLink::kPlayResultStarted);
  for (const std::vector<uint8_t>& frame : frames)
    EXPECT_NE(frame[2], AudioLink::BV_IPC_AUDIO_TYPE_POSITION)
        << "a position of the stopped play: " << int{frame[6]} << ":" << int{frame[7]} << ":" << int{frame[8]};
}
