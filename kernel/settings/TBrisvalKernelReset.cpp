/*
 * Resets the device on a YES from a two-row list and reboots it after a delay measured on the
 * given clock. RunReset removes the saved files, writes the marker and sets rebootAtUs. From then
 * on every key is ignored, and HandleFds, run by the loop, waits for the due time and asks the
 * tool to wake it then before running the reboot command.
 */
#include "kernel/settings/TBrisvalKernelReset.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/AtomicFile.h"
#include "platform/PlatformPath.h"
#include "platform/PlatformShell.h"

TBrisvalKernelReset::TBrisvalKernelReset(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                                         PlatformClock& clock)
    : TBrisvalKernelButton(display, tool), clock(&clock) {}

// YES carries list value 1 and NO value 0; RunReset reads the selected one.
void TBrisvalKernelReset::Draw() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_RESET_TITLE"));
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_YES"), ShowLink::kNoIcon, 1);
  AddListItem(tool->Translate("KERNEL_CONFIGURATION_NO"), ShowLink::kNoIcon, 0);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  SendScreen();
}

void TBrisvalKernelReset::OnKeyUp(uint8_t, uint8_t) {
  if (rebootAtUs != 0) return;
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelReset::OnKeyDown(uint8_t, uint8_t) {
  if (rebootAtUs != 0) return;
  SelectNextListItem();
  SendScreen();
}

void TBrisvalKernelReset::OnKeyRight(uint8_t, uint8_t) { RunReset(); }
void TBrisvalKernelReset::OnKeySelect(uint8_t, uint8_t) { RunReset(); }

void TBrisvalKernelReset::OnKeyLeft(uint8_t, uint8_t) {
  if (rebootAtUs == 0 && listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelReset::OnKeyHome(uint8_t, uint8_t) {
  if (rebootAtUs == 0 && listener != nullptr) listener->OnButtonNext(this);
}

void TBrisvalKernelReset::RemoveSavedSettings() {
  const std::string dir = PlatformPath(kSavedDir);
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return;
  // Directories, . and .. among them, and entries lstat cannot read are skipped. Because lstat
  // does not follow a link, unlink removes the link itself, not its target.
  while (dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, kSetupName) == 0) continue;
    const std::string path = dir + "/" + entry->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    (void)unlink(path.c_str());
  }
  closedir(folder);
}

void TBrisvalKernelReset::RunReset() {
  if (rebootAtUs != 0) return;
  // NO (value 0) just finishes.
  if (GetSelectedListValue() == 0) {
    if (listener != nullptr) listener->OnButtonFinished(this);
    return;
  }
  tool->ShowPopup(nullptr, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                  tool->Translate("KERNEL_CONFIGURATION_RESET_WAIT"));
  tool->BeginBusy(this);
  RemoveSavedSettings();
  (void)AtomicFile::Save(PlatformPath(kMarkerFile), "1", false);
  rebootAtUs = clock->MonotonicUs() + kRebootDelayUs;
  // 0 means no reboot is due, so a due time that sums to exactly 0 is moved to 1.
  if (rebootAtUs == 0) rebootAtUs = 1;
}

void TBrisvalKernelReset::HandleFds(fd_set&) {
  // Both 0 (none due) and -1 (command already run) return here, so the reboot command runs at most
  // once.
  if (rebootAtUs <= 0) return;
  if (clock->MonotonicUs() < rebootAtUs) {
    tool->WakeAt(rebootAtUs);
    return;
  }
  tool->ShowPopup(nullptr, ShowLink::PopupIcon::kWait, TBrisvalKernelMainTool::kPopupPlain,
                  tool->Translate("KERNEL_CONFIGURATION_RESET_RESTART"));
  (void)PlatformShell::RunFixed("reboot");
  // The platform stops the program; should it not, the page stays as it is.
  rebootAtUs = -1;
}
