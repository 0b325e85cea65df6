/*
 * Frame builds each subpacket by calling Subpacket up to 400 times and keeps the first attempt
 * that fits, or else the last one. It XORs that subpacket into its slot of the frame. Subpacket
 * writes the fields in the order the decoder reads them: gains, coupling indices (joint stereo
 * only), envelope, vector count, then the vectors of each subband, whose tables come from
 * Categorize. Every random draw comes from the one seeded rng, so the frames depend on both the
 * seed and the order of calls.
 */
#pragma once
// CookFrameWriter: a test-only writer of valid cook frames, for lack of any
// cook encoder here. It draws random gains, envelopes, coupling indices,
// vector counts and vectors (each vector symbol with probability 2^-length,
// as a real encoder's output looks to the decoder), runs the format's
// categorisation to know each subband's table, and scrambles each
// subpacket. The extradata to match comes with it. Both the engine's
// decoder and FFmpeg's read these frames; what they make of them is the
// comparison.
//
// Threading: a plain value, one test at a time.

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "audio/codecs/CookTables.h"

struct CookStreamConfig {
  int version = 0x01000001;
  int channels = 1;
  int samplesPerChannel = 1024;
  int subbands = 50;
  int jsSubbandStart = 0;
  int jsVlcBits = 0;
  int blockAlign = 400;
  int qLow = 14;  // envelope range (quantisation indices)
  int qHigh = 26;
  bool gains = true;
  bool extradata16 = false;  // 16-byte extradata without joint stereo

  // Only version 0x01000003 counts as joint stereo, and it adds jsSubbandStart subbands to the
  // total.
  bool Joint() const { return version == 0x01000003; }
  int TotalSubbands() const { return subbands + (Joint() ? jsSubbandStart : 0); }
  // Without joint stereo there are always 32 vectors; with it, for example, 1024 samples give 7,
  // so 128 vectors.
  int Log2NumVectors() const {
    if (!Joint()) return 5;
    return samplesPerChannel > 512 ? 7 : samplesPerChannel > 256 ? 6 : 5;
  }
  // A two-channel version-2 stream splits the block between two subpackets: blockAlign 400 gives
  // 1600 bits each instead of 3200.
  int BitsPerSubpacket() const {
    return version == 0x01000002 && channels == 2 ? 8 * blockAlign / 2 : 8 * blockAlign;
  }

  // The fields are big-endian, giving 8 bytes, or 16 with the joint-stereo fields; the second
  // field is samples per channel times channels.
  std::vector<uint8_t> Extradata() const {
    std::vector<uint8_t> e;
    const auto be32 = [&e](uint32_t v) {
      for (int s = 24; s >= 0; s -= 8) e.push_back(static_cast<uint8_t>(v >> s));
    };
    const auto be16 = [&e](int v) {
      e.push_back(static_cast<uint8_t>(v >> 8));
      e.push_back(static_cast<uint8_t>(v));
    };
    be32(static_cast<uint32_t>(version));
    be16(samplesPerChannel * channels);
    be16(subbands);
    if (Joint() || extradata16) {
      be32(0);
      be16(jsSubbandStart);
      be16(jsVlcBits);
    }
    return e;
  }
};

class CookFrameWriter {
 public:
  CookFrameWriter(const CookStreamConfig& c, uint32_t seed) : config(c), rng(seed) {}

  // One frame of block_align bytes.
  std::vector<uint8_t> Frame() {
    // Bytes that no subpacket covers stay zero.
    std::vector<uint8_t> frame(static_cast<size_t>(config.blockAlign), 0);
    const bool dual = config.version == 0x01000002 && config.channels == 2;
    const int parts = dual ? 2 : 1;
    const int partBytes = config.BitsPerSubpacket() / 8;
    for (int p = 0; p < parts; ++p) {
      std::vector<uint8_t> best;
      // If no attempt fits, the last one is kept anyway; the resize below trims it to the
      // subpacket size.
      for (int attempt = 0; attempt < 400; ++attempt) {
        Bits w;
        const bool fits = Subpacket(w);
        best = w.bytes;
        if (fits) break;
      }
      best.resize(static_cast<size_t>(partBytes), 0);
      const int offset = p * (config.blockAlign / 2);
      for (int j = 0; j < partBytes; ++j)
        frame[static_cast<size_t>(offset + j)] = best[static_cast<size_t>(j)] ^ kKey[j & 3];
    }
    return frame;
  }

