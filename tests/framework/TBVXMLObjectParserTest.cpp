#include "framework/service/TBVXMLObjectParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "framework/service/TBVXMLAudioStreamParser.h"
#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLBookmarkActionsParser.h"
#include "framework/service/TBVXMLFavouritesParser.h"
#include "framework/service/TBVXMLInfosParser.h"
#include "framework/service/TBVXMLLocalizationParser.h"
#include "framework/service/TBVXMLMenuAssetParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "framework/service/TBVXMLStreamURLsParser.h"
#include "framework/service/TBVXMLTransactionParser.h"
#include "tests/framework/TBVXMLTestDocument.h"
#include "tests/support/HostileTitles.h"

namespace {

TEST(TBVXMLObjectParser, UnescapeDecodesUpperCaseEscapesOnly) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"A%41B", "AAB"},
      {"%4a", std::string("\x40")},  // a lower-case digit reads as 0
      {"50%", "50"},
      {"50%4", "50"},  // '%' and the one character after it are dropped
      {"a%%41",
       "a\x04"
       "1"},  // "%%4" is one escape: '%' reads as 0
      {"%00", std::string(1, '\0')},
      {"A%00B", std::string("A\0B", 3)},
      {"%FF%2B", "\xFF+"},
      {"", ""},
      {"no escapes", "no escapes"},
  };
  for (const Case& c : cases) {
    const TMAString s = TBVXMLObjectParser::Unescape(c.in);
    EXPECT_EQ(c.out, Bytes(s)) << c.in;
  }
  EXPECT_EQ(0, TBVXMLObjectParser::Unescape(nullptr).GetLength());
}

TEST(TBVXMLObjectParser, TrimRemovesBlanksAndLineEndsOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {" x\r\n", "x"},
      {"\tx ", "\tx"},  // tabs stay
      {"   ", ""},
      {"", ""},
      {std::string(1, '\0'), ""},  // a decoded %00 up front empties the string
      {std::string(" \0x", 3), ""},
      {std::string("A\0B", 3), std::string("A\0B", 3)},  // inner zero bytes are kept
      {std::string("A\0 ", 3), std::string("A\0", 2)},
      {"a b", "a b"},
  };
  for (const Case& c : cases) {
    TMAString s;
    s.SetData(c.in.data(), static_cast<int>(c.in.size()));
    TBVXMLObjectParser::Trim(s);
    EXPECT_EQ(c.out, Bytes(s)) << '"' << c.in << '"';
  }
}

TEST(TBVXMLObjectParser, DecimalValueReadsLikeAtoiButSaturates) {
  struct Case {
    const char* in;
    int out;
  };
  const Case cases[] = {
      {"42abc", 42},
      {"abc", 0},
      {" -7", -7},
      {"+5", 5},
      {"", 0},
      {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
      {"\t\n12", 12},
      {"- 3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, TBVXMLObjectParser::DecimalValue(c.in)) << c.in;
}

// Reads one attribute or the text of the first element under the root
// through the readers, the way the typed parsers do.
class TBVXMLValueReaders : public ::testing::Test {
 protected:
  xmlNodePtr FirstElement(const std::string& body) {
    // A Presets element is a valid content part; its attributes and
    // children are free for these checks.
    EXPECT_TRUE(ParseParts(parser, "<Presets>" + body + "</Presets>"));
    return parser.GetPresetsParser()->element->children;
  }
  TBVXMLParser parser;
};

TEST_F(TBVXMLValueReaders, AttributeValuesAreUnescapedTrimmedAndCutAtZeroBytes) {
  xmlNodePtr node = FirstElement(
      "<X A=\" %20x \" B=\"&#37;41\" C=\"A%00B\" D=\"\" E=\"&amp;%26\" F=\"%41%\" Title=\"t\"/>");
  TMAString out("unchanged");
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "A", out));
  EXPECT_EQ("x", Bytes(out));
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "B", out));  // references first, then %XX
  EXPECT_EQ("A", Bytes(out));
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "C", out));
  EXPECT_EQ("A", Bytes(out));  // length and C text agree
  EXPECT_EQ(1, out.GetLength());
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "D", out));
  EXPECT_EQ("", Bytes(out));
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "E", out));
  EXPECT_EQ("&&", Bytes(out));
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "F", out));
  EXPECT_EQ("A", Bytes(out));

  out = "unchanged";
  EXPECT_FALSE(TBVXMLObjectParser::GetAttribute(node, "a", out));  // attribute names are exact
  EXPECT_FALSE(TBVXMLObjectParser::GetAttribute(node, "title", out));
  EXPECT_EQ("unchanged", Bytes(out));
}

