/*
 * Holds the content of six screen layouts (message, list, menu, input, wait and form) and turns
 * the one chosen by the member layout into a run of ShowLink frames on the display client. Screens
 * first fill a layout through its Clear, Set and Add calls, then call SendScreen, which writes
 * that layout's frames and one refresh. Menu items and form rows are heap objects owned by the
 * builder's lists and freed on Clear and in the destructor. The other commands (popups, backlight,
 * icons, chronometer, information line, pictures, search letters) are written at once. The list
 * layout and SetSearchLetter share letterCode and, for an empty list, the menu content.
 */
#include "kernel/TBrisvalKernelIHMBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/links/ControlFrame.h"
#include "framework/links/ShowLink.h"
#include "framework/net/TMAEntClient.h"
#include "kernel/TBrisvalKernelFormRow.h"
#include "kernel/TBrisvalKernelMainTool.h"
#include "kernel/TBrisvalKernelMenuItem.h"
#include "platform/ConfinedFile.h"

namespace {

// Builds the std::string from the C string, so the copy ends at the first null byte;
// SendInputLayout passes the length itself where every byte must go.
std::string Str(const TMAString& s) { return std::string(s.GetString()); }

using ShowLink::RowBit;

// The bar entry of kBarLeft, kBarCentre and kBarRight.
constexpr uint8_t kBarSideBits[3] = {ShowLink::kBarLeft, ShowLink::kBarCentre, ShowLink::kBarRight};

// The shown or hidden value that the arrow, side-indicator and indicator frames carry.
uint8_t ShownBit(bool shown) { return shown ? ShowLink::kShown : ShowLink::kHidden; }
// These overloads turn a mode or area into the byte that the SCREEN_MODE, BOTTOM_MODE and
// SELECT_AREA frames carry as their second argument.
uint8_t Bit(ShowLink::TitleMode mode) { return ShowLink::TitleModeBit(mode); }
uint8_t Bit(ShowLink::BottomMode mode) { return ShowLink::BottomModeBit(mode); }
uint8_t Bit(ShowLink::Area area) { return ShowLink::AreaBit(area); }

}  // namespace

// Neither pointer has to be set: with no display every frame is dropped in Write, and with no tool
// every translated label is an empty string.
TBrisvalKernelIHMBuilder::TBrisvalKernelIHMBuilder(TMAEntClient* displayClient,
                                                   TBrisvalKernelMainTool* mainTool)
    : display(displayClient), tool(mainTool) {}

// The menu and form lists hold raw pointers that only this object deletes, so both are emptied
// here.
TBrisvalKernelIHMBuilder::~TBrisvalKernelIHMBuilder() {
  FreeMenuItems();
  FreeFormRows();
}

// ------------------------------------------------------------------ writing

void TBrisvalKernelIHMBuilder::Write(const ControlFrameWriter& frame) {
  // A frame that could not be built (a payload too long for a frame) is
  // dropped whole rather than sent cut.
  if (display == nullptr || !frame.Ok()) return;
  (void)frame.SendTo(*display);
}

// One command with two one-byte arguments; the calls below that pass only the command rely on the
// defaults declared with it.
void TBrisvalKernelIHMBuilder::Simple(uint8_t command, uint8_t a, uint8_t b) {
  Write(ShowLink::EncodeSimple(command, a, b));
}

void TBrisvalKernelIHMBuilder::Title(const TMAString& text) {
  Write(ShowLink::EncodeTitle(Str(text)));
}

// Builds the flag byte of one bar entry from its side, whether it has text and whether it has an
// icon. centreTextTimed (input layout) marks a centre entry with text as timed;
// iconFirstWhenTextless (menu and form) marks a centre entry with an icon but no text as timed.
// Example: centre entry, no text, icon set, iconFirstWhenTextless true gives kBarCentre | kBarIcon
// | kBarTimed with empty text.
void TBrisvalKernelIHMBuilder::BarFrame(int entry, const BarEntry& bar, bool iconFirstWhenTextless,
                                        bool centreTextTimed) {
  // entry indexes the three-element table, so it must be one of the three bar entries; SetBar only
  // ever fills those three.
  uint8_t b = kBarSideBits[entry];
  std::string text;
  if (bar.text.GetLength() > 0) {
    b |= ShowLink::kBarText;
    if (centreTextTimed && entry == kBarCentre) b |= ShowLink::kBarTimed;
    text = Str(bar.text);
  }
  if (bar.icon != ShowLink::kNoIcon) b |= ShowLink::kBarIcon;
  if (iconFirstWhenTextless && entry == kBarCentre && bar.text.GetLength() == 0 &&
      bar.icon != ShowLink::kNoIcon)
    b |= ShowLink::kBarTimed;
  Write(ShowLink::EncodeBottomBar(b, text, bar.icon));
}

// ------------------------------------------------------------------ layout 1

