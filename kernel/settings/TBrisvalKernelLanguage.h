#pragma once

#include <cstdint>

#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"

class TBVLanguage;

// The language screen: the languages of the translation table, the current
// one selected. A choice switches the table, tells the other programs (the
// tool's SetLanguage), gives the display the language's usual clock format
// and stores the choice in /root/data/sav/BrisvalLanguage.ini; a pop-up in
// the new language confirms it, after which the screen finishes.
//
// Built at start before any screen draws: it restores the stored choice
// (or, without a choice file, the set-up file's [Kernel] Language) when the
// table offers that language.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelLanguage : public TBrisvalKernelButton {
 public:
  static constexpr const char* kChoiceFile = "/root/data/sav/BrisvalLanguage.ini";
  static constexpr const char* kSetupFile = "/root/data/sav/BrisvalSetup.ini";

  TBrisvalKernelLanguage(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                         TBVLanguage* languages);

  void Enter(intptr_t arg) override;
  void AfterLeave() override;
  void Draw() override;
  void Leave() override {}
  void OnKeyUp(uint8_t longPress, uint8_t kind4) override;
  void OnKeyDown(uint8_t longPress, uint8_t kind4) override;
  void OnKeyRight(uint8_t longPress, uint8_t kind4) override;
  void OnKeyLeft(uint8_t longPress, uint8_t kind4) override;
  void OnKeySelect(uint8_t longPress, uint8_t kind4) override;
  void OnKeyHome(uint8_t longPress, uint8_t kind4) override;

  TMAString RestoreChoice();
  void SaveChoice();
  void ChooseSelected();

  // True when the table offers the language of that section name.
  bool Offers(const TMAString& name) const;

  TBVLanguage* languages;
  TMAString current;
  TBrisvalKernelButtonListener* listener = nullptr;
  uint8_t chosen = 0;
};
