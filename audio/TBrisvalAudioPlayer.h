#pragma once

#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "audio/streams/TBrisvalAudioStreamDemux.h"
#include "platform/MixerDevice.h"

class AudioDecodeSession;
struct AudioFormatTraits;
class PlatformClock;
class TBrisvalAudioEqualizer;
class TBrisvalAudioPlayerListener;

// TBrisvalAudioPlayer: sits between the stream clients and the decoding
// session. Network bytes enter a 2,048,000-byte ring after the stream
// demultiplexer (audio/streams) has taken the ICY metadata blocks or the
// MMS-over-HTTP framing out; the player is its sink. The session pulls its
// input from the ring. Once per pass of the engine's loop the player steps
// the session, measures prebuffering and underruns, reports buffering
// progress, the codec text and stream titles, and notices a stream that
// stopped delivering. Local files bypass the ring. The player also owns the
// equaliser holder and the volume, amplifier and output-switch state.
//
// The ring keeps a byte count beside its two positions, so a ring filled to
// the last byte is full, not empty.
//
// Threading: the audio engine's one thread. Refill may call the listener's
// PumpNetwork, which re-enters PutData while the session is opening (or
// seeking by reading).
class TBrisvalAudioPlayer : private TBrisvalAudioStreamSink {
 public:
  static constexpr uint32_t kRingSize = 2048000;
  static constexpr uint32_t kThrottleLevel = kRingSize * 8 / 10;  // 1,638,400
  static constexpr uint32_t kReleaseLevel = kRingSize * 5 / 10;   // 1,024,000
  // The prebuffering target stays below the throttle level, or a fast
  // stream would be slowed before it ever reached it.
  static constexpr uint32_t kMaxPrebuffer = kRingSize * 7 / 10;
  static constexpr uint32_t kMinPrebuffer = 32768;
  static constexpr int kStallSeconds = 20;
  static constexpr int kTitleSize = 256;
  // The most titles that wait for their place in the ring: a stream that
  // changes its title every few bytes cannot have them all shown.
  static constexpr int kMaxQueuedTitles = 32;

  static constexpr uint8_t kStatePlaying = 1;
  static constexpr uint8_t kStateStopped = 2;
  static constexpr uint8_t kStatePaused = 3;

  // Stream kinds of StartStream.
  static constexpr int kKindPlainHttp = 0;
  static constexpr int kKindIcy = 1;
  static constexpr int kKindMmsHttp = 2;
  static constexpr int kKindMms = 3;
  static constexpr int kKindRtsp = 4;

  TBrisvalAudioPlayer(TBrisvalAudioPlayerListener* listener, PlatformClock& clock);
  virtual ~TBrisvalAudioPlayer();
  TBrisvalAudioPlayer(const TBrisvalAudioPlayer&) = delete;
  TBrisvalAudioPlayer& operator=(const TBrisvalAudioPlayer&) = delete;

  // Ring.
  uint32_t RingFill() const { return ringFill; }
  uint32_t ReadRing(const uint8_t** out, uint32_t max, bool releaseTitles);
  uint32_t WriteRing(const uint8_t* bytes, uint32_t len);
  void ResetRing();
  // A full queue's newest title gives way to the new one (at its place).
  void QueueTitle(uint32_t position, const char* text);
  int QueuedTitles() const { return queuedTitles; }

  // Input from a stream client.
  void PutData(const uint8_t* bytes, int len);
  void StartStream(int kind, int metaint, bool urlStream);
  // The stream just started is a file that can be asked for again from any
  // byte (totalSize bytes in all): the decoder may then jump within it,
  // through the listener's RepositionStream (an MP4 whose index is at its
  // end, from a server that accepts ranges; a seek in a container).
  void SetSeekableInput(int64_t totalSize, bool rangesAccepted);
  // Whether the stream's input can be asked for again from any byte.
  bool SeekableInput() const;
  // The stream just started comes from inside a file of a known format.
  void SetFormat(const AudioFormatTraits* format);
  // The bytes before the audio at the stream's front (an ID3v2 tag), and
  // how far the decoder's open may read (AudioDecodeSession::OpenReach).
  int64_t AudioStart() const;
  int64_t OpenReach() const;
  // The traits of the format the decoder uses (null unless it decodes).
  const AudioFormatTraits* Format() const;
  // The network file's mean byte rate (AudioDecodeSession).
  int64_t MeanBytesPerSecond() const;
  // Where the network file's seconds lie (AudioDecodeSession::SeekTable):
  // pairs of milliseconds and the file's byte.
  std::vector<std::pair<int64_t, int64_t>> SeekTable() const;
  void StartFile(const char* path);
  // prerollMs: AudioDecodeSession::SetStartPosition.
  void SetStartPosition(int64_t bytes, int64_t seconds, int64_t prerollMs = 0);
  bool GetPosition(int64_t& bytes, int64_t& seconds, int& bytesPerSecond,
                   int& durationSeconds) const;
  uint32_t GetPrebufferThreshold(bool& known) const;

