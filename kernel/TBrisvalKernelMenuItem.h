#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One text row of a menu layout.
//
// Threading: plain data owned by the screen model that holds it.
struct TBrisvalKernelMenuItem {
  TMAString text;
  uint8_t row = 0;  // 1..4
  uint8_t centred = 0;
  uint8_t scrolling = 0;
  uint8_t chronometer = 0;  // the row shows chronometer 1 instead of text
};
