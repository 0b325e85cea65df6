#pragma once

// MixerDevice: the OSS mixer "/dev/sound/mixer", used for the master output
// level only.
//
// Device build: the mixer itself (open write-only, SOUND_MIXER_WRITE_VOLUME).
// Host build: "$BRISVAL_ROOT/dev/sound/mixer" is a plain file that holds the
// last level written as text ("83\n"), and every request is appended to
// "$BRISVAL_ROOT/var/sound.log" ("SOUND_MIXER_WRITE_VOLUME 83 83").
//
// Threading: one owner thread.
class MixerDevice {
 public:
  MixerDevice() = default;
  ~MixerDevice();
  MixerDevice(const MixerDevice&) = delete;
  MixerDevice& operator=(const MixerDevice&) = delete;

  [[nodiscard]] bool Open();
  void Close();
  bool IsOpen() const { return fd >= 0; }

  // SOUND_MIXER_WRITE_VOLUME with `level` (0..100) in both channels
  // (level | level << 8). False when not open or refused.
  bool WriteVolume(int level);

 private:
  int fd = -1;
  int logFd = -1;  // host build: the request log
};