TEST_F(TBVXMLValueReaders, BooleansAreNumbers) {
  xmlNodePtr node =
      FirstElement("<X One=\"1\" Two=\"2\" Zero=\"0\" Empty=\"\" Word=\"true\" Neg=\"-1\"/>");
  struct Case {
    const char* name;
    bool value;
  };
  const Case cases[] = {{"One", true},    {"Two", true},   {"Zero", false},
                        {"Empty", false}, {"Word", false}, {"Neg", true}};
  for (const Case& c : cases) {
    bool b = !c.value;
    EXPECT_TRUE(TBVXMLObjectParser::GetAttributeBool(node, c.name, &b)) << c.name;
    EXPECT_EQ(c.value, b) << c.name;
  }
  bool untouched = true;
  EXPECT_FALSE(TBVXMLObjectParser::GetAttributeBool(node, "Missing", &untouched));
  EXPECT_TRUE(untouched);
}

TEST_F(TBVXMLValueReaders, TextIsPresentWhenAnyTextChildIs) {
  xmlNodePtr node = FirstElement(
      "<A> </A><B/><C><![CDATA[ 4%32 ]]></C><D>x<!-- c -->y</D><E><F>inner</F></E><G>%20</G>");
  TMAString out("unchanged");
  EXPECT_TRUE(TBVXMLObjectParser::GetText(node, out));  // blank text, trimmed to empty, is there
  EXPECT_EQ("", Bytes(out));
  out = "unchanged";
  EXPECT_FALSE(TBVXMLObjectParser::GetText(node->next, out));
  EXPECT_EQ("unchanged", Bytes(out));
  int n = 0;
  EXPECT_TRUE(TBVXMLObjectParser::GetTextInt(node->next->next, &n));
  EXPECT_EQ(42, n);
  EXPECT_TRUE(TBVXMLObjectParser::GetText(node->next->next->next, out));
  EXPECT_EQ("xy", Bytes(out));
  EXPECT_FALSE(
      TBVXMLObjectParser::GetText(node->next->next->next->next, out));  // only an element child
  EXPECT_TRUE(TBVXMLObjectParser::GetText(node->next->next->next->next->next, out));
  EXPECT_EQ("", Bytes(out));
}

TEST_F(TBVXMLValueReaders, ElementNamesIgnoreCaseAndCountChildrenCountsEveryNode) {
  xmlNodePtr node = FirstElement("<mEnUiTeM>a<!--c--><b/></mEnUiTeM>");
  EXPECT_TRUE(TBVXMLObjectParser::IsElement(node, "MenuItem"));
  EXPECT_TRUE(TBVXMLObjectParser::IsElement(node, "MENUITEM"));
  EXPECT_FALSE(TBVXMLObjectParser::IsElement(node, "MenuItems"));
  EXPECT_FALSE(TBVXMLObjectParser::IsElement(node->children, "text"));  // a text node is no element
  EXPECT_FALSE(TBVXMLObjectParser::IsElement(nullptr, "MenuItem"));
  EXPECT_EQ(3, TBVXMLObjectParser::CountChildren(node));
  EXPECT_EQ(0, TBVXMLObjectParser::CountChildren(nullptr));
}

