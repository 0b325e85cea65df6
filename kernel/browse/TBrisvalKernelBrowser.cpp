/*
 * Builds the top menu from its sources' reports, opens the chosen entry as a child sub-screen, and
 * routes the child's choice to the play screen, or to the alarm listener when there is no play
 * screen. Draw clears the entries and report flags; then the beep and the radio append entries.
 * The radio's report chains to the media servers, whose report adds favourites, USB key, presets
 * and the actions. OnEntriesReady marks each sender and builds the list once AllReported holds and
 * the screen is active. Each row's value is the address of its Entry, so entries must outlive
 * their rows.
 */
#include "kernel/browse/TBrisvalKernelBrowser.h"

#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlay.h"
#include "kernel/browse/TBrisvalKernelBeep.h"
#include "kernel/browse/TBrisvalKernelDigitalMedia.h"
#include "kernel/browse/TBrisvalKernelFavourite.h"
#include "kernel/browse/TBrisvalKernelPreset.h"
#include "kernel/browse/TBrisvalKernelRadio.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"
#include "kernel/browse/TBrisvalKernelUsbKey.h"

namespace {

constexpr uint8_t kIconFolder = 0x10;
constexpr uint8_t kIconAlarmSource = 0x12;
constexpr uint8_t kIconConfiguration = 0x18;
constexpr uint8_t kIconEconomy = 0x51;

using Item = TBrisvalKernelBrowserSelectedItem;
using Entry = TBrisvalKernelBrowserEntry;

}  // namespace

TBrisvalKernelBrowser::TBrisvalKernelBrowser(TMAEntClient* display,
                                             TBrisvalKernelCache* cacheClient,
                                             TBrisvalKernelPlay* playScreen,
                                             TBrisvalKernelUPnP* upnpClient,
                                             TBrisvalKernelMainTool* tool, PlatformClock* clock)
    : TBrisvalKernelButton(display, tool),
      play(playScreen),
      cache(cacheClient),
      upnp(upnpClient),
      radio(new TBrisvalKernelRadio(display, cacheClient, playScreen, upnpClient, tool, clock)),
      usbKey(new TBrisvalKernelUsbKey(display, playScreen, tool)),
      favouriteScreen(
          new TBrisvalKernelFavourite(display, cacheClient, playScreen, upnpClient, tool, clock)),
      beep(new TBrisvalKernelBeep(display, tool)),
      presetScreen(
          new TBrisvalKernelPreset(display, cacheClient, playScreen, upnpClient, tool, clock)),
      digitalMedia(new TBrisvalKernelDigitalMedia(display, upnpClient, tool, clock)),
      favourites(favouriteScreen) {
  // Every sub-screen reports back to the browser; the preset screen takes it as owner rather than
  // as button listener.
  radio->buttonListener = this;
  radio->browserListener = this;
  usbKey->buttonListener = this;
  usbKey->browserListener = this;
  favouriteScreen->buttonListener = this;
  favouriteScreen->browserListener = this;
  beep->buttonListener = this;
  beep->browserListener = this;
  presetScreen->owner = this;
  presetScreen->browserListener = this;
  digitalMedia->buttonListener = this;
  digitalMedia->browserListener = this;
}

TBrisvalKernelBrowser::~TBrisvalKernelBrowser() {
  FreeEntries();
  // play, cache and upnp are references and are only cleared; the six sub-screens are owned and
  // deleted.
  delete radio;
  delete usbKey;
  delete favouriteScreen;
  delete beep;
  delete presetScreen;
  delete digitalMedia;
  play = nullptr;
  cache = nullptr;
  upnp = nullptr;
}

// ------------------------------------------------------------------ entries

void TBrisvalKernelBrowser::FreeEntries() {
  // Deletes from the front until the list is empty; every element is deleted as an Entry.
  while (entries.count > 0) {
    delete static_cast<Entry*>(entries.Get(0));
    entries.RemoveAt(0);
  }
}

void TBrisvalKernelBrowser::AppendEntry(TBrisvalKernelButton* target, int value,
                                        const TMAString& text, uint8_t icon) {
  auto* entry = new Entry;
  // A null target marks an action entry whose value names the action; otherwise the value is
  // handed to the target (for the radio, the menu to open).
  entry->target = target;
  entry->value = value;
  entry->text = text;
  entry->icon = icon;
  entries.Add(entry);
}

