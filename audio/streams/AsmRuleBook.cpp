/*
 * Scans and evaluates a rule book in one pass, with a one-character lookahead in `current` and one
 * symbol of lookahead in `symbol`, `number` and `text`. Match builds a fresh evaluator, seeds its
 * small symbol table and calls Evaluate. Evaluate calls Rule repeatedly. Rule descends through
 * Condition, Comparison and Operand, and each level calls NextSymbol to step on. Nothing survives
 * between calls to Match.
 */
#include "audio/streams/AsmRuleBook.h"

#include <climits>
#include <cstring>

namespace {

// At this nesting a further '(' is not consumed and counts as 0.
constexpr int kMaxDepth = 64;

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Bytes 'A' through 'z' plus digits; a byte such as '-', '.' or a blank ends an identifier.
bool IsIdentifierChar(unsigned char c) { return (c >= 65 && c <= 122) || IsDigit(c); }

}  // namespace

// A null book is read as an empty one; the private copy supplies the terminating zero that the
// scanner stops on.
AsmRuleBook::AsmRuleBook(const char* book) : source(book != nullptr ? book : "") {}

int AsmRuleBook::Match(const char* book, int bandwidth, int matches[16]) {
  AsmRuleBook evaluator(book);
  evaluator.SetSymbol("Bandwidth", bandwidth);
  evaluator.SetSymbol("OldPNMPlayer", 0);
  return evaluator.Evaluate(matches);
}

// Names compare exactly and with case. Setting a known name overwrites it, and a tenth new name is
// refused.
bool AsmRuleBook::SetSymbol(const char* name, int value) {
  for (int i = 0; i < symbolCount; ++i) {
    if (symbols[i].name == name) {
      symbols[i].value = value;
      return true;
    }
  }
  if (symbolCount >= kMaxSymbols) {
    return false;
  }
  symbols[symbolCount].name = name;
  symbols[symbolCount].value = value;
  ++symbolCount;
  return true;
}

// Null for an unknown name, which Operand turns into 0.
const int* AsmRuleBook::FindSymbol(const char* name) const {
  for (int i = 0; i < symbolCount; ++i) {
    if (symbols[i].name == name) {
      return &symbols[i].value;
    }
  }
  return nullptr;
}

void AsmRuleBook::NextChar() {
  // The copy ends with its own zero, which is never stepped over.
  if (position < static_cast<int>(source.size())) {
    ++position;
  }
  // Past the last character this reads the terminating zero, which NextSymbol reports as End.
  current = static_cast<unsigned char>(source.c_str()[position]);
}

// Characters beyond the first 1,023 are consumed but not kept, so a 2,000-character name leaves
// 1,023 in text and the scanner after all 2,000.
void AsmRuleBook::ReadText(bool quoted) {
  int kept = 0;
  while (current != 0) {
    if (quoted ? (current == '"' || current < 32) : !IsIdentifierChar(current)) {
      break;
    }
    if (kept < kTextSize - 1) {
      text[kept++] = static_cast<char>(current);
    }
    NextChar();
  }
  text[kept] = '\0';
  // A string cut short by a control character leaves that character for the next symbol.
  if (quoted && current == '"') {
    NextChar();
  }
}

void AsmRuleBook::NextSymbol() {
  // Every control character and the blank count as whitespace.
  while (current >= 1 && current <= 32) {
    NextChar();
  }
  // One backslash before a symbol is dropped, so \"x\" scans as the string x.
  if (current == '\\') {
    NextChar();
  }
  symbolStart = position;
  text[0] = '\0';
  const unsigned char c = current;
  if (c == 0) {
    symbol = Symbol::End;
    return;
  }
  if (IsDigit(c)) {
    symbol = Symbol::Number;
    number = 0;
    while (IsDigit(current)) {
      const int digit = current - '0';
      // Saturates: a hostile run of digits must not overflow.
      number = number > (INT_MAX - digit) / 10 ? INT_MAX : number * 10 + digit;
      NextChar();
    }
    return;
  }
  // Each one-character symbol, with its doubled or "=" form.
  struct Single {
    char c;
    Symbol one;
    char second;
    Symbol two;
  };
  // Both '=' and '==' give Equals, and the doubled '&&' and '||' read like '&' and '|'.
  static constexpr Single kSingles[] = {
      {'#', Symbol::Hash, 0, Symbol::Hash},
      {';', Symbol::Semicolon, 0, Symbol::Semicolon},
      {',', Symbol::Comma, 0, Symbol::Comma},
      {'=', Symbol::Equals, '=', Symbol::Equals},
      {'&', Symbol::And, '&', Symbol::And},
      {'|', Symbol::Or, '|', Symbol::Or},
      {'<', Symbol::Less, '=', Symbol::LessOrEqual},
      {'>', Symbol::Greater, '=', Symbol::GreaterOrEqual},
      {'$', Symbol::Dollar, 0, Symbol::Dollar},
      {'(', Symbol::LeftParenthesis, 0, Symbol::LeftParenthesis},
      {')', Symbol::RightParenthesis, 0, Symbol::RightParenthesis},
  };
  for (const Single& s : kSingles) {
    if (c == static_cast<unsigned char>(s.c)) {
      NextChar();
      symbol = s.one;
      if (s.second != 0 && current == static_cast<unsigned char>(s.second)) {
        NextChar();
        symbol = s.two;
      }
      return;
    }
  }
  if (c == '"') {
    NextChar();
    symbol = Symbol::String;
    ReadText(true);
    return;
  }
  // Anything else is an identifier, possibly empty (then nothing is consumed).
  symbol = Symbol::Identifier;
  ReadText(false);
}

