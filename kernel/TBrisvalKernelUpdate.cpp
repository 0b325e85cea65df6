/*
 * Runs the update screen and the update agent link through two shared fields. updateState is idle,
 * checking or updating; updateOrigin is none, USB key, server or offer. The list and its keys act
 * only when both are at rest. StartCheck or an accepted offer moves them to checking, a ready
 * status moves them to updating, and Leave or AfterLeave resets them. Agent records arrive through
 * OnReceive, are cut into fixed frames and are routed by OnUpdateMessage to the offer, status,
 * flash and progress handlers. A check started by a key or a pending offer holds the backlight and
 * marks the device busy; AfterLeave releases both. A successful flash sets flashed and runs
 * reboot.
 */
#include "kernel/TBrisvalKernelUpdate.h"

#include "framework/links/UpdateLink.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/PlatformShell.h"

using namespace UpdateLink;

TBrisvalKernelUpdate::TBrisvalKernelUpdate(TMAEntClient* display, TMAEntClient* link,
                                           TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool), updateLink(link), owner(tool) {
  // Claims the link's listener slot; the destructor clears it only if it still points here.
  updateLink->listener = this;
}

TBrisvalKernelUpdate::~TBrisvalKernelUpdate() {
  if (updateLink->listener == this) updateLink->listener = nullptr;
}

// ------------------------------------------------------------------ screen

void TBrisvalKernelUpdate::Enter(intptr_t) { entered = true; }

void TBrisvalKernelUpdate::Draw() {
  // Makes this screen the volume target on every draw. The list is rebuilt only when no check or
  // update runs, so a redraw during one leaves the wait screen as it is.
  owner->SetVolumeTarget(this, true);
  if (updateState != kIdle || updateOrigin != kOriginNone) return;
  layout = kLayoutList;
  ClearList();
  SetListTitle(owner->Translate("KERNEL_UPDATE_TITLE"));
  AddListItem(owner->Translate("KERNEL_UPDATE_USB"), ShowLink::kNoIcon, kItemUsbKey);
  AddListItem(owner->Translate("KERNEL_UPDATE_NETWORK"), ShowLink::kNoIcon, kItemServer);
  SetListButton(kBarLeft, "", kIconLeftArrow);
  SetListButton(kBarRight, "", kIconRightArrow);
  SendScreen();
  shown = true;
}

void TBrisvalKernelUpdate::Leave() {
  owner->SetVolumeTarget(this, false);
  updateOrigin = kOriginNone;
  updateState = kIdle;
  shown = false;
  entered = false;
  flashed = false;
}

void TBrisvalKernelUpdate::AfterLeave() {
  owner->EndBusy(this);
  // Computed before the listener callback and the reset below. It is true when the menu never
  // entered the screen yet a check or update is recorded. Example: entered false and updateState
  // kUpdating give true.
  const bool takenByOffer = !entered && updateState != kIdle;
  if (listener != nullptr) listener->OnButtonFinished(this);
  owner->ReleaseBacklight(this);
  if (!takenByOffer) return;
  // An update that an offer started had no menu to return to: it ends here
  // (a later offer finds the screen idle). After a failure the source menu
  // takes the display back; after a flash the screen stays at 100 % until
  // the device restarts (Left or Home leave it should the restart not come).
  updateState = kIdle;
  updateOrigin = kOriginNone;
  // After a flash, shown stays set and the browser is not called, so the screen stays up for the
  // restart.
  if (!flashed) {
    shown = false;
    owner->ShowBrowser(this);
  }
}

void TBrisvalKernelUpdate::AddFds(fd_set& set) {
  master = &set;
  updateLink->listener = this;
  updateLink->AddToMasterSet(set);
}

void TBrisvalKernelUpdate::RemoveFds(fd_set& set) { updateLink->RemoveFromSet(set); }

void TBrisvalKernelUpdate::HandleFds(fd_set& ready) { updateLink->OnReadable(ready); }

void TBrisvalKernelUpdate::OnKeyUp(uint8_t, uint8_t) {
  // The list moves only while no check or update runs and no origin is set.
  if (updateState != kIdle || updateOrigin != kOriginNone) return;
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelUpdate::OnKeyDown(uint8_t, uint8_t) {
  if (updateState != kIdle || updateOrigin != kOriginNone) return;
  SelectNextListItem();
  SendScreen();
}

// Right and Select both start a check of the selected item.
void TBrisvalKernelUpdate::OnKeyRight(uint8_t, uint8_t) { StartCheck(); }
void TBrisvalKernelUpdate::OnKeySelect(uint8_t, uint8_t) { StartCheck(); }

bool TBrisvalKernelUpdate::LeftAfterFlash() const {
  // Leave clears flashed, so this can hold only after AfterLeave returned an offer's flash to idle
  // without the menu entering the screen.
  return !entered && flashed && updateState == kIdle;
}

void TBrisvalKernelUpdate::OnKeyLeft(uint8_t, uint8_t) {
  // With a menu listener, Left reports the end to it; without one, Left leaves only in the
  // post-flash case and is otherwise ignored.
  if (listener != nullptr)
    listener->OnButtonFinished(this);
  else if (LeftAfterFlash())
    owner->ShowBrowser(this);
}

void TBrisvalKernelUpdate::OnKeyHome(uint8_t, uint8_t) {
  // The same as Left, except that a menu listener hears OnButtonNext.
  if (listener != nullptr)
    listener->OnButtonNext(this);
  else if (LeftAfterFlash())
    owner->ShowBrowser(this);
}

void TBrisvalKernelUpdate::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  // The preset keys keep working should the restart not come.
  if (!LeftAfterFlash()) return;
  owner->ShowBrowser(this);
  owner->OnPresetKey(this, preset, longPress);
}