void TBrisvalKernelBrowser::SetAlarmContext(uint8_t mode, uint8_t number, int sourceKind,
                                            const TMAString& sourceText, int stationID) {
  // A station source with empty sourceText makes the next Draw fetch the station's name first.
  alarmMode = mode;
  alarmNumber = number;
  alarmSourceKind = sourceKind;
  alarmSourceText = sourceText;
  alarmStationID = stationID;
}

void TBrisvalKernelBrowser::Draw() {
  child = nullptr;
  // Example: station source, ID 42, empty text. Draw asks the radio for menu 42 and returns
  // without a list. The answer arrives in OnItemSelected, which stores its Title as the source
  // text and calls Draw again, now building the menu.
  if (alarmMode && alarmSourceKind == Item::kKindStation && alarmSourceText.GetLength() == 0) {
    // The station's name first; its answer draws again.
    radio->OpenMenu(alarmStationID);
    return;
  }
  FreeEntries();
  ClearList();
  if (openedFromOutside) {
    // One-shot: the settings entry becomes the value to reselect.
    openedFromOutside = 0;
    rememberedValue = Entry::kActionConfiguration;
  }
  // Reset so that AllReported waits for fresh reports from this Draw's sources.
  reportedRadio = reportedMedia = reportedUsb = reportedBeep = reportedFavourites =
      reportedPresets = 0;
  // The beep's entry comes before the radio's root menus; the alarm source entry is later inserted
  // ahead of both.
  if (showBeep) beep->AddBrowserEntry(&entries);
  if (showServiceMenu)
    radio->ListRootMenus(&entries);
  else
    OnEntriesReady(radio);
}

void TBrisvalKernelBrowser::MediaServersReported() {
  reportedMedia = 1;
  // In an alarm browser whose source is not the beep, the current source goes to the very top as
  // an action entry with value kActionAlarmSource.
  if (alarmMode && alarmSourceKind != Item::kKindBeep) {
    auto* entry = new Entry;
    entry->value = Entry::kActionAlarmSource;
    entry->text = alarmSourceText;
    entry->icon = kIconAlarmSource;
    entries.Insert(entry, 0);
  }
  if (showFavourites) favouriteScreen->AddBrowserEntry(&entries);
  if (showUsbKey) usbKey->AddBrowserEntry(&entries);
  if (showPresets) {
    // Presets are added synchronously, so their report is marked here instead of waiting for
    // OnEntriesReady.
    AppendEntry(presetScreen, 0, tool->Translate("KERNEL_BROWSER_PRESET_TITLE"), kIconFolder);
    reportedPresets = 1;
  }
  // Settings and economy are added together under the one flag.
  if (showConfiguration) {
    AppendEntry(nullptr, Entry::kActionConfiguration,
                tool->Translate("KERNEL_BROWSER_CONFIGURATION_TITLE"), kIconConfiguration);
    AppendEntry(nullptr, Entry::kActionEconomy, tool->Translate("KERNEL_BROWSER_ECONOMY_TITLE"),
                kIconEconomy);
  }
}

void TBrisvalKernelBrowser::OnEntriesReady(TBrisvalKernelButton* sender) {
  // Reports arriving while a sub-screen is open are dropped, so they cannot rebuild the top menu
  // over the child.
  if (child != nullptr) return;
  if (sender == radio) {
    // The radio's report triggers the media-server source; with that source off, the rest of the
    // menu is appended at once.
    if (showMediaServers)
      digitalMedia->AddBrowserEntry(&entries);
    else
      MediaServersReported();
    reportedRadio = 1;
  } else if (sender == digitalMedia) {
    MediaServersReported();
  } else if (sender == usbKey) {
    reportedUsb = 1;
  } else if (sender == beep) {
    reportedBeep = 1;
  } else if (sender == favouriteScreen) {
    reportedFavourites = 1;
  } else if (sender == presetScreen) {
    reportedPresets = 1;
  }
  // Builds only while entered, between Enter and AfterLeave.
  if (active && AllReported()) BuildTopMenu();
}

// Example: with only showServiceMenu and showUsbKey set, this turns true once reportedRadio and
// reportedUsb are 1. The last term requires the media-server step when the service menu is off,
// since that step then runs from Draw's simulated radio report.
bool TBrisvalKernelBrowser::AllReported() const {
  // A browser without the service menus counts them as reported.
  return (!showServiceMenu || reportedRadio) && (!showMediaServers || reportedMedia) &&
         (!showUsbKey || reportedUsb) && (!showFavourites || reportedFavourites) &&
         (!showBeep || reportedBeep) && (!showPresets || reportedPresets) &&
         (showServiceMenu || reportedMedia);
}