void TBrisvalKernelIHMBuilder::ClearMessage() {
  // Resets every message-layout setting and makes the bottom bar shown again, so each screen
  // starts from arrows, indicators and bar all off or shown.
  leftArrow = rightArrow = 0;
  leftSideIndicator = rightSideIndicator = 0;
  indicator = false;
  messageBarHidden = 0;
}

// Any side value other than kSideLeft is stored as the right side.
void TBrisvalKernelIHMBuilder::SetMessageArrow(uint8_t side, uint8_t arrow, uint8_t sideIndicator) {
  if (side == ShowLink::kSideLeft) {
    leftArrow = arrow;
    leftSideIndicator = sideIndicator;
  } else {
    rightArrow = arrow;
    rightSideIndicator = sideIndicator;
  }
}

void TBrisvalKernelIHMBuilder::SetMessageIndicator(bool on) { indicator = on; }
void TBrisvalKernelIHMBuilder::HideMessageBar() { messageBarHidden = 1; }

// ------------------------------------------------------------------ layout 2

void TBrisvalKernelIHMBuilder::ClearList() {
  // letterCode is reset here as in ClearMenu, so a new list starts with no search letter chosen.
  listTitle = "";
  list.Clear();
  for (BarEntry& bar : listBar) bar = BarEntry();
  letterCode = 0;
}

void TBrisvalKernelIHMBuilder::SetListTitle(const TMAString& text) { listTitle = text; }

void TBrisvalKernelIHMBuilder::SetBar(BarEntry* bar, int entry, const TMAString& text,
                                      uint8_t icon) {
  // An entry outside the three is ignored; present is what makes the send functions write the
  // entry at all.
  if (entry < kBarLeft || entry > kBarRight) return;
  bar[entry].present = 1;
  bar[entry].text = text;
  bar[entry].icon = icon;
}

void TBrisvalKernelIHMBuilder::SetListButton(int entry, const TMAString& text, uint8_t icon) {
  SetBar(listBar, entry, text, icon);
}

// These list calls forward to the list model, which keeps the items, the selection, the paging and
// the counter that SendListLayout reads back through VisibleWindow, Count and the counter fields.
void TBrisvalKernelIHMBuilder::AddListItem(const TMAString& text, uint8_t kind, intptr_t value) {
  list.AddItem(text, kind, value);
}

void TBrisvalKernelIHMBuilder::AddListObject(const TMAString& text, uint8_t kind, uint8_t flag,
                                             intptr_t record) {
  list.AddObject(text, kind, flag, record);
}

void TBrisvalKernelIHMBuilder::InsertListObject(const TMAString& text, uint8_t kind,
                                                intptr_t record, int position) {
  list.InsertObject(text, kind, record, position);
}

bool TBrisvalKernelIHMBuilder::RemoveListItem(int index) { return list.RemoveItem(index); }
void TBrisvalKernelIHMBuilder::SetListCounter(int position, int total) {
  list.SetCounter(position, total);
}
void TBrisvalKernelIHMBuilder::SetListPaged(uint8_t flag) { list.SetPaged(flag); }
void TBrisvalKernelIHMBuilder::ScrollPagedListDown() { list.ScrollDown(); }
void TBrisvalKernelIHMBuilder::ScrollPagedListUp() { list.ScrollUp(); }
void TBrisvalKernelIHMBuilder::SelectListValue(intptr_t value) { list.SelectValue(value); }
void TBrisvalKernelIHMBuilder::SelectNextListItem() { list.SelectNext(); }
void TBrisvalKernelIHMBuilder::SelectPreviousListItem() { list.SelectPrevious(); }
intptr_t TBrisvalKernelIHMBuilder::GetSelectedListValue() const { return list.GetSelectedValue(); }

// ------------------------------------------------------------------ layout 3

void TBrisvalKernelIHMBuilder::FreeMenuItems() {
  // Always deletes and removes the first element, relying on RemoveAt lowering count; the cast
  // must match the type AddMenuItem stores.
  while (menuItems.count > 0) {
    delete static_cast<TBrisvalKernelMenuItem*>(menuItems.Get(0));
    menuItems.RemoveAt(0);
  }
}

// Frees every item and resets title, document, centre icon, gauge and bar, so a following
// SendMenuBody writes only what is set afterwards. menuGaugeValue keeps its value but is read only
// when menuGaugeShown is set again.
void TBrisvalKernelIHMBuilder::ClearMenu() {
  FreeMenuItems();
  menuRowLayout = 0;
  for (BarEntry& bar : menuBar) bar = BarEntry();
  menuBarHidden = 0;
  menuGaugeShown = 0;
  menuCentreIcon = 0;
  letterCode = 0;
  menuTitle = "";
  menuDocument = "";
}

void TBrisvalKernelIHMBuilder::SetMenuTitle(const TMAString& text) { menuTitle = text; }
void TBrisvalKernelIHMBuilder::SetMenuLayout(uint8_t rows) { menuRowLayout = rows; }

