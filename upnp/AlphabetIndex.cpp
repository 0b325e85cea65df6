/*
 * Builds one jump's index over a listing fed in order: Begin clears the entries and keeps the
 * symbol, Add takes each entry in page and entry order, Finish fills the gaps and gives the jump's
 * answer, and Lookup reads the index after that.
 */
#include "upnp/AlphabetIndex.h"

int AlphabetIndex::SymbolIndex(char symbol) {
  // '0'..'9' give 0..9 and 'A'..'Z' give 10..35; lower case and anything else give -1.
  if (symbol >= '0' && symbol <= '9') return symbol - '0';
  if (symbol >= 'A' && symbol <= 'Z') return 10 + symbol - 'A';
  return -1;
}

bool AlphabetIndex::HasArticle(const std::string& t) {
  auto c = [&](size_t i) { return i < t.size() ? t[i] : '\0'; };
  const char c0 = c(0), c1 = c(1), c2 = c(2), c3 = c(3);
  if ((c0 == 'T' || c0 == 't') && c1 == 'h' && c2 == 'e' && c3 == ' ') return true;
  if ((c0 == 'A' || c0 == 'a') && c1 == ' ') return true;
  if ((c0 == 'U' || c0 == 'u') && c1 == 'n' && c2 == ' ') return true;
  if ((c0 == 'L' || c0 == 'l') && (c1 == 'a' || c1 == 'e') &&
      (c2 == ' ' || (c2 == 's' && c3 == ' ')))
    return true;
  return false;
}

void AlphabetIndex::Begin(char symbol) {
  for (Entry& e : FEntries) e = {};
  FAnswer = {};
  FSymbol = symbol;
  FLower = (symbol >= 'A' && symbol <= 'Z') ? static_cast<char>(symbol + 32) : symbol;
}

void AlphabetIndex::Add(int page, int index, const std::string& title) {
  if (title.empty() || HasArticle(title)) return;
  char c0 = title[0];
  const char upper = (c0 >= 'a' && c0 <= 'z') ? static_cast<char>(c0 - 32) : c0;
  const int slot = SymbolIndex(upper);
  // The first title for a slot wins, since entries arrive in listing order.
  if (slot >= 0 && FEntries[slot].page < 0) FEntries[slot] = {page, index};
  if (FAnswer.page >= 0) return;
  // A digit symbol lets letters match too: a jump to '3' answers with "Abba", because 'A' is above
  // '3'.
  const bool match = (c0 >= 'A' && c0 <= 'Z' && c0 >= FSymbol) ||
                     (c0 >= 'a' && c0 <= 'z' && c0 >= FLower) ||
                     (c0 >= '0' && c0 <= '9' && c0 >= FLower);
  if (match) FAnswer = {page, index};
}

bool AlphabetIndex::Finish(Entry& answer) {
  Entry last;
  for (const Entry& e : FEntries)
    if (e.page >= 0) last = e;
  if (last.page >= 0) {
    // The top slot takes the highest entry found, then each empty slot copies the slot above it,
    // so with no Q titles Q points at R's first title.
    if (FEntries[kSymbols - 1].page < 0) FEntries[kSymbols - 1] = last;
    for (int i = kSymbols - 2; i >= 0; --i)
      if (FEntries[i].page < 0) FEntries[i] = FEntries[i + 1];
  }
  answer = FAnswer;
  return FAnswer.page >= 0;
}

AlphabetIndex::Entry AlphabetIndex::Lookup(char symbol) const {
  const int slot = SymbolIndex(symbol);
  return slot < 0 ? Entry{} : FEntries[slot];
}
