/*
 * Builds WMA frames bit by bit from a seeded random generator, shaped by the decoder's layout
 * queries for block sizes, band tables, high bands and the coefficient table pair. WmaBitWriter
 * packs the bits most significant first into bytes. WmaFrameWriter draws the frame's block
 * lengths, then writes each block's header flags, gain, noise gains, exponents and run/level
 * coefficients through that writer. State carries the next block length and the per-channel
 * exponent flags from frame to frame, so frames must be written in stream order.
 */
#pragma once
// Test support: writes random but valid WMA version 1/2 frames for a stream
// layout (the decoder's own view of it: bands, high bands, code tables), and
// cuts them into packets with or without the bit reservoir. The ffmpeg
// encoder never writes LSP exponents, variable block lengths, the reservoir
// or noise-coded bands; these streams do, so two decoders can be compared
// on them.

#include <cstdint>
#include <random>
#include <vector>

#include "audio/codecs/WmaFixedDecoder.h"
#include "audio/codecs/WmaTables.h"

class WmaBitWriter {
 public:
  // Writes the low n bits of value, most significant first, appending a zero byte each time the
  // count reaches a byte boundary; e.g. Put(5, 3) on an empty writer gives one byte 0xA0 and bits
  // 3.
  void Put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if ((bits & 7) == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits & 7));
      ++bits;
    }
  }
  // Bit i of the stream.
  int Bit(int64_t i) const { return (bytes[static_cast<size_t>(i >> 3)] >> (7 - (i & 7))) & 1; }
  // Total bits written; its low three bits are the position inside the last byte.
  int64_t bits = 0;
  std::vector<uint8_t> bytes;
};

class WmaFrameWriter {
 public:
  WmaFrameWriter(const WmaFixedDecoder& layout, const WmaStreamInfo& info, bool expVlc,
                 bool variableBlocks, uint32_t seed)
      : d(layout),
        version(info.version),
        channels(info.channels),
        useExpVlc(expVlc),
        variable(variableBlocks) {
    rng.seed(seed);
    // frameLenBits ends as the smallest n with 2^n >= FrameLen(); e.g. FrameLen 2048 gives 11.
    frameLenBits = 0;
    while ((1 << frameLenBits) < d.FrameLen()) ++frameLenBits;
    const int pair = d.CoefTable();
    // The pair gives tables pair*2 and pair*2+1; table 1 serves the second channel of a mid/side
    // block.
    for (int t = 0; t < 2; ++t) {
      const int index = pair * 2 + t;
      coefCodes[t] = Codes(index);
      coefLengths[t] = Lengths(index);
      const uint16_t* counts = RunCounts(index);
      const int size = TableSize(index);
      // (level, run) -> symbol
      int s = 2;
      for (int k = 0; s < size; ++k)
        for (int r = 0; r < counts[k] && s < size; ++r, ++s) symbols[t].push_back({k + 1, r, s});
    }
    // Starts with a full-frame block, so a first frame written without reset holds a single full
    // block.
    state.pendingNext = frameLenBits;
  }

  // Writes one frame at the end of `w`. `reset`: the decoder reads the
  // previous and current block lengths before it. `phase(bit)` gives the
  // reader's bit position modulo 8 at stream bit `bit` (for alignment).
  template <typename Phase>
  void WriteFrame(WmaBitWriter& w, bool reset, Phase phase) {
    // The block lengths of the frame (as length bits).
    std::vector<int> blocks;
    const int nb = d.BlockSizes();
    // Yields an exponent from frameLenBits down to frameLenBits - nb + 1; e.g. frameLenBits 11 and
    // nb 4 give 8..11.
    auto randomBits = [&] {
      return frameLenBits - static_cast<int>(rng() % static_cast<uint32_t>(nb));
    };
    // Without reset the first block must have the length the previous frame's last block announced
    // as its next.
    int first = reset ? randomBits() : state.pendingNext;
    int pos = 0;
    blocks.push_back(first);
    pos += 1 << first;
    // Lengths that would run past the frame end are drawn again, so the blocks end exactly at
    // FrameLen().
    while (pos < d.FrameLen()) {
      int b;
      do {
        b = randomBits();
      } while (pos + (1 << b) > d.FrameLen());
      blocks.push_back(b);
      pos += 1 << b;
    }
    // Enough bits for codes 0..nb-1: nb 4 gives Log2(3) + 1 = 2; nb 1 still gives 1.
    const int lengthBits = Log2(nb - 1) + 1;
    for (size_t i = 0; i < blocks.size(); ++i) {
      // The last block's next length is random and becomes pendingNext, which fixes the next
      // frame's first block.
      const int next = i + 1 < blocks.size() ? blocks[i + 1] : randomBits();
      if (variable) {
        // Length codes are frameLenBits minus the exponent, so a full-frame block codes as 0.
        if (i == 0 && reset) {
          w.Put(static_cast<uint32_t>(frameLenBits - randomBits()), lengthBits);  // previous
          w.Put(static_cast<uint32_t>(frameLenBits - blocks[0]), lengthBits);
        }
        w.Put(static_cast<uint32_t>(frameLenBits - next), lengthBits);
      }
      WriteBlock(w, variable ? blocks[i] : frameLenBits, phase);
      state.pendingNext = next;
    }
    // Keeps the next frame to one full-frame block when lengths are fixed.
    if (!variable) state.pendingNext = frameLenBits;
  }

