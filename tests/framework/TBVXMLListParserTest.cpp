// List and screen documents.
#include <gtest/gtest.h>

#include <string>

#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLBase64Data.h"
#include "framework/service/TBVXMLButtonsParser.h"
#include "framework/service/TBVXMLFavouritesParser.h"
#include "framework/service/TBVXMLInfosParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "tests/framework/TBVXMLTestDocument.h"

namespace {

// Returns the decoded bytes as a string. A null data pointer reads as empty, so a cleared icon
// compares equal to an empty payload.
std::string Payload(const TBVXMLBase64Data& d) {
  return d.data ? std::string(reinterpret_cast<const char*>(d.data), d.size) : std::string();
}

// Holds the four outputs of the preset cursor so each call can pass them by pointer or reference.
// Fields start at zero, so a failed read that writes nothing leaves the earlier values visible.
struct PresetOut {
  uint8_t button = 0;
  int menuID = 0;
  TMAString title;
  int iconID = 0;
};

// A self-closing list has no children, so the count is 0 and both First and Last fail without
// writing anything.
TEST(TBVXMLPresetsParser, EmptyListsParse) {
  TBVXMLParser p;
  PresetOut o;
  ASSERT_TRUE(ParseParts(p, "<Presets/>"));
  EXPECT_EQ(0, p.GetPresetsParser()->count);
  EXPECT_FALSE(p.GetPresetsParser()->FirstPreset(&o.button, &o.menuID, o.title, &o.iconID));
  EXPECT_FALSE(p.GetPresetsParser()->LastPreset(&o.button, &o.menuID, o.title, &o.iconID));

  // Pretty-printed, the empty list keeps one blank text: it still parses,
  // counts one node and reads no preset.
  ASSERT_TRUE(ParseText(p, "<Brisval>\n  <Presets>\n  </Presets>\n</Brisval>"));
  EXPECT_EQ(1, p.GetPresetsParser()->count);
  EXPECT_FALSE(p.GetPresetsParser()->FirstPreset(&o.button, &o.menuID, o.title, &o.iconID));
  EXPECT_FALSE(p.GetPresetsParser()->NextPreset(&o.button, &o.menuID, o.title, &o.iconID));
}

// Only buttons 1 and 8 are handed out here; 9, 0 and -3 fail. 265 and 257 fail even though their
// low bytes are 9 and 1, so the button is checked before it is narrowed into the uint8_t output.
TEST(TBVXMLPresetsParser, ButtonsOutsideThePresetKeysDoNotRead) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(p,
                         "<Presets>"
                         "<Preset Button=\"1\" MenuID=\"100\" Title=\"One\" IconID=\"7\"/>"
                         "<Preset Button=\"9\" MenuID=\"109\" Title=\"Nine\" IconID=\"7\"/>"
                         "<Preset Button=\"265\" MenuID=\"265\" Title=\"Low byte 9\" IconID=\"7\"/>"
                         "<Preset Button=\"257\" MenuID=\"257\" Title=\"Low byte 1\" IconID=\"7\"/>"
                         "<Preset Button=\"0\" MenuID=\"0\" Title=\"Zero\" IconID=\"7\"/>"
                         "<Preset Button=\"-3\" MenuID=\"0\" Title=\"Negative\" IconID=\"7\"/>"
                         "<Preset Button=\"8\" MenuID=\"108\" Title=\"Eight\" IconID=\"7\"/>"
                         "<Preset Button=\"2\" Title=\"No menu\" IconID=\"7\"/>"
                         "</Presets>"));
  TBVXMLPresetsParser* presets = p.GetPresetsParser();
  // Every Preset element is counted, whether or not it can be read back.
  EXPECT_EQ(8, presets->count);
  PresetOut o;
  ASSERT_TRUE(presets->FirstPreset(&o.button, &o.menuID, o.title, &o.iconID));
  EXPECT_EQ(1, o.button);
  EXPECT_EQ(100, o.menuID);
  EXPECT_STREQ("One", o.title.GetString());
  EXPECT_EQ(7, o.iconID);
  // The five entries with buttons 9, 265, 257, 0 and -3 each return false and leave the output
  // button at 1, so a rejected button is never written.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(presets->NextPreset(&o.button, &o.menuID, o.title, &o.iconID)) << i;
    EXPECT_EQ(1, o.button) << i;  // never handed out
  }
  // The cursor still moved over each failed entry, so the sixth preset, button 8, is reached here.
  ASSERT_TRUE(presets->NextPreset(&o.button, &o.menuID, o.title, &o.iconID));
  EXPECT_EQ(8, o.button);
  EXPECT_FALSE(presets->NextPreset(&o.button, &o.menuID, o.title, &o.iconID));  // no MenuID
  EXPECT_FALSE(presets->NextPreset(&o.button, &o.menuID, o.title, &o.iconID));  // past the end
  // The failed step past the end left the cursor on the last entry, so stepping back lands on
  // button 8 and not further back.
  ASSERT_TRUE(presets->PreviousPreset(&o.button, &o.menuID, o.title, &o.iconID));
  EXPECT_EQ(8, o.button);
  ASSERT_TRUE(presets->FirstPreset(&o.button, &o.menuID, o.title, &o.iconID));
  // Stepping back from the first entry fails; there is nothing before it.
  EXPECT_FALSE(presets->PreviousPreset(&o.button, &o.menuID, o.title, &o.iconID));
}

