#pragma once
// AudioDecodeSession: turns compressed audio into PCM on the sound device.
//
// FFmpeg reads through a custom byte-I/O context whose callbacks take bytes
// from the player's ring (network streams, through the probe and pending
// queues the player fills) or from the file (local files). The session
// probes the format among the demuxers the engine ships with, opens the
// first audio stream's decoder through the decoder adapter, opens the sound
// device at the decoder's rate, and then decodes one packet per step: the
// samples become interleaved 16-bit stereo in the device's channel order,
// pass through the equaliser holder's two stages and are written to the
// device, whose blocking write paces the engine.
//
// A network stream is read forward only, except an MP4 (whose index may lie
// at its end) from a server that accepts ranges: its reads may then jump,
// and a jump beyond what is queued restarts the input at the offset through
// the owner (SetReposition). Without ranges such a file fails to open.
//
// A seek keeps the open demuxer: it seeks by time through what it knows
// (an MP4's index, a WAV's block size, an ASF header's packets, an MP3's
// frames behind its tag), and the input moves to the byte it names: a
// file is read there, a network input restarts there through the owner
// (one range request; the index is not read again). A network stream of
// frames (MP3, ADTS) is sought by the owner instead, asking for it from a
// byte; it opens with the demuxer it had (SetFormat), and an ADTS stream
// then starts at its first true frame. What each format needs is read
// from its row of AudioFormatTraits, learnt once when the decoder opens.
// An ID3v2 tag in front of a stream too large for the decoder's open is
// dropped as it comes; AudioStart tells its size either way. A tag or
// header that claims more than the whole file fails the open at once.
//
// States: 0 idle (prepared for a stream), 1 collecting probe bytes, 2 ready
// to open (probe buffer full, or a file), 3 decoding. The format is decided
// on the probe bytes: a format the engine does not ship fails the open at
// once, before any further byte is read.
//
// Re-entrancy: while FFmpeg is inside the session (opening or decoding),
// its read callback may run the player's refill, which may serve the
// network and the controller. A Close asked for meanwhile is deferred until
// the step returns, so FFmpeg never has its contexts freed under it.
//
// Threading: the audio engine's one thread.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/AudioFormatTraits.h"
#include "audio/codecs/AudioDecoder.h"
#include "platform/SoundDevice.h"

class TBrisvalAudioEqualizer;

class AudioDecodeSession final : private AudioDecoderSink {
 public:
  using RefillFunction = void (*)(void* player);
  // Asks the owner to restart the network input at a byte offset of the
  // stream (an HTTP range request); true when the input now comes from there
  // (the owner drops what its ring held).
  using RepositionFunction = bool (*)(void* player, int64_t offset);

  static constexpr int kStateIdle = 0;
  static constexpr int kStateCollecting = 1;
  static constexpr int kStateReady = 2;
  static constexpr int kStateDecoding = 3;

  static constexpr int kProbeSize = 8192;
  static constexpr int kIoBufferSize = 32768;
  static constexpr int kPendingSize = 32768;
  static constexpr int kIdleChunkSize = 1024;
  static constexpr int kFileChunkSize = 8192;
  static constexpr int kOutputBufferBytes = 384000;
  static constexpr int kMaxPathLength = 4096;
  // A seekable stream skips up to this far ahead by reading; a longer jump
  // restarts the input at its target.
  static constexpr int64_t kNearSkip = 262144;
  // A probe score above this for a demuxer the engine does not ship means
  // the stream is in that format: it fails at once instead of falling back
  // to the hint (FFmpeg's scores go up to 100; magic numbers score 100).
  static constexpr int kForeignFormatScore = AVPROBE_SCORE_MAX / 2;
  // An ID3v2 tag up to this size reaches the demuxer (which reads its
  // titles); a larger one (cover pictures of several MB) is dropped: the
  // demuxer would have to read all of it while it opens, before a sound.
  static constexpr int64_t kLargestProbedTag = 131072;
  // The largest header an open waits for (a cover picture in an MP4's index
  // or an ASF header, a few MB at most).
  static constexpr int64_t kLargestHeader = 16 * 1024 * 1024;
  // The most bytes the demuxer may read in search of a frame beyond what
  // it may read for good reasons (its header: a tag of its own size and
  // kLargestHeader more; the stream analysis: FFmpeg's probe size), and
  // between two packets: a file of zeros (a copy cut short) would
  // otherwise be read to its end and buffered whole by the frame parser.
  static constexpr int64_t kFrameSearchBytes = 1024 * 1024;

  // Null when memory or the sound device is missing.
  static AudioDecodeSession* Create(RefillFunction refill, void* player,
                                    TBrisvalAudioEqualizer* equalizer);
  static void Destroy(AudioDecodeSession* session);