void TBrisvalKernelIHMBuilder::AddMenuItem(const TMAString& text, uint8_t row, uint8_t look) {
  // The item is owned by menuItems from here until FreeMenuItems deletes it.
  auto* item = new TBrisvalKernelMenuItem;
  item->text = text;
  item->row = row;
  item->look = look;
  menuItems.Add(item);
}

void TBrisvalKernelIHMBuilder::SetMenuDocument(const TMAString& text) { menuDocument = text; }

void TBrisvalKernelIHMBuilder::SetMenuButton(int entry, const TMAString& text, uint8_t icon) {
  // Setting any button clears menuBarHidden, so the bar is sent again.
  menuBarHidden = 0;
  SetBar(menuBar, entry, text, icon);
}

void TBrisvalKernelIHMBuilder::SetMenuGaugeIcon(uint8_t value) {
  // A shown gauge replaces the buttons in SendMenuLayout, though a hidden bar still wins over
  // both.
  menuGaugeValue = value;
  menuGaugeShown = 1;
}

// Used only when the menu has no document; a non-zero icon then replaces every menu row.
void TBrisvalKernelIHMBuilder::SetMenuCentreIcon(uint8_t icon) { menuCentreIcon = icon; }

// ------------------------------------------------------------------ layout 4

void TBrisvalKernelIHMBuilder::SetInputTitle(const TMAString& text) { inputTitle = text; }
// The input calls forward to the editor; its mode, cursor and text are what UpdateInputBar and
// SendInputLayout read.
void TBrisvalKernelIHMBuilder::SetInputText(const TMAString& text, uint8_t limit) {
  input.SetText(text, limit);
}
void TBrisvalKernelIHMBuilder::SetInputHex(const TMAString& text) { input.SetHex(text); }
void TBrisvalKernelIHMBuilder::SetInputTime(const TMAString& hour, const TMAString& minute,
                                            const TMAString& amPm) {
  input.SetTime(hour, minute, amPm);
}
void TBrisvalKernelIHMBuilder::SetInputAddress(const TMAString& text) { input.SetAddress(text); }
void TBrisvalKernelIHMBuilder::SetInputSearchText(const TMAString& text, uint8_t limit) {
  input.SetSearchText(text, limit);
}
void TBrisvalKernelIHMBuilder::SetInputNumber(int number, const TMAString& format) {
  input.SetNumber(number, format);
}
void TBrisvalKernelIHMBuilder::SetInputButton(int entry, const TMAString& text, uint8_t icon) {
  SetBar(inputBar, entry, text, icon);
}
// Only changes the right button at the last cursor position of the hex, time and address modes.
void TBrisvalKernelIHMBuilder::SetInputWizardStep(uint8_t flag) { inputWizardStep = flag; }
bool TBrisvalKernelIHMBuilder::InputCursorRight() { return input.CursorRight(); }
bool TBrisvalKernelIHMBuilder::InputCursorLeft() { return input.CursorLeft(); }
bool TBrisvalKernelIHMBuilder::InputSelect() { return input.Select(); }
bool TBrisvalKernelIHMBuilder::InputCharUp(bool restore) { return input.CharUp(restore); }
bool TBrisvalKernelIHMBuilder::InputCharDown(bool restore) { return input.CharDown(restore); }
TMAString TBrisvalKernelIHMBuilder::GetInputText() const { return input.GetText(); }
int TBrisvalKernelIHMBuilder::GetInputNumber(int fallback) const {
  return input.GetNumber(fallback);
}
bool TBrisvalKernelIHMBuilder::GetInputTime(TMAString& hour, TMAString& minute,
                                            TMAString& amPm) const {
  return input.GetTime(hour, minute, amPm);
}

// ------------------------------------------------------------------ layout 6

void TBrisvalKernelIHMBuilder::FreeFormRows() {
  // Same pattern as FreeMenuItems, for the form rows.
  while (formRows.count > 0) {
    delete static_cast<TBrisvalKernelFormRow*>(formRows.Get(0));
    formRows.RemoveAt(0);
  }
}

// formRowLayout is kept, so a screen that reuses the form must set its layout again if it changes.
void TBrisvalKernelIHMBuilder::ClearForm() {
  FreeFormRows();
  formTitle = "";
  for (BarEntry& bar : formBar) bar = BarEntry();
}

void TBrisvalKernelIHMBuilder::SetFormTitle(const TMAString& text) { formTitle = text; }
void TBrisvalKernelIHMBuilder::SetFormLayout(uint8_t rows) { formRowLayout = rows; }

// A keyboard row: SendFormLayout sends its digit, its text and, when marked, the selected flag.
void TBrisvalKernelIHMBuilder::AddFormRow(const TMAString& text, uint8_t digit, uint8_t marked,
                                          uint8_t row) {
  auto* r = new TBrisvalKernelFormRow;
  r->kind = TBrisvalKernelFormRow::kKeyboardRow;
  r->text = text;
  r->digit = digit;
  r->marked = marked;
  r->row = row;
  formRows.Add(r);
}

