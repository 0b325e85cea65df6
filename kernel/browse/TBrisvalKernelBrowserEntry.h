#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"

class TBrisvalKernelButton;

// One entry of the source browser's top menu: the sub-screen it opens (none
// for an action), a value (the service menu id of a service entry; for an
// action 1 configuration, 2 economy, 3 the alarm's current source), its
// text and the display's glyph number of its icon.
//
// Threading: the controller's loop thread only.
struct TBrisvalKernelBrowserEntry {
  static constexpr int kActionConfiguration = 1;
  static constexpr int kActionEconomy = 2;
  static constexpr int kActionAlarmSource = 3;

  // A new entry that opens target (owned by the entry list it goes to).
  static TBrisvalKernelBrowserEntry* New(TBrisvalKernelButton* target, const TMAString& text,
                                         uint8_t icon) {
    auto* entry = new TBrisvalKernelBrowserEntry;
    entry->target = target;
    entry->text = text;
    entry->icon = icon;
    return entry;
  }

  TBrisvalKernelButton* target = nullptr;
  int value = 0;
  TMAString text;
  uint8_t icon = 0;
};