  int ChunkSize() const { return chunkSize; }
  int WantedBytes() const;
  int BufferedBytes() const { return probeCount + pendingCount; }
  bool WantsData() const { return WantedBytes() != 0; }
  void PushData(const uint8_t* bytes, int n);
  // The network input has ended and nothing is left to push: a stream
  // shorter than the probe buffer is probed with what arrived.
  void EndOfInput();
  // The format tried when probing finds none (null: the fallback row's),
  // until the session closes.
  void SetFormatHint(const AudioFormatTraits* format) { formatHint = format; }
  // The network input can be restarted anywhere (a file of totalSize
  // bytes): a seek through the demuxer restarts it where the demuxer
  // points, and with a server that accepts ranges an MP4 whose index lies
  // at its end is read by seeking while it opens. Until the next stream;
  // null turns it off.
  void SetReposition(RepositionFunction fn, int64_t totalSize, bool rangesAccepted);
  // The network input comes from inside a file whose format is known: it
  // opens with that format's demuxer, without probing. Until the next
  // stream.
  void SetFormat(const AudioFormatTraits* format) { knownFormat = format; }
  // The network input can restart at any byte (SetReposition).
  bool Repositionable() const { return reposition != nullptr; }
  // The bytes before the audio at the front of the network input: an ID3v2
  // tag, dropped or not (0: none, or not known yet).
  int64_t AudioStart() const { return audioStart; }
  // How far into the network input the open may have to read before it
  // can decode: the tag in front and a container's header (an MP4's index
  // before its samples, an ASF header), as large as they say they are, up
  // to kLargestHeader. 0 outside an open, or when nothing says.
  int64_t OpenReach() const { return state == kStateReady ? openReach : 0; }
  // The network input starts at a byte of the file, the playing time at a
  // second; its first prerollMs of audio only fill the decoder (the bit
  // reservoir of the frames that follow) and are not played.
  void SetStartPosition(int64_t bytes, int64_t seconds, int64_t prerollMs = 0);
  void OpenFile(const char* path);
  void ResetForStream();
  void ClearBuffers();
  void Close(bool keepDevice);
  // State 2: open; state 3: decode one packet; 0 and 1: nothing (true).
  bool Step();
  int GetState() const { return state; }
  bool GetPosition(int64_t& bytes, int64_t& seconds, int& bytesPerSecond, int& duration) const;
  // The audio's mean byte rate over a network file of known size, from the
  // duration its demuxer found (a VBR MP3's header tells it); 0 when not
  // known (a stream from inside the file knows neither).
  int64_t MeanBytesPerSecond() const;
  // Where a network file's seconds lie, as its demuxer read them at its
  // first byte (a VBR MP3's table of contents): milliseconds and the
  // file's byte, in order; empty when nothing says.
  struct SeekPoint {
    int64_t ms;
    int64_t byte;
  };
  std::vector<SeekPoint> SeekTable() const;
  // Seeks the open decoder to a second through its demuxer, a file's or a
  // network container's whose input can restart (the position then comes
  // from the first packet read). False when it cannot: the demuxer and the
  // input may then be apart, and the playback must not go on.
  bool Seek(int64_t seconds);
  // A seek of a network input is under way whose demuxer reads while it
  // seeks (a fragmented MP4 reads the fragment it seeks into): its reads
  // wait for the input's bytes as an open's do.
  bool ReadingSeek() const { return seeking && SeeksByReading(); }
  // The network input's seeks read (a fragmented MP4's): one while paused
  // waits for the resume.
  bool SeeksByReading() const { return !localFile && fragmented && state == kStateDecoding; }
  // The last seek failed because its second lies where the demuxer cannot
  // find it (a fragmented MP4 read without its fragments' index).
  bool SeekOutOfReach() const { return seekOutOfReach; }
  // "artist - title - copyright" of the tags that are present, in Latin-1
  // ('?' for what the display cannot show), cut to size - 1 characters.
  int GetMetadataText(char* text, int size) const;
  int GetCodecText(char* text, int size, const char* const words[3]) const;
  // The traits of the format in use (null unless decoding).
  const AudioFormatTraits* Traits() const { return state == kStateDecoding ? traits : nullptr; }
  // True while FFmpeg is inside the session (its callbacks may be running).
  bool Busy() const { return busy; }

  ~AudioDecodeSession();

 private:
  AudioDecodeSession() = default;
  AudioDecodeSession(const AudioDecodeSession&) = delete;
  AudioDecodeSession& operator=(const AudioDecodeSession&) = delete;

