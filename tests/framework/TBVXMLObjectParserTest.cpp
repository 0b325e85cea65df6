#include "framework/service/TBVXMLObjectParser.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/service/TBVXMLParser.h"
#include "framework/service/TBVXMLPresetsParser.h"
#include "tests/framework/TBVXMLTestDocument.h"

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

}  // namespace
