/*
 * Drives the USB-key sub-screen, with ListDirectory as the one place that rebuilds it.
 * ListDirectory frees the previous rows, keeps the requested folder within the mount path, and
 * turns each row of the key's listing into an owned record whose address becomes the list value.
 * Up and Down move the selection. Right or Select opens a folder by listing it, or hands a chosen
 * file to the browser listener as a copy. Left goes up by listing the parent with the folder just
 * left selected. SetMountState must set mountPath, and keySource must give the folder at that
 * path, before anything is listed.
 */
#include "kernel/browse/TBrisvalKernelUsbKey.h"

#include <cstring>

#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelPlayback.h"
#include "kernel/browse/TBrisvalKernelAlarmTitle.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelKeyFolder.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"
#include "platform/ConfinedFile.h"
#include "platform/ConfinedRoot.h"
#include "platform/PlatformPath.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

// The folder part of a device path: up to its last "/" ("/" for "/x").
TMAString Parent(const TMAString& path) {
  // With no slash the path comes back unchanged, and a slash at the very start keeps the root.
  // Otherwise the text before the last slash is kept, e.g. "/mnt/usb/a.mp3" gives "/mnt/usb".
  const char* text = path.GetString();
  const char* slash = std::strrchr(text, '/');
  if (slash == nullptr) return path;
  if (slash == text) return TMAString("/");
  TMAString out;
  out.SetData(text, static_cast<int>(slash - text));
  return out;
}

}  // namespace

TBrisvalKernelUsbKey::TBrisvalKernelUsbKey(TMAEntClient* display,
                                           const TBrisvalKernelPlayback* playScreen,
                                           TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool), keySource(playScreen) {}

TBrisvalKernelUsbKey::~TBrisvalKernelUsbKey() {
  // The list model holds the rows' addresses only.
  ClearList();
  // Rows are freed only after the list is cleared, so the list never holds the address of a
  // deleted record.
  FreeRows();
}

// ------------------------------------------------------------------ names and paths

TMAString TBrisvalKernelUsbKey::Normalised(const TMAString& path) {
  return TMAString(PlatformNormalPath(path.GetString()).c_str());
}

bool TBrisvalKernelUsbKey::OnKey(const TMAString& folder) const {
  return ConfinedFile::Within(folder.GetString(), mountPath.GetString());
}

// ------------------------------------------------------------------ mount and entry

void TBrisvalKernelUsbKey::SetMountState(bool plugged, const TMAString& path) {
  mounted = plugged ? 1 : 0;
  // Stored normalised, as currentFolder is, so OnKeyLeft's currentFolder == mountPath compares
  // like forms; unplugging empties it.
  mountPath = plugged ? Normalised(path) : TMAString();
}

void TBrisvalKernelUsbKey::AddBrowserEntry(TMAList* entries) {
  if (mounted) {
    entries->Add(TBrisvalKernelBrowserEntry::New(this, tool->Translate("KERNEL_BROWSER_USB_TITLE"),
                                                 kIconFolder));
  }
  if (browserListener != nullptr) browserListener->OnEntriesReady(this);
}

void TBrisvalKernelUsbKey::SetAlarmMode(uint8_t flag, uint8_t number) {
  alarmMode = flag;
  alarmNumber = number;
}

// ------------------------------------------------------------------ listing

void TBrisvalKernelUsbKey::FreeRows() {
  // Frees from the front until none are left, deleting each record before its slot is removed.
  while (rows.count > 0) {
    delete static_cast<Item*>(rows.Get(0));
    rows.RemoveAt(0);
  }
}

void TBrisvalKernelUsbKey::ListDirectory(const TMAString& folder, const TMAString& select) {
  layout = kLayoutList;
  ClearList();
  SetListTitle(TBrisvalKernelAlarmTitle::Of(tool, alarmMode, alarmNumber,
                                            tool->Translate("KERNEL_BROWSER_USB_TITLE")));
  // Freed after ClearList for the same reason as in the destructor; any Item pointer taken from
  // the list before this call is dead afterwards.
  FreeRows();

  // Never above the key, whatever path is asked for.
  currentFolder = Normalised(folder);
  if (!OnKey(currentFolder)) currentFolder = mountPath;
  // select is normalised like currentFolder before it is compared with each row's path below.
  const TMAString selectPath = Normalised(select);

  TBrisvalKernelKeyFolder listing;
  const ConfinedRoot* key = keySource != nullptr ? keySource->UsbKeyFolder() : nullptr;
  // The key's folder is read only when its path equals the mount path; otherwise List is not
  // called, and the rows and cut flag are those of the listing as constructed.
  if (key != nullptr && mountPath == key->Path().c_str()) listing.List(*key, currentFolder);
  folderCut = listing.cut ? 1 : 0;
  intptr_t remembered = 0;
  for (const TBrisvalKernelKeyFolder::Row& entry : listing.rows) {
    // Each row is a heap record owned by rows, and its address is the list value that Selected()
    // reads back. Only files carry a Title.
    auto* row = new Item;
    row->Kind = Item::kKindFile;
    row->Path = entry.path;
    row->IsFolder = entry.isFolder ? 1 : 0;
    if (!entry.isFolder) row->Title = entry.shown;
    rows.Add(row);
    AddListItem(entry.shown, entry.isFolder ? kIconFolder : kIconFile,
                reinterpret_cast<intptr_t>(row));
    // If several rows match, the last one wins; if none does, remembered stays 0 and the selection
    // is left alone.
    if (entry.path == selectPath) remembered = reinterpret_cast<intptr_t>(row);
  }
  // A folder too full to show whole says so on its last row (no value:
  // choosing it does nothing).
  if (folderCut)
    AddListItem(tool->Translate("KERNEL_BROWSER_USB_FOLDER_CUT"), ShowLink::kNoIcon, 0);
  if (remembered != 0) SelectListValue(remembered);
  UpdateButtons();
}

