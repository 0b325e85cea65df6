#include "audio/codecs/HuffmanTable.h"

#include <algorithm>

bool HuffmanTable::Build(const uint32_t* codes, const uint8_t* lengths, int count, int rootBits) {
  entries.clear();
  if (codes == nullptr || lengths == nullptr || count <= 0 || rootBits < 1 || rootBits > 16)
    return false;
  std::vector<Code> all;
  int longest = 0;
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    if (len > 32 || (len < 32 && (codes[s] >> len) != 0)) return false;
    all.push_back({codes[s], len, s});
    longest = std::max(longest, len);
  }
  if (all.empty()) return false;
  root = std::min(rootBits, longest);
  entries.assign(size_t{1} << root, Entry{});
  if (!Fill(0, root, all, 0)) {
    entries.clear();
    return false;
  }
  return true;
}

// Fills the table at `base` (2^bits entries) with the codes whose first
// `consumed` bits led here; codes longer than consumed + bits go to
// sub-tables sized for the longest of them (at most `root` bits each).
bool HuffmanTable::Fill(int base, int bits, const std::vector<Code>& codes, int consumed) {
  std::vector<std::vector<Code>> longer(size_t{1} << bits);
  for (const Code& c : codes) {
    const int rest = c.length - consumed;  // bits of the code still to read
    if (rest <= bits) {
      const uint32_t prefix = (c.code & ((rest == 32) ? 0xFFFFFFFFu : ((1u << rest) - 1)))
                              << (bits - rest);
      const uint32_t span = 1u << (bits - rest);
      for (uint32_t i = 0; i < span; ++i) {
        Entry& e = entries[static_cast<size_t>(base) + prefix + i];
        if (e.length != 0) return false;  // two codes share a prefix
        e.value = c.symbol;
        e.length = static_cast<int8_t>(rest);
      }
    } else {
      const uint32_t index = (c.code >> (rest - bits)) & ((1u << bits) - 1);
      longer[index].push_back(c);
    }
  }
  for (size_t i = 0; i < longer.size(); ++i) {
    if (longer[i].empty()) continue;
    Entry& e = entries[static_cast<size_t>(base) + i];
    if (e.length != 0) return false;
    int longest = 0;
    for (const Code& c : longer[i]) longest = std::max(longest, c.length - consumed - bits);
    const int subBits = std::min(longest, root);
    const int subBase = static_cast<int>(entries.size());
    entries[static_cast<size_t>(base) + i].value = subBase;
    entries[static_cast<size_t>(base) + i].length = static_cast<int8_t>(-subBits);
    entries.resize(entries.size() + (size_t{1} << subBits));
    if (!Fill(subBase, subBits, longer[i], consumed + bits)) return false;
  }
  return true;
}
