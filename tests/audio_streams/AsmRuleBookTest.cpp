/*
 * Tests AsmRuleBook::Match, which takes a book of rules separated by ';', each optionally guarded
 * by a '#' condition, and writes the indices of the rules whose condition holds for a given
 * bandwidth. Evaluate wraps every call and checks the count and the closing -1, so the tests only
 * compare index lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/streams/AsmRuleBook.h"

namespace {

std::vector<int> Evaluate(const std::string& book, int bandwidth = 10485800) {
  int matches[16];
  // Filling with 99 means a -1 at matches[count] can only have been written by Match itself.
  for (int& m : matches) m = 99;
  const int count = AsmRuleBook::Match(book.c_str(), bandwidth, matches);
  EXPECT_GE(count, 0);
  EXPECT_LE(count, AsmRuleBook::kMaxMatches);
  // The seventeen-rule case expects 15 indices, so the -1 lands in slot 15, the last of the 16.
  EXPECT_EQ(matches[count], -1) << book;
  return std::vector<int>(matches, matches + count);
}

TEST(AsmRuleBookTest, ChoosesTheRulesWhoseConditionHolds) {
  // At bandwidth 100000 only the middle rule holds: 100000 < 64000 fails, 64000 <= 100000 < 128000
  // holds, and 100000 >= 128000 fails, giving {1}.
  const std::string threeRates =
      "#$Bandwidth < 64000,AverageBandwidth=32000,Priority=5;"
      "#($Bandwidth >= 64000) && ($Bandwidth < 128000),AverageBandwidth=64000,Priority=5;"
      "#$Bandwidth >= 128000,AverageBandwidth=128000,Priority=5;";
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += "Marker=1;";
  const std::string longName = "#$" + std::string(1500, 'A') + " == 0;";
  struct Case {
    const char* name;
    std::string book;
    int bandwidth;
    std::vector<int> expected;
  } cases[] = {
      {"three rates, high bandwidth", threeRates, 10485800, {2}},
      {"three rates, low bandwidth", threeRates, 20000, {0}},
      {"three rates, middle", threeRates, 100000, {1}},
      {"rules without conditions",
       "AverageBandwidth=1;Priority=2;TimeStampDelivery=TRUE;",
       0,
       {0, 1, 2}},
      {"empty rules match", ";;", 0, {0, 1}},
      {"only the first 15 are kept",
       seventeen,
       0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"OldPNMPlayer is 0", "#$OldPNMPlayer;#$OldPNMPlayer == 0;", 0, {1}},
      {"an unknown symbol is 0", "#$Nobody;#$Nobody == 0;", 0, {1}},
      {"or", "#1 || 0;", 0, {0}},
      {"bitwise and", "#2 & 1;#3 && 1;", 0, {1}},
      {"comparisons chain from the left", "#$Bandwidth > 5 > 0;", 10485800, {0}},
      {"a name of 1500 characters is skipped whole", longName, 0, {0}},
      {"a missing operand counts as 0", "#$Bandwidth < ;#;", 10, {}},
      {"missing ')' and ';'", "#($Bandwidth > 5", 10, {0}},
      {"strings and escaped quotes in assignments", "#1,Name=\"a;b\",\\Other=x;#0;", 0, {0}},
      {"a huge number saturates", "#99999999999999999999999 > 2147483646;", 0, {0}},
      {"a symbol that starts no rule ends the book", "#1;@#1;#1;", 0, {0}},
      {"only an unknown character", "}", 0, {}},
      {"empty book", "", 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Evaluate(c.book, c.bandwidth), c.expected) << c.name;
  }
}

TEST(AsmRuleBookTest, DeepNestingIsBounded) {
  // The test only needs Match to return with at most two indices; which rules match is not
  // checked.
  const std::string book = "#" + std::string(100000, '(') + "1;#1;";
  const std::vector<int> matches = Evaluate(book);
  EXPECT_LE(matches.size(), 2u);
}

}  // namespace