void TBrisvalKernelBrowser::BuildTopMenu() {
  ClearList();
  layout = kLayoutList;
  if (alarmMode) {
    TMAString title;
    title.Format(tool->Translate("KERNEL_CONFIGURATION_ALARM_AUDIO_SOURCE_TITLE"), alarmNumber);
    SetListTitle(title);
  } else {
    SetListTitle(tool->Translate("KERNEL_BROWSER_TITLE"));
  }
  // Reselects the entry last opened, matched by both target and value, so returning from a child
  // lands on it.
  const Entry* remembered = nullptr;
  for (int i = 0; i < entries.count; i++) {
    const auto* entry = static_cast<const Entry*>(entries.Get(i));
    // OpenSelected and UpdateButtons cast the row value back to this Entry.
    AddListItem(entry->text, entry->icon, reinterpret_cast<intptr_t>(entry));
    if (entry->target == rememberedTarget && entry->value == rememberedValue) remembered = entry;
  }
  if (remembered != nullptr) SelectListValue(reinterpret_cast<intptr_t>(remembered));
  UpdateButtons();
}

void TBrisvalKernelBrowser::UpdateButtons() {
  // Only the alarm browser, which has no play screen, sets the bar's default arrows here.
  if (play == nullptr) {
    SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
    SetListButton(kBarCentre, TMAString(), ShowLink::kNoIcon);
    SetListButton(kBarRight, TMAString(), kIconRightArrow);
  }
  // In alarm mode, the alarm-source and beep rows show validate and next-step labels on the bar.
  if (alarmMode) {
    const auto* entry = reinterpret_cast<const Entry*>(GetSelectedListValue());
    if (entry != nullptr &&
        ((entry->target == nullptr && entry->value == Entry::kActionAlarmSource) ||
         entry->target == beep)) {
      SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      SetListButton(kBarRight, tool->Translate("KERNEL_IHM_WIZARD_NEXT_STEP"), kIconRightArrow);
    }
  }
  SendScreen();
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelBrowser::Enter(intptr_t) {
  // The main object reports the present key state as soon as the listener registers; entering
  // makes OnUsbKey record that state without calling Draw.
  entering = 1;
  tool->SetUsbKeyListener(this);
  alarmNumber = 0;
  active = 1;
  entering = 0;
  openedFromOutside = 0;
  // Alarm mode is cleared here, so SetAlarmContext must come after Enter.
  alarmMode = 0;
}

void TBrisvalKernelBrowser::AfterLeave() {
  // Unregistering keeps USB reports from reaching a browser that is no longer on screen.
  active = 0;
  tool->SetUsbKeyListener(nullptr);
}

void TBrisvalKernelBrowser::Leave() {
  FreeEntries();
  // The rows pointed at the entries.
  ClearList();
  StopWait();
  // Leaving the browser also takes the play screen through both leave steps.
  if (play != nullptr) {
    play->Leave();
    play->AfterLeave();
  }
  // Any popup a sub-screen left up is closed.
  radio->CloseWaitPopup();
  digitalMedia->CloseLoadingPopup();
  digitalMedia->Leave();
}

// Only the radio's descriptors enter the select set; favourites and media servers are still
// offered the ready set in HandleFds.
void TBrisvalKernelBrowser::AddFds(fd_set& master) { radio->AddFds(master); }
void TBrisvalKernelBrowser::RemoveFds(fd_set& master) { radio->RemoveFds(master); }

void TBrisvalKernelBrowser::HandleFds(fd_set& ready) {
  radio->HandleFds(ready);
  favouriteScreen->HandleFds(ready);
  digitalMedia->HandleFds(ready);
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelBrowser::OnKeyUp(uint8_t, uint8_t) {
  // Moving the selection re-evaluates the alarm-mode bar labels for the new row.
  SelectPreviousListItem();
  UpdateButtons();
}

void TBrisvalKernelBrowser::OnKeyDown(uint8_t, uint8_t) {
  SelectNextListItem();
  UpdateButtons();
}

void TBrisvalKernelBrowser::OnKeyRight(uint8_t longPress, uint8_t) {
  // Long presses of right or select do nothing here.
  if (!longPress) OpenSelected();
}

void TBrisvalKernelBrowser::OnKeySelect(uint8_t longPress, uint8_t) {
  if (!longPress) OpenSelected();
}

void TBrisvalKernelBrowser::OnRightKey(TBrisvalKernelButton*, bool longPress) {
  // A right key forwarded by a sub-screen acts exactly like this screen's own.
  OnKeyRight(longPress ? 1 : 0, 0);
}

void TBrisvalKernelBrowser::OnKeyLeft(uint8_t, uint8_t) {
  // In an alarm browser, left finishes to the owner. In either browser it also cancels pending
  // radio requests and closes the media-server loading popup.
  if (play == nullptr && owner != nullptr) owner->OnButtonFinished(this);
  radio->CancelPending();
  digitalMedia->CloseLoadingPopup();
}

void TBrisvalKernelBrowser::OnKeyHome(uint8_t, uint8_t) {
  if (owner != nullptr) owner->OnButtonNext(this);
}

void TBrisvalKernelBrowser::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  // Preset keys are handled by the main object, with this screen as the source.
  tool->OnPresetKey(this, preset, longPress);
}

void TBrisvalKernelBrowser::OpenSelected() {
  const auto* entry = reinterpret_cast<const Entry*>(GetSelectedListValue());
  // Nothing opens when the selection carries no entry.
  if (entry == nullptr) return;
  StopWait();
  TBrisvalKernelButton* target = entry->target;
  const int value = entry->value;
  // child is set before anything runs, so reports from the target are ignored while it is open.
  child = target;
  if (target == nullptr) {
    rememberedTarget = nullptr;
    rememberedValue = value;
    if (value == Entry::kActionConfiguration) {
      tool->ShowConfig(this);
    } else if (value == Entry::kActionEconomy) {
      tool->EnterStandby(this);
    } else if (value == Entry::kActionAlarmSource && alarmMode) {
      Item item;
      if (alarmSourceKind == Item::kKindStation) {
        item.Kind = Item::kKindStation;
        item.MenuID = alarmStationID;
        item.Title = alarmSourceText;
      } else {
        item.Kind = Item::kKindKeepSource;
      }
      if (alarmListener != nullptr) alarmListener->OnItemSelected(this, &item);
    }
    return;
  }
  // For the radio, the entry's value is the root menu to open.
  if (target == radio) radio->menuToOpen = value;
  rememberedTarget = target;
  rememberedValue = value;
  target->Enter(reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(this)));
  if (target == presetScreen) presetScreen->fromBrowser = 1;
  // Alarm mode goes to the sub-screens after Enter, because the beep's Enter clears it.
  if (alarmMode) {
    presetScreen->SetAlarmMode(1, alarmNumber);
    radio->SetAlarmMode(1, alarmNumber);
    usbKey->SetAlarmMode(1, alarmNumber);
    beep->SetAlarmMode(1, alarmNumber);
  }
  // The beep has nothing to browse: it is chosen at once and reports through OnItemSelected before
  // any Draw.
  if (target == beep)
    beep->OnKeyRight(0, 0);
  else
    target->Draw();
}

