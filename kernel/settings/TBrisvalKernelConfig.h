#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"

class TBrisvalKernelAlarm;
class TBrisvalKernelCache;
class TBrisvalKernelConfigHour;
class TBrisvalKernelConfigTime;
class TBrisvalKernelLanguage;
class TBrisvalKernelLocalization;
class TBrisvalKernelPlay;
class TBrisvalKernelPreset;
class TBrisvalKernelUpdate;
class TBrisvalKernelWifi;

// The configuration menu as it stands before its settings screens exist: a
// titled, empty menu that Left or Home leaves for the browser.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelConfig : public TBrisvalKernelButton {
 public:
  TBrisvalKernelConfig(TMAEntClient* display, TBrisvalKernelUpdate* /*update*/,
                       TBrisvalKernelMainTool* tool, TBrisvalKernelCache* /*cache*/,
                       TBrisvalKernelWifi* /*wifi*/, TBrisvalKernelConfigHour* /*configHour*/,
                       TBrisvalKernelLanguage* /*language*/, TBrisvalKernelPreset* /*preset*/,
                       TBrisvalKernelPlay* /*play*/, TBrisvalKernelAlarm* /*alarm1*/,
                       TBrisvalKernelAlarm* /*alarm2*/, TBrisvalKernelConfigTime* /*configTime*/,
                       TBrisvalKernelLocalization* /*localization*/)
      : TBrisvalKernelButton(display, tool) {}

  void Enter(intptr_t) override { layout = kLayoutList; }
  void AfterLeave() override {}
  void Draw() override {
    ClearList();
    SetListTitle(tool->Translate("KERNEL_BROWSER_CONFIGURATION_TITLE"));
    SendScreen();
  }
  void Leave() override {}
  void OnKeyLeft(uint8_t, uint8_t) override { tool->ShowBrowser(this); }
  void OnKeyHome(uint8_t, uint8_t) override { tool->ShowBrowser(this); }

  TBrisvalKernelButtonListener* owner = nullptr;
};