// ------------------------------------------------------------------ helpers

void TBrisvalKernelUpdate::Send(uint8_t command, uint8_t b) {
  // One fixed-size record carrying the command and a single argument byte.
  uint8_t bytes[kRecordSize];
  MakeRecord(command, b).Encode(bytes);
  (void)updateLink->Write(bytes, sizeof bytes);
}

void TBrisvalKernelUpdate::Popup(ShowLink::PopupIcon icon, int mode, const char* key) {
  owner->ShowPopup(this, icon, mode, owner->Translate(key));
}

void TBrisvalKernelUpdate::ShowWaitScreen(const char* titleKey, bool gauge) {
  // Switches to the menu layout that OnProgress later updates; only the updating screen passes
  // gauge true, so only it starts with a gauge at 0.
  layout = kLayoutMenu;
  ClearMenu();
  SetMenuTitle(owner->Translate(titleKey));
  SetMenuCentreIcon(kIconWait);
  if (gauge) SetMenuGaugeIcon(0);
  SendScreen();
  shown = true;
}

void TBrisvalKernelUpdate::StartCheck() {
  // The low-battery refusal comes before the busy test, so its popup appears even while a check
  // runs.
  if (owner->IsLowBattery(this)) {
    Popup(ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
          "KERNEL_UPDATE_POWER_FAILURE");
    return;
  }
  if (updateState != kIdle || updateOrigin != kOriginNone) return;
  const intptr_t item = GetSelectedListValue();
  // A USB check shows a wait popup over the list, while a server check replaces the list with a
  // wait screen; any other item does nothing.
  if (item == kItemUsbKey) {
    owner->HoldBacklight(this);
    owner->BeginBusy(this);
    updateState = kChecking;
    updateOrigin = kOriginUsbKey;
    Send(BV_IPC_UPDATE_TYPE_CHECK_REQ, kCheckUsbKey);
    Popup(ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
          "KERNEL_UPDATE_CHECKING");
  } else if (item == kItemServer) {
    owner->HoldBacklight(this);
    owner->BeginBusy(this);
    updateOrigin = kOriginServer;
    updateState = kChecking;
    Send(BV_IPC_UPDATE_TYPE_CHECK_REQ, kCheckServer);
    ShowWaitScreen("KERNEL_UPDATE_CHECKING", false);
  }
}

void TBrisvalKernelUpdate::SetNetworkState(bool up) {
  Send(BV_IPC_UPDATE_TYPE_NETWORK, up ? kNetworkUp : kNetworkDown);
}

void TBrisvalKernelUpdate::StartPendingCheck() {
  owner->HoldBacklight(this);
  owner->BeginBusy(this);
  // The state and origin stay as OnOffer set them (checking, offer), so the agent's status is
  // matched against that offer; only the key wait ends here.
  checkOnNextKey = false;
  Send(BV_IPC_UPDATE_TYPE_CHECK_REQ, kCheckServer);
  // The user sees why the keys stopped answering.
  ShowWaitScreen("KERNEL_UPDATE_CHECKING", false);
}

// ------------------------------------------------------------------ link

void TBrisvalKernelUpdate::OnReceive(TMAEntClient*, const char* data, uint16_t len) {
  queue.Append(data, len);
  queue.DrainFixedFrames([this](const ControlFrameView& frame) {
    // Each complete record reaches OnUpdateMessage as its command and two argument bytes.
    OnUpdateMessage(frame.Command(), frame.ArgA(), frame.ArgB());
  });
}

void TBrisvalKernelUpdate::OnClose(TMAEntClient* client) {
  // Queued bytes are dropped with the link, and its descriptor leaves the saved set; the link is
  // not opened again here.
  queue.Clear();
  if (master != nullptr) client->RemoveFromSet(*master);
}

void TBrisvalKernelUpdate::OnUpdateMessage(uint8_t command, uint8_t a, uint8_t b) {
  switch (command) {
    case BV_IPC_UPDATE_TYPE_OFFER: OnOffer(b); break;
    case BV_IPC_UPDATE_TYPE_STATUS: OnStatus(b); break;
    case BV_IPC_UPDATE_TYPE_FLASH_RES: OnFlashResult(b); break;
    case BV_IPC_UPDATE_TYPE_PROGRESS: OnProgress(a, b); break;
    default: break;
  }
}

