// The player: its ring (full is not empty, throttle and release levels,
// overflow), the ICY title queue played through to the titles' places with
// a fake clock, MMS-over-HTTP framing with bounded sizes, the stall time
// across a pause, the prebuffer cap, a stop that arrives while the decoder
// waits for input, and the volume and amplifier registers.

#include "audio/TBrisvalAudioPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AudioTestSandbox.h"
#include "audio/AudioDecodeSession.h"
#include "audio/TBrisvalAudioPlayerListener.h"
#include "platform/CodecRegisters.h"
#include "platform/FakeClock.h"

namespace {

class RecordingListener : public TBrisvalAudioPlayerListener {
 public:
  void CloseStream(TBrisvalAudioPlayer*) override { ++closes; }
  void OnTitle(TBrisvalAudioPlayer*, const char* text) override { titles.push_back(text); }
  void OnStatusText(TBrisvalAudioPlayer*, const char* text) override { statuses.push_back(text); }
  void Throttle(TBrisvalAudioPlayer*) override { ++throttles; }
  void Unthrottle(TBrisvalAudioPlayer*) override { ++unthrottles; }
  void OnEndOfStream(TBrisvalAudioPlayer*, bool unsupported) override {
    ends.push_back(unsupported);
  }
  TMAString Translate(TBrisvalAudioPlayer*, const char* key) override {
    if (std::strcmp(key, "AUDIO_CACHE") == 0) return "Buffering %d%%";
    return key;
  }
  void OnBuffering(TBrisvalAudioPlayer*, bool on) override { buffering.push_back(on); }
  void OnFormat(TBrisvalAudioPlayer*, const char*) override {}
  void PumpNetwork(TBrisvalAudioPlayer* player) override {
    ++pumps;
    if (pump) pump(player);
  }

  int closes = 0, throttles = 0, unthrottles = 0, pumps = 0;
  std::vector<std::string> titles, statuses;
  std::vector<bool> ends, buffering;
  std::function<void(TBrisvalAudioPlayer*)> pump;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31);
  return v;
}

// One ICY metadata block (length byte and 16-byte units) with a title.
std::vector<uint8_t> IcyBlock(const std::string& title) {
  std::string text = "StreamTitle='" + title + "';";
  text.resize((text.size() + 15) / 16 * 16, '\0');
  std::vector<uint8_t> block{static_cast<uint8_t>(text.size() / 16)};
  block.insert(block.end(), text.begin(), text.end());
  return block;
}

struct PlayerFixture : ::testing::Test {
  AudioTestSandbox box;
  FakeClock clock;
  RecordingListener listener;
  TBrisvalAudioPlayer player{&listener, clock};
};

}  // namespace

TEST_F(PlayerFixture, FullRingIsFullThrottlesAndReleases) {
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);
  const std::vector<uint8_t> chunk = Pattern(16000, 1);
  uint32_t written = 0;
  while (written < TBrisvalAudioPlayer::kRingSize) {
    player.PutData(chunk.data(), static_cast<int>(chunk.size()));
    written += static_cast<uint32_t>(chunk.size());
    // Throttled exactly from 80 per cent on.
    EXPECT_EQ(listener.throttles, written >= TBrisvalAudioPlayer::kThrottleLevel ? 1 : 0)
        << written;
  }
  // 2,048,000 bytes exactly: the ring is full, not empty.
  ASSERT_EQ(player.RingFill(), TBrisvalAudioPlayer::kRingSize);
  const uint8_t* data = nullptr;
  ASSERT_EQ(player.ReadRing(&data, 10, false), 10u);
  EXPECT_EQ(0, std::memcmp(data, chunk.data(), 10));

  // Released only below 50 per cent.
  uint32_t left = player.RingFill();
  while (left >= TBrisvalAudioPlayer::kReleaseLevel + 4096) {
    left -= player.ReadRing(&data, 4096, false);
    EXPECT_EQ(listener.unthrottles, 0);
  }
  while (player.RingFill() >= TBrisvalAudioPlayer::kReleaseLevel)
    player.ReadRing(&data, 1000, false);
  EXPECT_EQ(listener.unthrottles, 1);
}

