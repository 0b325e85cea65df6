#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One text row of a menu layout.
//
// Threading: plain data owned by the screen model that holds it.
struct TBrisvalKernelMenuItem {
  TMAString text;
  uint8_t row = 0;  // 1..4
  uint8_t look = 0;  // the display link's MENU_ROW flags (ShowLink::kMenuRow...)
};
