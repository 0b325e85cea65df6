#pragma once
// The power link between the controller (client) and the power service
// outside the system (TCP 127.0.0.1:2002, module id 5). Every message, in
// both directions, is exactly 6 bytes: byte 0 A, byte 1 B, byte 2 command,
// byte 3 module 5, bytes 4-5 length 0 (not used: a message is always 6
// bytes).
//
// code name            dir  A, B
// 0x01 BATTERY         S>K  B bit 0 restart report (A non-zero: full);
//                           B bit 1 sample, A = level in percent
// 0x02 CHARGER         S>K  B bit 0 started, bit 1 stopped (A non-zero:
//                           full), bit 2 ended otherwise
// 0x03 MODE            both K>S (1,1) Wi-Fi module off, (1,2) on, (3,1)
//                           standby on, (2,2) standby off; S>K A bit 0 and
//                           B bit 1: the Wi-Fi module is powered
// 0x04 ERROR           S>K  B 0 errors over; bit 0 battery, bit 1 charge,
//                           bit 3 unplug
// 0x05 LOW_BATTERY     S>K  B bit 0 low, clear: no longer low
// 0x06 DURATION_SAVE   S>K  charge duration A + 256 B
// 0x07 DURATION_INIT   K>S  the stored duration, A low byte, B next byte
//
// Threading: plain values and pure functions.

#include <array>
#include <cstdint>

#include "framework/links/ControlFrame.h"

namespace PowerLink {

inline constexpr uint16_t kPort = 2002;
inline constexpr size_t kRecordSize = 6;

inline constexpr uint8_t BV_IPC_POWER_TYPE_BATTERY = 0x01;
inline constexpr uint8_t BV_IPC_POWER_TYPE_CHARGER = 0x02;
inline constexpr uint8_t BV_IPC_POWER_TYPE_MODE = 0x03;
inline constexpr uint8_t BV_IPC_POWER_TYPE_ERROR = 0x04;
inline constexpr uint8_t BV_IPC_POWER_TYPE_LOW_BATTERY = 0x05;
inline constexpr uint8_t BV_IPC_POWER_TYPE_DURATION_SAVE = 0x06;
inline constexpr uint8_t BV_IPC_POWER_TYPE_DURATION_INIT = 0x07;

// One message: A, B, command, module 5, length 0.
inline std::array<uint8_t, kRecordSize> Record(uint8_t command, uint8_t a, uint8_t b) {
  return {a, b, command, BV_IPC_MODULE_POWER, 0, 0};
}

}  // namespace PowerLink