TEST_F(PlayerFixture, OverflowDropsTheOldestTenth) {
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);
  const std::vector<uint8_t> all = Pattern(TBrisvalAudioPlayer::kRingSize + 1000, 7);
  player.PutData(all.data(), 60000);
  for (size_t at = 60000; at < all.size(); at += 8000)
    player.PutData(all.data() + at, static_cast<int>(std::min<size_t>(8000, all.size() - at)));
  EXPECT_EQ(player.RingFill(), TBrisvalAudioPlayer::kRingSize + 1000 - 204800);
  const uint8_t* data = nullptr;
  ASSERT_GT(player.ReadRing(&data, 16, false), 0u);
  EXPECT_EQ(0, std::memcmp(data, all.data() + 204800, 16));
}

TEST_F(PlayerFixture, IcyTitlesArriveWhenPlaybackReachesThem) {
  const std::string mp3 = box.Path("icy.mp3");
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=6 -ac 2 -ar 44100 "
                               "-c:a libmp3lame -b:a 128k " +
                               mp3));
  const std::vector<uint8_t> audio = AudioTestSandbox::ReadFile(mp3);
  ASSERT_GT(audio.size(), 80000u);
  constexpr int kMetaInt = 8192;
  std::vector<uint8_t> stream;
  int blocks = 0;
  for (size_t at = 0; at < audio.size(); at += kMetaInt) {
    stream.insert(stream.end(), audio.begin() + at,
                  audio.begin() + std::min(audio.size(), at + kMetaInt));
    if (at + kMetaInt >= audio.size()) break;
    ++blocks;
    if (blocks == 5) {
      stream.push_back(0);  // an empty block leads straight back to audio
    } else {
      // The second title as most stations send it today: UTF-8, with
      // XML's named references.
      const std::vector<uint8_t> b =
          IcyBlock(blocks < 5 ? "First" : "Caf\xC3\xA9 &amp; Cr\xC3\xA8me");
      stream.insert(stream.end(), b.begin(), b.end());
    }
  }
  player.SetVolume(20, false);
  player.StartStream(TBrisvalAudioPlayer::kKindIcy, kMetaInt, false);
  // Delivered in uneven pieces, as the network would.
  for (size_t at = 0; at < stream.size(); at += 1000)
    player.PutData(stream.data() + at,
                   static_cast<int>(std::min<size_t>(1000, stream.size() - at)));
  EXPECT_EQ(player.RingFill(), audio.size());  // the metadata is out of the audio

  for (int i = 0; i < 5000 && listener.ends.empty(); ++i) {
    player.Step(false);  // the input has ended: no prebuffering wait
    clock.Advance(100000);
  }
  ASSERT_EQ(listener.ends.size(), 1u);
  EXPECT_FALSE(listener.ends[0]);
  // Each title once, when playback reached it; a repeat is not sent again.
  ASSERT_EQ(listener.titles.size(), 2u);
  EXPECT_EQ(listener.titles[0], "First");
  EXPECT_EQ(listener.titles[1], "Caf\xE9 & Cr\xE8me");
  EXPECT_NE(std::find(listener.statuses.begin(), listener.statuses.end(),
                      "MP3 AUDIO_STEREO 128AUDIO_KBITS"),
            listener.statuses.end());
  // The device got the whole stream at its rate.
  const std::string log = AudioTestSandbox::ReadText(box.Path("var/sound.log"));
  EXPECT_NE(log.find("SNDCTL_DSP_SPEED 44100"), std::string::npos);
}

// A station that changes its title every 16 bytes: the queue keeps no more
// titles than it can show, whatever the ring holds.
TEST_F(PlayerFixture, ATitleFloodKeepsTheQueueBounded) {
  constexpr int kMetaInt = 16;
  constexpr int kTitles = 20000;
  player.StartStream(TBrisvalAudioPlayer::kKindIcy, kMetaInt, false);
  std::vector<uint8_t> stream;
  for (int i = 0; i < kTitles; ++i) {
    const std::vector<uint8_t> audio = Pattern(kMetaInt, static_cast<uint8_t>(i));
    stream.insert(stream.end(), audio.begin(), audio.end());
    const std::vector<uint8_t> b = IcyBlock("Title " + std::to_string(i));
    stream.insert(stream.end(), b.begin(), b.end());
  }
  for (size_t at = 0; at < stream.size(); at += 4096) {
    player.PutData(stream.data() + at, static_cast<int>(std::min<size_t>(4096, stream.size() - at)));
    ASSERT_LE(player.QueuedTitles(), TBrisvalAudioPlayer::kMaxQueuedTitles) << at;
  }
  EXPECT_EQ(player.RingFill(), static_cast<uint32_t>(kTitles * kMetaInt));
  EXPECT_EQ(player.QueuedTitles(), TBrisvalAudioPlayer::kMaxQueuedTitles);
  // A new stream starts with an empty queue, and its count from 0.
  player.ResetRing();
  EXPECT_EQ(player.QueuedTitles(), 0);
}

