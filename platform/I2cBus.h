#pragma once

#include <cstddef>
#include <cstdint>

// I2cBus: one write to a device on the I2C bus "/dev/i2c-0". The bus is
// opened read-write per write, the device is chosen with I2C_SLAVE, the
// bytes go out in one write and the bus is closed again.
//
// Device build: the bus driver. Host build: nothing is opened; each write is
// appended to "$BRISVAL_ROOT/var/i2c.log" as "write 0x60 01 02 03" (the
// device address, then the bytes in hexadecimal).
//
// Threading: any thread; no state is kept between calls.
class I2cBus {
 public:
  static constexpr unsigned long kRequestSlave = 0x0703;  // I2C_SLAVE

  // True when the bus opened, the device was selected and every byte was
  // written.
  static bool Write(uint8_t address, const uint8_t* bytes, size_t length);
};