// ------------------------------------------------------------------ reports

void TBrisvalKernelBrowser::OnItemSelected(TBrisvalKernelButton* sender, const Item* item) {
  // This is the answer to Draw's station-name request, not a choice: it only stores the name and
  // redraws.
  if (alarmMode && alarmSourceKind == Item::kKindStation && alarmSourceText.GetLength() == 0) {
    alarmSourceText = item->Title;
    Draw();
    return;
  }
  // The record may live in the sender's frame: copy it before acting.
  lastChoice = *item;
  // The open child is left; the preset screen gets no AfterLeave here.
  if (child != nullptr) {
    TBrisvalKernelButton* leaving = child;
    leaving->Leave();
    if (sender != presetScreen) leaving->AfterLeave();
    child = nullptr;
  }
  // An alarm browser passes a copy of the choice to its alarm screen and stops.
  if (play == nullptr) {
    const Item copy = lastChoice;
    if (alarmListener != nullptr) alarmListener->OnItemSelected(this, &copy);
    return;
  }
  // The play screen becomes the child, so source reports are ignored until it finishes.
  child = play;
  // Files play from a path, media items from a URL with the artist, and any other kind from the
  // menu document and its back-menu ID.
  if (lastChoice.Kind == Item::kKindFile) {
    play->PlayFile(lastChoice.Title, lastChoice.Path, true, false);
  } else if (lastChoice.Kind == Item::kKindMediaItem) {
    play->PlayUrl(lastChoice.MediaTitle, lastChoice.Url, lastChoice.Artist, false, false);
  } else {
    play->PlayMenuStream(lastChoice.Document, lastChoice.BackMenuID);
  }
  tool->ShowPlay(this);
}

