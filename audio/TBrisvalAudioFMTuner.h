#pragma once

#include <cstdint>

// The FM tuner on the I2C bus (device address 0x60): its registers are
// written whole, in one bus write. The engine holds no tuner today; the
// class keeps the register image and the write for a tuner-equipped model.
//
// Threading: one owner thread.
class TBrisvalAudioFMTuner {
 public:
  static constexpr uint8_t kAddress = 0x60;
  static constexpr int kRegisterCount = 5;

  TBrisvalAudioFMTuner() = default;
  virtual ~TBrisvalAudioFMTuner() = default;

  // Writes len bytes to the tuner; true when the bus took them all.
  bool WriteRegisters(const uint8_t* bytes, uint8_t len);

  // The tuner's state as the register image describes it; zero until set.
  int value = 0;
  uint8_t flag = 0;
  uint8_t registers[kRegisterCount] = {};
};
