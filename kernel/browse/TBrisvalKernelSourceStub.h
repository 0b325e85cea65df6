#pragma once

#include <cstdint>

#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"

// What the sources that are not built yet (USB key, favourites, media
// servers) share until they are: their top-menu entry, and an empty list
// under their title that Left and Home leave.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelSourceStub : public TBrisvalKernelButton {
 public:
  TBrisvalKernelSourceStub(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                           const char* titleKey, uint8_t icon)
      : TBrisvalKernelButton(display, tool), titleKey(titleKey), icon(icon) {}

  void Enter(intptr_t) override {}
  void AfterLeave() override {}
  void Leave() override {}
  void Draw() override {
    layout = kLayoutList;
    ClearList();
    SetListTitle(tool->Translate(titleKey));
    SetListButton(kBarLeft, TMAString(), 0x0d);
    SendScreen();
  }
  void OnKeyLeft(uint8_t longPress, uint8_t) override {
    if (buttonListener == nullptr) return;
    if (longPress)
      buttonListener->OnButtonNext(this);
    else
      buttonListener->OnButtonFinished(this);
  }
  void OnKeyHome(uint8_t, uint8_t) override {
    if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
  }
  void SetAlarmMode(uint8_t flag, uint8_t number) {
    alarmMode = flag;
    alarmNumber = number;
  }

  TBrisvalKernelButtonListener* buttonListener = nullptr;
  TBrisvalKernelBrowserListener* browserListener = nullptr;
  uint8_t alarmMode = 0;
  uint8_t alarmNumber = 0;

 protected:
  // Puts the entry at index (past the end: appended; negative: appended)
  // and reports to the browser.
  void AddEntry(TMAList* entries, int index) {
    auto* entry = new TBrisvalKernelBrowserEntry;
    entry->target = this;
    entry->text = tool->Translate(titleKey);
    entry->icon = icon;
    if (index < 0)
      entries->Add(entry);
    else
      entries->Insert(entry, index);
  }
  void Report() {
    if (browserListener != nullptr) browserListener->OnEntriesReady(this);
  }

  const char* titleKey;
  uint8_t icon;
};
