#pragma once

#include <cstdint>

#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBrisvalKernelConfigHour;
class TBrisvalKernelLanguage;
class TBrisvalKernelLocalization;
class TBrisvalKernelWifi;

// TBrisvalKernelWizard: the controller's first screen. On a device that has
// not been set up it leads through four pages, each opening a settings
// screen as its child: the language, the Wi-Fi network (with an entry to go
// on without a network), the time zone and the localisation. Once the
// localisation succeeds it records in BrisvalWizard.ini that the device is
// configured and tells its listener (the main object). A device that cannot
// reach the radio service may leave the localisation for later: after a
// localisation that did not succeed, the last page offers to finish
// without it (Select).
//
// On a configured device Draw tells the listener at once and draws nothing.
//
// step: even values 0, 2, 4, 6 show the wizard's own page 1..4; odd values
// mean a sub-screen is open as the child (5 language, 1 Wi-Fi, 3 time zone,
// 7 localisation).
//
// Threading: the controller's loop thread only.
class TBrisvalKernelWizard : public TBrisvalKernelButton, public TBrisvalKernelButtonListener {
 public:
  static constexpr const char* kStateFile = "../data/sav/BrisvalWizard.ini";

  TBrisvalKernelWizard(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                       TBrisvalKernelWifi* wifi, TBrisvalKernelConfigHour* configHour,
                       TBrisvalKernelLanguage* language, TBrisvalKernelLocalization* localization);

  void Enter(intptr_t) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override {}
  void OnKeyRight(uint8_t, uint8_t) override { OpenStep(); }
  void OnKeyLeft(uint8_t, uint8_t) override;
  void OnKeySelect(uint8_t, uint8_t) override;

  void OnButtonFinished(TBrisvalKernelButton* screen) override;
  void OnButtonNext(TBrisvalKernelButton*) override {}

  void LoadState();
  void SaveState();
  void ShowStepOne();
  void ShowStepTwo();
  void ShowStepThree();
  void ShowStepFour();

  uint8_t configured = 0;
  int step = 0;
  TBrisvalKernelButtonListener* listener = nullptr;
  // Set once page 1 was drawn; the main object clears it when the wizard is done.
  uint8_t shown = 0;
  // A localisation was tried and did not succeed: finishing without it is offered.
  uint8_t localizeLater = 0;

 private:
  void ShowPage(int pageStep, const char* text, bool first);
  void OpenStep();
  void Finish();

  TBrisvalKernelWifi* wifi;
  TBrisvalKernelConfigHour* configHour;
  TBrisvalKernelLanguage* language;
  TBrisvalKernelLocalization* localization;
};