// Read chooses First or Next so the test can walk the list with one call. The sentinels (-1 and
// "l1" to "l4") show which outputs a read actually wrote.
struct FavouriteOut {
  bool Read(TBVXMLFavouritesParser* f, bool first) {
    return first
               ? f->FirstFavourite(&id, title, &status, &canContinue, &menuID, &listenStart, lines)
               : f->NextFavourite(&id, title, &status, &canContinue, &menuID, &listenStart, lines);
  }
  int id = 0;
  TMAString title;
  int status = 0;
  bool canContinue = false;
  int menuID = -1;
  int listenStart = -1;
  // A TextLine with Position n writes lines[n - 1]. A slot no TextLine names keeps its marker.
  TMAString lines[4] = {"l1", "l2", "l3", "l4"};
};

TEST(TBVXMLFavouritesParser, ReadsFavouritesAndTheirTextLines) {
  TBVXMLParser p;
  ASSERT_TRUE(
      ParseParts(p,
                 "<Favourites>"
                 "<Favourite FavouriteID=\"5\" Title=\"Morning\" Status=\"2\" "
                 "CanContinuePlaying=\"0\" MenuID=\"77\">"
                 "<TextLine Position=\"2\">second</TextLine><TextLine Position=\"4\"/></Favourite>"
                 "<Favourite FavouriteID=\"6\" Title=\"Evening\" Status=\"1\" "
                 "CanContinuePlaying=\"1\" MenuID=\"88\" "
                 "ListenStartTime=\"1200\"/>"
                 "<Favourite FavouriteID=\"7\" Title=\"t\" Status=\"1\" CanContinuePlaying=\"1\" "
                 "MenuID=\"88\"/>"
                 "<Favourite FavouriteID=\"8\" Title=\"t\" Status=\"1\" CanContinuePlaying=\"0\">"
                 "<TextLine Position=\"5\">x</TextLine></Favourite>"
                 "<Favourite FavouriteID=\"9\" Title=\"t\" Status=\"1\" CanContinuePlaying=\"0\">"
                 "<TextLine Position=\"0\">x</TextLine></Favourite>"
                 "<Favourite FavouriteID=\"10\" Title=\"t\" Status=\"1\" CanContinuePlaying=\"0\">"
                 "<TextLine Position=\"-1\">x</TextLine></Favourite>"
                 "<Favourite FavouriteID=\"11\" Title=\"t\" Status=\"1\" "
                 "CanContinuePlaying=\"0\"><Other/></Favourite>"
                 "<Favourite FavouriteID=\"12\" Title=\"t\" Status=\"1\" CanContinuePlaying=\"0\">"
                 "<TextLine>no position</TextLine></Favourite>"
                 "</Favourites>"));
  TBVXMLFavouritesParser* f = p.GetFavouritesParser();
  ASSERT_NE(nullptr, f);
  // All eight Favourite elements are counted, including the six that fail to read.
  EXPECT_EQ(8, f->count);
  FavouriteOut o;
  ASSERT_TRUE(o.Read(f, true));
  EXPECT_EQ(5, o.id);
  EXPECT_STREQ("Morning", o.title.GetString());
  EXPECT_EQ(2, o.status);
  EXPECT_FALSE(o.canContinue);
  EXPECT_EQ(0, o.menuID);  // not read when it cannot continue
  // The -1 sentinel became 0 although this favourite has no ListenStartTime, so a skipped value is
  // reset rather than left alone.
  EXPECT_EQ(0, o.listenStart);
  EXPECT_STREQ("l1", o.lines[0].GetString());  // not named: unchanged
  EXPECT_STREQ("second", o.lines[1].GetString());
  EXPECT_STREQ("l3", o.lines[2].GetString());
  EXPECT_STREQ("", o.lines[3].GetString());  // named without text: emptied
  ASSERT_TRUE(o.Read(f, false));
  EXPECT_TRUE(o.canContinue);
  EXPECT_EQ(88, o.menuID);
  // With CanContinuePlaying set, both MenuID (88) and ListenStartTime (1200) are read.
  EXPECT_EQ(1200, o.listenStart);
  // Favourites 7 to 12 each fail but still write their id first. 7 can continue but lacks
  // ListenStartTime. 8, 9 and 10 name positions 5, 0 and -1, outside 1..4. 11 has an unknown
  // child, and 12 has a TextLine without Position.
  for (int id = 7; id <= 12; ++id) {
    EXPECT_FALSE(o.Read(f, false)) << id;
    EXPECT_EQ(id, o.id);
  }
  // Past the end the read fails and writes nothing, so id stays 12.
  EXPECT_FALSE(o.Read(f, false));
  EXPECT_EQ(12, o.id);
}

