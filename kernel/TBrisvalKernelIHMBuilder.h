#pragma once

#include <cstdint>
#include <vector>

#include "framework/links/ShowLink.h"
#include "framework/text/TMAList.h"
#include "framework/text/TMAString.h"
#include "kernel/TBrisvalKernelInputEditor.h"
#include "kernel/TBrisvalKernelListModel.h"

class ControlFrameWriter;
class TMAEntClient;
class TBrisvalKernelMainTool;

// The description of one screen of the 128 x 64 LCD in one of six layouts,
// and its writer: SendScreen turns the model into display-link commands.
// It also sends the single commands that stand outside any layout (popups,
// screen level, icons, chronometers, the information line, pictures, the
// search letter, display power).
//
// The builder never waits and never reads from the display link: each
// operation writes whole frames through the display client and returns,
// connected or not. Setters only change the model. Texts written into
// fixed-width fields are cut to the width less one and NUL-padded.
//
// Threading: used by the controller's loop thread only.
class TBrisvalKernelIHMBuilder {
 public:
  // Layouts; any other value makes SendScreen send nothing.
  static constexpr int kLayoutMessage = 1;
  static constexpr int kLayoutList = 2;
  static constexpr int kLayoutMenu = 3;
  static constexpr int kLayoutInput = 4;
  static constexpr int kLayoutWait = 5;
  static constexpr int kLayoutForm = 6;

  // Bottom-bar entries.
  static constexpr int kBarLeft = 0;
  static constexpr int kBarCentre = 1;
  static constexpr int kBarRight = 2;
  // Bar icons of the input layout: the left and right arrows.
  static constexpr uint8_t kIconLeftArrow = 13;
  static constexpr uint8_t kIconRightArrow = 14;

  // Alphabetic-jump letters: codes 201..236 for these characters.
  static constexpr const char* kSearchLetters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr int kFirstLetterCode = 201;
  static constexpr int kLastLetterCode = 236;

  TBrisvalKernelIHMBuilder(TMAEntClient* display, TBrisvalKernelMainTool* tool);
  virtual ~TBrisvalKernelIHMBuilder();
  TBrisvalKernelIHMBuilder(const TBrisvalKernelIHMBuilder&) = delete;
  TBrisvalKernelIHMBuilder& operator=(const TBrisvalKernelIHMBuilder&) = delete;

  // ---- layout 1, message
  void ClearMessage();
  // side: ShowLink::kSideLeft or kSideRight.
  void SetMessageArrow(uint8_t side, uint8_t arrow, uint8_t sideIndicator);
  void SetMessageIndicator(bool on);
  void HideMessageBar();

  // ---- layout 2, list (navigation and paging in the list model)
  void ClearList();
  void SetListTitle(const TMAString& text);
  void SetListButton(int entry, const TMAString& text, uint8_t icon);
  void AddListItem(const TMAString& text, uint8_t kind, intptr_t value);
  void AddListObject(const TMAString& text, uint8_t kind, uint8_t flag, intptr_t record);
  void InsertListObject(const TMAString& text, uint8_t kind, intptr_t record, int position);
  bool RemoveListItem(int index);
  void SetListCounter(int position, int total);
  void SetListPaged(uint8_t flag);
  void ScrollPagedListDown();
  void ScrollPagedListUp();
  void SelectListValue(intptr_t value);
  void SelectNextListItem();
  void SelectPreviousListItem();
  intptr_t GetSelectedListValue() const;

  // ---- layout 3, menu
  void ClearMenu();
  void SetMenuTitle(const TMAString& text);
  void SetMenuLayout(uint8_t rows);
  // look: how the row is drawn, the display link's MENU_ROW flags
  // (ShowLink::kMenuRowScrolls, kMenuRowCentred, kMenuRowChrono1: the row
  // shows chronometer 1 instead of its text).
  void AddMenuItem(const TMAString& text, uint8_t row, uint8_t look);
  void SetMenuDocument(const TMAString& text);
  void SetMenuButton(int entry, const TMAString& text, uint8_t icon);
  void SetMenuGaugeIcon(uint8_t value);
  void SetMenuCentreIcon(uint8_t icon);

