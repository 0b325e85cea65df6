/*
 * Writes tuner register bytes to the I2C bus at kAddress in one call.
 */
#include "audio/TBrisvalAudioFMTuner.h"

#include "platform/I2cBus.h"

bool TBrisvalAudioFMTuner::WriteRegisters(const uint8_t* bytes, uint8_t len) {
  return I2cBus::Write(kAddress, bytes, len);
}
