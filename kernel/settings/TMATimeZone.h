#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

// One entry of the time-zone catalogue: the name shown to the user and the
// zone file it stands for, its position in the catalogue, and whether
// /etc/localtime points to it.
//
// Threading: owned by its catalogue; the controller's loop thread only.
class TMATimeZone {
 public:
  TMATimeZone() = default;
  explicit TMATimeZone(const TMAString& displayName) : name(displayName) {}

  void SetName(const TMAString& text) { name = text; }

  uint8_t selected = 0;
  int index = 0;
  TMAString name;
  TMAString file;
};