  // ---- layout 4, input (editing in the input editor)
  void SetInputTitle(const TMAString& text);
  void SetInputText(const TMAString& text, uint8_t limit);
  void SetInputHex(const TMAString& text);
  void SetInputTime(const TMAString& hour, const TMAString& minute, const TMAString& amPm);
  void SetInputAddress(const TMAString& text);
  void SetInputSearchText(const TMAString& text, uint8_t limit);
  void SetInputNumber(int number, const TMAString& format);
  void SetInputButton(int entry, const TMAString& text, uint8_t icon);
  void SetInputWizardStep(uint8_t flag);
  bool InputCursorRight();
  bool InputCursorLeft();
  bool InputSelect();
  bool InputCharUp(bool restore);
  bool InputCharDown(bool restore);
  TMAString GetInputText() const;
  int GetInputNumber(int fallback) const;
  bool GetInputTime(TMAString& hour, TMAString& minute, TMAString& amPm) const;

  // ---- layout 6, form
  void ClearForm();
  void SetFormTitle(const TMAString& text);
  void SetFormLayout(uint8_t rows);
  void AddFormRow(const TMAString& text, uint8_t digit, uint8_t marked, uint8_t row);
  void AddFormValueRow(const TMAString& label, const TMAString& value, uint8_t row);
  void SetFormButton(int entry, const TMAString& text, uint8_t icon);

  // ---- senders
  void SendScreen();
  void EndScreen();
  void SendPopup(ShowLink::PopupIcon icon, const TMAString& text);
  void SendPopupClose();
  void SetBacklight(bool on);
  void SendNetworkIcon(ShowLink::NetworkIcon icon);
  void SendStatusIcons(ShowLink::StatusIcon icon);
  void ReloadDisplaySettings();
  // Shows these contrast and brightness levels without storing them.
  void PreviewDisplayLevels(uint8_t contrast, uint8_t brightness);
  void ClearScreen();
  // Sends the picture file whole (nothing when it cannot be read or holds
  // more than a frame carries); a file on a USB key is opened as
  // ConfinedFile::OpenToRead opens it.
  void SendPictureFile(const TMAString& path);
  void SendMessageIndicators();
  void DisplayOn();
  void SetWaitValue(int value);
  void StopWait();
  void StartChrono(uint8_t h, uint8_t m, uint8_t s, bool up);
  void FreezeChrono(uint8_t h, uint8_t m, uint8_t s);
  void SetChronoTotal(uint8_t h, uint8_t m, uint8_t s);
  void ClearChronoTotal();
  void SendInfos(const char* text, int length);
  void NextInfosItem();
  void NextSearchLetter();
  void PreviousSearchLetter();
  char GetSearchLetter() const;
  void SetSearchLetter(char character);

  // The whole model, readable by the screens that fill it.
  int layout = 0;
  uint8_t screenLevel = 0;
  int overlayValue = 0;
  int letterCode = 0;

 protected:
  struct BarEntry {
    uint8_t present = 0;
    TMAString text;
    uint8_t icon = 0;
  };

  TMAEntClient* display;
  TBrisvalKernelMainTool* tool;

  // layout 1
  uint8_t leftArrow = 0;
  uint8_t rightArrow = 0;
  uint8_t leftSideIndicator = 0;
  uint8_t rightSideIndicator = 0;
  bool indicator = false;
  uint8_t messageBarHidden = 0;

  // layout 2
  TMAString listTitle;
  TBrisvalKernelListModel list;
  BarEntry listBar[3];

  // layout 3
  TMAString menuTitle;
  uint8_t menuRowLayout = 0;
  TMAList menuItems;  // of TBrisvalKernelMenuItem*
  TMAString menuDocument;
  uint8_t menuCentreIcon = 0;
  uint8_t menuGaugeShown = 0;
  uint8_t menuGaugeValue = 0;
  uint8_t menuBarHidden = 0;
  BarEntry menuBar[3];

  // layout 4
  TMAString inputTitle;
  TBrisvalKernelInputEditor input;
  uint8_t inputWizardStep = 0;
  BarEntry inputBar[3];

  // layout 5
  TMAString waitTitle;

  // layout 6
  TMAString formTitle;
  uint8_t formRowLayout = 0;
  TMAList formRows;  // of TBrisvalKernelFormRow*
  BarEntry formBar[3];

 private:
  void Write(const ControlFrameWriter& frame);
  void Simple(uint8_t command, uint8_t a = 0, uint8_t b = 0);
  void Title(const TMAString& text);
  void BarFrame(int entry, const BarEntry& bar, bool iconFirstWhenTextless, bool centreTextTimed);
  void FreeMenuItems();
  void FreeFormRows();
  void SetBar(BarEntry* bar, int entry, const TMAString& text, uint8_t icon);

  void SendMessageLayout();
  void SendListLayout();
  void SendMenuBody();
  void SendMenuLayout();
  void SendInputLayout();
  void UpdateInputBar();
  void SendWaitLayout();
  void SendFormLayout();
};
