/*
 * Shows the beep as a one-row list and, when it is chosen, reports a beep record with the fixed
 * beep path to the browser listener. The browser adds its entry through AddBrowserEntry and sets
 * the alarm mode after Enter. It then calls OnKeyRight at once, so the choice normally arrives
 * without any Draw.
 */
#include "kernel/browse/TBrisvalKernelBeep.h"

#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/browse/TBrisvalKernelAlarmTitle.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelBrowserSelectedItem.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"

namespace {

constexpr uint8_t kIconBeep = 0x11;

}  // namespace

TBrisvalKernelBeep::TBrisvalKernelBeep(TMAEntClient* display, TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool) {}

void TBrisvalKernelBeep::AddBrowserEntry(TMAList* entries) {
  entries->Add(
      TBrisvalKernelBrowserEntry::New(this, tool->Translate("KERNEL_PLAY_BEEP"), kIconBeep));
  // Reports at once, since the entry needs no answer from anywhere.
  if (browserListener != nullptr) browserListener->OnEntriesReady(this);
}

// Called by the browser after Enter, because Enter clears both values.
void TBrisvalKernelBeep::SetAlarmMode(uint8_t flag, uint8_t number) {
  alarmMode = flag;
  alarmNumber = number;
}

void TBrisvalKernelBeep::Enter(intptr_t) {
  alarmMode = 0;
  alarmNumber = 0;
}

void TBrisvalKernelBeep::Leave() { StopWait(); }

void TBrisvalKernelBeep::Draw() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(TBrisvalKernelAlarmTitle::Of(tool, alarmMode, alarmNumber,
                                            tool->Translate("KERNEL_BROWSER_BEEP_TITLE")));
  AddListItem(tool->Translate("KERNEL_PLAY_BEEP"), kIconBeep, 0);
  SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(), kIconRightArrow);
  SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  SendScreen();
}

void TBrisvalKernelBeep::Choose() {
  // The record lives on this frame: the listener gets its address and must copy whatever it keeps.
  TBrisvalKernelBrowserSelectedItem item;
  item.Kind = TBrisvalKernelBrowserSelectedItem::kKindBeep;
  item.BeepPath = kBeepPath;
  if (browserListener != nullptr) browserListener->OnItemSelected(this, &item);
}

void TBrisvalKernelBeep::OnKeyRight(uint8_t, uint8_t) { Choose(); }
void TBrisvalKernelBeep::OnKeySelect(uint8_t, uint8_t) { Choose(); }

// A long left press asks the owner for the next screen; a short one finishes this screen.
void TBrisvalKernelBeep::OnKeyLeft(uint8_t longPress, uint8_t) {
  if (buttonListener == nullptr) return;
  if (longPress)
    buttonListener->OnButtonNext(this);
  else
    buttonListener->OnButtonFinished(this);
}

void TBrisvalKernelBeep::OnKeyHome(uint8_t, uint8_t) {
  if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
}

// Frames are only printed under this class's name; no key acts on them here.
void TBrisvalKernelBeep::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) {
  TBrisvalKernelRendererKeys::Print("TBrisvalKernelBeep", frame, count);
}