// Each text breaks one rule: no Info at all; no DelayOfNextRequest; a first Info with no InfoItem;
// a comment ahead of the first Info. Each time the parse fails, yet the content type still reads
// 7.
TEST(TBVXMLInfosParser, ParseNeedsAFirstInfoWithItems) {
  const char* failing[] = {
      "<Infos DelayOfNextRequest=\"60\"/>",
      "<Infos><Info StaticText=\"s\"><InfoItem ScrollingText=\"x\"/></Info></Infos>",
      "<Infos DelayOfNextRequest=\"60\"><Info StaticText=\"s\"/>"
      "<Info StaticText=\"t\"><InfoItem ScrollingText=\"x\"/></Info></Infos>",
      "<Infos DelayOfNextRequest=\"60\"><!-- c --><Info StaticText=\"t\"><InfoItem "
      "ScrollingText=\"x\"/></Info>"
      "</Infos>",
  };
  for (const char* text : failing) {
    TBVXMLParser p;
    EXPECT_FALSE(ParseParts(p, text)) << text;
    EXPECT_EQ(7, p.GetContentType()) << text;
  }
}

TEST(TBVXMLInfosParser, TwoCursorsWalkInfosAndItems) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(p,
                         "<Infos DelayOfNextRequest=\"300\">"
                         "<Info StaticText=\"News\" IconData=\"QUJD\">"
                         "<InfoItem ScrollingText=\"first\" IconData=\"QQ==\"/>"
                         "<InfoItem ScrollingText=\"second\"/>"
                         "<InfoItem IconData=\"QQ==\"/>"
                         "</Info>"
                         "<Info StaticText=\"Empty\"/>"
                         "<Info StaticText=\"Weather\"><InfoItem ScrollingText=\"sunny\"/></Info>"
                         "</Infos>"));
  TBVXMLInfosParser* infos = p.GetInfosParser();
  ASSERT_NE(nullptr, infos);
  EXPECT_EQ(300, infos->delayOfNextRequest);
  // itemCount is the number of items in the current Info, which after parsing is the first one,
  // "News".
  EXPECT_EQ(3, infos->infoCount);
  EXPECT_EQ(3, infos->itemCount);

  TMAString text;
  TBVXMLBase64Data icon;
  ASSERT_TRUE(infos->FirstInfo(text, &icon));
  EXPECT_STREQ("News", text.GetString());
  // IconData "QUJD" is decoded as Base64, giving "ABC".
  EXPECT_EQ("ABC", Payload(icon));
  ASSERT_TRUE(infos->FirstInfoItem(text, &icon));
  EXPECT_STREQ("first", text.GetString());
  EXPECT_EQ("A", Payload(icon));
  ASSERT_TRUE(infos->NextInfoItem(text, &icon));
  EXPECT_STREQ("second", text.GetString());
  EXPECT_EQ(nullptr, icon.data);                   // no IconData clears the caller's icon
  // The third item has an icon but no ScrollingText, so it fails.
  EXPECT_FALSE(infos->NextInfoItem(text, &icon));  // no ScrollingText
  EXPECT_FALSE(infos->NextInfoItem(text, &icon));
  EXPECT_FALSE(infos->LastInfoItem(text, &icon));  // the last item has no ScrollingText
  // The failed LastInfoItem still moved the item cursor onto the third item, so stepping back
  // gives "second".
  ASSERT_TRUE(infos->PreviousInfoItem(text, &icon));
  EXPECT_STREQ("second", text.GetString());

  // Moving onto an Info with no items fails but still makes it current. itemCount drops to 0, so
  // the item cursor always follows the current Info.
  EXPECT_FALSE(infos->NextInfo(text, &icon));  // an Info without items
  EXPECT_EQ(0, infos->itemCount);
  EXPECT_FALSE(infos->FirstInfoItem(text, &icon));
  // The info cursor stayed on the empty Info, so the next step reaches "Weather".
  ASSERT_TRUE(infos->NextInfo(text, &icon));  // goes on after it
  EXPECT_STREQ("Weather", text.GetString());
  EXPECT_EQ(1, infos->itemCount);
  // A null icon pointer is accepted when the caller has no use for the icon.
  ASSERT_TRUE(infos->FirstInfoItem(text, nullptr));
  EXPECT_STREQ("sunny", text.GetString());
  // NextInfo past the end fails, while LastInfo still reads "Weather".
  EXPECT_FALSE(infos->NextInfo(text, &icon));
  ASSERT_TRUE(infos->LastInfo(text, &icon));
  EXPECT_STREQ("Weather", text.GetString());
  ASSERT_TRUE(infos->FirstInfo(text, &icon));
  EXPECT_FALSE(infos->PreviousInfo(text, &icon));
}