 private:
  static constexpr uint8_t kKey[4] = {0x37, 0xC5, 0x11, 0xF2};

  // Writes bits most significant first, appending a zero byte at each byte boundary; count is the
  // number of bits written so far.
  struct Bits {
    std::vector<uint8_t> bytes;
    int count = 0;
    void Put(uint32_t value, int n) {
      for (int i = n - 1; i >= 0; --i) {
        if ((count & 7) == 0) bytes.push_back(0);
        if ((value >> i) & 1u) bytes.back() |= static_cast<uint8_t>(0x80 >> (count & 7));
        ++count;
      }
    }
  };

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // A symbol drawn with probability 2^-length among the used ones.
  int Draw(const uint8_t* lengths, int count) {
    // Distributions are cached by table pointer, so a given table must always come with the same
    // count; symbols of length zero get weight zero and are never drawn.
    auto found = draws.find(lengths);
    if (found == draws.end()) {
      std::vector<double> weights(static_cast<size_t>(count));
      for (int s = 0; s < count; ++s)
        weights[static_cast<size_t>(s)] = lengths[s] ? 1.0 / (1u << lengths[s]) : 0.0;
      found =
          draws.emplace(lengths, std::discrete_distribution<int>(weights.begin(), weights.end()))
              .first;
    }
    return found->second(rng);
  }

