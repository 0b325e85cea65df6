#pragma once

#include <cstddef>
#include <cstdint>

// SoundDevice: the OSS PCM output "/dev/sound/dsp".
//
// The engine opens it write-only, sets it up with the OSS requests (reset,
// sync, channels, speed, sample format) and writes interleaved 16-bit PCM;
// the blocking write is what paces the audio engine's loop.
//
// Device build: the OSS device itself (open, ioctl, write).
// Host build: "$BRISVAL_ROOT/dev/sound/dsp" is a file (emptied at each open,
// so it holds the PCM of the latest opening) or a FIFO that a player reads.
// Every request is appended as a text line to "$BRISVAL_ROOT/var/sound.log"
// ("open", "SNDCTL_DSP_SPEED 22050 22050", "close"...). With
// BRISVAL_DSP_PACE=1 in the environment the writes are paced to real time
// behind a small device queue, so buffering and underruns behave as on the
// device; otherwise the file takes PCM as fast as it comes.
//
// Threading: one owner thread.
class SoundDevice {
 public:
  // The device's own queue in a paced host build: about what the OSS
  // driver's fragments hold on the device.
  static constexpr int64_t kPacedQueueUs = 200000;

  SoundDevice() = default;
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the device write-only (closing it first when open); false when
  // it cannot be opened.
  [[nodiscard]] bool Open();
  void Close();
  bool IsOpen() const { return fd >= 0; }

  // SNDCTL_DSP_RESET: drops the samples queued in the device at once.
  bool Reset();
  // SNDCTL_DSP_SYNC: waits until the queued samples have played.
  bool Sync();
  // SNDCTL_DSP_CHANNELS; `channels` gets what the device took.
  bool SetChannels(int& channels);
  // SNDCTL_DSP_SPEED; `rate` gets the rate the device gives back.
  bool SetSpeed(int& rate);
  // SNDCTL_DSP_SETFMT with AFMT_S16_LE.
  bool SetFormatS16LE();

  // One write of up to n bytes; the bytes written, or -1 (errno set).
  long Write(const void* data, size_t n);

 private:
  void Log(const char* line);
  void Pace(size_t bytes);

  int fd = -1;
  int logFd = -1;      // host build: the request log
  bool paced = false;  // host build: BRISVAL_DSP_PACE=1
  int rate = 44100;
  int channels = 2;
  int64_t playedUntilUs = 0;  // paced: when the queued samples end
};
