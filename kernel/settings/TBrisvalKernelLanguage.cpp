/*
 * Runs the language screen. At construction RestoreChoice finds the stored name, or, when no
 * choice file exists, takes the set-up's language and saves it as the choice. The name is kept
 * only if the table offers it, and is then applied to the table and the tool. Draw lists the
 * table's languages with the current one selected. Right or Select runs ChooseSelected, which
 * applies and stores the selection; Left reports the screen finished, and Home reports next.
 */
#include "kernel/settings/TBrisvalKernelLanguage.h"

#include <cstdio>

#include "framework/service/TBVLanguage.h"
#include "framework/text/TMAIniFile.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "platform/PlatformPath.h"

TBrisvalKernelLanguage::TBrisvalKernelLanguage(TMAEntClient* display, TBrisvalKernelMainTool* tool,
                                               TBVLanguage* languages)
    : TBrisvalKernelButton(display, tool), languages(languages) {
  current = RestoreChoice();
  // A stored name is used only when the table offers it, as the list lets
  // the user choose: any other (a set-up file's, say) would leave every
  // text of every program empty. The table's first language stays then.
  if (current.GetLength() > 0 && languages != nullptr && !Offers(current)) current = "";
  if (current.GetLength() > 0) {
    if (languages != nullptr) languages->current = current;
    tool->SetLanguage(current);
  }
}

TMAString TBrisvalKernelLanguage::RestoreChoice() {
  TMAString fromSetup;
  {
    TMAIniFile setup(kSetupFile, true);
    fromSetup = setup.ReadString("Kernel", "Language");
  }
  // The probe only tests whether the choice file exists; the file is read through TMAIniFile
  // afterwards.
  FILE* probe = std::fopen(PlatformPath(kChoiceFile).c_str(), "rb");
  if (probe == nullptr) {
    // No choice yet: the set-up's language becomes the choice.
    if (fromSetup.GetLength() > 0) {
      // SaveChoice writes current, so current has to hold the set-up's name before that call.
      current = fromSetup;
      SaveChoice();
    }
    return fromSetup;
  }
  std::fclose(probe);
  TMAIniFile choice(kChoiceFile, true);
  return choice.ReadString("Language", "Language");
}

bool TBrisvalKernelLanguage::Offers(const TMAString& name) const {
  TMAString offered;
  // Walks Select from index 0 until it fails; languages must not be null, which the constructor
  // checks before calling this.
  for (int i = 0; languages->Select(offered, i); ++i)
    if (offered == name) return true;
  return false;
}

void TBrisvalKernelLanguage::SaveChoice() {
  TMAIniFile choice(kChoiceFile, false);
  choice.WriteString("Language", "Language", current.GetString());
}

void TBrisvalKernelLanguage::Enter(intptr_t) { chosen = 0; }

void TBrisvalKernelLanguage::AfterLeave() {
  // Leaving the screen, like Left, tells the listener that it has finished.
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelLanguage::Draw() {
  layout = kLayoutList;
  ClearList();
  SetListTitle(tool->Translate("KERNEL_CONFIGURATION_LANGUAGE"));
  int currentIndex = -1;
  TMAString name;
  int index = 0;
  if (languages != nullptr) {
    for (bool more = languages->First(name, index); more; more = languages->Next(name, index)) {
      AddListItem(languages->Translate(name), ShowLink::kNoIcon, index);
      // When current is not among the listed names, currentIndex stays -1 and no item is
      // preselected.
      if (name == current) currentIndex = index;
    }
  }
  if (currentIndex >= 0) SelectListValue(currentIndex);
  SetListButton(kBarLeft, TMAString(""), kIconLeftArrow);
  SetListButton(kBarRight, TMAString(""), kIconRightArrow);
  SendScreen();
}

void TBrisvalKernelLanguage::ChooseSelected() {
  TMAString name;
  // The list value is the index given to AddListItem, so Select maps it back to the name. If
  // Select fails, nothing is switched or saved, but chosen is still set and the pop-up still
  // shows.
  if (languages != nullptr && languages->Select(name, static_cast<int>(GetSelectedListValue()))) {
    current = name;
    languages->current = name;
    tool->SetLanguage(name);
    (void)tool->TimeFormat(tool->Translate("KERNEL_CONFIGURATION_TIME_DEFAULT_FORMAT"));
    SaveChoice();
  }
  chosen = 1;
  tool->ShowPopup(this, ShowLink::PopupIcon::kDone, TBrisvalKernelMainTool::kPopupTimed,
                  tool->Translate("KERNEL_CONFIGURATION_LANGUAGE_SUCCESS"));
}

void TBrisvalKernelLanguage::OnKeyUp(uint8_t, uint8_t) {
  SelectPreviousListItem();
  SendScreen();
}

void TBrisvalKernelLanguage::OnKeyDown(uint8_t, uint8_t) {
  SelectNextListItem();
  SendScreen();
}

void TBrisvalKernelLanguage::OnKeyRight(uint8_t, uint8_t) { ChooseSelected(); }
void TBrisvalKernelLanguage::OnKeySelect(uint8_t, uint8_t) { ChooseSelected(); }

void TBrisvalKernelLanguage::OnKeyLeft(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonFinished(this);
}

void TBrisvalKernelLanguage::OnKeyHome(uint8_t, uint8_t) {
  if (listener != nullptr) listener->OnButtonNext(this);
}
