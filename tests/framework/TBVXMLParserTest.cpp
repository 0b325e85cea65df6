#include "framework/service/TBVXMLParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "framework/service/TBVXMLAuthenticationParser.h"
#include "framework/service/TBVXMLCacheParser.h"
#include "framework/service/TBVXMLMenuNodeParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "tests/framework/TBVXMLTestDocument.h"

namespace {

const char kMenu[] =
    "<Menu MenuID=\"12\" Title=\"Radio\" IconID=\"3\" BackMenuID=\"1\" IsCachable=\"1\">"
    "<Node><MenuItem MenuID=\"13\" Title=\"Jazz\" IconID=\"4\"/></Node></Menu>";

void ExpectEmpty(const TBVXMLParser& p) {
  EXPECT_EQ(nullptr, p.document);
  EXPECT_EQ(nullptr, p.authentication);
  EXPECT_EQ(nullptr, p.cache);
  EXPECT_EQ(nullptr, p.content);
  EXPECT_EQ(0, p.GetContentType());
}

TEST(TBVXMLParser, RefusesTextsThatAreNotBrisvalDocuments) {
  const char* texts[] = {
      "",
      "not xml at all",
      "<Brisval>",  // truncated
      "<Other/>",
      "<Brisval><Menu></Brisval>",  // not well-formed
      "<?xml version=\"1.0\"?>",
  };
  for (const char* text : texts) {
    TBVXMLParser p;
    EXPECT_FALSE(ParseText(p, text)) << text;
    EXPECT_EQ(nullptr, p.content) << text;
    EXPECT_EQ(nullptr, p.authentication) << text;
  }
}

TEST(TBVXMLParser, RootAndPartsFollowTheDocumentRules) {
  struct Case {
    std::string text;
    bool ok;
    int contentType;
  };
  const Case cases[] = {
      {"<brisval/>", true, 0},  // the root name ignores case
      {"<BRISVAL Version=\"9\"></BRISVAL>", true, 0},
      {BrisvalDocument("<Authentication><Error Code=\"666\" "
                       "Title=\"CACHE_CANTCONNECT_WIFI\"/></Authentication>"),
       true, 0},
      {BrisvalDocument(kMenu), true, 3},
      {BrisvalDocument("<menu MenuID=\"1\" Title=\"t\" IconID=\"0\" BackMenuID=\"0\" "
                       "IsCachable=\"0\"><node/></menu>"),
       true, 3},
      {BrisvalDocument("<Presets/><!-- between --><Cache ValidityMenus=\"1\" ValidityPresets=\"1\" "
                       "ValidityFavourites=\"1\"/>"),
       false, 5},  // a comment between two parts
      {BrisvalDocument("<Presets/>stray<Presets/>"), false, 5},
      {BrisvalDocument("<Presets/><?pi x?>"), false, 5},
      {BrisvalDocument("<Unknown/>"), false, 0},
      {BrisvalDocument("<Menu><!-- first --><Node/></Menu>"), false,
       0},  // Node must be the first child
      {BrisvalDocument("<Menu/>"), false, 0},
      {BrisvalDocument("<Menu><Other/></Menu>"), false, 0},
      // The content parser is built first and parsed after the last child.
      {BrisvalDocument("<Presets/><Unknown/>"), false, 5},
      {BrisvalDocument("<Infos/>"), false, 7},
      // A pretty-printed empty root keeps its blank text, which is a stray text.
      {"<Brisval>\n</Brisval>", false, 0},
      {"<Brisval>\n  <Presets/>\n</Brisval>", true, 5},
  };
  for (const Case& c : cases) {
    TBVXMLParser p;
    EXPECT_EQ(c.ok, ParseText(p, c.text)) << c.text;
    EXPECT_EQ(c.contentType, p.GetContentType()) << c.text;
  }
}

TEST(TBVXMLParser, AccountPartAloneParsesWithoutContent) {
  TBVXMLParser p;
  ASSERT_TRUE(
      ParseParts(p,
                 "<Authentication><Error Code=\"666\" Title=\"CACHE_CANTCONNECT_INTERNET\"/>"
                 "</Authentication>"));
  EXPECT_EQ(0, p.GetContentType());
  ASSERT_NE(nullptr, p.authentication);
  EXPECT_EQ(666, p.authentication->errorCode);
  EXPECT_STREQ("CACHE_CANTCONNECT_INTERNET", p.authentication->errorTitle.GetString());
  EXPECT_EQ(nullptr, p.GetMenuNodeParser());
  EXPECT_EQ(nullptr, p.GetPresetsParser());
}

TEST(TBVXMLParser, LastContentPartWinsAndOnlyItIsParsed) {
  TBVXMLParser p;
  // The menu is replaced by the presets before either is parsed.
  ASSERT_TRUE(ParseParts(
      p, std::string(kMenu) +
             "<Presets><Preset Button=\"2\" MenuID=\"7\" Title=\"Two\" IconID=\"0\"/></Presets>"));
  EXPECT_EQ(5, p.GetContentType());
  EXPECT_EQ(nullptr, p.GetMenuNodeParser());
  TBVXMLPresetsParser* presets = p.GetPresetsParser();
  ASSERT_NE(nullptr, presets);
  uint8_t button = 0;
  int menu = 0;
  int icon = -1;
  TMAString title;
  ASSERT_TRUE(presets->FirstPreset(&button, &menu, title, &icon));
  EXPECT_EQ(2, button);

  // An Infos that could not parse, replaced by a sound menu: only the menu counts.
  ASSERT_TRUE(ParseParts(p, std::string("<Infos/>") + kMenu));
  EXPECT_EQ(3, p.GetContentType());
}

TEST(TBVXMLParser, BrokenAccountOrCachePartFailsASoundDocument) {
  TBVXMLParser p;
  EXPECT_FALSE(
      ParseParts(p, std::string("<Authentication><Error Code=\"1\"/></Authentication>") + kMenu));
  EXPECT_FALSE(
      ParseParts(p, std::string(kMenu) + "<Cache ValidityMenus=\"1\" ValidityPresets=\"1\"/>"));
  // What was built before the failure stays until the next Parse.
  EXPECT_EQ(3, p.GetContentType());
  EXPECT_NE(nullptr, p.cache);
  p.Clear();
  ExpectEmpty(p);
}

TEST(TBVXMLParser, EachParseStartsAfresh) {
  TBVXMLParser p;
  ASSERT_TRUE(
      ParseParts(p, std::string("<Authentication/><Cache ValidityMenus=\"1\" ValidityPresets=\"2\" "
                                "ValidityFavourites=\"3\"/>") +
                        kMenu));
  EXPECT_NE(nullptr, p.authentication);
  EXPECT_NE(nullptr, p.cache);
  ASSERT_TRUE(ParseParts(p, "<Presets/>"));
  EXPECT_EQ(nullptr, p.authentication);
  EXPECT_EQ(nullptr, p.cache);
  EXPECT_EQ(5, p.GetContentType());
  EXPECT_FALSE(ParseText(p, "garbage"));
  ExpectEmpty(p);
}

// Entity declarations let a few hundred bytes expand to gigabytes when a
// value is read; the service never sends a document type, so any document
// that has one is refused before its declarations are read.
TEST(TBVXMLParser, RefusesDocumentTypeDeclarations) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE Brisval [<!ENTITY a \"aaaaaaaaaa\">";
  const char* names = "abcdefghij";
  for (int i = 1; i < 10; ++i) {
    laughs += std::string("<!ENTITY ") + names[i] + " \"";
    for (int k = 0; k < 10; ++k) laughs += std::string("&") + names[i - 1] + ";";
    laughs += "\">";
  }
  laughs +=
      "]><Brisval><Presets><Preset Button=\"1\" MenuID=\"1\" Title=\"&j;\" "
      "IconID=\"0\"/></Presets></Brisval>";

  // A single large entity referenced many times (under libxml2's own
  // amplification limit, but 200 MB of text when read).
  std::string wide = "<?xml version=\"1.0\"?><!DOCTYPE Brisval [<!ENTITY x \"" +
                     std::string(100000, 'x') + "\">]><Brisval><Authentication><SetNewSvcAddress>";
  for (int i = 0; i < 2000; ++i) wide += "&x;";
  wide += "</SetNewSvcAddress></Authentication></Brisval>";

  const std::string texts[] = {
      laughs,
      wide,
      "<!DOCTYPE Brisval SYSTEM \"file:///etc/passwd\"><Brisval/>",
      "<!DOCTYPE Brisval [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><Brisval><Authentication>"
      "<SetNewSvcAddress>&e;</SetNewSvcAddress></Authentication></Brisval>",
      "<!DOCTYPE Brisval><Brisval/>",
  };
  for (const std::string& text : texts) {
    const auto start = std::chrono::steady_clock::now();
    TBVXMLParser p;
    EXPECT_FALSE(ParseText(p, text)) << text.substr(0, 80);
    ExpectEmpty(p);
    // Generous: an expanding or recursing parse takes minutes (or never ends).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

TEST(TBVXMLParser, EveryTruncationOfADocumentIsRefusedCleanly) {
  const std::string text = BrisvalDocument(
      "<Authentication><Synchronization><SetNewSonaretToken>tok</SetNewSonaretToken></"
      "Synchronization>"
      "</Authentication>" +
      std::string(kMenu));
  {
    TBVXMLParser p;
    ASSERT_TRUE(ParseText(p, text));
  }
  for (size_t n = 0; n + 1 < text.size(); ++n) {
    TBVXMLParser p;
    EXPECT_FALSE(ParseText(p, text.substr(0, n))) << n;
  }
}

TEST(TBVXMLParser, LargeDocumentsAreReadInLinearTime) {
  std::string items;
  const int kItems = 20000;
  for (int i = 0; i < kItems; ++i)
    items += "<MenuItem MenuID=\"" + std::to_string(i) + "\" Title=\"Station%20" +
             std::to_string(i) + "\" IconID=\"1\"/>";
  const auto start = std::chrono::steady_clock::now();
  TBVXMLParser p;
  ASSERT_TRUE(ParseParts(
      p, "<Menu MenuID=\"1\" Title=\"All\" IconID=\"0\" BackMenuID=\"0\" IsCachable=\"1\"><Node>" +
             items + "</Node></Menu>"));
  TBVXMLMenuNodeParser* menu = p.GetMenuNodeParser();
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ(kItems, menu->itemCount);
  int id = -1;
  int icon = 0;
  TMAString title;
  int read = menu->FirstMenuItem(&id, title, &icon) ? 1 : 0;
  while (menu->NextMenuItem(&id, title, &icon)) ++read;
  EXPECT_EQ(kItems, read);
  EXPECT_EQ(kItems - 1, id);
  EXPECT_STREQ(("Station " + std::to_string(kItems - 1)).c_str(), title.GetString());
  // Generous: a quadratic walk of 20,000 items takes minutes, a linear one well under a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(TBVXMLParser, DeepNestingIsRefusedByTheXmlReader) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  TBVXMLParser p;
  EXPECT_FALSE(ParseText(p, "<Brisval><Authentication><SetNewSvcAddress>" + deep));
  ExpectEmpty(p);
}

}  // namespace
