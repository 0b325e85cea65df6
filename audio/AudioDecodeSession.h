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

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/codecs/AudioDecoder.h"
#include "platform/SoundDevice.h"

class TBrisvalAudioEqualizer;

class AudioDecodeSession final : private AudioDecoderSink {
 public:
  using RefillFunction = void (*)(void* player);
  // Asks the owner to restart the network input at a byte offset of the
  // stream (an HTTP range request); true when the input now comes from there.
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

  // Format hints: the demuxer to use when probing finds none.
  static constexpr uint8_t kHintMp3 = 1;
  static constexpr uint8_t kHintAsf = 2;
  static constexpr uint8_t kHintWav = 3;
  static constexpr uint8_t kHintRm = 4;
  static constexpr uint8_t kHintAac = 5;
  static constexpr uint8_t kHintMpeg4Aac = 6;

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
  void SetFormatHint(uint8_t hint) { formatHint = hint; }
  // The network input can be restarted anywhere (a server that accepts
  // ranges, totalSize bytes in all): an MP4 whose index lies at its end is
  // then read by seeking. Until the next stream; null turns it off.
  void SetReposition(RepositionFunction fn, int64_t totalSize);
  void SetStartPosition(int64_t bytes, int64_t seconds);
  void OpenFile(const char* path);
  void ResetForStream();
  void ClearBuffers();
  void Close(bool keepDevice);
  // State 2: open; state 3: decode one packet; 0 and 1: nothing (true).
  bool Step();
  int GetState() const { return state; }
  bool GetPosition(int64_t& bytes, int64_t& seconds, int& bytesPerSecond, int& duration) const;
  bool Seek(int64_t byteOffset, int64_t seconds);
  // "artist - title - copyright" of the tags that are present, in Latin-1
  // ('?' for what the display cannot show), cut to size - 1 characters.
  int GetMetadataText(char* text, int size) const;
  int GetCodecText(char* text, int size, const char* const words[3]) const;
  // Name of the demuxer in use ("" when none).
  const char* DemuxerName() const;
  // True while FFmpeg is inside the session (its callbacks may be running).
  bool Busy() const { return busy; }

  ~AudioDecodeSession();

 private:
  AudioDecodeSession() = default;
  AudioDecodeSession(const AudioDecodeSession&) = delete;
  AudioDecodeSession& operator=(const AudioDecodeSession&) = delete;

  bool Open();
  bool DecodeStep();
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
  std::unique_ptr<AudioDecoder> decoder;
  AVPacket* packet = nullptr;
  int16_t* outputBuffer = nullptr;  // kOutputBufferBytes
  SoundDevice sound;
  int deviceRate = 0;
  bool decoderOpen = false;
  uint8_t channels = 0;
  uint8_t formatHint = 0;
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
  bool networkSeekable = false;
  bool closeDeferred = false;
  bool closeDeferredKeepDevice = false;
};
