#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One row of a form layout: a keyboard row (a digit drawn as an icon and a
// text) or a label/value row.
//
// Threading: plain data owned by the screen model that holds it.
struct TBrisvalKernelFormRow {
  static constexpr uint8_t kKeyboardRow = 0;
  static constexpr uint8_t kLabelValueRow = 1;

  uint8_t kind = kKeyboardRow;
  TMAString label;
  TMAString value;
  TMAString text;
  uint8_t row = 0;  // 1..4
  uint8_t marked = 0;
  uint8_t digit = 0;
};