// A text the screens show takes the display's Latin-1 with no control
// byte, as every title from outside does: a reference gives its character
// (its Latin-1 letter, or '?' past Latin-1), an escaped byte keeps the
// character set it was written in, and control bytes, however they came,
// show as '?'. Line ends and blanks at the ends are trimmed first, as for
// every value. Each text is read as an attribute and as an element's text.
TEST_F(TBVXMLValueReaders, ShownTextsTakeTheDisplaysLatin1) {
  struct Case {
    std::string sent;
    std::string shown;
  };
  std::vector<Case> cases = {
      {"a%0Ab", "a?b"},
      {"a%1B[2Jb", "a?[2Jb"},
      {"a%85b", "a?b"},          // C1 in Latin-1
      {"a%C2%85b", "a?b"},       // and in UTF-8
      {"a%07%09%7Fb", "a???b"},  // BEL, TAB, DEL
      {"a&#10;&#13;b", "a??b"},
      {"a&#133;&#127;b", "a??b"},
      {"Caf&#233;", "Caf\xE9"},
      {"Caf&#xE9;", "Caf\xE9"},
      {"&#x20AC;5", "?5"},        // past Latin-1
      {"Caf%E9", "Caf\xE9"},      // escaped Latin-1 stays Latin-1
      {"Caf%C3%A9", "Caf\xE9"},   // escaped UTF-8 is converted
      {"&#233;%E9", "\xE9\xE9"},  // each in its own character set
      {"&#233;%C3%A9", "\xE9\xE9"},
      {"Caf\xE9", "Caf\xE9"},  // a Latin-1 document's own letter
      {" %0A x%0D%0A ", "x"},  // line ends trimmed, not shown
      {"&#10;x&#10;", "x"},
      {"Rock%20FM", "Rock FM"},
      {"&#37;41", "A"},
      {"A%00B", "A"},
      {"&amp;%26", "&&"},
  };
  for (const HostileTitle& t : kHostileTitles) cases.push_back({PercentEscaped(t.bytes), t.shown});
  std::string attributes;
  std::string texts;
  for (size_t i = 0; i < cases.size(); i++) {
    attributes += " A" + std::to_string(i) + "=\"" + cases[i].sent + "\"";
    texts += "<T>" + cases[i].sent + "</T>";
  }
  xmlNodePtr node = FirstElement("<X" + attributes + "/>" + texts);
  xmlNodePtr text = node->next;
  for (size_t i = 0; i < cases.size(); i++, text = text->next) {
    SCOPED_TRACE(cases[i].sent);
    TMAString out;
    EXPECT_TRUE(
        TBVXMLObjectParser::GetShownAttribute(node, ("A" + std::to_string(i)).c_str(), out));
    EXPECT_EQ(cases[i].shown, Bytes(out));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(TBVXMLObjectParser::GetShownText(text, out));
    EXPECT_EQ(cases[i].shown, Bytes(out));
  }
  // Values that are not shown (addresses, data sent back) keep their bytes.
  TMAString out;
  EXPECT_TRUE(TBVXMLObjectParser::GetAttribute(node, "A1", out));
  EXPECT_EQ("a\x1B[2Jb", Bytes(out));
}

// The title of the first item of a menu or of the localisation list.
template <typename Items>
TMAString FirstItemTitle(Items* items) {
  int id = 0;
  int icon = 0;
  TMAString title;
  EXPECT_TRUE(items->FirstMenuItem(&id, title, &icon));
  return title;
}

