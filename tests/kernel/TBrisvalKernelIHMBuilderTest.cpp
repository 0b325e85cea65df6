/*
 * Tests for TBrisvalKernelIHMBuilder that check the exact display commands it sends. Each test
 * calls builder setters on a layout, then SendScreen or a single command, and compares the lines
 * recorded by DisplayCapture with a fixed trace. The fixture owns the capture, a FakeTool holding
 * the label texts, and the builder wired to both. Trace returns only what was sent since its
 * previous call, so a test can read it several times.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "kernel/TBrisvalKernelIHMBuilder.h"

namespace {

using Trace = std::vector<std::string>;

class IHMBuilderTest : public ::testing::Test {
 protected:
  // The texts table gives each label key a short value so the bar lines can be matched. 'Prev',
  // 'OK', 'Add' and 'Step' appear in the input-layout traces.
  IHMBuilderTest() {
    tool.texts = {{"KERNEL_IHM_PREVIOUS", "Prev"}, {"KERNEL_IHM_VALIDATE", "OK"},
                  {"KERNEL_IHM_ADD", "Add"},       {"KERNEL_IHM_NEXT", "Next"},
                  {"KERNEL_IHM_CANCEL", "Cancel"}, {"KERNEL_IHM_WIZARD_NEXT_STEP", "Step"}};
  }
  DisplayCapture capture;
  FakeTool tool;
  // Declared after capture and tool, so members are initialised in that order and both exist
  // before screen is built from their addresses.
  TBrisvalKernelIHMBuilder screen{&capture.client, &tool};
};

TEST_F(IHMBuilderTest, TwoItemListWithTheSecondSelected) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  screen.ClearList();
  screen.SetListTitle("Stations");
  screen.AddListItem("One", 3, 1);
  screen.AddListItem("Two", 4, 2);
  // The value 2 belongs to the second of two items, so the centre text reads '2/2'.
  screen.SelectListValue(2);
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "07 a0 b1",
                                 "08 a0 b0",
                                 "09 a0 b0 'Stations'",
                                 "0c a0 b2",
                                 "0d a0 b0",
                                 "13 a0 b1 'One' 3 0",
                                 "13 a1 b2 'Two' 4 0",
                                 "16 a0 b1",
                                 "17 a0 b0",
                                 "18 a0 bc '2/2' 0",
                                 "03 a0 b0",
                             }));
}

TEST_F(IHMBuilderTest, EmptyListShowsTheEmptyTextAndAFiveSpaceCentre) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  screen.ClearList();
  screen.SetListButton(TBrisvalKernelIHMBuilder::kBarLeft, "Back", 13);
  // With an empty list, the centre text given here is not sent; the trace shows five spaces
  // instead.
  screen.SetListButton(TBrisvalKernelIHMBuilder::kBarCentre, "ignored", 0);
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "07 a0 b1",
                                 "08 a0 b0",
                                 "09 a0 b0 ''",
                                 "0c a0 b4",
                                 "0d a0 b0",
                                 "0c a0 b4",
                                 "0d a0 b0",
                                 "11 a0 b1",
                                 "0f a2 b1 '<KERNEL_IHM_EMPTY>'",
                                 "16 a0 b1",
                                 "17 a0 b0",
                                 "18 a0 b29 'Back' 13",
                                 "18 a0 bc '     ' 0",
                                 "03 a0 b0",
                             }));
}

TEST_F(IHMBuilderTest, ListCounterAndCentreText) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  screen.ClearList();
  // Six items carry the values 0 to 5, so value 3 is at index 3.
  for (int i = 0; i < 6; i++) screen.AddListItem("x", 0, i);
  screen.SelectListValue(3);
  // Counter offset 100 plus index 3 plus one gives '104/120'. The total of 120 is taken as given.
  screen.SetListCounter(100, 120);
  screen.SendScreen();
  Trace t = capture.Trace();
  // The line before last is the centre button, because each screen trace here ends with the same
  // closing line.
  EXPECT_EQ(t[t.size() - 2], "18 a0 bc '104/120' 0");

  // Once a centre button is set, it replaces the counter text.
  screen.SetListButton(TBrisvalKernelIHMBuilder::kBarCentre, "Search", 7);
  screen.SendScreen();
  t = capture.Trace();
  EXPECT_EQ(t[t.size() - 2], "18 a0 b3c 'Search' 7");
}

TEST_F(IHMBuilderTest, ListRowsStayInsideTheListWhateverTheWindowRow) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutList;
  screen.ClearList();
  screen.AddListItem("Only", 0, 5);
  // Moving past the end of a one-item list twice must still leave the single row drawn.
  screen.SelectNextListItem();
  screen.SelectNextListItem();
  // A one-item list keeps whatever window row it had; draw it anyway.
  screen.SelectListValue(5);
  screen.SendScreen();
  const Trace t = capture.Trace();
  // Index 5 is the item line, after the same five heading lines that the two-item test starts
  // with.
  EXPECT_EQ(t[5], "13 a1 b1 'Only' 0 0");
  EXPECT_EQ(t[6], "16 a0 b1");
}

TEST_F(IHMBuilderTest, TextsAreCutToTheirFieldWidth) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutMenu;
  screen.ClearMenu();
  // The 70-character title goes out cut to 63 characters.
  screen.SetMenuTitle(std::string(70, 'T').c_str());
  screen.SetMenuLayout(2);
  // The 300-character row is cut to 255 characters.
  screen.AddMenuItem(std::string(300, 'r').c_str(), 1, ShowLink::kMenuRowScrolls);
  // A row flagged as a chrono goes out with empty text.
  screen.AddMenuItem("chrono", 2, ShowLink::kMenuRowCentred | ShowLink::kMenuRowChrono1);
  // The twenty-character button text keeps only its first 15 characters.
  screen.SetMenuButton(TBrisvalKernelIHMBuilder::kBarCentre, "12345678901234567890", 0);
  // An empty text is sent as it stands, with its code 14.
  screen.SetMenuButton(TBrisvalKernelIHMBuilder::kBarRight, "", 14);
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "07 a0 b1",
                                 "08 a0 b0",
                                 "09 a0 b0 '" + std::string(63, 'T') + "'",
                                 "0c a0 b4",
                                 "0d a0 b0",
                                 "11 a0 b2",
                                 "0f a1 b1 '" + std::string(255, 'r') + "'",
                                 "0f a6 b2 ''",
                                 "16 a0 b1",
                                 "17 a0 b0",
                                 "18 a0 bc '123456789012345' 0",
                                 "18 a0 b22 '' 14",
                                 "03 a0 b0",
                             }));
}

TEST_F(IHMBuilderTest, MenuDocumentReplacesTheRowsAndTheCentreTextlessIconIsTimed) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutMenu;
  screen.ClearMenu();
  screen.SetMenuLayout(1);
  screen.AddMenuItem("hidden", 1, 0);
  // The document takes the place of the item rows, so 'hidden' never appears. Its length of 11 is
  // one more than the ten characters of the document.
  screen.SetMenuDocument("<Brisval/>");
  // The trace shows the centre button with no text and code 9.
  screen.SetMenuButton(TBrisvalKernelIHMBuilder::kBarCentre, "", 9);
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "08 a0 b0",
                                 "07 a0 b2",
                                 "0c a0 b4",
                                 "0d a0 b0",
                                 "11 a0 b1",
                                 "20 a0 b0 len11",
                                 "16 a0 b1",
                                 "17 a0 b0",
                                 "18 a0 b34 '' 9",
                                 "03 a0 b0",
                             }));
}

TEST_F(IHMBuilderTest, MessageAndFormLayouts) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutMessage;
  screen.ClearMessage();
  screen.SetMessageArrow(ShowLink::kSideLeft, 1, 0);
  screen.SetMessageArrow(ShowLink::kSideRight, 0, 1);
  screen.SetMessageIndicator(true);
  // After hiding the bar, the trace has no button lines, only the two bar lines before the closing
  // one.
  screen.HideMessageBar();
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "08 a0 b0",
                                 "07 a0 b4",
                                 "0c a0 b1",
                                 "0d a0 b0",
                                 "0e a1 b1",
                                 "0e a2 b2",
                                 "2b a1 b2",
                                 "2b a2 b1",
                                 "2a a1 b1",
                                 "17 a0 b0",
                                 "16 a0 b2",
                                 "03 a0 b0",
                             }));

  screen.layout = TBrisvalKernelIHMBuilder::kLayoutForm;
  screen.ClearForm();
  screen.SetFormTitle("Screen");
  screen.SetFormLayout(2);
  // Each kind of form row has its own line: the plain row carries its value 7 and label, and the
  // value row carries both strings.
  screen.AddFormRow("Contrast", 7, 1, 1);
  screen.AddFormValueRow("IP", "10.0.0.2", 2);
  screen.SetFormButton(TBrisvalKernelIHMBuilder::kBarLeft, "Back", 13);
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "07 a0 b1",
                                 "08 a0 b0",
                                 "09 a0 b0 'Screen'",
                                 "0d a0 b0",
                                 "0c a0 b20",
                                 "1c a0 b2",
                                 "1b a1 b1 7 'Contrast'",
                                 "1d a0 b2 'IP' '10.0.0.2'",
                                 "16 a0 b1",
                                 "17 a0 b0",
                                 "18 a0 b29 'Back' 13",
                                 "03 a0 b0",
                             }));
}

TEST_F(IHMBuilderTest, InputLayoutSendsRowsAndTheBarOfTheCursor) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutInput;
  screen.SetInputTitle("Name");
  // SetInputText leaves the cursor on the last character. The bar then shows Prev, OK and Add with
  // the codes 13, 0 and 14.
  screen.SetInputText("ab", 10);
  screen.SendScreen();
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "07 a0 b1",
                                 "08 a0 b0",
                                 "09 a0 b0 'Name'",
                                 "0c a0 b8",
                                 "0d a0 b0",
                                 "15 a0 b4",
                                 "14 a0 b1 'ab' 2 1",
                                 "16 a0 b4",
                                 "17 a0 b0",
                                 "18 a0 b29 'Prev' 13",
                                 "18 a0 b1c 'OK' 0",
                                 "18 a0 b2a 'Add' 14",
                                 "03 a0 b0",
                             }));

  // The last position of an address, without and with the wizard step.
  screen.SetInputAddress("010.000.000.001");
  screen.InputCursorRight();
  // Editing the cursor only changes state held by the builder; nothing goes out until the next
  // SendScreen.
  EXPECT_TRUE(capture.Trace().empty());  // editing sends nothing
}

TEST_F(IHMBuilderTest, InputBarAtTheLastPositionOffersTheWizardStep) {
  screen.layout = TBrisvalKernelIHMBuilder::kLayoutInput;
  // An empty am/pm part leaves a trailing space in the row text '07 : 30 '.
  screen.SetInputTime("07", "30", "");
  // Three moves right reach the last minute digit at position 3. Without an am/pm part, the cursor
  // cannot move past it.
  for (int i = 0; i < 3; i++) screen.InputCursorRight();
  screen.SendScreen();
  Trace t = capture.Trace();
  EXPECT_EQ(t[6], "14 a0 b1 '07 : 30 ' 7 1");
  // At the last position, with no wizard step set, the right button is sent empty with code 0.
  EXPECT_EQ(t[t.size() - 2], "18 a0 b2 '' 0");
  // Setting a wizard step makes the same position offer 'Step' with code 14.
  screen.SetInputWizardStep(1);
  screen.SendScreen();
  t = capture.Trace();
  EXPECT_EQ(t[t.size() - 2], "18 a0 b2a 'Step' 14");
}

TEST_F(IHMBuilderTest, SingleCommands) {
  // Layout 0 draws nothing.
  screen.SendScreen();         // layout 0: nothing at all
  // The backlight starts low. Only a change is sent, so only the first true produces a line and
  // the second is silent.
  screen.SetBacklight(false);  // level starts low: nothing
  screen.SetBacklight(true);
  screen.SetBacklight(true);
  screen.SendStatusIcons(ShowLink::StatusIcon::kNoLevel);
  screen.SendPopup(ShowLink::PopupIcon::kError, "Wait");
  // Closing the popup sends the popup command again with empty text, followed by the closing line.
  screen.SendPopupClose();
  // StartChrono and SetChronoTotal each send a six-byte block.
  screen.StartChrono(1, 2, 3, false);
  screen.SetChronoTotal(0, 4, 5);
  screen.SetWaitValue(7);
  screen.StopWait();  // not the wait layout: nothing
  // The length 5 is one more than the four characters of '<x/>', as with the menu document.
  screen.SendInfos("<x/>", 5);
  EXPECT_EQ(capture.Trace(), (Trace{
                                 "06 a0 b1",
                                 "0b a0 b1",
                                 "1a a0 b4 'Wait'",
                                 "03 a0 b0",
                                 "1a a0 b0 ''",
                                 "03 a0 b0",
                                 "12 a1 b21 len6",
                                 "12 a5 b0 len6",
                                 "04 a0 b7",
                                 "17 a0 b0",
                                 "19 a4 b0 len5",
                                 "03 a0 b0",
                             }));
}

TEST_F(IHMBuilderTest, SearchLetters) {
  screen.letterCode = 236;
  // Stepping forward from 236 wraps to 201, which reads back as the letter '0'.
  screen.NextSearchLetter();
  EXPECT_EQ(screen.letterCode, 201);
  EXPECT_EQ(screen.GetSearchLetter(), '0');
  screen.PreviousSearchLetter();
  EXPECT_EQ(screen.letterCode, 236);
  // 'Z' leaves the code at 236, 'C' sets 213, and the lowercase 'a' changes nothing.
  screen.SetSearchLetter('Z');
  EXPECT_EQ(screen.letterCode, 236);
  screen.SetSearchLetter('C');
  EXPECT_EQ(screen.letterCode, 213);
  screen.SetSearchLetter('a');
  EXPECT_EQ(screen.letterCode, 213);
  // Only the Next and Previous calls send a line, with 201 and 236 written in hex as c9 and ec.
  // SetSearchLetter sends nothing.
  EXPECT_EQ(capture.Trace(), (Trace{"25 a0 bc9", "25 a0 bec"}));
  screen.letterCode = 0;
  // A letter code of 0 reads back as character 0.
  EXPECT_EQ(screen.GetSearchLetter(), 0);
}

TEST_F(IHMBuilderTest, PictureFileIsSentWholeOrNotAtAll) {
  char path[] = "/tmp/kernel-picture-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // A 600-byte file is sent as a single 600-byte block, followed by the closing line.
  std::vector<uint8_t> bmp(600, 0x5A);
  ASSERT_EQ(write(fd, bmp.data(), bmp.size()), 600);
  close(fd);
  screen.SendPictureFile(path);
  EXPECT_EQ(capture.Trace(), (Trace{"21 a0 b0 len600", "03 a0 b0"}));
  unlink(path);
  // Once the file is removed, sending it records nothing at all.
  screen.SendPictureFile(path);
  EXPECT_TRUE(capture.Drain().empty());
}

}  // namespace