TEST_F(PlayerFixture, MmsOverHttpPadsPacketsAndBoundsSizes) {
  player.StartStream(TBrisvalAudioPlayer::kKindMmsHttp, -1, false);
  // A header chunk whose ASF header gives a packet size of 100.
  std::vector<uint8_t> asf(30 + 104, 0);
  const uint8_t headerGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  const uint8_t fileGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  std::memcpy(asf.data(), headerGuid, 16);
  std::memcpy(asf.data() + 30, fileGuid, 16);
  asf[30 + 16] = 104;                        // object size
  asf[30 + 24 + 16 + 8 + 8 + 8 + 28] = 100;  // minimum packet size
  auto chunk = [](char type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> c{'$', static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const int length = static_cast<int>(body.size()) + 8;
    c[2] = c[10] = static_cast<uint8_t>(length & 0xFF);
    c[3] = c[11] = static_cast<uint8_t>(length >> 8);
    c.insert(c.end(), body.begin(), body.end());
    return c;
  };
  std::vector<uint8_t> input = chunk('H', asf);
  const std::vector<uint8_t> data = chunk('D', Pattern(40, 3));
  input.insert(input.end(), data.begin(), data.end());
  // Byte by byte: chunk headers split anywhere.
  for (uint8_t b : input) player.PutData(&b, 1);
  EXPECT_EQ(player.RingFill(), asf.size() + 100);  // the packet padded to 100

  // The longest chunk the length field allows is taken whole (no padding:
  // it is longer than a packet), and the framing goes on after it.
  std::vector<uint8_t> huge{'$', 'D', 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  huge.resize(12 + 65527, 0x55);
  player.PutData(huge.data(), static_cast<int>(huge.size()));
  player.PutData(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(player.RingFill(), asf.size() + 200 + 65527);

  // "$C": a new stream follows; the ring starts again, and its packets are
  // still padded to the packet size.
  const std::vector<uint8_t> change{'$', 'C', 0, 0};
  player.PutData(change.data(), static_cast<int>(change.size()));
  EXPECT_EQ(player.RingFill(), 0u);
  player.PutData(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(player.RingFill(), 100u);

  // "$E" ends the stream; what follows in the input is dropped.
  const std::vector<uint8_t> end{'$', 'E', 0, 0, 'x', 'y', 'z', 1, 2, 3, 4, 5, 6, 7};
  player.PutData(end.data(), static_cast<int>(end.size()));
  ASSERT_EQ(listener.ends.size(), 1u);
  player.PutData(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(player.RingFill(), 100u);
}

TEST_F(PlayerFixture, SlowSteadyInputIsNoStallButSilenceIs) {
  // 500 bytes a second: 40 s and still below the first 32 KiB, yet input
  // keeps coming, so the stream is not given up.
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, false);
  const std::vector<uint8_t> bytes = Pattern(500, 9);
  for (int second = 0; second < 40; ++second) {
    player.PutData(bytes.data(), static_cast<int>(bytes.size()));
    for (int tick = 0; tick < 4; ++tick) {
      player.Step(true);
      clock.Advance(250000);
    }
  }
  EXPECT_TRUE(listener.ends.empty());
  EXPECT_EQ(listener.closes, 0);
  EXPECT_TRUE(player.Buffering());

  // Setting the wall clock is no silence either.
  clock.SetNow(clock.Now().tv_sec * int64_t{1000000} + int64_t{400} * 86400 * 1000000);
  player.Step(true);
  EXPECT_TRUE(listener.ends.empty());

  // Nothing for 20 s: the stream that never started is ended, once.
  for (int second = 0; second < 25; ++second) {
    player.Step(true);
    clock.Advance(1000000);
  }
  ASSERT_EQ(listener.ends.size(), 1u);
  EXPECT_FALSE(listener.ends[0]);
}

// A loop that sleeps for as long as the player's wait says still meets the
// stall rule on time: stepped only when its wait ends, a stream that never
// sends a byte is ended 20 s (and less than a second more) after its start,
// having woken about once a second for the buffering text. Stopped or
// paused, nothing is due at all.
TEST_F(PlayerFixture, SteppedOnlyWhenItsWaitEndsTheStallRuleStillHolds) {
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);
  const int64_t start = clock.MonotonicUs();
  int wakes = 0;
  player.Step(true);
  while (listener.ends.empty() && wakes < 100) {
    const long waitUs = player.WaitUs(true);
    ASSERT_GT(waitUs, 0) << wakes;
    ASSERT_LE(waitUs, 1000000) << wakes;
    clock.Advance(waitUs);
    player.Step(true);
    ++wakes;
  }
  ASSERT_EQ(listener.ends.size(), 1u);
  const int64_t ended = clock.MonotonicUs() - start;
  EXPECT_GT(ended, int64_t{TBrisvalAudioPlayer::kStallSeconds} * 1000000);
  EXPECT_LE(ended, int64_t{TBrisvalAudioPlayer::kStallSeconds + 2} * 1000000);
  EXPECT_LE(wakes, TBrisvalAudioPlayer::kStallSeconds + 3);

  player.Stop(false);
  EXPECT_LT(player.WaitUs(true), 0);
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);
  player.TogglePause(false);
  EXPECT_LT(player.WaitUs(true), 0);
}

TEST_F(PlayerFixture, APauseIsNoSilenceAndAStoppedPlayerIsNotPaused) {
  // The last stream stopped, then a new one paused before its answer came:
  // the player stays stopped through the pause and the resume, and a step
  // long after the last stream's input reports nothing of it.
  const std::vector<uint8_t> bytes = Pattern(1000, 3);
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);
  player.PutData(bytes.data(), static_cast<int>(bytes.size()));
  player.Stop(false);
  clock.Advance(int64_t{60} * 1000000);
  for (int toggle = 0; toggle < 2; ++toggle) {
    player.TogglePause(false);
    EXPECT_EQ(player.State(), TBrisvalAudioPlayer::kStateStopped);
  }
  player.Step(true);
  EXPECT_TRUE(listener.ends.empty());
  EXPECT_EQ(listener.closes, 0);

  // Paused while it gathers its first bytes, for longer than the stall
  // time: the resumed stream gets the whole stall time again.
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);
  player.PutData(bytes.data(), static_cast<int>(bytes.size()));
  player.Step(true);
  player.TogglePause(false);
  EXPECT_EQ(player.State(), TBrisvalAudioPlayer::kStatePaused);
  clock.Advance(int64_t{60} * 1000000);
  player.TogglePause(false);
  EXPECT_EQ(player.State(), TBrisvalAudioPlayer::kStatePlaying);
  for (int second = 0; second < 15; ++second) {
    player.Step(true);
    clock.Advance(1000000);
  }
  EXPECT_TRUE(listener.ends.empty());
  // A silence after the resume still ends it.
  for (int second = 0; second < 10; ++second) {
    player.Step(true);
    clock.Advance(1000000);
  }
  EXPECT_EQ(listener.ends.size(), 1u);
}

