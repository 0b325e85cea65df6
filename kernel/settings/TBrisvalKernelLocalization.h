#pragma once

#include <cstdint>

#include "framework/text/TMAList.h"
#include "kernel/TBrisvalKernelButton.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelCacheListener.h"
#include "kernel/settings/LocalizationEntry.h"

class TBrisvalKernelCache;

// The localisation screen: the regions of the radio service, asked through
// the menu cache. A warning page comes first when the device is already
// localised, then the list, then a confirmation page naming the choice;
// the choice goes to the service, a pop-up tells whether it took it, and
// the screen finishes. On success the cache re-synchronises.
//
// States: 0 nothing shown, 1 warning, 2 list (also while it is asked for),
// 3 confirmation, 4 choice sent.
//
// Threading: the controller's loop thread only.
class TBrisvalKernelLocalization : public TBrisvalKernelButton, public TBrisvalKernelCacheListener {
 public:
  // The list page's index is one byte wide.
  static constexpr int kMaxEntries = 255;

  TBrisvalKernelLocalization(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                             TBrisvalKernelCache* cache);
  ~TBrisvalKernelLocalization() override;
  TBrisvalKernelLocalization(const TBrisvalKernelLocalization&) = delete;
  TBrisvalKernelLocalization& operator=(const TBrisvalKernelLocalization&) = delete;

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

  void OnCacheAnswer(TBrisvalKernelCache* cache, const char* text, uint16_t length,
                     uint8_t requestId) override;

  void Advance();
  void ShowWarning();
  void ShowList();
  void ShowValidation(const TMAString& title);
  void SendChoice();

  // The row icon of a service IconID.
  static uint8_t KindOf(int iconID);

  TBrisvalKernelCache* cache;
  uint8_t pending = 0;
  int state = 0;
  uint8_t status = 0;
  int currentId = 0;
  TMAList entries;  // of LocalizationEntry*, owned
  TBrisvalKernelButtonListener* listener = nullptr;
  uint8_t localized = 0;

 private:
  void FreeEntries();
  void Abandon();
  void ShowTextPage(const char* titleKey, const TMAString rows[4]);
};
