#pragma once

#include <cstddef>
#include <cstdint>

// LcdDevice: the 128 x 64 LCD driver "/dev/BrisvalDriverLCD".
//
// Requests (one integer argument each; the callers rely on no result):
//   1 initialise / switch on, 2 switch off, 3 light on, 4 light off or low,
//   5 brightness, 6 contrast, 7 the light state shown while joining a network.
// A frame is one 1028-byte write: 0, 0, 128, 64, then the 1024-byte image.
//
// Device build: the driver itself (open read-write, ioctl, write).
// Host build: "$BRISVAL_ROOT/dev/BrisvalDriverLCD" is a plain file that holds
// the latest frame (rewritten in place at offset 0, so a viewer always finds
// one whole frame there), and every request is appended as a text line
// "ioctl <request> <argument>" to "$BRISVAL_ROOT/var/lcd.log".
//
// Threading: one owner thread.
class LcdDevice {
 public:
  static constexpr int kRequestInit = 1;
  static constexpr int kRequestOff = 2;
  static constexpr int kRequestLightOn = 3;
  static constexpr int kRequestLightOff = 4;
  static constexpr int kRequestBrightness = 5;
  static constexpr int kRequestContrast = 6;
  static constexpr int kRequestLightWait = 7;
  static constexpr size_t kFrameSize = 1028;

  LcdDevice() = default;
  ~LcdDevice();
  LcdDevice(const LcdDevice&) = delete;
  LcdDevice& operator=(const LcdDevice&) = delete;

  // Opens the device read-write; false when it cannot be opened. Any
  // descriptor, 0 included, is success.
  [[nodiscard]] bool Open();
  void Close();
  bool IsOpen() const { return fd >= 0; }

  // Issues one request; errors are not reported.
  void Request(int request, int argument);
  // Writes one frame of kFrameSize bytes; other sizes are refused.
  void WriteFrame(const uint8_t* frame, size_t size);

 private:
  int fd = -1;
  int logFd = -1;  // host build: the request log
};