  void Stop(bool keepDevice);
  // Playing to paused and back; a stopped player stays stopped.
  void TogglePause(bool clearBuffers);
  // Seeks the open decoder to a second (a file, or a network container
  // whose input can restart): the input moves where its demuxer says. A
  // seek that fails ends the playback (OnEndOfStream).
  void Seek(int64_t seconds);
  void Step(bool networkInputOpen);
  // Microseconds until a Step has something to do (the same argument):
  // 0 while it decodes (the device's blocking write paces it) or has
  // bytes to move, else the first of the stall rule and the buffering
  // progress text; negative when only new input or a command can give
  // it work (stopped, paused, a stream that has nothing yet).
  long WaitUs(bool networkInputOpen);
  // Moves ring bytes into the session; called before each of its reads.
  void Refill();
  // The owner gave up an opening in progress (a new play command waits):
  // its failure is not reported.
  void AbandonOpen() { openAbandoned = true; }
  // True while the decoder is inside the session (its read may be running).
  bool SessionBusy() const;
  // A seek whose demuxer reads is under way, and whether the input's seeks
  // read at all (AudioDecodeSession::ReadingSeek, SeeksByReading).
  bool ReadingSeek() const;
  bool SeeksByReading() const;
  // The last seek's second lay where the stream cannot reach it
  // (AudioDecodeSession::SeekOutOfReach).
  bool SeekOutOfReach() const;
  // Opens the decoder of a local file at once; false when it cannot play.
  bool OpenLocalFile();

  // Effects.
  void SetPreset(int value);
  void SetLoudness(bool on);

  // Volume, amplifier and output switch.
  static int MixerLevelFor(int index);
  void SetVolume(int index, bool force);
  void WriteAmpRegister(bool lowLevel);
  void SetAmpLine(bool on);
  void SetOutputSwitch(bool on);

  uint8_t State() const { return state; }
  bool Buffering() const { return buffering; }
  bool Started() const { return started; }
  bool Throttled() const { return throttled; }
  bool TitlesReleased() const { return titlesReleased; }
  int MixerLevel() const { return mixerLevel; }
  bool AmpLine() const { return ampLine; }
  int PrebufferFactor() const { return prebufferFactor; }
  const char* CurrentTitle() const { return currentTitle; }
  AudioDecodeSession* Session() const { return session; }
  TBrisvalAudioEqualizer* Equalizer() const { return equalizer; }

 private:
  struct TitleNode {
    uint32_t position;
    char text[kTitleSize];
    TitleNode* next;
  };

  static void RefillCallback(void* player);
  static bool RepositionCallback(void* player, int64_t offset);
  int64_t SteadySeconds() const;
  // TBrisvalAudioStreamSink: what the demultiplexer hands over.
  void WriteAudio(const uint8_t* data, size_t len) override;
  void WriteZeros(size_t len) override;
  void OnTitle(const char* text, size_t len) override;
  uint32_t OnAsfHeader(const uint8_t* data, size_t len) override;
  void OnStreamChange() override;
  void OnStreamEnd() override;
  void ChangeStream();
  void SendCodecText(bool withFormat);
  // Tells the owner, once per stream, that the decoder's byte rate is known.
  void TellRateOnce();
  void SendMetadataTitle();
  void FeedSession(bool releaseTitles);
  void FreeTitles();

  AudioDecodeSession* session = nullptr;
  TBrisvalAudioEqualizer* equalizer = nullptr;
  uint8_t* ringBase = nullptr;
  uint32_t ringSize = kRingSize;
  uint32_t writePos = 0;
  uint32_t readPos = 0;
  uint32_t ringFill = 0;
  // On the monotonic clock: setting the wall clock while a stream plays
  // is not a stall.
  int64_t lastInputTime = 0;
  bool stallReported = false;
  TitleNode* titles = nullptr;
  int queuedTitles = 0;
  char currentTitle[kTitleSize] = {};
  uint8_t state = kStateStopped;
  bool buffering = false;
  time_t lastProgressTime = 0;
  bool localFile = false;
  // Titles travel in the ring's title queue (ICY) rather than in the
  // session's metadata.
  bool icyMode = false;
  TBrisvalAudioStreamDemux demux{*this};
  MixerDevice mixer;
  bool titlesReleased = false;
  bool codecTextSent = false;
  time_t titleReleaseTime = 0;
  bool throttled = false;
  bool ampLine = false;
  int mixerLevel = 83;
  bool started = false;
  int prebufferFactor = 6;
  TBrisvalAudioPlayerListener* listener;
  PlatformClock& clock;
  // A stream change ("$C") or a stop that came while the decoder was
  // inside the session: the session must not be fed until it is closed.
  bool refillBlocked = false;
  bool streamChangePending = false;
  bool openAbandoned = false;
  bool rateTold = false;
};