// The smallest screen the rules accept: a Title and one TextLine at Position 1.
const char kScreen[] =
    "<Screen Title=\"Buy\"><TextLines><TextLine "
    "Position=\"1\">Price</TextLine></TextLines></Screen>";
// The three attributes a Transaction must have; removing BackMenuID makes the parse fail.
const char kTransactionAttributes[] = "TransactionID=\"4\" MenuID=\"40\" BackMenuID=\"41\"";

// Wraps children in a Transaction element carrying the given attributes.
std::string Transaction(const std::string& children,
                        const std::string& attributes = kTransactionAttributes) {
  return "<Transaction " + attributes + ">" + children + "</Transaction>";
}

// Each case breaks one rule. ReloadTime without ReloadExtraData fails. So does a missing screen,
// and ImageData lacking Height or text. A Screen needs a Title, and an empty TextLines is allowed,
// but an unknown child, a comment or Position 5 is not. An empty AudioStream or Buttons after the
// screen fails; complete ones pass.
TEST(TBVXMLTransactionParser, Rules) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::string stream =
      "<AudioStream><StreamURLs><StreamURL>u</StreamURL></StreamURLs></AudioStream>";
  const std::string buttons = "<Buttons><Button Type=\"2\" Button=\"15\" Mode=\"0\"/></Buttons>";
  const Case cases[] = {
      {Transaction(kScreen), true},
      {Transaction(kScreen, "TransactionID=\"4\" MenuID=\"40\""), false},
      {Transaction(kScreen,
                   "TransactionID=\"4\" MenuID=\"40\" BackMenuID=\"41\" ReloadTime=\"30\""),
       false},
      {Transaction(""), false},
      {Transaction(stream + buttons), false},  // no screen
      {Transaction("<Screen Title=\"t\"><ImageData Width=\"1\" Height=\"1\"/></Screen>"), false},
      {Transaction("<Screen Title=\"t\"><ImageData Width=\"1\">QUJD</ImageData></Screen>"), false},
      {Transaction("<Screen><TextLines/></Screen>"), false},
      {Transaction("<Screen Title=\"t\"/>"), false},
      {Transaction("<Screen Title=\"t\"><Other/><TextLines/></Screen>"), false},
      {Transaction("<Screen Title=\"t\"><TextLines/></Screen>"), true},  // no lines is accepted
      {Transaction(
           "<Screen Title=\"t\"><TextLines><TextLine Position=\"5\"/></TextLines></Screen>"),
       false},
      {Transaction("<Screen Title=\"t\"><TextLines><!-- c --></TextLines></Screen>"), false},
      {Transaction(std::string(kScreen) + "<Other/>"), false},
      {Transaction(std::string(kScreen) + "<AudioStream/>"), false},
      {Transaction(std::string(kScreen) + "<Buttons/>"), false},
      {Transaction(std::string(kScreen) + stream + buttons), true},
  };
  for (const Case& c : cases) {
    TBVXMLParser p;
    EXPECT_EQ(c.ok, ParseParts(p, c.text)) << c.text;
  }
}