  bool Subpacket(Bits& w) {
    using namespace CookTables;
    const int total = config.TotalSubbands();
    const int bitsPer = config.BitsPerSubpacket();
    // Gains: up to three segment boundaries with rising indices.
    if (config.gains && Uniform(0, 2) == 0) {
      const int count = Uniform(1, 3);
      std::vector<int> idx;
      int at = Uniform(0, 3);
      for (int i = 0; i < count && at <= 7; ++i, at += Uniform(1, 3)) idx.push_back(at);
      for (size_t i = 0; i < idx.size(); ++i) w.Put(1, 1);
      w.Put(0, 1);
      for (int i : idx) {
        w.Put(static_cast<uint32_t>(i), 3);
        if (Uniform(0, 1)) {
          w.Put(1, 1);
          w.Put(static_cast<uint32_t>(Uniform(-3, 3) + 7), 4);
        } else {
          w.Put(0, 1);
        }
      }
    } else {
      w.Put(0, 1);
    }
    // One flag chooses between Huffman codes and fixed-width values, and one index is sent per
    // coupling band, ends included. The tables are indexed by jsVlcBits - 2, so joint streams need
    // jsVlcBits from 2 to 6.
    if (config.Joint()) {
      const bool coded = Uniform(0, 1) == 1;
      w.Put(coded ? 1 : 0, 1);
      const int start = coupling_band_of_subband[config.jsSubbandStart];
      const int end = coupling_band_of_subband[config.subbands - 1];
      const int m = (1 << config.jsVlcBits) - 1;
      const uint8_t* lens[5] = {coupling_huffman_lengths_2bit, coupling_huffman_lengths_3bit,
                                coupling_huffman_lengths_4bit, coupling_huffman_lengths_5bit,
                                coupling_huffman_lengths_6bit};
      const uint16_t* codes[5] = {coupling_huffman_codes_2bit, coupling_huffman_codes_3bit,
                                  coupling_huffman_codes_4bit, coupling_huffman_codes_5bit,
                                  coupling_huffman_codes_6bit};
      for (int i = start; i <= end; ++i) {
        const int x = Uniform(0, m - 1);
        if (coded)
          w.Put(codes[config.jsVlcBits - 2][x], lens[config.jsVlcBits - 2][x]);
        else
          w.Put(static_cast<uint32_t>(x), config.jsVlcBits);
      }
    }
    // Envelope.
    int q[102] = {};
    // The first index is sent as 6 bits offset by 6: for example, 14 is sent as 20.
    q[0] = Uniform(config.qLow, config.qHigh);
    w.Put(static_cast<uint32_t>(q[0] + 6), 6);
    for (int i = 1; i < total; ++i) {
      // Below twice jsSubbandStart the table is i/2 (at least 1); from there on it is i -
      // jsSubbandStart, capped at 13. With a start of 10, subband 5 uses table 2 and subband 25
      // uses table 13.
      int vlc = i;
      if (i >= config.jsSubbandStart * 2) {
        vlc -= config.jsSubbandStart;
      } else {
        vlc /= 2;
        if (vlc < 1) vlc = 1;
      }
      if (vlc > 13) vlc = 13;
      const uint8_t* lens = envelope_huffman_lengths + 24 * (vlc - 1);
      const uint16_t* codes = envelope_huffman_codes + 24 * (vlc - 1);
      int s;
      // Symbol s stands for a step of s - 12, drawn here from -4 to 4. The draw repeats until the
      // symbol has a code and the new index stays within [qLow, qHigh].
      do {
        s = Uniform(std::max(0, 12 - 4), std::min(23, 12 + 4));
      } while (lens[s] == 0 || q[i - 1] + s - 12 < config.qLow || q[i - 1] + s - 12 > config.qHigh);
      q[i] = q[i - 1] + s - 12;
      w.Put(codes[s], lens[s]);
    }
    const int log2nv = config.Log2NumVectors();
    const int numvector = 1 << log2nv;
    const int numVectors = Uniform(0, numvector - 1);
    w.Put(static_cast<uint32_t>(numVectors), log2nv);

    int category[128] = {};
    int categoryIndex[128] = {};
    // The budget is the bits still free after the header, the same amount the decoder has at this
    // point.
    Categorize(q, total, bitsPer - w.count, config.samplesPerChannel, numvector, category,
               categoryIndex);
    // A vector count that would push a subband past category 7 is no
    // valid stream (FFmpeg refuses the frame): draw again.
    bool valid = true;
    // The first numVectors entries of categoryIndex each raise one subband by one category; any
    // step past 7 is undone and marks the subpacket invalid.
    for (int i = 0; i < numVectors; ++i)
      if (++category[categoryIndex[i]] > 7) {
        --category[categoryIndex[i]];
        valid = false;
      }

    const uint8_t* vlens[7] = {vector_huffman_lengths_cat0, vector_huffman_lengths_cat1,
                               vector_huffman_lengths_cat2, vector_huffman_lengths_cat3,
                               vector_huffman_lengths_cat4, vector_huffman_lengths_cat5,
                               vector_huffman_lengths_cat6};
    const uint16_t* vcodes[7] = {vector_huffman_codes_cat0, vector_huffman_codes_cat1,
                                 vector_huffman_codes_cat2, vector_huffman_codes_cat3,
                                 vector_huffman_codes_cat4, vector_huffman_codes_cat5,
                                 vector_huffman_codes_cat6};
    for (int band = 0; band < total; ++band) {
      const int cat = category[band];
      // Category 7 subbands send no vectors.
      if (cat >= 7) continue;
      const int vd = vector_dimension[cat];
      for (int v = 0; v < vectors_per_region[cat]; ++v) {
        const int symbol = Draw(vlens[cat], vector_huffman_table_size[cat]);
        w.Put(vcodes[cat][symbol], vlens[cat][symbol]);
        int rest = symbol;
        int digits[5] = {};
        // Splits the symbol into vd digits in base max_quant_magnitude+1, least significant last,
        // using the Q20 reciprocal instead of a division.
        for (int j = vd - 1; j >= 0; --j) {
          const int t = (rest * inverse_radix_q20[cat]) >> 20;
          digits[j] = rest - t * (max_quant_magnitude[cat] + 1);
          rest = t;
        }
        for (int j = 0; j < vd; ++j)
          if (digits[j] != 0) w.Put(static_cast<uint32_t>(Uniform(0, 1)), 1);
      }
    }
    // Fit is judged before padding; the padding fills the rest of the subpacket with random bits.
    const bool fits = valid && w.count <= bitsPer;
    while (w.count < bitsPer) w.Put(static_cast<uint32_t>(Uniform(0, 1)), 1);
    return fits;
  }

