// Fuzzes the ASM rule book evaluator: every input must end, with at most 15
// matches in ascending order followed by -1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/streams/AsmRuleBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string book(reinterpret_cast<const char*>(data), size);
  int matches[16];
  const int count = AsmRuleBook::Match(book.c_str(), 10485800, matches);
  if (count < 0 || count > AsmRuleBook::kMaxMatches || matches[count] != -1) {
    std::abort();
  }
  for (int i = 1; i < count; ++i) {
    if (matches[i] <= matches[i - 1]) {
      std::abort();
    }
  }
  return 0;
}
