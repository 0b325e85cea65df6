/*
 * Runs the first-start wizard: four pages (steps 0, 2, 4 and 6) each lead into a sub-screen for
 * language, Wi-Fi, clock and localization. While its sub-screen is open, a page's step is 5, 1, 3
 * or 7. Enter loads the saved done flag and makes the wizard the listener of each sub-screen, so
 * their OnButtonFinished calls return here. There the sub-screen's result decides between the next
 * page and the same page again. Finish sets the flag, writes it and tells the wizard's own
 * listener.
 */
#include "kernel/settings/TBrisvalKernelWizard.h"

#include <fcntl.h>
#include <unistd.h>

#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/settings/TBrisvalKernelConfigHour.h"
#include "kernel/settings/TBrisvalKernelLanguage.h"
#include "kernel/settings/TBrisvalKernelLocalization.h"
#include "kernel/settings/TBrisvalKernelWifi.h"

TBrisvalKernelWizard::TBrisvalKernelWizard(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                                           TBrisvalKernelWifi* wifi,
                                           TBrisvalKernelConfigHour* configHour,
                                           TBrisvalKernelLanguage* language,
                                           TBrisvalKernelLocalization* localization)
    : TBrisvalKernelButton(display, tool),
      wifi(wifi),
      configHour(configHour),
      language(language),
      localization(localization) {}

void TBrisvalKernelWizard::LoadState() {
  // When the file cannot be opened, it is first written with IsConfigurated 0, so that it exists
  // before it is read.
  const int fd = ::open(kStateFile, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
  } else {
    TMAIniFile created(kStateFile, false);
    created.WriteInt("Wizard", "IsConfigurated", 0);
  }
  TMAIniFile state(kStateFile, true);
  configured = static_cast<uint8_t>(SavedNumbers::kWizardDone.Read(state));
}

void TBrisvalKernelWizard::SaveState() {
  TMAIniFile state(kStateFile, false);
  state.WriteInt("Wizard", "IsConfigurated", configured);
}

void TBrisvalKernelWizard::Enter(intptr_t) {
  LoadState();
  if (language != nullptr) language->listener = this;
  if (wifi != nullptr) wifi->owner = this;
  if (configHour != nullptr) configHour->listener = this;
  if (localization != nullptr) localization->listener = this;
}

void TBrisvalKernelWizard::AfterLeave() {
  if (wifi != nullptr) {
    wifi->owner = nullptr;
    wifi->Leave();
  }
  if (configHour != nullptr) configHour->Leave();
}

void TBrisvalKernelWizard::Draw() {
  // Once configured, nothing is drawn: control goes straight back to the listener.
  if (configured) {
    if (listener != nullptr) listener->OnButtonFinished(this);
    return;
  }
  ShowStepOne();
}

void TBrisvalKernelWizard::ShowPage(int pageStep, const char* text, bool first) {
  // An even step with no child is what OnButtonFinished and OpenStep take as "a page is shown".
  step = pageStep;
  child = nullptr;
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuLayout(1);
  SetMenuTitle(tool->Translate("KERNEL_WIZARD_DEF_TITLE"));
  AddMenuItem(tool->Translate(text), 1, ShowLink::kMenuRowCentred);
  if (first) {
    SetMenuButton(kBarRight, tool->Translate("KERNEL_WIZARD_START"), kIconRightArrow);
  } else {
    SetMenuButton(kBarLeft, tool->Translate("KERNEL_WIZARD_BACK"), kIconLeftArrow);
    SetMenuButton(kBarRight, tool->Translate("KERNEL_WIZARD_NEXT"), kIconRightArrow);
  }
  // Later appears on the last page only after the localization screen came back without
  // localizing; Select then finishes the wizard.
  if (pageStep == 6 && localizeLater)
    SetMenuButton(kBarCentre, tool->Translate("KERNEL_WIZARD_LATER"), ShowLink::kNoIcon);
  SendScreen();
}

void TBrisvalKernelWizard::ShowStepOne() {
  ShowPage(0, "KERNEL_WIZARD_STEP_ONE", true);
  shown = 1;
}
void TBrisvalKernelWizard::ShowStepTwo() { ShowPage(2, "KERNEL_WIZARD_STEP_TWO", false); }
void TBrisvalKernelWizard::ShowStepThree() { ShowPage(4, "KERNEL_WIZARD_STEP_THREE", false); }
void TBrisvalKernelWizard::ShowStepFour() { ShowPage(6, "KERNEL_WIZARD_STEP_FOUR", false); }

void TBrisvalKernelWizard::OpenStep() {
  TBrisvalKernelButton* screen = nullptr;
  int open = step;
  // Page 0 opens language as step 5, 2 opens Wi-Fi as 1, 4 opens clock as 3 and 6 opens
  // localization as 7. A null sub-screen leaves the page shown.
  switch (step) {
    case 0:
      screen = language;
      open = 5;
      break;
    case 2:
      screen = wifi;
      open = 1;
      break;
    case 4:
      if (wifi != nullptr) wifi->SetDisconnectedMode(0);
      screen = configHour;
      open = 3;
      break;
    case 6:
      screen = localization;
      open = 7;
      break;
    default: return;  // a sub-screen is open: keys go to it
  }
  if (screen == nullptr) return;
  step = open;
  child = screen;
  screen->Enter(0);
  // Set after Enter and before Draw, on the Wi-Fi screen only; OnButtonFinished lets this mode
  // pass step two without a successful connection.
  if (screen == static_cast<TBrisvalKernelButton*>(wifi)) wifi->SetDisconnectedMode(1);
  screen->Draw();
}

// Goes back one page; on step 0 or while a sub-screen is open, Left does nothing here.
void TBrisvalKernelWizard::OnKeyLeft(uint8_t, uint8_t) {
  if (step == 2)
    ShowStepOne();
  else if (step == 4)
    ShowStepTwo();
  else if (step == 6)
    ShowStepThree();
}

void TBrisvalKernelWizard::OnKeySelect(uint8_t longPress, uint8_t kind4) {
  if (step == 6 && localizeLater) {
    Finish();
    return;
  }
  OnKeyRight(longPress, kind4);
}

void TBrisvalKernelWizard::Finish() {
  configured = 1;
  SaveState();
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelWizard::OnButtonFinished(TBrisvalKernelButton* screen) {
  // Calls while a page is shown are ignored. For example, step 3 with no zone applied leaves the
  // clock screen and shows page 4 again.
  if (step % 2 == 0) return;
  if (screen != nullptr) screen->Leave();
  child = nullptr;
  switch (step) {
    case 5:
      if (language != nullptr && language->chosen)
        ShowStepTwo();
      else
        ShowStepOne();
      break;
    case 1:
      if (wifi != nullptr && (wifi->connectSucceeded || wifi->disconnectedMode))
        ShowStepThree();
      else
        ShowStepTwo();
      break;
    case 3:
      if (configHour != nullptr && configHour->zoneApplied)
        ShowStepFour();
      else
        ShowStepThree();
      break;
    case 7:
      if (localization != nullptr && localization->localized) {
        Finish();
      } else {
        // The last page is shown again, now with the Later button.
        localizeLater = 1;
        ShowStepFour();
      }
      break;
    default: break;
  }
}
