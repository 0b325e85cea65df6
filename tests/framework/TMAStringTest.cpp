#include "framework/text/TMAString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(TMAString, EmptyStringOwnsAnEmptyText) {
  TMAString s;
  EXPECT_EQ(0, s.GetLength());
  ASSERT_NE(nullptr, s.GetString());
  EXPECT_STREQ("", s.GetString());
  TMAString fromNull(static_cast<const char*>(nullptr));
  EXPECT_STREQ("", fromNull.GetString());
}

TEST(TMAString, AssignmentAndConcatenation) {
  TMAString a("abc");
  a = a;
  EXPECT_STREQ("abc", a.GetString());
  EXPECT_EQ(3, a.GetLength());

  TMAString b = a + "de";
  EXPECT_STREQ("abcde", b.GetString());
  EXPECT_EQ(5, b.GetLength());
  b += a;
  EXPECT_STREQ("abcdeabc", b.GetString());
  b += b;  // appending itself reads its old text
  EXPECT_STREQ("abcdeabcabcdeabc", b.GetString());
  b = b.GetString() + 5;  // a text that points into the string itself
  EXPECT_STREQ("abcabcdeabc", b.GetString());
  EXPECT_EQ(11, b.GetLength());

  EXPECT_TRUE(TMAString("x") == TMAString("x"));
  EXPECT_FALSE(TMAString("x") == TMAString("X"));
  EXPECT_FALSE(TMAString("x") == TMAString("xy"));
}

TEST(TMAString, RawBytesKeepNulsInTheLength) {
  TMAString s;
  const char bytes[] = {'a', 'b', '\0', 'c'};
  s.SetData(bytes, 4);
  EXPECT_EQ(4, s.GetLength());
  EXPECT_STREQ("ab", s.GetString());
  s.AppendData("\0z", 2);
  EXPECT_EQ(6, s.GetLength());
  EXPECT_EQ(0, std::memcmp(s.GetString(), "ab\0c\0z", 7));
  s.SetData("q", -1);
  EXPECT_EQ(0, s.GetLength());
}

TEST(TMAString, Numbers) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"42abc", 42}, {"abc", 0}, {" -7", -7}, {"", 0}, {"+12", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, TMAString(c.text).ToInt()) << c.text;

  TMAString s;
  s.SetInt(-2147483647 - 1);
  EXPECT_STREQ("-2147483648", s.GetString());
  s.SetUnsigned(4294967295u);
  EXPECT_STREQ("4294967295", s.GetString());
  EXPECT_EQ(10, s.GetLength());
}

TEST(TMAString, FormatFillsOneConversion) {
  TMAString s;
  s.Format("Alarm %d", 2);
  EXPECT_STREQ("Alarm 2", s.GetString());
  s.Format("%05x%%", 255);
  EXPECT_STREQ("000ff%", s.GetString());

  const std::string longText(200, 'n');
  s.Format("[%s]", TMAString(longText.c_str()));
  EXPECT_EQ(202, s.GetLength());
  EXPECT_EQ("[" + longText + "]", std::string(s.GetString()));

  s = "v=%d";
  s.Format(s, 7);  // the format may be the string itself
  EXPECT_STREQ("v=7", s.GetString());
}

// Translated texts are data: a wrong conversion must never reach printf.
TEST(TMAString, FormatWithAWrongConversionIsPlainText) {
  const char* intFormats[] = {"%s", "%d %d", "%ld", "%*d", "%1$d", "%n", "%f", "50%", "%d%s"};
  for (const char* f : intFormats) {
    TMAString s;
    s.Format(f, 3);
    EXPECT_STREQ(f, s.GetString()) << f;
  }
  const char* textFormats[] = {"%d", "%s %s", "%ls", "%.*s", "%n", "%s%"};
  for (const char* f : textFormats) {
    TMAString s;
    s.Format(f, TMAString("x"));
    EXPECT_STREQ(f, s.GetString()) << f;
  }
  TMAString s;
  s.Format("no conversion, 100%%", 1);
  EXPECT_STREQ("no conversion, 100%", s.GetString());
  s.Format("%-4s|", TMAString("ab"));
  EXPECT_STREQ("ab  |", s.GetString());
}

TEST(TMAString, FormatWidthAndPrecisionAreBounded) {
  // Up to 255 they are applied; above, the format is plain text at once
  // (a width of two thousand million took 18 s and 4 GB).
  const struct {
    const char* format;
    bool applied;
  } intCases[] = {
      {"%255d", true},          {"%.255d", true},     {"%255.255x", true},
      {"%256d", false},         {"%.256d", false},    {"%0000000000256d", false},
      {"%2147483646d", false},  {"%.2147483647i", false}, {"%99999999999999999999d", false},
      {"%-0255d", true},
  };
  for (const auto& c : intCases) {
    TMAString s;
    s.Format(c.format, 7);
    if (c.applied)
      EXPECT_EQ(s.GetLength(), 255) << c.format;
    else
      EXPECT_STREQ(c.format, s.GetString()) << c.format;
  }
  TMAString s;
  s.Format("%.2147483646s", TMAString("x"));
  EXPECT_STREQ("%.2147483646s", s.GetString());
  s.Format("%300s", TMAString("x"));
  EXPECT_STREQ("%300s", s.GetString());
  s.Format("%200s", TMAString("x"));
  EXPECT_EQ(s.GetLength(), 200);
}