// A label and value row, sent with the value-row encoder instead of the keyboard one.
void TBrisvalKernelIHMBuilder::AddFormValueRow(const TMAString& label, const TMAString& value,
                                               uint8_t row) {
  auto* r = new TBrisvalKernelFormRow;
  r->kind = TBrisvalKernelFormRow::kLabelValueRow;
  r->label = label;
  r->value = value;
  r->row = row;
  formRows.Add(r);
}

void TBrisvalKernelIHMBuilder::SetFormButton(int entry, const TMAString& text, uint8_t icon) {
  SetBar(formBar, entry, text, icon);
}

// ------------------------------------------------------------------ SendScreen

void TBrisvalKernelIHMBuilder::SendScreen() {
  // An unknown layout sends nothing, not even the refresh; every known one is followed by exactly
  // one refresh.
  switch (layout) {
    case kLayoutMessage: SendMessageLayout(); break;
    case kLayoutList: SendListLayout(); break;
    case kLayoutMenu: SendMenuLayout(); break;
    case kLayoutInput: SendInputLayout(); break;
    case kLayoutWait: SendWaitLayout(); break;
    case kLayoutForm: SendFormLayout(); break;
    default: return;
  }
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

// Title in icon mode and the clock area cleared, then both arrows and side indicators and the
// single indicator from the stored settings. A hidden bar clears the bottom before switching it to
// information mode; a shown one switches to bar mode before clearing.
void TBrisvalKernelIHMBuilder::SendMessageLayout() {
  Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kIcons));
  Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kClock));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
  Simple(BV_IPC_SHOW_TYPE_ARROWS, ShowLink::kSideLeft, ShownBit(leftArrow));
  Simple(BV_IPC_SHOW_TYPE_ARROWS, ShowLink::kSideRight, ShownBit(rightArrow));
  Simple(BV_IPC_SHOW_TYPE_SIDE_INDICATORS, ShowLink::kSideLeft, ShownBit(leftSideIndicator));
  Simple(BV_IPC_SHOW_TYPE_SIDE_INDICATORS, ShowLink::kSideRight, ShownBit(rightSideIndicator));
  Simple(BV_IPC_SHOW_TYPE_INDICATOR, ShowLink::kIndicatorOne, ShownBit(indicator));
  if (messageBarHidden) {
    Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
    Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kInfos));
  } else {
    Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kBar));
    Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  }
}

void TBrisvalKernelIHMBuilder::SendListLayout() {
  Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kText));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  Title(listTitle);

  // The window is clamped to the list, so that a selection or window row left
  // outside it (paging, a removed item, a one-item list) never names a row
  // that does not exist.
  const TBrisvalKernelListModel::Window window = list.VisibleWindow();
  // An empty list is drawn as a one-row menu with the translated empty text. This goes through
  // ClearMenu, so any menu content and letterCode set before are lost.
  const bool empty = list.Count() == 0;
  if (!empty) {
    Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kList));
    Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
    // Rows are numbered from 1 on the display and taken from the window's first item; only the row
    // equal to window.selectedRow carries the selected flag.
    for (int r = 0; r < window.rows; r++) {
      const TBrisvalKernelListItem* item = list.Item(window.first + r);
      Write(ShowLink::EncodeListItem(r == window.selectedRow ? ShowLink::kRowSelected : 0, RowBit(r + 1),
                                     Str(item->text), item->kind, item->flag));
    }
  } else {
    Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kMenu));
    Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
    ClearMenu();
    SetMenuLayout(1);
    // With no tool the empty row is sent with an empty text.
    AddMenuItem(tool != nullptr ? tool->Translate("KERNEL_IHM_EMPTY") : TMAString(), 1,
                ShowLink::kMenuRowCentred);
    SendMenuBody();
  }

  Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kBar));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  // Only the side entries go through BarFrame; the centre is always sent below, present or not.
  if (listBar[kBarLeft].present) BarFrame(kBarLeft, listBar[kBarLeft], false, false);
  if (listBar[kBarRight].present) BarFrame(kBarRight, listBar[kBarRight], false, false);

  // The centre shows five spaces for an empty list, the set text when there is one, and otherwise
  // "position/total". Example: selection 2, counterOffset 10, counterTotal 40 gives "13/40"; with
  // counterTotal 0, offset 0, selection 0 and seven items it gives "1/7".
  std::string centre;
  if (empty) {
    centre = "     ";
  } else if (listBar[kBarCentre].text.GetLength() > 0) {
    centre = Str(listBar[kBarCentre].text);
  } else {
    char counter[32];
    const int total = list.counterTotal != 0 ? list.counterTotal : list.Count();
    std::snprintf(counter, sizeof counter, "%d/%d", window.selection + list.counterOffset + 1,
                  total);
    centre = counter;
  }
  const uint8_t icon = listBar[kBarCentre].icon;
    // The centre entry with its text; with its icon, timed as well.
  uint8_t centreBits = ShowLink::kBarCentre | ShowLink::kBarText;
  // The centre always carries the text flag; an icon adds both icon and timed flags.
  if (icon != ShowLink::kNoIcon) centreBits |= ShowLink::kBarTimed | ShowLink::kBarIcon;
  Write(ShowLink::EncodeBottomBar(centreBits, centre, icon));
}

