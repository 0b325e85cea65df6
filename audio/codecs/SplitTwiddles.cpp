/*
 * Packs rotations into split words and records the runs of equal k that ForEachRun walks.
 */
#include "audio/codecs/SplitTwiddles.h"

#include <cassert>

namespace {

// c = half + 65,536 k, half in -32,768 .. 32,767.
int KOf(int32_t c) {
  assert(c >= -65536 && c <= 65536);
  // Example: c 65536 gives k 1 and half 0; c -40000 gives k -1 and half 25536.
  return c >= 32768 ? 1 : (c < -32768 ? -1 : 0);
}

}  // namespace

void SplitTwiddles::Append(const int32_t* c, const int32_t* s, int count) {
  for (int i = 0; i < count; ++i) {
    const int kc = KOf(c[i]), ks = KOf(s[i]);
    const uint32_t low = FixedPoint::Bits32(c[i] - 65536 * kc) & 0xFFFFu;
    const uint32_t high = FixedPoint::Bits32(s[i] - 65536 * ks) & 0xFFFFu;
    words.push_back(FixedPoint::FromBits32(low | (high << 16)));
    // A new run starts whenever either k changes; Size() already counts this word, so a run's end
    // is exclusive.
    if (!runs.empty() && runs.back().kc == kc && runs.back().ks == ks)
      ++runs.back().end;
    else
      runs.push_back({Size(), kc, ks});
  }
}

void SplitTwiddles::Append(const int32_t* c, int count) {
  const int32_t zero = 0;
  for (int i = 0; i < count; ++i) Append(c + i, &zero, 1);
}

void SplitTwiddles::Clear() {
  words.clear();
  words.shrink_to_fit();
  runs.clear();
  runs.shrink_to_fit();
}
