#pragma once

#include <cstdint>

// PlatformKeypad: the keypad driver "/dev/BrisvalDriverKeypad".
//
// A key event is one 32-bit word: key code in the low 16 bits, event kind in
// the high 16 bits; 0 means that no event is queued.
//
// Device build: the driver itself. Open issues the driver's six set-up
// requests; every event is read with the event request.
// Host build: "$BRISVAL_ROOT/dev/BrisvalDriverKeypad" is a FIFO (made when
// missing) carrying the same words, 4 bytes each, little-endian. It is opened
// read-write and non-blocking, so that it never reports end of file when a
// writer goes and an empty FIFO reads as "no event".
//
// Threading: one owner thread.
class PlatformKeypad {
 public:
  static constexpr unsigned long kEventRequest = 0x100010;

  PlatformKeypad() = default;
  ~PlatformKeypad();
  PlatformKeypad(const PlatformKeypad&) = delete;
  PlatformKeypad& operator=(const PlatformKeypad&) = delete;

  // Opens the device and sets it up; false when it cannot be opened.
  [[nodiscard]] bool Open();
  void Close();
  // The descriptor to wait on; -1 while closed.
  int Fd() const { return fd; }

  // Reads one event into word (0 when none is queued). False when the read
  // itself failed: callers that drain the queue stop there.
  [[nodiscard]] bool ReadEvent(uint32_t& word);

  static uint16_t Code(uint32_t word) { return static_cast<uint16_t>(word & 0xFFFF); }
  static uint16_t Kind(uint32_t word) { return static_cast<uint16_t>(word >> 16); }

 private:
  int fd = -1;
  // Host build: bytes of a word that arrived in part.
  uint8_t partial[4] = {};
  int partialCount = 0;
};