void TBrisvalKernelUpdate::OnOffer(uint8_t b) {
  // The cases are tried in order. A boot offer is accepted when the screen is idle and the battery
  // is fine, and declined when not idle. A later offer is accepted only when idle with the
  // backlight off. Everything else is declined. Example: a boot-only offer while idle with a low
  // battery matches no branch and is declined by the final send.
  const bool idle = updateState == kIdle && updateOrigin == kOriginNone;
  const bool lowBattery = owner->IsLowBattery(this);
  if ((b & kOfferAtBoot) != 0 && !lowBattery && idle) {
    owner->BeginBusy(this);
    updateState = kChecking;
    updateOrigin = kOriginOffer;
    Send(BV_IPC_UPDATE_TYPE_OFFER_RES, kOfferAccepted);
    ShowWaitScreen("KERNEL_UPDATE_CHECKING", false);
    return;
  }
  if ((b & kOfferAtBoot) != 0 && !idle) {
    Send(BV_IPC_UPDATE_TYPE_OFFER_RES, kOfferDeclined);
    return;
  }
  // A later offer is taken only while nobody uses the device; its check
  // waits for the next key.
  if (!owner->IsBacklightOn(this) && (b & kOfferLater) != 0 && idle) {
    // No busy mark or backlight hold here; StartPendingCheck takes them once the key comes.
    updateState = kChecking;
    updateOrigin = kOriginOffer;
    checkOnNextKey = true;
    Send(BV_IPC_UPDATE_TYPE_OFFER_RES, kOfferAccepted);
    return;
  }
  Send(BV_IPC_UPDATE_TYPE_OFFER_RES, kOfferDeclined);
}

void TBrisvalKernelUpdate::OnStatus(uint8_t b) {
  // Checked in any state, so a cancel goes to the agent even when no check runs.
  if (owner->IsLowBattery(this)) {
    Send(BV_IPC_UPDATE_TYPE_CONFIRM, kConfirmCancel);
    Popup(ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
          "KERNEL_UPDATE_POWER_FAILURE");
    return;
  }
  // Flags are tested in the order nothing, ready, failed, so the first one that is set wins.
  if (updateState != kChecking || updateOrigin == kOriginNone) return;
  if ((b & kStatusNothing) != 0) {
    Popup(ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
          "KERNEL_UPDATE_CHECKING_NONE");
  } else if ((b & kStatusReady) != 0) {
    updateState = kUpdating;
    // A USB-key check confirms the USB key; a server or offer check confirms the server.
    Send(BV_IPC_UPDATE_TYPE_CONFIRM,
         updateOrigin == kOriginUsbKey ? kConfirmUsbKey : kConfirmServer);
    owner->ClosePopup(this);
    ShowWaitScreen("KERNEL_UPDATE_UPDATING", true);
  } else if ((b & kStatusFailed) != 0) {
    Popup(ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
          "KERNEL_UPDATE_CHECKING_ERROR");
  }
}

void TBrisvalKernelUpdate::OnFlashResult(uint8_t b) {
  if (updateState != kUpdating || updateOrigin == kOriginNone) return;
  // Only a report of success reboots: the agent writes nothing it has not
  // verified, and anything but "written" is a failure to the user.
  if ((b & kFlashWritten) != 0 && (b & kFlashFailed) == 0) {
    flashed = true;
    Popup(ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
          "KERNEL_UPDATE_UPDATING_OK");
    (void)PlatformShell::RunFixed("reboot");
  } else if ((b & kFlashFailed) != 0) {
    Popup(ShowLink::PopupIcon::kError, TBrisvalKernelMainTool::kPopupTimed,
          "KERNEL_UPDATE_UPDATING_ERROR");
  }
  // For an offer, the key wait ends whatever the result.
  if (updateOrigin == kOriginOffer) checkOnNextKey = false;
}

void TBrisvalKernelUpdate::OnProgress(uint8_t a, uint8_t b) {
  const char* format = nullptr;
  if ((b & kProgressDownload) != 0)
    format = "KERNEL_UPDATE_CHECKING_STATE";
  else if ((b & kProgressWrite) != 0)
    format = "KERNEL_UPDATE_UPDATING_STATE";
  // Values above 100 are clamped. Example: a = 150 gives a title and gauge of 100.
  const int percent = a > 100 ? 100 : a;
  // A record with neither progress flag leaves the title and gauge unchanged.
  if (format != nullptr) {
    TMAString title;
    title.Format(owner->Translate(format), percent);
    SetMenuTitle(title);
    SetMenuGaugeIcon(static_cast<uint8_t>(percent));
  }
  // The model follows the agent in any state; the display only while this
  // screen's checking or updating screen is the one shown.
  if (shown && layout == kLayoutMenu) SendScreen();
}