void TBrisvalKernelUsbKey::ReopenItem(const TBrisvalKernelBrowserSelectedItem& item) {
  // Always the folder that held the item: a file deleted since it was
  // chosen, or swapped for a folder or a pipe, is not a folder to list.
  const TMAString path = Normalised(item.Path);
  // E.g. "/mnt/usb/music/a.mp3" lists "/mnt/usb/music" with a.mp3's row selected; a parent outside
  // the key falls back to the mount path.
  ListDirectory(Parent(path), path);
}

const TBrisvalKernelBrowserSelectedItem* TBrisvalKernelUsbKey::Selected() const {
  // The list value is a row record's address, or 0 on the cut row, which gives null here; that is
  // why OpenSelected ignores that row and UpdateButtons adds no validate text for it.
  return reinterpret_cast<const Item*>(GetSelectedListValue());
}

void TBrisvalKernelUsbKey::UpdateButtons() {
  // All three buttons are reset first so text from a previous selection does not linger; only in
  // alarm mode with a file selected do centre and right gain text.
  SetListButton(kBarLeft, TMAString(), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(), kIconRightArrow);
  SetListButton(kBarCentre, TMAString(), ShowLink::kNoIcon);
  const Item* item = Selected();
  if (alarmMode && item != nullptr && !item->IsFolder) {
    SetListButton(kBarCentre, tool->Translate("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
    SetListButton(kBarRight, tool->Translate("KERNEL_IHM_WIZARD_NEXT_STEP"), kIconRightArrow);
  }
  SendScreen();
}

// ------------------------------------------------------------------ screen slots

void TBrisvalKernelUsbKey::Enter(intptr_t) {
  // Alarm mode is cleared on every entry, so SetAlarmMode must come after Enter to take effect.
  alarmMode = 0;
  alarmNumber = 0;
}

// Each draw starts again at the key's root with nothing selected.
void TBrisvalKernelUsbKey::Draw() { ListDirectory(mountPath, TMAString()); }

void TBrisvalKernelUsbKey::AfterLeave() {
  ClearList();
  FreeRows();
}

// ------------------------------------------------------------------ keys

void TBrisvalKernelUsbKey::OnKeyUp(uint8_t, uint8_t) {
  SelectPreviousListItem();
  UpdateButtons();
}

void TBrisvalKernelUsbKey::OnKeyDown(uint8_t, uint8_t) {
  SelectNextListItem();
  UpdateButtons();
}

void TBrisvalKernelUsbKey::OpenSelected() {
  const Item* item = Selected();
  if (item == nullptr) return;
  if (item->IsFolder) {
    const TMAString folder = item->Path;  // the rows go with the listing
    ListDirectory(folder, TMAString());
    return;
  }
  // The listener receives a copy on the stack, valid for the whole call even if its reaction frees
  // rows through AfterLeave or a new listing.
  const Item copy = *item;
  if (browserListener != nullptr) browserListener->OnItemSelected(this, &copy);
}

void TBrisvalKernelUsbKey::OnKeyRight(uint8_t, uint8_t) { OpenSelected(); }
void TBrisvalKernelUsbKey::OnKeySelect(uint8_t, uint8_t) { OpenSelected(); }

void TBrisvalKernelUsbKey::OnKeyLeft(uint8_t longPress, uint8_t) {
  if (longPress) {
    if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
    return;
  }
  // At the key's root, or in a folder no longer within the mount path, Left leaves the screen
  // instead of going up.
  if (currentFolder == mountPath || !OnKey(currentFolder)) {
    if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
    return;
  }
  // Copied because ListDirectory reassigns currentFolder before it normalises select, so passing
  // currentFolder itself would select against the new folder. E.g. "/mnt/usb/a/b" lists
  // "/mnt/usb/a" with b selected.
  const TMAString left = currentFolder;
  ListDirectory(Parent(left), left);
}

void TBrisvalKernelUsbKey::OnKeyHome(uint8_t, uint8_t) {
  if (buttonListener != nullptr) buttonListener->OnButtonNext(this);
}

void TBrisvalKernelUsbKey::OnKeyPreset(uint8_t preset, uint8_t longPress, uint8_t) {
  tool->OnPresetKey(this, preset, longPress);
}

void TBrisvalKernelUsbKey::OnUPnPAnswer(TBrisvalKernelUPnP*, const uint8_t* frame, uint32_t count) {
  // The frame is logged, then routed with this screen as its target.
  TBrisvalKernelRendererKeys::Print("TBrisvalKernelUsbKey", frame, count);
  TBrisvalKernelRendererKeys::Route(this, frame, count);
}