TEST_F(PlayerFixture, PrebufferTargetStaysBelowTheThrottleLevel) {
  const std::string wav = box.Path("hi.wav");
  ASSERT_TRUE(
      AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=2 -ac 2 -ar 48000 "
                               "-c:a pcm_s16le " +
                               wav));
  const std::vector<uint8_t> bytes = AudioTestSandbox::ReadFile(wav);
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, true);  // factor 8
  player.PutData(bytes.data(), static_cast<int>(bytes.size()));
  bool known = false;
  EXPECT_EQ(player.GetPrebufferThreshold(known), TBrisvalAudioPlayer::kMinPrebuffer);
  EXPECT_FALSE(known);
  for (int i = 0; i < 10 && !player.Started(); ++i) player.Step(true);
  ASSERT_TRUE(player.Started());
  // 8 s of 192,000 bytes per second would never be reached under throttling.
  EXPECT_EQ(player.GetPrebufferThreshold(known), TBrisvalAudioPlayer::kMaxPrebuffer);
  EXPECT_TRUE(known);
  EXPECT_LT(TBrisvalAudioPlayer::kMaxPrebuffer, TBrisvalAudioPlayer::kThrottleLevel);
}

TEST_F(PlayerFixture, StopDuringTheNetworkWaitIsDeferred) {
  const std::string mp3 = box.Path("s.mp3");
  ASSERT_TRUE(AudioTestSandbox::Ffmpeg("-f lavfi -i sine=duration=2 -c:a libmp3lame " + mp3));
  const std::vector<uint8_t> bytes = AudioTestSandbox::ReadFile(mp3);
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, false);
  player.PutData(bytes.data(), 9000);  // the probe buffer and a little more
  // The stop command comes while FFmpeg waits inside the session.
  listener.pump = [](TBrisvalAudioPlayer* p) {
    EXPECT_TRUE(p->SessionBusy());
    p->Stop(false);
  };
  for (int i = 0; i < 10 && player.State() == TBrisvalAudioPlayer::kStatePlaying; ++i)
    player.Step(false);
  EXPECT_GT(listener.pumps, 0);
  EXPECT_EQ(player.State(), TBrisvalAudioPlayer::kStateStopped);
  EXPECT_TRUE(listener.ends.empty());  // a stop is no failure to report
  EXPECT_FALSE(player.SessionBusy());
  EXPECT_EQ(player.Session()->GetState(), AudioDecodeSession::kStateIdle);

  // The same wait answered with input: the stream opens.
  listener.pump = [&bytes](TBrisvalAudioPlayer* p) {
    p->PutData(bytes.data() + 9000, static_cast<int>(bytes.size() - 9000));
  };
  player.StartStream(TBrisvalAudioPlayer::kKindPlainHttp, -1, false);
  player.PutData(bytes.data(), 9000);
  for (int i = 0; i < 10 && !player.Started(); ++i) player.Step(false);
  EXPECT_TRUE(player.Started());
}

