#pragma once
// The alphabetic jump of a long paged listing: for each of the 36 symbols
// 0-9 and A-Z, the page and entry of the first title beginning with it, and
// the answer to a jump (the first entry at or after the symbol). Titles that
// begin with an article (The, A, Un, La, Le, Las, Les and a blank) are left
// out of both.
//
// Threading: main thread only.

#include <string>

class AlphabetIndex {
 public:
  static constexpr int kSymbols = 36;
  struct Entry {
    int page = -1;
    int index = -1;
  };

  // Starts building for a jump to symbol (a digit or an upper-case letter).
  void Begin(char symbol);
  // One entry of page p, in page and entry order; title in Latin-1.
  void Add(int page, int index, const std::string& title);
  // Fills the gaps of the index; the jump's answer, if any.
  bool Finish(Entry& answer);
  // The index's entry for symbol (page -1 when none or not a symbol).
  Entry Lookup(char symbol) const;
  static int SymbolIndex(char symbol);
  static bool HasArticle(const std::string& title);

 private:
  Entry FEntries[kSymbols];
  Entry FAnswer;
  char FSymbol = 0;
  char FLower = 0;
};
