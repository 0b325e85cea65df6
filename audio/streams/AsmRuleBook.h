#pragma once

#include <string>

// AsmRuleBook: the scanner, parser and evaluator of a RealMedia stream's ASM
// rule book. The client subscribes to the rules whose condition holds for its
// own properties (its bandwidth), so the evaluator only answers "which rules
// match"; the assignments after the conditions are the server's business and
// are skipped.
//
// Malformed books never stop the evaluation: a missing operand counts as 0,
// a missing ')' or ';' is simply not consumed, an unknown symbol counts as 0.
// A rule that consumes nothing ends the book, so every input ends; numbers
// saturate instead of overflowing and texts keep at most 1,023 characters.
//
// Threading: plain values; Match builds its own evaluator on each call.
class AsmRuleBook {
 public:
  static constexpr int kMaxMatches = 15;
  static constexpr int kTextSize = 1024;
  static constexpr int kMaxSymbols = 9;

  enum class Symbol {
    End,
    Number,
    Identifier,
    String,
    Hash,
    Semicolon,
    Comma,
    Equals,
    And,
    Or,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Dollar,
    LeftParenthesis,
    RightParenthesis,
  };

  // Evaluates book with the symbols Bandwidth := bandwidth and
  // OldPNMPlayer := 0. matches receives the numbers (from 0) of at most 15
  // matching rules followed by -1; the result is how many were recorded.
  static int Match(const char* book, int bandwidth, int matches[16]);

 private:
  explicit AsmRuleBook(const char* book);

  bool SetSymbol(const char* name, int value);
  const int* FindSymbol(const char* name) const;
  void NextChar();
  void NextSymbol();
  void ReadText(bool quoted);
  int Rule(bool& advanced);
  void SkipAssignment();
  int Condition();
  int Comparison();
  int Operand();
  int Evaluate(int matches[16]);

  Symbol symbol = Symbol::End;
  int number = 0;
  char text[kTextSize] = {};
  std::string source;
  int position = 0;
  unsigned char current = 0;
  struct Entry {
    std::string name;
    int value = 0;
  };
  Entry symbols[kMaxSymbols + 1];
  int symbolCount = 0;
  // Where the current symbol starts: tells whether a rule moved the scanner.
  int symbolStart = 0;
  // Nesting of parentheses: bounded so a hostile book cannot exhaust the stack.
  int depth = 0;
};
