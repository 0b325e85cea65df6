#pragma once
// The USB event link between the controller (client) and the USB event
// service (server, outside the system): TCP 127.0.0.1:2003. The service
// sends ControlFrame frames: PLUGGED with the key's mount path (ended by a
// NUL, or by the payload) as payload, UNPLUGGED without.
//
// Threading: constants only.

#include <cstdint>

namespace UsbLink {

inline constexpr uint16_t kPort = 2003;

// Event types.
inline constexpr uint8_t BV_IPC_USB_TYPE_PLUGGED = 0x01;
inline constexpr uint8_t BV_IPC_USB_TYPE_UNPLUGGED = 0x02;

}  // namespace UsbLink
