/*
 * Shows the zones of a time-zone catalogue and applies the one chosen. The constructor loads the
 * catalogue and makes sure the selection file names a zone before loading it. Draw rebuilds the
 * list from the catalogue each time and marks the zone flagged as selected. Right and Select apply
 * the highlighted zone by its index and confirm it with a pop-up. Left reports the screen finished
 * and Home reports next to the listener. Any catalogue exception ends in the failure pop-up and
 * never leaves the screen.
 */
#include "kernel/settings/TBrisvalKernelConfigHour.h"

#include <cstdio>

#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/settings/TMATimeZoneList.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformPath.h"

namespace {

constexpr uint8_t kKindZone = 21;
// Enough to tell whether the selection file has any content; the text read is not used otherwise.
constexpr size_t kSelectionRead = 256;

}  // namespace

TBrisvalKernelConfigHour::TBrisvalKernelConfigHour(TMAEntClient* display,
                                                   TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool) {
  // When the catalogue cannot be built, zones stays null and SettleZone is skipped; Draw then
  // shows the failure pop-up.
  try {
    zones = new TMATimeZoneList(TMAString(kZoneDirectory));
  } catch (const TMATimeZoneError&) {
    zones = nullptr;
    return;
  }
  try {
    SettleZone();
  } catch (const TMATimeZoneError&) {
    // The device keeps whatever zone /etc/localtime gives.
  }
}

TBrisvalKernelConfigHour::~TBrisvalKernelConfigHour() { delete zones; }

// The file counts as present only if at least one byte was read and the first byte is not zero.
// Example: a zero-byte file is rewritten with the set-up file's TimeZone, or with "France" when
// that is empty. The result of the save is ignored; a failing LoadSelection throws to the
// constructor, which ignores the error.
void TBrisvalKernelConfigHour::SettleZone() {
  const std::string selection = PlatformPath(kSelectionFile);
  bool present = false;
  if (FILE* file = std::fopen(selection.c_str(), "rb")) {
    char text[kSelectionRead];
    const size_t n = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    present = n > 0 && text[0] != 0;
  }
  if (!present) {
    TMAString name;
    {
      // Scoped so that the set-up file is closed before the selection file is written.
      TMAIniFile setup(kSetupFile, true);
      name = setup.ReadString("Kernel", "TimeZone");
    }
    if (name.GetLength() == 0) name = kDefaultZone;
    (void)AtomicFile::Save(selection, name.GetString(), false);
  }
  zones->LoadSelection(TMAString(kSelectionFile));
}

// Only the applied flag is reset; the list is built by Draw.
void TBrisvalKernelConfigHour::Enter(intptr_t) { zoneApplied = 0; }

// Zone object addresses serve as list values, and the second loop highlights the zone whose
// selected flag is set. An exception part-way leaves a partial list and sets readable to false.
// The failure pop-up is sent after the screen, so it shows over the list.
void TBrisvalKernelConfigHour::Draw() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_HOUR_TITLE"));
  bool readable = zones != nullptr;
  if (readable) {
    try {
      for (TMATimeZone* zone = zones->First(0); zone != nullptr; zone = zones->Next())
        AddListItem(zone->name, kKindZone, reinterpret_cast<intptr_t>(zone));
      for (int i = 0; i < zones->entries.count; i++) {
        auto* zone = static_cast<TMATimeZone*>(zones->entries.Get(i));
        if (zone->selected) SelectListValue(reinterpret_cast<intptr_t>(zone));
      }
    } catch (const TMATimeZoneError&) {
      readable = false;
    }
  }
  // The volume keys are routed to this screen until Leave releases them.
  tool->SetVolumeTarget(this, true);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  SendScreen();
  if (!readable) Failed();
}

void TBrisvalKernelConfigHour::Failed() {
  tool->ShowPopup(this, ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate("KERNEL_CONFIGURATION_HOUR_FAILED"));
}

void TBrisvalKernelConfigHour::Leave() {
  tool->SetVolumeTarget(this, false);
  StopWait();
}

// When the menu closes this screen, it has already forgotten it, so this report is dropped there.
void TBrisvalKernelConfigHour::AfterLeave() {
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelConfigHour::OnKeyUp(uint8_t, uint8_t) {
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelConfigHour::OnKeyDown(uint8_t, uint8_t) {
  SelectNextListItem();
  SendScreen();
}

// Crossed on purpose in the key mapping: volume up moves down the list, volume down moves up.
void TBrisvalKernelConfigHour::OnVolumeUp(uint8_t l, uint8_t k) { OnKeyDown(l, k); }
void TBrisvalKernelConfigHour::OnVolumeDown(uint8_t l, uint8_t k) { OnKeyUp(l, k); }

// A missing selection or catalogue, or a failing Select, shows the failure pop-up and leaves
// zoneApplied at 0.
void TBrisvalKernelConfigHour::OnKeyRight(uint8_t, uint8_t) {
  auto* zone = reinterpret_cast<TMATimeZone*>(GetSelectedListValue());
  if (zone == nullptr || zones == nullptr) {
    Failed();
    return;
  }
  try {
    zones->Select(zone->index);
  } catch (const TMATimeZoneError&) {
    Failed();
    return;
  }
  zoneApplied = 1;
  tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate("KERNEL_CONFIGURATION_HOUR_SUCCESS"));
}

void TBrisvalKernelConfigHour::OnKeySelect(uint8_t l, uint8_t k) { OnKeyRight(l, k); }

void TBrisvalKernelConfigHour::OnKeyLeft(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelConfigHour::OnKeyHome(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonNext(this);
}
