#pragma once
// The framing shared by every link between the programs: a 6-byte header
// (argument A, argument B, command, module id, u16 little-endian payload
// length) followed by the payload. Every byte is encoded explicitly at its
// offset so that the layout does not depend on the compiler or the CPU.
//
// Threading: plain values and pure functions; no shared state.

#include <cstddef>
#include <cstdint>

// Module ids: the byte that names the link a frame belongs to.
constexpr uint8_t BV_IPC_MODULE_SHOW = 1;    // display link, port 2000
constexpr uint8_t BV_IPC_MODULE_AUDIO = 2;   // audio link, port 2001
constexpr uint8_t BV_IPC_MODULE_UPDATE = 3;  // update link, port 2010
constexpr uint8_t BV_IPC_MODULE_CACHE = 4;   // cache link, port 2004
constexpr uint8_t BV_IPC_MODULE_POWER = 5;   // power link, port 2002
constexpr uint8_t BV_IPC_MODULE_UPNP = 6;    // UPnP link, port 2005

// Little-endian loads and stores at a byte pointer; the caller has checked
// that the bytes exist.
inline uint16_t LoadU16LE(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32LE(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreU16LE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreU32LE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The header of one frame, decoded.
struct ControlFrame {
  static constexpr size_t kHeaderSize = 6;
  // A frame goes out in one Write of at most 65,535 bytes, so the payload
  // may hold at most 65,529 bytes although the length field could say more.
  static constexpr size_t kMaxFrameSize = 65535;
  static constexpr size_t kMaxPayload = kMaxFrameSize - kHeaderSize;

  uint8_t argA = 0;
  uint8_t argB = 0;
  uint8_t command = 0;
  uint8_t module = 0;
  uint16_t length = 0;  // payload bytes that follow the header

  // Writes the 6 header bytes at out.
  void Encode(uint8_t* out) const;
  // Reads the 6 header bytes at in (the caller has 6 bytes there).
  static ControlFrame Decode(const uint8_t* in);
  // Total size of the frame this header starts: 6 + length.
  size_t FrameSize() const { return kHeaderSize + length; }
};