// Two screens are given. Fields written by the second overwrite the first, while the text lines
// set only by the first screen stay.
TEST(TBVXMLTransactionParser, ReadsScreenStreamButtonsAndReload) {
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(
      p,
      Transaction(
          "<Screen Title=\"First\"><TextLines><TextLine Position=\"1\">one</TextLine>"
          "<TextLine Position=\"3\"> three </TextLine></TextLines><ImageData Width=\"9\"/></Screen>"
          "<Screen Title=\"Second\"><ImageData Width=\"16\" "
          "Height=\"8\">QU\nJD</ImageData></Screen>"
          "<AudioStream><StreamType>3</StreamType><StreamURLs><StreamURL>u</StreamURL></StreamURLs>"
          "</AudioStream>"
          "<Buttons><Button Type=\"1\" Button=\"15\" Mode=\"1\" ExtraData=\"buy%3D1\"/>"
          "<Button Type=\"2\" Button=\"12\" Mode=\"0\"/>"
          "<Button Type=\"257\" Button=\"13\" Mode=\"0\"/>"
          "<Button Type=\"3\" Mode=\"0\"/></Buttons>",
          std::string(kTransactionAttributes) + " ReloadTime=\"2000\" ReloadExtraData=\"again\"")));
  TBVXMLTransactionParser* t = p.GetTransactionParser();
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(4, t->transactionID);
  EXPECT_EQ(40, t->menuID);
  EXPECT_EQ(41, t->backMenuID);
  EXPECT_TRUE(t->hasReload);
  EXPECT_EQ(2000, t->reloadTime);
  EXPECT_STREQ("again", t->reloadExtraData.GetString());
  EXPECT_STREQ("Second", t->title.GetString());  // the second screen's title
  EXPECT_TRUE(t->hasTextLines);
  // Position 1 fills textLines[0] and Position 3 fills textLines[2]. The unnamed middle slot stays
  // empty, and " three " is trimmed.
  EXPECT_STREQ("one", t->textLines[0].GetString());
  EXPECT_STREQ("", t->textLines[1].GetString());
  EXPECT_STREQ("three", t->textLines[2].GetString());
  EXPECT_TRUE(t->hasImage);
  EXPECT_EQ(16, t->imageWidth);
  EXPECT_EQ(8, t->imageHeight);
  // The newline inside "QU\nJD" is skipped by the Base64 decoder, so the image is "ABC".
  EXPECT_EQ("ABC", Payload(t->image));
  ASSERT_TRUE(t->hasAudioStream);
  EXPECT_EQ(3, t->audioStream->streamType);
  ASSERT_TRUE(t->hasButtons);
  TBVXMLButtonsParser* b = t->buttons;
  // All four Button elements are counted, including the two that fail to read.
  EXPECT_EQ(4, b->count);
  uint8_t type = 0;
  uint8_t button = 0;
  uint8_t mode = 0;
  TMAString extra("old");
  ASSERT_TRUE(b->FirstButton(&type, &button, &mode, extra));
  EXPECT_EQ(1, type);
  EXPECT_EQ(15, button);
  EXPECT_EQ(1, mode);
  // ExtraData is percent-decoded: "buy%3D1" becomes "buy=1", replacing "old".
  EXPECT_STREQ("buy=1", extra.GetString());
  ASSERT_TRUE(b->NextButton(&type, &button, &mode, extra));
  EXPECT_EQ(2, type);
  // A button without ExtraData empties the caller's string rather than keeping "buy=1".
  EXPECT_STREQ("", extra.GetString());
  EXPECT_FALSE(b->NextButton(&type, &button, &mode,
                             extra));  // type 257 is 1 by its low byte: needs ExtraData
  // The type was written (257 narrowed to 1) before the missing ExtraData made the read fail.
  EXPECT_EQ(1, type);
  EXPECT_FALSE(b->NextButton(&type, &button, &mode, extra));  // no Button
  EXPECT_FALSE(b->NextButton(&type, &button, &mode, extra));

  // Reusing the same parser for a plain transaction clears every optional flag, so parts from the
  // previous document do not carry over.
  ASSERT_TRUE(ParseParts(p, Transaction(kScreen)));
  EXPECT_FALSE(p.GetTransactionParser()->hasReload);
  EXPECT_FALSE(p.GetTransactionParser()->hasImage);
  EXPECT_FALSE(p.GetTransactionParser()->hasAudioStream);
  EXPECT_FALSE(p.GetTransactionParser()->hasButtons);
}

}  // namespace
