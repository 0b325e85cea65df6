#pragma once

#include <cstdint>
#include <cstdio>

#include "kernel/TBrisvalKernelButton.h"

// The renderer events of the UPnP link as keys of a source screen (both key
// flags 0): play and pause select, stop goes back, next and previous move
// the selection. Other events are ignored. Also the line that a source
// screen prints for every UPnP frame it is handed.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelRendererKeys {
 public:
  static constexpr uint8_t kPlay = 0x30;
  static constexpr uint8_t kPause = 0x32;
  static constexpr uint8_t kStop = 0x34;
  static constexpr uint8_t kNext = 0x38;
  static constexpr uint8_t kPrevious = 0x3a;

  // The frame's first four bytes as a little-endian number (fewer when the
  // frame is shorter).
  static uint32_t FirstWord(const uint8_t* frame, uint32_t count) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < 4 && i < count; i++) word |= uint32_t(frame[i]) << (8 * i);
    return word;
  }

  static void Print(const char* screen, const uint8_t* frame, uint32_t count) {
    std::printf("%s::OnUPnPAnswer(0x%08x)\n", screen, FirstWord(frame, count));
  }

  static void Route(TBrisvalKernelButton* screen, const uint8_t* frame, uint32_t count) {
    if (count < 3) return;
    switch (frame[2]) {
      case kPlay:
      case kPause: screen->OnKeySelect(0, 0); break;
      case kStop: screen->OnKeyLeft(0, 0); break;
      case kNext: screen->OnKeyDown(0, 0); break;
      case kPrevious: screen->OnKeyUp(0, 0); break;
      default: break;
    }
  }
};
