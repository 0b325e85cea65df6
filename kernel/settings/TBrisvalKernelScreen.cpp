/*
 * Edits one section's contrast and brightness with the volume keys and makes the display show each
 * change: by writing and reloading for [Screen], or by a preview for [ScreenLow]. Enter loads the
 * section and keeps a copy for Cancel. Each volume key steps the selected value, calls Show, then
 * redraws. Select commits and blocks further edits until the next Enter. The static helpers turn
 * raw values into the form's levels and walk the brightness ladder.
 */
#include "kernel/settings/TBrisvalKernelScreen.h"

#include <cstring>

#include "framework/text/SavedNumbers.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"

TBrisvalKernelScreen::TBrisvalKernelScreen(TMAEntClient* display, TBrisvalKernelMainTool* tool)
    : TBrisvalKernelLevelForm(display, tool) {}

// Contrast 38 shows level 0, 50 shows 6 and 62 shows 12.
uint8_t TBrisvalKernelScreen::ContrastLevel(uint8_t c) {
  // Truncated towards zero, in 8 bits: a value below 38 from the file gives
  // what the display's form row makes of it.
  return static_cast<uint8_t>((static_cast<int>(c) - kMinContrast) / 2);
}

// The fixed points of the ladder come first, then tens by division: 50 shows 6, 90 shows 10, 95
// shows 11 and 100 shows 12.
uint8_t TBrisvalKernelScreen::BrightnessLevel(uint8_t b) {
  switch (b) {
    case 0: return 0;
    case 2: return 1;
    case 5: return 2;
    case 95: return 11;
    case 100: return 12;
    default: return static_cast<uint8_t>(b / 10 + 1);
  }
}

// Moves one ladder step up: 0, 2, 5, 10, then tens to 90, then 95 and 100. 100 stays, and a value
// off the ladder such as 13 goes to 23.
uint8_t TBrisvalKernelScreen::BrightnessUp(uint8_t b) {
  switch (b) {
    case 0: return 2;
    case 2: return 5;
    case 5: return 10;
    case 90: return 95;
    case 95: return 100;
    default: return b > 99 ? b : static_cast<uint8_t>(b + 10);
  }
}

// Moves one ladder step down, the reverse of BrightnessUp; 0 stays at 0.
uint8_t TBrisvalKernelScreen::BrightnessDown(uint8_t b) {
  switch (b) {
    case 10: return 5;
    case 5: return 2;
    case 2: return 0;
    case 95: return 90;
    case 100: return 95;
    case 0: return 0;
    default: return static_cast<uint8_t>(b - 10);
  }
}

void TBrisvalKernelScreen::LoadSettings() { LoadSection("Screen"); }

void TBrisvalKernelScreen::LoadSection(const char* section) {
  // Shown and stepped as the display uses them: a contrast outside the
  // panel's range is its default, a brightness is held inside the ladder.
  TMAIniFile file(kSettingsFile, true);
  // Only the exact name ScreenLow reads the low row of the saved numbers; any other name reads the
  // normal row.
  const int row =
      std::strcmp(section, "ScreenLow") == 0 ? ShowLink::kLevelLowRow : ShowLink::kLevelNormalRow;
  contrast = static_cast<uint8_t>(SavedNumbers::kContrast[row].Read(file));
  brightness = static_cast<uint8_t>(SavedNumbers::kBrightness[row].Read(file));
}

void TBrisvalKernelScreen::SaveSettings() {
  TMAIniFile file(kSettingsFile, false);
  file.WriteInt(Section(), "Contrast", contrast);
  file.WriteInt(Section(), "Brightness", brightness);
}

// Row 1 is contrast and row 2 is brightness; exactly one of them is marked selected, from
// firstRowSelected.
void TBrisvalKernelScreen::BuildForm() {
  layout = kLayoutForm;
  ClearForm();
  SetFormTitle(
      tool->Translate(low ? "KERNEL_CONFIGURATION_SCREEN_LOW" : "KERNEL_CONFIGURATION_SCREEN"));
  SetFormLayout(2);
  AddFormRow(tool->Translate("KERNEL_CONFIGURATION_SCREEN_CONTRAST"), ContrastLevel(contrast),
             firstRowSelected, 1);
  AddFormRow(tool->Translate("KERNEL_CONFIGURATION_SCREEN_BRIGHTNESS"), BrightnessLevel(brightness),
             static_cast<uint8_t>(1 - firstRowSelected), 2);
  SetFormButton(kBarLeft, tool->Translate("KERNEL_IHM_CANCEL"), kIconLeftArrow);
  SetFormButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  SendScreen();
}

void TBrisvalKernelScreen::Show() {
  if (low) {
    PreviewDisplayLevels(contrast, brightness);
  } else {
    SaveSettings();
    ReloadDisplaySettings();
  }
}

// committed and the row selection are reset for each visit, and the copy taken after loading is
// what Cancel restores.
void TBrisvalKernelScreen::Enter(intptr_t) {
  committed = 0;
  firstRowSelected = 1;
  LoadSection(Section());
  savedContrast = contrast;
  savedBrightness = brightness;
  // The low levels are on the display at once while they are edited.
  if (low) Show();
}

void TBrisvalKernelScreen::AfterLeave() {
  // Left from outside, or after the confirmation: the display goes back to
  // what the file holds.
  if (low) ReloadDisplaySettings();
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelScreen::OnVolumeUp(uint8_t, uint8_t) {
  // After Select, the volume keys change nothing until the next Enter.
  if (committed) return;
  if (firstRowSelected) {
    // Steps by 2, capped at the maximum: 61 would become 63, which is above 62, so it becomes 62.
    contrast = contrast + 2 > kMaxContrast ? kMaxContrast : static_cast<uint8_t>(contrast + 2);
  } else {
    brightness = BrightnessUp(brightness);
  }
  Show();
  BuildForm();
}

void TBrisvalKernelScreen::OnVolumeDown(uint8_t, uint8_t) {
  if (committed) return;
  if (firstRowSelected) {
    // Steps down by 2 only while above the minimum, so 38 stays 38.
    if (contrast > kMinContrast) contrast = static_cast<uint8_t>(contrast - 2);
  } else {
    brightness = BrightnessDown(brightness);
  }
  Show();
  BuildForm();
}

// The normal instance has already written every change, so here Select only confirms. The
// committed flag keeps a second Select from writing again.
void TBrisvalKernelScreen::OnKeySelect(uint8_t, uint8_t) {
  if (low && !committed) {
    // The one write of the low instance.
    SaveSettings();
    ReloadDisplaySettings();
  }
  committed = 1;
  tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate("KERNEL_CONFIGURATION_SCREEN_SUCCESS"));
}

// The low instance never wrote its edits, so reloading from the file is enough; the normal
// instance first writes the copy back.
void TBrisvalKernelScreen::Cancel() {
  contrast = savedContrast;
  brightness = savedBrightness;
  if (low) {
    ReloadDisplaySettings();
  } else {
    SaveSettings();
    ReloadDisplaySettings();
  }
}