// Only one body is sent: a document first, else a centre icon, else the rows. Rows whose look has
// kMenuRowChrono1 are sent with no text.
void TBrisvalKernelIHMBuilder::SendMenuBody() {
  Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kMenu));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
  Simple(BV_IPC_SHOW_TYPE_MENU_LAYOUT, 0, RowBit(menuRowLayout));
  if (menuDocument.GetLength() > 0) {
    Write(ShowLink::EncodeDocument(BV_IPC_SHOW_TYPE_TRANSACTION_IMAGE, 0, Str(menuDocument)));
  } else if (menuCentreIcon != 0) {
    Simple(BV_IPC_SHOW_TYPE_CENTRE_ICON, 0, menuCentreIcon);
  } else {
    for (int i = 0; i < menuItems.count; i++) {
      const auto* item = static_cast<const TBrisvalKernelMenuItem*>(menuItems.Get(i));
      const bool chronometer = (item->look & ShowLink::kMenuRowChrono1) != 0;
      Write(ShowLink::EncodeMenuRow(item->look, RowBit(item->row),
                                    chronometer ? std::string() : Str(item->text)));
    }
  }
}

void TBrisvalKernelIHMBuilder::SendMenuLayout() {
  // With no title the title area shows the clock; the clear and mode frames then go in the reverse
  // order of the titled case.
  if (menuTitle.GetLength() == 0) {
    Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
    Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kClock));
  } else {
    Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kText));
    Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
    Title(menuTitle);
  }
  SendMenuBody();
  // Bottom priority: hidden bar, then gauge, then the present buttons.
  if (menuBarHidden) {
    Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
    Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kInfos));
  } else if (menuGaugeShown) {
    Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
    Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kGauge));
    Simple(BV_IPC_SHOW_TYPE_GAUGE_ICON, 0, menuGaugeValue);
  } else {
    Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kBar));
    Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
    for (int e = kBarLeft; e <= kBarRight; e++)
      if (menuBar[e].present) BarFrame(e, menuBar[e], true, false);
  }
}

