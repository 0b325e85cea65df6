#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

class TBrisvalKernelLocalization;

// One localisation the radio service offers, as the localisation screen
// lists it: the service's menu id, its title and the row's icon kind.
//
// Threading: owned by the localisation screen; its loop thread only.
struct LocalizationEntry {
  TBrisvalKernelLocalization* owner = nullptr;
  int id = 0;
  TMAString title;
  uint8_t kind = 0;
};
