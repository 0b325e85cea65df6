/*
 * Turns the six header bytes into fields and back, one byte per field, with the length
 * little-endian at offset 4.
 */
#include "framework/links/ControlFrame.h"

void ControlFrame::Encode(uint8_t* out) const {
  out[0] = argA;
  out[1] = argB;
  out[2] = command;
  out[3] = module;
  StoreU16LE(out + 4, length);
}

ControlFrame ControlFrame::Decode(const uint8_t* in) {
  ControlFrame f;
  f.argA = in[0];
  f.argB = in[1];
  f.command = in[2];
  f.module = in[3];
  f.length = LoadU16LE(in + 4);
  return f;
}