// Picks the three input buttons from the editor's mode and cursor. Hex, time and address: cursor 0
// offers cancel and next, the last position offers previous and, on a wizard step, the next step,
// any other position previous and next; validate is always in the centre.
void TBrisvalKernelIHMBuilder::UpdateInputBar() {
  auto label = [this](const char* key) {
    return tool != nullptr ? tool->Translate(key) : TMAString();
  };
  const int mode = input.mode;
  const int cursor = input.cursor;
  if (mode == TBrisvalKernelInputEditor::kHex || mode == TBrisvalKernelInputEditor::kTime ||
      mode == TBrisvalKernelInputEditor::kAddress) {
    if (cursor == 0) {
      SetInputButton(kBarLeft, label("KERNEL_IHM_CANCEL"), kIconLeftArrow);
      SetInputButton(kBarCentre, label("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      SetInputButton(kBarRight, label("KERNEL_IHM_NEXT"), kIconRightArrow);
    } else if (cursor == input.LastPosition()) {
      SetInputButton(kBarLeft, label("KERNEL_IHM_PREVIOUS"), kIconLeftArrow);
      SetInputButton(kBarCentre, label("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      if (inputWizardStep)
        SetInputButton(kBarRight, label("KERNEL_IHM_WIZARD_NEXT_STEP"), kIconRightArrow);
      else
        SetInputButton(kBarRight, "", ShowLink::kNoIcon);
    } else {
      SetInputButton(kBarLeft, label("KERNEL_IHM_PREVIOUS"), kIconLeftArrow);
      SetInputButton(kBarCentre, label("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      SetInputButton(kBarRight, label("KERNEL_IHM_NEXT"), kIconRightArrow);
    }
  } else if (mode == TBrisvalKernelInputEditor::kText ||
             mode == TBrisvalKernelInputEditor::kSearch) {
    // On a delete or insert marker only the centre is labelled, with the action the marker stands
    // for.
    const char at = input.CharAtCursor();
    if (at == TBrisvalKernelInputEditor::kDeleteMarker ||
        at == TBrisvalKernelInputEditor::kInsertMarker) {
      SetInputButton(kBarLeft, "", ShowLink::kNoIcon);
      SetInputButton(kBarCentre,
                     label(at == TBrisvalKernelInputEditor::kDeleteMarker ? "KERNEL_IHM_DELETE"
                                                                          : "KERNEL_IHM_INSERT"),
                     0);
      SetInputButton(kBarRight, "", ShowLink::kNoIcon);
    } else {
      const bool search = mode == TBrisvalKernelInputEditor::kSearch;
      const int length = search ? input.searchText.GetLength() : input.text.GetLength();
      const int limit = search ? input.searchLimit : input.textLimit;
      SetInputButton(kBarLeft, label(cursor == 0 ? "KERNEL_IHM_CANCEL" : "KERNEL_IHM_PREVIOUS"),
                     kIconLeftArrow);
      SetInputButton(kBarCentre, label("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
      // The limit test comes first, so at the last allowed character the right button is blank
      // even when it is also the end of the text. Example: limit 16, length 5: cursor 4 gives Add,
      // cursor 15 gives a blank entry, cursor 2 gives Next.
      if (cursor + 1 == limit)
        SetInputButton(kBarRight, "", ShowLink::kNoIcon);
      else if (cursor + 1 == length)
        SetInputButton(kBarRight, label("KERNEL_IHM_ADD"), kIconRightArrow);
      else
        SetInputButton(kBarRight, label("KERNEL_IHM_NEXT"), kIconRightArrow);
    }
  } else if (mode == TBrisvalKernelInputEditor::kNumber) {
    // Number mode sets only left and centre, so the right entry keeps what was last stored; other
    // modes leave all three as they were.
    SetInputButton(kBarLeft, label(cursor == 0 ? "KERNEL_IHM_CANCEL" : "KERNEL_IHM_PREVIOUS"),
                   kIconLeftArrow);
    SetInputButton(kBarCentre, label("KERNEL_IHM_VALIDATE"), ShowLink::kNoIcon);
  }
}

// Title, then the input area cleared and filled with the editor's rows.
void TBrisvalKernelIHMBuilder::SendInputLayout() {
  Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kText));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  Title(inputTitle);
  Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kInput));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
  const TBrisvalKernelInputEditor::Rows rows = input.BuildRows();
  // A layout bit of 0 means no layout frame is sent.
  if (rows.layoutBit != 0) Simple(BV_IPC_SHOW_TYPE_INPUT_LAYOUT, 0, rows.layoutBit);
  for (int i = 0; i < rows.count; i++) {
    const TBrisvalKernelInputEditor::Row& row = rows.rows[i];
    Write(ShowLink::EncodeInputRow(RowBit(i + 1),
                                   std::string(row.text.GetString(), row.text.GetLength()),
                                   row.first, row.count));
  }
  // The bar is rebuilt before it is sent, so its labels always follow the current cursor position.
  UpdateInputBar();
  Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kPlain));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  // Input buttons are sent with a timed centre text.
  for (int e = kBarLeft; e <= kBarRight; e++)
    if (inputBar[e].present) BarFrame(e, inputBar[e], false, true);
}

// Title, an empty wait area, a plain bottom and the hold-wait icon; waitTitle is the only content
// this layout reads.
void TBrisvalKernelIHMBuilder::SendWaitLayout() {
  Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kText));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  Title(waitTitle);
  Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kWait));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
  Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kPlain));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  Simple(BV_IPC_SHOW_TYPE_HOLD_ICON, 0, ShowLink::kHoldWaitIcon);
}

void TBrisvalKernelIHMBuilder::SendFormLayout() {
  Simple(BV_IPC_SHOW_TYPE_SCREEN_MODE, 0, Bit(ShowLink::TitleMode::kText));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_TITLE);
  Title(formTitle);
  // Here the area is cleared before the form area is selected, the reverse of the other layouts.
  Simple(BV_IPC_SHOW_TYPE_CLEAR_AREA);
  Simple(BV_IPC_SHOW_TYPE_SELECT_AREA, 0, Bit(ShowLink::Area::kForm));
  Simple(BV_IPC_SHOW_TYPE_FORM_LAYOUT, 0, RowBit(formRowLayout));
  for (int i = 0; i < formRows.count; i++) {
    const auto* row = static_cast<const TBrisvalKernelFormRow*>(formRows.Get(i));
    // The row's kind, set by AddFormRow or AddFormValueRow, chooses the encoder.
    if (row->kind == TBrisvalKernelFormRow::kLabelValueRow)
      Write(ShowLink::EncodeFormValueRow(RowBit(row->row), Str(row->label), Str(row->value)));
    else
      Write(ShowLink::EncodeFormRow(row->marked ? ShowLink::kRowSelected : 0, RowBit(row->row), row->digit,
                                    Str(row->text)));
  }
  Simple(BV_IPC_SHOW_TYPE_BOTTOM_MODE, 0, Bit(ShowLink::BottomMode::kBar));
  Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  for (int e = kBarLeft; e <= kBarRight; e++)
    if (formBar[e].present) BarFrame(e, formBar[e], true, false);
}

// ------------------------------------------------------------------ single commands

void TBrisvalKernelIHMBuilder::EndScreen() { Simple(BV_IPC_SHOW_TYPE_REFRESH); }