  struct State {
    int pendingNext = 0;
    // Per channel: whether exponents have been sent, which forces them in that channel's first
    // coded block.
    bool expInitialized[2] = {false, false};
  };
  State state;
  // Upper bound on the symbols tried per channel and block; skipped draws count against it too.
  int maxSymbols = 12;
  std::mt19937 rng;

 private:
  struct Symbol {
    int level;
    int run;
    int symbol;
  };

  // Floor of log2; 0 for any v <= 1.
  static int Log2(int v) {
    int n = 0;
    while (v > 1) {
      v >>= 1;
      ++n;
    }
    return n;
  }
  static const uint32_t* Codes(int i) {
    const uint32_t* t[] = {WmaTables::coef_huffman_codes_0, WmaTables::coef_huffman_codes_1,
                           WmaTables::coef_huffman_codes_2, WmaTables::coef_huffman_codes_3,
                           WmaTables::coef_huffman_codes_4, WmaTables::coef_huffman_codes_5};
    return t[i];
  }
  static const uint8_t* Lengths(int i) {
    const uint8_t* t[] = {WmaTables::coef_huffman_lengths_0, WmaTables::coef_huffman_lengths_1,
                          WmaTables::coef_huffman_lengths_2, WmaTables::coef_huffman_lengths_3,
                          WmaTables::coef_huffman_lengths_4, WmaTables::coef_huffman_lengths_5};
    return t[i];
  }
  static const uint16_t* RunCounts(int i) {
    const uint16_t* t[] = {WmaTables::coef_run_counts_0, WmaTables::coef_run_counts_1,
                           WmaTables::coef_run_counts_2, WmaTables::coef_run_counts_3,
                           WmaTables::coef_run_counts_4, WmaTables::coef_run_counts_5};
    return t[i];
  }
  static int TableSize(int i) {
    const int t[] = {666, 555, 1336, 1072, 476, 435};
    return t[i];
  }
  // Both ends inclusive: Rand(0, 7) gives one of eight values.
  int Rand(int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
  }

  // Width of an escaped level, narrowing as gain rises: gain 20 gives 12 bits, 70 gives 9.
  static int TotalGainToBits(int g) {
    return g < 15 ? 13 : g < 32 ? 12 : g < 40 ? 11 : g < 45 ? 10 : 9;
  }

  template <typename Phase>
  void WriteBlock(WmaBitWriter& w, int blockLenBits, Phase phase) {
    // bsize is 0 for a full-frame block and grows by one each time the block halves.
    const int blockLen = 1 << blockLenBits;
    const int bsize = frameLenBits - blockLenBits;
    bool ms = false;
    if (channels == 2) {
      // Mid/side flag; with it set, channel 1's coefficients use table 1.
      ms = Rand(0, 1) == 1;
      w.Put(ms, 1);
    }
    bool coded[2] = {false, false};
    bool any = false;
    for (int ch = 0; ch < channels; ++ch) {
      // Each channel is coded with chance 7/8; if neither is, the block ends after these flags
      // with no gain.
      coded[ch] = Rand(0, 7) != 0;
      w.Put(coded[ch], 1);
      any = any || coded[ch];
    }
    if (!any) return;
    const int gain = Rand(20, 70);
    // Gain 20..70 is sent as 19..69 in seven bits.
    w.Put(static_cast<uint32_t>(gain - 1), 7);
    const int coefBits = TotalGainToBits(gain);
    const int coefsStart = version == 1 ? 3 : 0;
    int nbCoefs[2];
    for (int ch = 0; ch < channels; ++ch) nbCoefs[ch] = d.CoefsEnd(bsize) - coefsStart;
    if (d.UsesNoiseCoding()) {
      bool highCoded[2][16] = {};
      for (int ch = 0; ch < channels; ++ch) {
        if (!coded[ch]) continue;
        for (int i = 0; i < d.HighBandCount(bsize); ++i) {
          // Each high band of a coded channel is noise-coded with chance 1/3, and its width leaves
          // the coefficient count.
          highCoded[ch][i] = Rand(0, 2) == 0;
          w.Put(highCoded[ch][i], 1);
          if (highCoded[ch][i]) nbCoefs[ch] -= d.HighBandWidth(bsize, i);
        }
      }
      for (int ch = 0; ch < channels; ++ch) {
        if (!coded[ch]) continue;
        bool first = true;
        int val = 0;
        for (int i = 0; i < d.HighBandCount(bsize); ++i) {
          if (!highCoded[ch][i]) continue;
          // The first noise gain is absolute (val + 19 in 7 bits); later ones are Huffman deltas,
          // clamped at -val so val never drops below 0, indices 12..24.
          if (first) {
            val = Rand(0, 40);
            w.Put(static_cast<uint32_t>(val + 19), 7);
            first = false;
          } else {
            const int delta = std::max(-val, Rand(-6, 6));
            val += delta;
            const int s = delta + 18;
            w.Put(WmaTables::noise_gain_huffman_codes[s], WmaTables::noise_gain_huffman_lengths[s]);
          }
        }
      }
    }
    // Full-frame blocks always carry exponents and write no flag for them; shorter blocks write
    // the flag.
    bool needExponents = blockLenBits == frameLenBits;
    for (int ch = 0; ch < channels; ++ch)
      if (coded[ch] && !state.expInitialized[ch]) needExponents = true;
    bool newExponents = needExponents || Rand(0, 1) == 1;
    if (blockLenBits != frameLenBits) w.Put(newExponents, 1);
    if (newExponents) {
      for (int ch = 0; ch < channels; ++ch) {
        if (!coded[ch]) continue;
        if (useExpVlc)
          WriteExpVlc(w, bsize, blockLen);
        else
          for (int i = 0; i < 10; ++i)
            w.Put(static_cast<uint32_t>(Rand(0, (i == 0 || i >= 8) ? 7 : 15)),
                  (i == 0 || i >= 8) ? 3 : 4);
        state.expInitialized[ch] = true;
      }
    }
    for (int ch = 0; ch < channels; ++ch) {
      if (coded[ch]) WriteCoefficients(w, (ch == 1 && ms) ? 1 : 0, nbCoefs[ch], coefBits);
      if (version == 1 && channels >= 2) {
        // Version 1 stereo pads each channel to the reader's byte boundary: phase 5 gives 3 zero
        // bits, phase 0 none.
        const int pad = (8 - phase(w.bits)) & 7;
        w.Put(0, pad);
      }
    }
  }

