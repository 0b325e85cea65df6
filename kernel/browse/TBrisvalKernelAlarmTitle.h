#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelMainTool.h"

// The title of a source screen opened from an alarm's browser: "Alarm N
// source: " (translated) before the screen's own title; the title alone
// outside alarm mode.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelAlarmTitle {
 public:
  static TMAString Of(TBrisvalKernelMainTool* tool, uint8_t alarmMode, uint8_t alarmNumber,
                      const TMAString& title) {
    if (!alarmMode) return title;
    TMAString text;
    text.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_AUDIO_SOURCE_TITLE"), alarmNumber);
    text += ": ";
    text += title;
    return text;
  }
};