// Each popup frame, opening or closing, is followed by its own refresh.
void TBrisvalKernelIHMBuilder::SendPopup(ShowLink::PopupIcon icon, const TMAString& text) {
  Write(ShowLink::EncodePopup(ShowLink::PopupIconBit(icon), Str(text)));
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

void TBrisvalKernelIHMBuilder::SendPopupClose() {
  Write(ShowLink::EncodePopup(ShowLink::kPopupClose, std::string()));
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

// Only a change of level is sent; screenLevel keeps the last level sent, so repeated calls with
// the same value write nothing.
void TBrisvalKernelIHMBuilder::SetBacklight(bool on) {
  const uint8_t level = on ? 1 : 0;
  if (level == screenLevel) return;
  screenLevel = level;
  Simple(BV_IPC_SHOW_TYPE_SCREEN_LEVEL, 0, on ? ShowLink::kLevelNormal : ShowLink::kLevelLow);
}

// The icon's 16-bit value is split into the command's two one-byte arguments.
void TBrisvalKernelIHMBuilder::SendNetworkIcon(ShowLink::NetworkIcon icon) {
  const auto value = static_cast<uint16_t>(icon);
  Simple(BV_IPC_SHOW_TYPE_NETWORK_ICON, ShowLink::IconArgA(value), ShowLink::IconArgB(value));
}

void TBrisvalKernelIHMBuilder::SendStatusIcons(ShowLink::StatusIcon icon) {
  const auto value = static_cast<uint16_t>(icon);
  Simple(BV_IPC_SHOW_TYPE_STATUS_ICONS, ShowLink::IconArgA(value), ShowLink::IconArgB(value));
}

void TBrisvalKernelIHMBuilder::ReloadDisplaySettings() { Simple(BV_IPC_SHOW_TYPE_LOAD_CONFIG); }

void TBrisvalKernelIHMBuilder::PreviewDisplayLevels(uint8_t contrast, uint8_t brightness) {
  Write(ShowLink::EncodeLevelPreview(contrast, brightness));
}

void TBrisvalKernelIHMBuilder::ClearScreen() {
  Simple(BV_IPC_SHOW_TYPE_CLEAR_SCREEN);
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

void TBrisvalKernelIHMBuilder::SendPictureFile(const TMAString& path) {
  // Read the whole file first: once the header has announced a length, the
  // display reads that many bytes as this frame, so a read that failed half
  // way would shift every later frame. A picture on a USB key is read only
  // from the key, as the key's other files are.
  FILE* file = ConfinedFile::OpenStreamToRead(Str(path));
  if (file == nullptr) return;
  std::vector<uint8_t> bytes;
  uint8_t chunk[256];
  size_t n;
  bool tooBig = false;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // The size is checked after each chunk, so reading stops at most one chunk past the 0xFFFF
    // limit that the 16-bit frame length allows. Example: a 65536-byte file trips the test on its
    // last chunk and nothing is sent.
    if (bytes.size() > 0xFFFF) {
      tooBig = true;
      break;
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // An empty file, an oversized one or a read error sends no frame and no refresh.
  if (bytes.empty() || tooBig || failed) return;

  ControlFrame frame;
  frame.command = BV_IPC_SHOW_TYPE_PICTURE;
  frame.module = BV_IPC_MODULE_SHOW;
  frame.length = static_cast<uint16_t>(bytes.size());
  uint8_t header[ControlFrame::kHeaderSize];
  frame.Encode(header);
  if (display != nullptr) {
    (void)display->Write(header, sizeof header);
    // The body follows the header in pieces of at most 256 bytes; the last piece is the remainder,
    // e.g. 600 bytes go as 256, 256 and 88.
    for (size_t off = 0; off < bytes.size(); off += 256) {
      const size_t len = std::min<size_t>(256, bytes.size() - off);
      (void)display->Write(bytes.data() + off, static_cast<uint16_t>(len));
    }
  }
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

// Resends the stored arrows and side indicators but always hides the single indicator, then powers
// the display off and refreshes; DisplayOn powers it back on.
void TBrisvalKernelIHMBuilder::SendMessageIndicators() {
  Simple(BV_IPC_SHOW_TYPE_ARROWS, ShowLink::kSideLeft, ShownBit(leftArrow));
  Simple(BV_IPC_SHOW_TYPE_ARROWS, ShowLink::kSideRight, ShownBit(rightArrow));
  Simple(BV_IPC_SHOW_TYPE_SIDE_INDICATORS, ShowLink::kSideLeft, ShownBit(leftSideIndicator));
  Simple(BV_IPC_SHOW_TYPE_SIDE_INDICATORS, ShowLink::kSideRight, ShownBit(rightSideIndicator));
  Simple(BV_IPC_SHOW_TYPE_INDICATOR, ShowLink::kIndicatorOne, ShowLink::kHidden);
  Simple(BV_IPC_SHOW_TYPE_DISPLAY_POWER, 0, ShowLink::kDisplayOff);
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

void TBrisvalKernelIHMBuilder::DisplayOn() { Simple(BV_IPC_SHOW_TYPE_DISPLAY_POWER, 0, ShowLink::kDisplayOn); }

void TBrisvalKernelIHMBuilder::SetWaitValue(int value) {
  // The value is always stored; the flash icon is sent only outside the wait layout.
  overlayValue = value;
  if (layout != kLayoutWait) Simple(BV_IPC_SHOW_TYPE_FLASH_ICON, 0, static_cast<uint8_t>(value));
}

void TBrisvalKernelIHMBuilder::StopWait() {
  // Outside the wait layout nothing is sent.
  if (layout != kLayoutWait) return;
  Simple(BV_IPC_SHOW_TYPE_HOLD_ICON, 0, ShowLink::kReleaseWaitIcon);
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

// Starts chronometer 1 from the given time, counting up or down.
void TBrisvalKernelIHMBuilder::StartChrono(uint8_t h, uint8_t m, uint8_t s, bool up) {
  const uint8_t direction = up ? ShowLink::kChronoUp : ShowLink::kChronoDown;
  Write(ShowLink::EncodeChrono(ShowLink::kChrono1, ShowLink::kChronoStart | direction, {h, m, s}));
}

void TBrisvalKernelIHMBuilder::FreezeChrono(uint8_t h, uint8_t m, uint8_t s) {
  Write(ShowLink::EncodeChrono(ShowLink::kChrono1, ShowLink::kChronoFreeze, {h, m, s}));
}

void TBrisvalKernelIHMBuilder::SetChronoTotal(uint8_t h, uint8_t m, uint8_t s) {
  // Sends a total time with the total flag and no start time; ClearChronoTotal sends neither.
  Write(ShowLink::EncodeChrono(ShowLink::kChrono1 | ShowLink::kChronoWithTotal, 0, {}, {h, m, s}));
}

void TBrisvalKernelIHMBuilder::ClearChronoTotal() { Write(ShowLink::EncodeChrono(ShowLink::kChrono1, 0, {})); }

void TBrisvalKernelIHMBuilder::SendInfos(const char* text, int length) {
  // The bottom is always cleared and refreshed; a null text or a length of 0 or less leaves it
  // empty.
  Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  if (text != nullptr && length > 0)
    Write(ControlFrameWriter(BV_IPC_MODULE_SHOW, BV_IPC_SHOW_TYPE_INFOS, ShowLink::kInfosNewDocument, 0)
              .Bytes(text, static_cast<size_t>(length)));
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

void TBrisvalKernelIHMBuilder::NextInfosItem() {
  Simple(BV_IPC_SHOW_TYPE_CLEAR_BOTTOM);
  // Moves the display to the next item of the information document already sent.
  Simple(BV_IPC_SHOW_TYPE_INFOS, ShowLink::kInfosNextItem, 0);
  Simple(BV_IPC_SHOW_TYPE_REFRESH);
}

void TBrisvalKernelIHMBuilder::NextSearchLetter() {
  // Steps forward through the letter codes, wrapping from the last to the first; a code of 0 or
  // outside the range starts at the first. The code changes even in the wait layout, where no icon
  // is sent.
  if (letterCode == 0 || letterCode >= kLastLetterCode || letterCode < kFirstLetterCode)
    letterCode = kFirstLetterCode;
  else
    letterCode++;
  if (layout != kLayoutWait)
    Simple(BV_IPC_SHOW_TYPE_LETTER_ICON, 0, static_cast<uint8_t>(letterCode));
}

void TBrisvalKernelIHMBuilder::PreviousSearchLetter() {
  // Steps backward, wrapping from the first to the last; a code of 0 or outside the range starts
  // at the last.
  if (letterCode == 0 || letterCode <= kFirstLetterCode || letterCode > kLastLetterCode)
    letterCode = kLastLetterCode;
  else
    letterCode--;
  if (layout != kLayoutWait)
    Simple(BV_IPC_SHOW_TYPE_LETTER_ICON, 0, static_cast<uint8_t>(letterCode));
}

char TBrisvalKernelIHMBuilder::GetSearchLetter() const {
  // Outside the letter range, including the 0 that ClearList and ClearMenu leave, no letter is
  // chosen and 0 is returned.
  if (letterCode < kFirstLetterCode || letterCode > kLastLetterCode) return 0;
  return kSearchLetters[letterCode - kFirstLetterCode];
}

void TBrisvalKernelIHMBuilder::SetSearchLetter(char character) {
  // strchr would find the terminating null for 0, so that case must return first.
  if (character == 0) return;
  const char* found = std::strchr(kSearchLetters, character);
  if (found == nullptr) return;
  // The offset in the letter table becomes the code; example: a character at position 3 sets
  // kFirstLetterCode + 3.
  const int position = static_cast<int>(found - kSearchLetters);
  // Position 0 ("0") leaves the code as it was, as the other screens expect.
  if (position > 0) letterCode = kFirstLetterCode + position;
}
