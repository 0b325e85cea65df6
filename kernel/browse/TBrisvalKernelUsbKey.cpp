#include "kernel/browse/TBrisvalKernelUsbKey.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "framework/links/AudioLink.h"
#include "framework/text/CharsetConversion.h"
#include "kernel/TBrisvalKernelBrowserListener.h"
#include "kernel/TBrisvalKernelButtonListener.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/browse/TBrisvalKernelAlarmTitle.h"
#include "kernel/browse/TBrisvalKernelBrowserEntry.h"
#include "kernel/browse/TBrisvalKernelRendererKeys.h"
#include "platform/ConfinedFile.h"
#include "platform/PlatformPath.h"

namespace {

using Item = TBrisvalKernelBrowserSelectedItem;

constexpr const char* kSuffixes3[] = {"mp3", "wma", "wav", "aac", "mov",
                                      "mp4", "m4a", "3gp", "3g2"};
constexpr const char* kSuffixes2[] = {"ra", "rm"};

// The longest path the engine can be asked to play.
constexpr int kMaxPlayPath = static_cast<int>(AudioLink::kTextFieldSize) - 1;
// What a file adds below its folder at the least: "/" and the shortest name
// listed as a file ("x.ra").
constexpr int kShortestFileEntry = 5;

// The folder part of a device path: up to its last "/" ("/" for "/x").
TMAString Parent(const TMAString& path) {
  const char* text = path.GetString();
  const char* slash = std::strrchr(text, '/');
  if (slash == nullptr) return path;
  if (slash == text) return TMAString("/");
  TMAString out;
  out.SetData(text, static_cast<int>(slash - text));
  return out;
}

}  // namespace

TBrisvalKernelUsbKey::TBrisvalKernelUsbKey(TMAEntClient* display, TBrisvalKernelMainTool* tool)
    : TBrisvalKernelButton(display, tool) {}

TBrisvalKernelUsbKey::~TBrisvalKernelUsbKey() {
  // The list model holds the rows' addresses only.
  ClearList();
  FreeRows();
}

// ------------------------------------------------------------------ names and paths

bool TBrisvalKernelUsbKey::AcceptedName(const char* name, TMAString& shown) {
  const size_t length = std::strlen(name);
  auto matches = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The shown name drops the suffix and the one character before it; a
    // name with nothing left to show is not listed.
    if (length <= n + 1) return false;
    if (strcasecmp(name + length - n, suffix) != 0) return false;
    shown.SetData(name, static_cast<int>(length - n - 1));
    return true;
  };
  for (const char* s : kSuffixes3)
    if (matches(s)) return true;
  for (const char* s : kSuffixes2)
    if (matches(s)) return true;
  return false;
}

TMAString TBrisvalKernelUsbKey::Normalised(const TMAString& path) {
  return TMAString(PlatformNormalPath(path.GetString()).c_str());
}

bool TBrisvalKernelUsbKey::OnKey(const TMAString& folder) const {
  return ConfinedFile::Within(folder.GetString(), mountPath.GetString());
}

// ------------------------------------------------------------------ mount and entry

void TBrisvalKernelUsbKey::SetMountState(bool plugged, const TMAString& path) {
  mounted = plugged ? 1 : 0;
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
  FreeRows();
  folderCut = 0;

  // Never above the key, whatever path is asked for.
  currentFolder = Normalised(folder);
  if (!OnKey(currentFolder)) currentFolder = mountPath;
  const TMAString selectPath = Normalised(select);

  // Opened name by name from the key's folder: a folder swapped for a link
  // after it was listed is not followed off the key.
  const int folderFd =
      ConfinedFile::Open(mountPath.GetString(), currentFolder.GetString(), O_RDONLY | O_DIRECTORY);
  DIR* dir = folderFd < 0 ? nullptr : fdopendir(folderFd);
  if (dir == nullptr && folderFd >= 0) close(folderFd);
  intptr_t remembered = 0;
  if (dir != nullptr) {
    const bool atTop = currentFolder.GetLength() == 1;  // the key mounted at "/"
    int entriesRead = 0;
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // A folder of many files that do not play is cut as well: the work
      // is bounded by the entries read, not only by the rows shown.
      if (++entriesRead > kMaxEntriesRead) {
        folderCut = 1;
        break;
      }
      TMAString full = currentFolder;
      if (!atTop) full += "/";
      full += name;
      struct stat st;
      if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // A link is followed only when it stays on the key: one that points
      // at the device's own folders gets no row.
      if (S_ISLNK(st.st_mode) && !ConfinedFile::Stat(mountPath.GetString(), full.GetString(), st))
        continue;
      TMAString shown;
      const bool isFolder = S_ISDIR(st.st_mode);
      if (!isFolder && !(S_ISREG(st.st_mode) && AcceptedName(name, shown))) continue;
      // A file whose path is too long for the engine's play command could
      // never play, and a folder that leaves no room below it for a file's
      // name holds none that could: neither is shown. This also ends the
      // descent into a link to its own folder.
      if (full.GetLength() + (isFolder ? kShortestFileEntry : 0) > kMaxPlayPath) continue;
      if (rows.count >= kMaxRows) {
        folderCut = 1;
        break;
      }
      auto* row = new Item;
      row->Kind = Item::kKindFile;
      row->Path = full;
      row->IsFolder = isFolder ? 1 : 0;
      // Keys formatted on most systems hold their names in UTF-8; the
      // display shows Latin-1. The path keeps the name's own bytes.
      const TMAString label =
          Utf8OrLatin1ToLatin1(isFolder ? std::string(name) : std::string(shown.GetString()))
              .c_str();
      if (!isFolder) row->Title = label;
      rows.Add(row);
      AddListItem(label, isFolder ? kIconFolder : kIconFile, reinterpret_cast<intptr_t>(row));
      if (full == selectPath) remembered = reinterpret_cast<intptr_t>(row);
    }
    closedir(dir);
  }
  // A folder too full to show whole says so on its last row (no value:
  // choosing it does nothing).
  if (folderCut) AddListItem(tool->Translate("KERNEL_BROWSER_USB_FOLDER_CUT"), ShowLink::kNoIcon, 0);
  if (remembered != 0) SelectListValue(remembered);
  UpdateButtons();
}

void TBrisvalKernelUsbKey::ReopenItem(const TBrisvalKernelBrowserSelectedItem& item) {
  // Always the folder that held the item: a file deleted since it was
  // chosen, or swapped for a folder or a pipe, is not a folder to list.
  const TMAString path = Normalised(item.Path);
  ListDirectory(Parent(path), path);
}

const TBrisvalKernelBrowserSelectedItem* TBrisvalKernelUsbKey::Selected() const {
  return reinterpret_cast<const Item*>(GetSelectedListValue());
}

void TBrisvalKernelUsbKey::UpdateButtons() {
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
  alarmMode = 0;
  alarmNumber = 0;
}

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
  if (currentFolder == mountPath || !OnKey(currentFolder)) {
    if (buttonListener != nullptr) buttonListener->OnButtonFinished(this);
    return;
  }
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
  TBrisvalKernelRendererKeys::Print("TBrisvalKernelUsbKey", frame, count);
  TBrisvalKernelRendererKeys::Route(this, frame, count);
}