  // The format's categorisation, as the decoder runs it.
  static void Categorize(const int* q, int total, int bitsLeft, int spc, int numvector,
                         int* category, int* categoryIndex) {
    // Follows the decoder's categorisation so the writer knows which vector table each subband
    // uses; category and categoryIndex receive its result.
    const int32_t* eb = CookTables::category_bit_cost;
    const auto clip = [](int v) { return v < 0 ? 0 : (v > 7 ? 7 : v); };
    int e1[102] = {};
    int e2[102] = {};
    int tmp[256] = {};
    int t1 = numvector;
    int t2 = numvector;
    // Bits beyond spc count only 5/8: with spc 1024 and 2048 bits left, the budget becomes 1664.
    if (bitsLeft > spc) bitsLeft = spc + ((bitsLeft - spc) * 5) / 8;
    int bias = -32;
    // Binary search with steps 32, 16, ..., 1: bias rises by i whenever the cost at bias + i is
    // still at least bitsLeft - 32.
    for (int i = 32; i > 0; i /= 2) {
      int n = 0;
      for (int b = 0; b < total; ++b) n += eb[clip((i - q[b] + bias) / 2)];
      if (n >= bitsLeft - 32) bias += i;
    }
    int n = 0;
    for (int b = 0; b < total; ++b) {
      // e1 (raised) and e2 (lowered) start from the same categories, and c1 and c2 track the cost
      // of each.
      e1[b] = e2[b] = clip((bias - q[b]) / 2);
      n += eb[e1[b]];
    }
    int c1 = n;
    int c2 = n;
    // For each of numvector - 1 steps, an estimate over the budget raises the e1 subband with the
    // highest score and stores it upward from numvector. Otherwise the e2 subband with the lowest
    // score is lowered and stored downward. Either side stops once no subband can move.
    for (int j = 1; j < numvector; ++j) {
      if (c1 + c2 > 2 * bitsLeft) {
        int max = -999999;
        int index = -1;
        for (int b = 0; b < total; ++b)
          if (e1[b] < 7 && -2 * e1[b] - q[b] + bias >= max) {
            max = -2 * e1[b] - q[b] + bias;
            index = b;
          }
        if (index == -1) break;
        tmp[t1++] = index;
        c1 -= eb[e1[index]] - eb[e1[index] + 1];
        ++e1[index];
      } else {
        int min = 999999;
        int index = -1;
        for (int b = 0; b < total; ++b)
          if (e2[b] > 0 && -2 * e2[b] - q[b] + bias < min) {
            min = -2 * e2[b] - q[b] + bias;
            index = b;
          }
        if (index == -1) break;
        tmp[--t2] = index;
        c2 -= eb[e2[index]] - eb[e2[index] - 1];
        --e2[index];
      }
    }
    // The lowered categories are the result. categoryIndex lists the lowered subbands from the
    // last one lowered, then the raised ones, so the writer's increments give back the steps one
    // by one.
    for (int b = 0; b < total; ++b) category[b] = e2[b];
    for (int i = 0; i < numvector - 1; ++i) categoryIndex[i] = tmp[t2++];
  }

  CookStreamConfig config;
  std::mt19937 rng;
  // Keyed by table pointer, one distribution per vector table.
  std::map<const uint8_t*, std::discrete_distribution<int>> draws;
};