  bool Open();
  // Every trace of the last play's position and seek goes (a new file or
  // stream).
  void ForgetPlay();
  // The demuxer's seek to a second; a network input's byte-I/O seeks only
  // note their target, and the input then moves there once.
  bool SeekStream(int64_t seconds);
  // The network input's size as the demuxer counts it (0: unknown).
  int64_t InputSize() const {
    return streamSize > 0 ? std::max<int64_t>(streamSize - startByte - droppedFront, 0) : 0;
  }
  // The input goes to a byte: by dropping what is queued when the byte
  // lies there, else restarted there through the owner.
  bool MoveInputTo(int64_t target);
  bool RestartInputAt(int64_t target);
  // The front of the network input: a tag to drop, a frame to start at.
  void CheckFront();
  void DropProbe(int n);
  bool DecodeStep();
  // Runs one of the steps FFmpeg is inside of: a Close asked for meanwhile
  // (from the network wait its reads may run) happens after it.
  bool Inside(bool (AudioDecodeSession::*step)());
  bool SeekToRequested();
  int64_t requestedSeconds = 0;
  bool seekOutOfReach = false;
  void CloseNow(bool keepDevice);
  int BitsPerPcmSample() const;
  void OnPcm(const int16_t* samples, int frames, int channels, int sampleRate,
             uint64_t layout) override;
  void WriteDevice(const int16_t* samples, int count);

  static int ReadNetwork(void* opaque, uint8_t* buf, int n);
  static int64_t SeekNetwork(void* opaque, int64_t offset, int whence);
  static int ReadLocal(void* opaque, uint8_t* buf, int n);
  static int64_t SeekLocal(void* opaque, int64_t offset, int whence);
  int TakeQueued(uint8_t* buf, int n);

  uint8_t state = kStateIdle;
  // The probe buffer carries FFmpeg's required zero padding after its bytes.
  uint8_t probeBuffer[kProbeSize + AVPROBE_PADDING_SIZE] = {};
  int probeCount = 0;
  int chunkSize = kIdleChunkSize;
  uint8_t pending[kPendingSize] = {};
  int pendingCount = 0;
  AVIOContext* ioContext = nullptr;
  AVFormatContext* formatContext = nullptr;
  const AVInputFormat* inputFormat = nullptr;
  const AudioFormatTraits* traits = nullptr;
  std::unique_ptr<AudioDecoder> decoder;
  AVPacket* packet = nullptr;
  int16_t* outputBuffer = nullptr;  // kOutputBufferBytes
  SoundDevice sound;
  int deviceRate = 0;
  bool decoderOpen = false;
  uint8_t channels = 0;
  const AudioFormatTraits* formatHint = nullptr;
  bool localFile = false;
  std::string path;
  int fileFd = -1;
  int64_t fileSize = 0;
  int64_t filePos = 0;
  int64_t streamPos = 0;
  int64_t byteCount = 0;
  int64_t startSeconds = 0;
  int64_t durationSum = 0;
  int audioStream = -1;
  bool drained = false;
  RefillFunction refill = nullptr;
  void* player = nullptr;
  TBrisvalAudioEqualizer* equalizer = nullptr;
  bool busy = false;
  RepositionFunction reposition = nullptr;
  int64_t streamSize = 0;
  bool rangesAccepted = false;
  bool networkSeekable = false;
  // The network input's first byte in the file.
  int64_t startByte = 0;
  const AudioFormatTraits* knownFormat = nullptr;
  // The front of the network input was looked at; tag bytes still to drop.
  bool frontChecked = false;
  int64_t tagSkipLeft = 0;
  // The tag dropped before the demuxer's first byte.
  int64_t droppedFront = 0;
  // A tag that claims more than the whole file.
  bool frontBeyondFile = false;
  int64_t audioStart = 0;
  int64_t openReach = 0;
  // What the demuxer has read since its last packet (or since its header),
  // and how much it may (kFrameSearchBytes).
  int64_t searchBytes = 0;
  int64_t searchLimit = 0;
  // The read callbacks fail once the search is over its limit.
  bool SearchOver() const { return searchBytes > searchLimit; }
  // A seek through the demuxer is under way; the target its I/O asked for.
  bool seeking = false;
  int64_t seekTarget = -1;
  bool positionFromPacket = false;
  // Audio decoded after a cut but not played (it fills the decoder's bit
  // reservoir): until a packet time (a seek in the demuxer) or for a span
  // (a network input asked for from a byte), learnt at the first packet.
  bool prerollPending = false;
  int64_t prerollUntil = AV_NOPTS_VALUE;
  int64_t prerollMs = 0;
  int64_t prerollTicks = 0;
  bool pcmMuted = false;
  // An MP4 whose samples lie in fragments after its index.
  bool fragmented = false;
  // ASF: where the data packets begin, how many there are, their size.
  int64_t asfDataStart = 0;
  uint64_t asfPacketCount = 0;
  uint32_t asfPacketSize = 0;
  bool closeDeferred = false;
  bool closeDeferredKeepDevice = false;
};
