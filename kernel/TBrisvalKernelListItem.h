#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One row of a list layout. The value is a number, or the address of a
// record that the caller owns (converted with reinterpret_cast); it is
// pointer-sized so that the 64-bit host build keeps the whole address.
//
// Threading: plain data owned by the list model of one screen.
struct TBrisvalKernelListItem {
  TMAString text;
  uint8_t kind = 0;  // first icon code of the row
  uint8_t flag = 0;  // second icon code of the row
  intptr_t value = 0;
};