  void WriteExpVlc(WmaBitWriter& w, int bsize, int blockLen) {
    // As many values as the decoder's band walk takes.
    const int16_t* bands = d.ExponentBandTable();
    // Rows of kMaxBands entries per block size; each taken entry adds its width, or 4 when not
    // positive, until the widths cover blockLen.
    size_t band = static_cast<size_t>(bsize) * WmaFixedDecoder::kMaxBands;
    int filled = 0;
    int last;
    auto take = [&] {
      const int n = bands[band++];
      filled += n > 0 ? n : 4;
    };
    // Version 1 sends the first exponent absolutely (last - 10 in 5 bits) for the first band;
    // version 2 codes every band as a delta from 36.
    if (version == 1) {
      last = Rand(20, 40);
      w.Put(static_cast<uint32_t>(last - 10), 5);
      take();
    } else {
      last = 36;
    }
    while (filled < blockLen) {
      int delta = Rand(-4, 4);
      // Reflecting the delta keeps last within 15..50.
      if (last + delta < 15 || last + delta > 50) delta = -delta;
      last += delta;
      // Deltas -4..4 map to indices 56..64.
      const int s = delta + 60;
      w.Put(WmaTables::exponent_huffman_codes[s], WmaTables::exponent_huffman_lengths[s]);
      take();
    }
  }

  void WriteCoefficients(WmaBitWriter& w, int table, int count, int coefBits) {
    const int symbolsWanted = Rand(0, maxSymbols);
    // Each symbol moves offset by run + 1 and must keep it at or below count.
    int offset = 0;
    for (int k = 0; k < symbolsWanted; ++k) {
      if (Rand(0, 5) == 0) {
        // Escape: a level in coefBits bits and a run in frame_len_bits bits.
        const int run = Rand(0, 40);
        // Escape: code 0, then level, run and a sign bit.
        if (offset + run >= count) break;
        w.Put(coefCodes[table][0], coefLengths[table][0]);
        w.Put(static_cast<uint32_t>(Rand(1, 40)), coefBits);
        w.Put(static_cast<uint32_t>(run), frameLenBits);
        w.Put(static_cast<uint32_t>(Rand(0, 1)), 1);
        offset += run + 1;
      } else {
        const Symbol& s = symbols[table][static_cast<size_t>(
            Rand(0, std::min<int>(200, static_cast<int>(symbols[table].size()) - 1)))];
        // Only the first 201 list entries are drawn; levels above 6 and runs past count are
        // skipped.
        if (offset + s.run >= count || s.level > 6) continue;
        w.Put(coefCodes[table][s.symbol], coefLengths[table][s.symbol]);
        w.Put(static_cast<uint32_t>(Rand(0, 1)), 1);
        offset += s.run + 1;
      }
      // The checks above keep offset + run < count, so offset can reach count only exactly.
      if (offset >= count) return;  // the block ends without an end code
    }
    w.Put(coefCodes[table][1], coefLengths[table][1]);  // end of block
  }

  const WmaFixedDecoder& d;
  int version;
  int channels;
  bool useExpVlc;
  bool variable;
  int frameLenBits;
  const uint32_t* coefCodes[2];
  const uint8_t* coefLengths[2];
  std::vector<Symbol> symbols[2];
};