// Every text of the service's documents that a screen shows, a title or a
// row, is read as a shown text: one hostile value in each.
TEST(TBVXMLShownTexts, EveryTitleAndRowOfTheServiceIsShownInLatin1) {
  const std::string sent = "a%1Bb&#233;%E9";
  const std::string shown = "a?b\xE9\xE9";
  const std::string stream = "<AudioStream><StreamURLs><StreamURL>http://a/" + sent +
                             "</StreamURL></StreamURLs></AudioStream>";
  using Read = std::function<TMAString(TBVXMLParser&)>;
  const struct {
    const char* what;
    std::string parts;
    Read read;
  } cases[] = {
      {"menu title",
       "<Menu MenuID=\"1\" Title=\"" + sent +
           "\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Node/></Menu>",
       [](TBVXMLParser& p) { return p.GetMenuNodeParser()->title; }},
      {"menu row",
       "<Menu MenuID=\"1\" Title=\"t\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Node>"
       "<MenuItem MenuID=\"2\" Title=\"" +
           sent + "\" IconID=\"1\"/></Node></Menu>",
       [](TBVXMLParser& p) { return FirstItemTitle(p.GetMenuNodeParser()); }},
      {"station title",
       "<Menu MenuID=\"1\" Title=\"" + sent +
           "\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Asset Type=\"1\" "
           "PlayMode=\"1\" AuthProfile=\"0\">" +
           stream + "</Asset></Menu>",
       [](TBVXMLParser& p) { return p.GetMenuAssetParser()->title; }},
      {"bookmark rows",
       "<Menu MenuID=\"1\" Title=\"t\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Asset "
       "Type=\"1\" PlayMode=\"1\" AuthProfile=\"0\">" +
           stream +
           "<BookmarkActions><BookmarkAction BeginTime=\"0\" EndTime=\"9\" ExtraData=\"x\" "
           "ShowUser=\"1\" ShowUserTitle=\"" +
           sent + "\" AddInContextualMenu=\"1\" ContextualMenuTitle=\"" + sent +
           "\"/></BookmarkActions></Asset></Menu>",
       [](TBVXMLParser& p) {
         int begin = 0, end = 0;
         bool user = false, menu = false;
         TMAString extra, userTitle, menuTitle;
         EXPECT_TRUE(p.GetMenuAssetParser()->bookmarkActions->FirstBookmarkAction(
             &begin, &end, extra, &user, userTitle, &menu, menuTitle));
         EXPECT_EQ(Bytes(userTitle), Bytes(menuTitle));
         return userTitle;
       }},
      {"preset row",
       "<Presets><Preset Button=\"1\" MenuID=\"2\" Title=\"" + sent + "\" IconID=\"1\"/></Presets>",
       [](TBVXMLParser& p) {
         uint8_t button = 0;
         int id = 0, icon = 0;
         TMAString title;
         EXPECT_TRUE(p.GetPresetsParser()->FirstPreset(&button, &id, title, &icon));
         return title;
       }},
      {"favourite row and its text line",
       "<Favourites><Favourite FavouriteID=\"1\" Title=\"" + sent +
           "\" Status=\"0\" CanContinuePlaying=\"0\"><TextLine Position=\"2\">" + sent +
           "</TextLine></Favourite></Favourites>",
       [](TBVXMLParser& p) {
         int id = 0, status = 0, menu = 0, start = 0;
         bool more = false;
         TMAString title, lines[TBVXMLObjectParser::kTextLineCount];
         EXPECT_TRUE(p.GetFavouritesParser()->FirstFavourite(&id, title, &status, &more, &menu,
                                                             &start, lines));
         EXPECT_EQ(Bytes(title), Bytes(lines[1]));
         return title;
       }},
      {"localisation row",
       "<Localization Status=\"1\" CurrentID=\"1\"><MenuItem MenuID=\"1\" Title=\"" + sent +
           "\" IconID=\"1\"/></Localization>",
       [](TBVXMLParser& p) { return FirstItemTitle(p.GetLocalizationParser()); }},
      {"transaction title and text line",
       "<Transaction TransactionID=\"1\" MenuID=\"2\" BackMenuID=\"0\"><Screen Title=\"" + sent +
           "\"><TextLines><TextLine Position=\"1\">" + sent +
           "</TextLine></TextLines></Screen></Transaction>",
       [](TBVXMLParser& p) {
         EXPECT_EQ(Bytes(p.GetTransactionParser()->title),
                   Bytes(p.GetTransactionParser()->textLines[0]));
         return p.GetTransactionParser()->title;
       }},
      {"error title", "<Authentication><Error Code=\"5\" Title=\"" + sent + "\"/></Authentication>",
       [](TBVXMLParser& p) { return p.authentication->errorTitle; }},
      {"information texts",
       "<Infos DelayOfNextRequest=\"60\"><Info StaticText=\"" + sent +
           "\"><InfoItem ScrollingText=\"" + sent + "\"/></Info></Infos>",
       [](TBVXMLParser& p) {
         TMAString staticText, scrollingText;
         EXPECT_TRUE(p.GetInfosParser()->FirstInfo(staticText, nullptr));
         EXPECT_TRUE(p.GetInfosParser()->FirstInfoItem(scrollingText, nullptr));
         EXPECT_EQ(Bytes(staticText), Bytes(scrollingText));
         return staticText;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBVXMLParser p;
    ASSERT_TRUE(ParseParts(p, c.parts));
    EXPECT_EQ(shown, Bytes(c.read(p)));
  }
  // A stream's address is no shown text: its bytes reach the engine as sent.
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(p, cases[2].parts));
  TMAString host, address, url;
  uint16_t port = 0;
  uint8_t access = 0;
  ASSERT_TRUE(p.GetMenuAssetParser()->audioStream->streamURLs->FirstStreamURL(host, address, &port,
                                                                              url, &access));
  EXPECT_EQ(
      "http://a/a\x1B"
      "b\xC3\xA9\xE9",
      Bytes(url));
}

}  // namespace