// Consumes a name, then optionally '=' and one value symbol; anything else is left for the caller.
void AsmRuleBook::SkipAssignment() {
  if (symbol != Symbol::Identifier) {
    return;
  }
  NextSymbol();
  if (symbol == Symbol::Equals) {
    NextSymbol();
    if (symbol == Symbol::Number || symbol == Symbol::String || symbol == Symbol::Identifier) {
      NextSymbol();
    }
  }
}

// Any symbol that cannot start an operand yields 0 and is not consumed.
int AsmRuleBook::Operand() {
  switch (symbol) {
    case Symbol::Number: {
      const int value = number;
      NextSymbol();
      return value;
    }
    case Symbol::Dollar:
      NextSymbol();
      if (symbol == Symbol::Identifier) {
        const int* value = FindSymbol(text);
        NextSymbol();
        return value != nullptr ? *value : 0;
      }
      return 0;
    case Symbol::LeftParenthesis: {
      if (depth >= kMaxDepth) {
        return 0;
      }
      NextSymbol();
      ++depth;
      const int value = Condition();
      --depth;
      if (symbol == Symbol::RightParenthesis) {
        NextSymbol();
      }
      return value;
    }
    default: return 0;
  }
}

// Comparisons chain left to right with each result becoming 0 or 1: 1 < 2 < 3 is (1 < 2) = 1, then
// 1 < 3 = 1.
int AsmRuleBook::Comparison() {
  int value = Operand();
  for (;;) {
    const Symbol op = symbol;
    if (op != Symbol::Less && op != Symbol::LessOrEqual && op != Symbol::Equals &&
        op != Symbol::GreaterOrEqual && op != Symbol::Greater) {
      return value;
    }
    NextSymbol();
    const int b = Operand();
    bool holds = false;
    switch (op) {
      case Symbol::Less: holds = value < b; break;
      case Symbol::LessOrEqual: holds = value <= b; break;
      case Symbol::Equals: holds = value == b; break;
      case Symbol::GreaterOrEqual: holds = value >= b; break;
      default: holds = value > b; break;
    }
    value = holds ? 1 : 0;
  }
}

// '&' and '|' are bitwise and equally binding, evaluated left to right: 1 | 0 & 0 gives (1 | 0) &
// 0 = 0, and 2 & 1 gives 0.
int AsmRuleBook::Condition() {
  int value = Comparison();
  while (symbol == Symbol::And || symbol == Symbol::Or) {
    const Symbol op = symbol;
    NextSymbol();
    const int b = Comparison();
    value = op == Symbol::And ? (value & b) : (value | b);
  }
  return value;
}

// A rule starting with '#' has a condition; any other rule, including an empty one before ';',
// counts as matching.
int AsmRuleBook::Rule(bool& advanced) {
  const int before = symbolStart;
  int value;
  if (symbol == Symbol::Hash) {
    NextSymbol();
    value = Condition();
    while (symbol == Symbol::Comma) {
      NextSymbol();
      SkipAssignment();
    }
  } else {
    if (symbol != Symbol::Semicolon) {
      SkipAssignment();
      while (symbol == Symbol::Comma) {
        NextSymbol();
        SkipAssignment();
      }
    }
    value = 1;
  }
  if (symbol == Symbol::Semicolon) {
    NextSymbol();
  }
  // An empty identifier (a character that starts no symbol) is read again
  // and again at the same place: only a later symbol start is progress.
  advanced = symbolStart != before;
  return value;
}

// Every rule gets a number, matching or not: if only rules 0 and 2 of three match, matches is {0,
// 2, -1} and the result is 2.
int AsmRuleBook::Evaluate(int matches[16]) {
  position = 0;
  current = static_cast<unsigned char>(source.c_str()[0]);
  NextSymbol();
  int count = 0;
  int ruleNumber = 0;
  while (symbol != Symbol::End) {
    bool advanced = false;
    const int value = Rule(advanced);
    if (!advanced) {
      // A symbol that starts no rule would be evaluated forever.
      break;
    }
    if (value != 0 && count < kMaxMatches) {
      matches[count++] = ruleNumber;
    }
    ++ruleNumber;
  }
  // count is at most 15, so the -1 stays within the 16 slots.
  matches[count] = -1;
  return count;
}