TEST_F(PlayerFixture, VolumeMapAndAmplifierRegisters) {
  const int table[][2] = {{0, 24},  {1, 24},  {2, 42},  {3, 46},  {24, 88},
                          {25, 90}, {29, 94}, {30, 95}, {200, 95}};
  for (const auto& row : table)
    EXPECT_EQ(TBrisvalAudioPlayer::MixerLevelFor(row[0]), row[1]) << row[0];

  auto reg5a = [this] {
    return AudioTestSandbox::ReadText(box.Path("proc/sys/brisval/ucb1400/reg5a"));
  };
  player.SetVolume(10, true);  // level 60
  EXPECT_EQ(reg5a(), "000A");
  player.SetAmpLine(true);
  CodecRegisters::Write("reg5a", "----");
  player.SetVolume(5, false);  // level 50: crosses down once
  EXPECT_EQ(reg5a(), "0001");
  CodecRegisters::Write("reg5a", "----");
  player.SetVolume(6, false);  // level 52: crosses up
  EXPECT_EQ(reg5a(), "000B");
  CodecRegisters::Write("reg5a", "----");
  player.SetVolume(12, false);
  player.SetVolume(13, false);  // no crossing: nothing written
  EXPECT_EQ(reg5a(), "----");
  player.SetVolume(1, false);  // the lowest level switches the amplifier off
  EXPECT_FALSE(player.AmpLine());
  EXPECT_EQ(AudioTestSandbox::ReadText(box.Path("proc/sys/brisval/ucb1400/gpio0")), "0");
  EXPECT_EQ(AudioTestSandbox::ReadText(box.Path("dev/sound/mixer")), "24\n");

  // The output switch asked on twice is set once.
  player.SetOutputSwitch(true);
  player.SetOutputSwitch(true);
  EXPECT_EQ(AudioTestSandbox::ReadText(box.Path("var/generaldrv.log")),
            "ioctl 0 0\nioctl 1 1\nioctl 0 1\n");
}