void TBrisvalKernelBrowser::OnButtonFinished(TBrisvalKernelButton* sender) {
  (void)sender;
  if (child != nullptr) {
    TBrisvalKernelButton* leaving = child;
    leaving->Leave();
    // Of the possible children, favourites, presets, radio and media servers are left without
    // AfterLeave.
    if (leaving != favouriteScreen && leaving != presetScreen && leaving != radio &&
        leaving != digitalMedia)
      leaving->AfterLeave();
    child = nullptr;
  }
  // With no play screen the browser itself finishes to its owner; otherwise it redraws its top
  // menu.
  if (play == nullptr) {
    if (owner != nullptr) owner->OnButtonFinished(this);
  } else {
    Draw();
  }
}

void TBrisvalKernelBrowser::OnButtonNext(TBrisvalKernelButton* sender) {
  // In an alarm browser, Next from a child goes through OnKeyHome to the owner; in the main
  // browser it acts like Finished.
  if (play == nullptr)
    OnKeyHome(0, 0);
  else
    OnButtonFinished(sender);
}

void TBrisvalKernelBrowser::OnUsbKey(TBrisvalKernelMainTool*, bool mounted, const TMAString& path) {
  // ShowCurrentSource reads usbKeyMounted to decide whether a key file can still be reopened.
  usbKeyMounted = mounted ? 1 : 0;
  usbKey->SetMountState(mounted, path);
  // With no child, the top menu is rebuilt for the changed key entry and the remembered selection
  // is reset. If the key's own screen is open, it is closed first and the top menu is redrawn.
  if (child == nullptr) {
    rememberedTarget = nullptr;
    rememberedValue = 0;
    if (!entering) Draw();
  } else if (child == usbKey && !entering) {
    child->Leave();
    child->AfterLeave();
    child = nullptr;
    Draw();
  }
}

void TBrisvalKernelBrowser::OpenUsbKey() {
  // Does nothing when the key source is off; it opens the key screen directly, bypassing the top
  // menu.
  if (!showUsbKey) return;
  rememberedTarget = usbKey;
  child = usbKey;
  usbKey->Enter(reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(this)));
  usbKey->Draw();
}

void TBrisvalKernelBrowser::OpenFavourites() {
  // Opens the favourites screen directly, bypassing the top menu.
  rememberedTarget = favouriteScreen;
  StopWait();
  child = favouriteScreen;
  favouriteScreen->Enter(reinterpret_cast<intptr_t>(static_cast<TBrisvalKernelButton*>(this)));
  favouriteScreen->Draw();
}

void TBrisvalKernelBrowser::ShowCurrentSource() {
  if (play == nullptr) {
    Draw();
    return;
  }
  bool mediaServer = false, service = false;
  int itemID = 0, backMenuID = 0;
  TMAString source;
  // lastChoice is rebuilt from what the play screen reports, then used to reopen that source's
  // list.
  play->GetPlayingSource(mediaServer, service, itemID, backMenuID, source);
  // The file path outlives its item: a media server's track or a renderer's
  // URI played after a file of the key leaves it held. It names the source
  // only while a file of the key is what the user chose.
  const bool keyFile = play->ChosenKind() == TBrisvalKernelPlayback::ItemKind::kUsbFile;
  // Example: a key file still playing after the key was removed has service and mediaServer false
  // and usbKeyMounted 0. The last case makes it a station with both IDs 0, so the test below just
  // draws the top menu.
  if (service) {
    lastChoice.Kind = Item::kKindStation;
  } else if (mediaServer) {
    lastChoice.Kind = Item::kKindMediaItem;
  } else if (keyFile && usbKeyMounted && source.GetLength() > 0) {
    lastChoice.Kind = Item::kKindFile;
  } else {
    lastChoice.Kind = Item::kKindStation;
    itemID = 0;
    backMenuID = 0;
  }
  lastChoice.MenuID = itemID;
  lastChoice.BackMenuID = backMenuID;
  lastChoice.Path = source;
  if (lastChoice.Kind == Item::kKindStation) {
    // A station with no back menu has no list to reopen.
    if (backMenuID == 0) {
      Draw();
      return;
    }
    radio->ReopenItem(lastChoice);
    child = radio;
  } else if (lastChoice.Kind == Item::kKindFile) {
    usbKey->ReopenItem(lastChoice);
    child = usbKey;
  } else {
    digitalMedia->ShowPlayingServer();
    child = digitalMedia;
  }
}

void TBrisvalKernelBrowser::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame,
                                         uint32_t count) {
  TBrisvalKernelRendererKeys::Route(this, frame, count);
}
