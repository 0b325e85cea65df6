/*
 * Decodes cook frames in fixed point into interleaved 16-bit PCM. Init reads the big-endian
 * extradata, checks every parameter that sizes or indexes a table, and builds the Huffman tables
 * and each category's vector lookup. Each Decode takes one block_align frame: it descrambles a
 * subpacket into a padded buffer, then reads the gains, envelope, categories and vectors into
 * coefficient arrays, which the transform turns into samples; joint stereo splits one coded signal
 * into two channels. The bit reader, gain arrays, transform state and frame counter carry across
 * calls, so Init must come first and frames must arrive in order.
 */
#include "audio/codecs/CookFixedDecoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/codecs/CookFixedTables.h"
#include "audio/codecs/CookTables.h"
#include "audio/dsp/FixedSimd.h"
#include "audio/dsp/FixedPoint.h"

namespace {

// Coefficients per subband; the coefficient arrays are laid out as band * 20 + j.
constexpr int kSubbandSize = 20;
constexpr int kEnvelopeRootBits = 9;
constexpr int kCouplingRootBits = 6;
constexpr int kCategories = 7;  // coded categories 0..6; 7 is noise only
constexpr int kMaxCategory = 7;
constexpr int kMaxTotalSubbands = 53;
constexpr int kMaxSubbands = 50;

// The descrambling key, XORed over each subpacket byte by byte.
constexpr uint8_t kKey[4] = {0x37, 0xC5, 0x11, 0xF2};

// Indexed by category 0..6; category 7 has no vector table.
const uint8_t* const kVectorLengths[kCategories] = {
    CookTables::vector_huffman_lengths_cat0, CookTables::vector_huffman_lengths_cat1,
    CookTables::vector_huffman_lengths_cat2, CookTables::vector_huffman_lengths_cat3,
    CookTables::vector_huffman_lengths_cat4, CookTables::vector_huffman_lengths_cat5,
    CookTables::vector_huffman_lengths_cat6};
const uint16_t* const kVectorCodes[kCategories] = {
    CookTables::vector_huffman_codes_cat0, CookTables::vector_huffman_codes_cat1,
    CookTables::vector_huffman_codes_cat2, CookTables::vector_huffman_codes_cat3,
    CookTables::vector_huffman_codes_cat4, CookTables::vector_huffman_codes_cat5,
    CookTables::vector_huffman_codes_cat6};
// Coupling tables by js_vlc_bits - 2.
const uint8_t* const kCouplingLengths[5] = {
    CookTables::coupling_huffman_lengths_2bit, CookTables::coupling_huffman_lengths_3bit,
    CookTables::coupling_huffman_lengths_4bit, CookTables::coupling_huffman_lengths_5bit,
    CookTables::coupling_huffman_lengths_6bit};
const uint16_t* const kCouplingCodes[5] = {
    CookTables::coupling_huffman_codes_2bit, CookTables::coupling_huffman_codes_3bit,
    CookTables::coupling_huffman_codes_4bit, CookTables::coupling_huffman_codes_5bit,
    CookTables::coupling_huffman_codes_6bit};
// Q16 gains for each coupling index, picked together with the coupling code tables by js_vlc_bits
// - 2.
const uint16_t* const kCouplingScales[5] = {
    CookFixedTables::coupling_scale_q16_2bit, CookFixedTables::coupling_scale_q16_3bit,
    CookFixedTables::coupling_scale_q16_4bit, CookFixedTables::coupling_scale_q16_5bit,
    CookFixedTables::coupling_scale_q16_6bit};

bool BuildTable(HuffmanTable& table, const uint16_t* codes, const uint8_t* lengths, int count,
                int rootBits) {
  // The tables hold 16-bit codes, while Build takes 32-bit ones, so they are widened into a
  // temporary copy.
  std::vector<uint32_t> wide(codes, codes + count);
  return table.Build(wide.data(), lengths, count, rootBits);
}

int Clip(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

#ifdef BRISVAL_HAVE_SSE41_PATH
// CookFixedTransform::ToPcm of samples[0..count-1] (a multiple of 8) into
// channel `channel` of `channels` interleaved; for the second of two
// channels the first's halves are kept.
BRISVAL_SSE41 void OutputSse41(const int32_t* samples, int count, int16_t* out, int channels,
                               int channel) {
  const __m128i one = _mm_set1_epi32(1);
  const auto pcm = [one](const int32_t* p) BRISVAL_SSE41 {
    // (v + 1024) >> 11 without overflow: v >> 11 plus bit 10 of v.
    const __m128i v = FixedSimd::Load(p);
    return _mm_add_epi32(_mm_srai_epi32(v, 11), _mm_and_si128(_mm_srli_epi32(v, 10), one));
  };
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < count; j += 8) {
    // The pack saturates to the int16 range, eight samples per step, so count must be a multiple
    // of 8.
    const __m128i p = _mm_packs_epi32(pcm(samples + j), pcm(samples + j + 4));
    if (channels == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), p);
      continue;
    }
    __m128i* o = reinterpret_cast<__m128i*>(out + 2 * j);
    // Channel 0 writes its samples into the even 16-bit slots with zeros between them. Channel 1
    // then blends only the odd slots (mask 0xAA), so channel 0 must be output first, as Decode
    // does.
    if (channel == 0) {
      _mm_storeu_si128(o, _mm_unpacklo_epi16(p, zero));
      _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(p, zero));
    } else {
      _mm_storeu_si128(o, _mm_blend_epi16(_mm_loadu_si128(o), _mm_unpacklo_epi16(zero, p), 0xAA));
      _mm_storeu_si128(o + 1,
                       _mm_blend_epi16(_mm_loadu_si128(o + 1), _mm_unpackhi_epi16(zero, p), 0xAA));
    }
  }
}

// c1[j] := v[j] x scale1, c2[j] := v[j] x scale2 (Q16, rounded), j < 20.
BRISVAL_SSE41 void DecoupleSse41(const int32_t* v, int32_t* c1, int32_t* c2, uint32_t scale1,
                                 uint32_t scale2) {
  // 0x8000 is half of one in Q16, so the products round to nearest.
  const __m128i round = _mm_set1_epi64x(0x8000);
  const __m128i s1 = _mm_set1_epi32(static_cast<int32_t>(scale1));
  const __m128i s2 = _mm_set1_epi32(static_cast<int32_t>(scale2));
  for (int j = 0; j < kSubbandSize; j += 4) {
    const __m128i x = FixedSimd::Load(v + j);
    FixedSimd::Store(c1 + j, FixedSimd::MulPairs(x, s1, round));
    FixedSimd::Store(c2 + j, FixedSimd::MulPairs(x, s2, round));
  }
}
#endif

}  // namespace

void CookFixedDecoder::SetRandomSource(RandomFunction function, void* opaque) {
  randomFunction = function;
  randomOpaque = opaque;
}

int CookFixedDecoder::Init(const StreamInfo& info) {
  // Earlier tables and buffers are released first. `open` becomes true only at the end, so a
  // failed Init leaves the decoder closed.
  Close();
  const uint8_t* e = info.extradata;
  const int size = info.extradata != nullptr ? info.extradataSize : 0;
  if (size < 1) {
    av_log(nullptr, AV_LOG_ERROR, "Necessary extradata missing!\n");
    return -1;
  }
  av_log(nullptr, AV_LOG_DEBUG, "codecdata_length=%d\n", size);

  // The extradata is big-endian: version, samples per frame, subbands,
  // then for stereo streams a skipped word, the first joint subband and
  // the coupling index width.
  const auto be16 = [e](int at) { return (e[at] << 8) | e[at + 1]; };
  cookversion = 0;
  samples_per_frame = 0;
  subbands = 0;
  js_subband_start = 0;
  js_vlc_bits = 0;
  // Each field is read only when the extradata holds it. Shorter data leaves it 0, and a subbands
  // of 0 is refused below.
  if (size >= 8) {
    cookversion = static_cast<int>(
        (uint32_t{e[0]} << 24 | uint32_t{e[1]} << 16 | uint32_t{e[2]} << 8 | uint32_t{e[3]}) &
        0x7FFFFFFFu);
    if (e[0] & 0x80) cookversion = -1;  // no version has the top bit; refused below
    samples_per_frame = be16(4);
    subbands = be16(6);
  }
  if (size >= 16) {
    js_subband_start = be16(12);
    js_vlc_bits = be16(14);
  }

  sample_rate = info.sampleRate;
  channels = info.channels;
  bit_rate = info.bitRate;
  // Restarts the built-in generator from the same fixed seed on every Init.
  random.Seed(1);
  // The channel count divides below; only mono and stereo containers
  // carry cook.
  if (channels != 1 && channels != 2) {
    av_log(nullptr, AV_LOG_ERROR, "Container channels = %d, only 1 or 2 allowed!\n", channels);
    return -1;
  }
  // samples_per_frame counts both channels: 2048 in stereo is 1024 per channel, and the check
  // below allows only 256, 512 or 1024.
  samples_per_channel = samples_per_frame / channels;
  blockAlign = info.blockAlign;
  log2_numvector_size = 5;
  total_subbands = subbands;
  joint_stereo = 0;
  av_log(nullptr, AV_LOG_DEBUG, "q->cookversion=%x\n", cookversion);

  switch (cookversion) {
    case kMono:
      if (channels != 1) {
        av_log(nullptr, AV_LOG_ERROR, "Container channels != 1, report sample!\n");
        return -1;
      }
      av_log(nullptr, AV_LOG_DEBUG, "MONO\n");
      break;
    case kStereo: av_log(nullptr, AV_LOG_DEBUG, "STEREO\n"); break;
    case kJointStereo:
      if (channels != 2) {
        av_log(nullptr, AV_LOG_ERROR, "Container channels != 2, report sample!\n");
        return -1;
      }
      av_log(nullptr, AV_LOG_DEBUG, "JOINT_STEREO\n");
      // Without its coupling parameters a joint-stereo stream would be
      // read as two whole-block channels past the end of the packet.
      if (size < 16) {
        av_log(nullptr, AV_LOG_ERROR, "Joint-stereo extradata shorter than 16 bytes!\n");
        return -1;
      }
      // Below the joint start the two channels' subbands are coded interleaved, so the envelope
      // covers subbands + js_subband_start entries.
      total_subbands = subbands + js_subband_start;
      joint_stereo = 1;
      // With 1024 samples per channel this gives 7 bits, so numvector_size is 128.
      if (samples_per_channel > 256) log2_numvector_size = 6;
      if (samples_per_channel > 512) log2_numvector_size = 7;
      break;
    case kMultiChannel: av_log(nullptr, AV_LOG_ERROR, "MC_COOK not supported!\n"); return -1;
    default: av_log(nullptr, AV_LOG_ERROR, "Unknown Cook version, report sample!\n"); return -1;
  }
  numvector_size = 1 << log2_numvector_size;

  // Every parameter that sizes or indexes a table is checked before any
  // table is built.
  if (total_subbands > kMaxTotalSubbands) {
    av_log(nullptr, AV_LOG_ERROR, "total_subbands > 53, report sample!\n");
    return -1;
  }
  if (subbands > kMaxSubbands) {
    av_log(nullptr, AV_LOG_ERROR, "subbands > 50, report sample!\n");
    return -1;
  }
  if (samples_per_channel != 256 && samples_per_channel != 512 && samples_per_channel != 1024) {
    av_log(nullptr, AV_LOG_ERROR, "unknown amount of samples_per_channel = %d, report sample!\n",
           samples_per_channel);
    return -1;
  }
  // Joint stereo needs js_vlc_bits in 2..6, since the coupling tables are indexed by js_vlc_bits -
  // 2. Other versions refuse only values outside 0..6.
  if (js_vlc_bits > 6 || js_vlc_bits < 2 * joint_stereo) {
    av_log(nullptr, AV_LOG_ERROR, "q->js_vlc_bits = %d, only >= %d and <= 6 allowed!\n",
           js_vlc_bits, 2 * joint_stereo);
    return -1;
  }
  if (subbands < 1) {
    av_log(nullptr, AV_LOG_ERROR, "subbands = %d, at least 1 needed!\n", subbands);
    return -1;
  }
  if (joint_stereo && js_subband_start >= subbands) {
    av_log(nullptr, AV_LOG_ERROR, "js_subband_start = %d, must be below subbands = %d!\n",
           js_subband_start, subbands);
    return -1;
  }
  if (blockAlign < 1 || blockAlign > kMaxBlockAlign) {
    av_log(nullptr, AV_LOG_ERROR, "block_align = %d out of range!\n", blockAlign);
    return -1;
  }
  // Plain stereo carries two subpackets in each block, one per channel, each half its bits.
  bits_per_subpacket = 8 * blockAlign;
  if (cookversion == kStereo && channels != 1) bits_per_subpacket /= 2;
  log2_samples_per_channel = samples_per_channel == 256 ? 8 : samples_per_channel == 512 ? 9 : 10;

  bool built = true;
  // Thirteen envelope tables of 24 symbols lie end to end in the shared arrays. Build is called
  // before the `&&`, so every table is attempted and a failure is reported once at the end.
  for (int i = 0; i < 13; ++i)
    built = BuildTable(envelopeTables[i], CookTables::envelope_huffman_codes + 24 * i,
                       CookTables::envelope_huffman_lengths + 24 * i, 24, kEnvelopeRootBits) &&
            built;
  av_log(nullptr, AV_LOG_DEBUG, "sqvh VLC init\n");
  for (int i = 0; i < kCategories; ++i) {
    built = BuildTable(vectorTables[i], kVectorCodes[i], kVectorLengths[i],
                       CookTables::vector_huffman_table_size[i],
                       CookTables::vector_huffman_lookup_bits[i]) &&
            built;
    // The vector entries are built even when a table fails, because the failure is returned only
    // after all tables.
    BuildVectorEntries(i);
  }
  if (channels == 2 && joint_stereo == 1) {
    const int t = js_vlc_bits - 2;
    // (1 << js_vlc_bits) - 1 symbols: 5 bits give 31 codes, indices 0..30.
    built = BuildTable(couplingTable, kCouplingCodes[t], kCouplingLengths[t],
                       (1 << js_vlc_bits) - 1, kCouplingRootBits) &&
            built;
    couplingScale = kCouplingScales[t];
    av_log(nullptr, AV_LOG_DEBUG, "Joint-stereo VLC used.\n");
  }
  av_log(nullptr, AV_LOG_DEBUG, "VLC tables initialized.\n");
  if (!built) return -1;

  // One (half) subpacket, rounded up to whole words as the format's
  // reference does, plus the bit reader's zero padding.
  int bytes;
  // In plain stereo, block_align 186 halves to 93 and gives 93 + 1 + 3 - 1 = 96 bytes. Otherwise
  // block_align 93 gives 93 + 3 - 0 = 96.
  if (channels == 2 && joint_stereo == 0) {
    const int h = blockAlign / 2;
    bytes = h + (h % 4) + 3 - ((2 * h + 3) % 4);
  } else {
    bytes = blockAlign + 3 - ((blockAlign + 3) % 4);
  }
  decodedBytes.assign(static_cast<size_t>(bytes) + BitReader::kPadding, 0);

  // Each frame's gains are decoded into `now` and then swapped into `previous`. Synthesize
  // therefore gets the older gain array as `now` and the new frame's first entry as `previous[0]`.
  gains1 = {gain1, gain2};
  gains2 = {gain3, gain4};
  if (!transform.Init(samples_per_channel)) return -1;
  // The counter restarts, so the first two frames after each Init give no PCM.
  framesDecoded = 0;
  open = true;
  return 0;
}

int CookFixedDecoder::Close() {
  // Frees the buffer's memory and every table; Decode does nothing while `open` is false.
  decodedBytes.clear();
  decodedBytes.shrink_to_fit();
  for (HuffmanTable& t : envelopeTables) t = HuffmanTable();
  for (HuffmanTable& t : vectorTables) t = HuffmanTable();
  for (std::vector<VectorEntry>& v : vectorEntries) v.clear();
  couplingTable = HuffmanTable();
  couplingScale = nullptr;
  open = false;
  return 0;
}

void CookFixedDecoder::DecodeGainInfo(int* gainInfo) {
  // A unary count of gain changes comes first. Each change has a 3-bit position and an optional
  // 4-bit gain (-7..8, or -1 when its flag is 0), which fills gainInfo through that position; the
  // rest up to entry 8 becomes 0. For example, one change at position 2 with no gain gives -1 at
  // 0..2 and 0 at 3..8.
  int n = 0;
  while (bits.Get1()) ++n;
  int i = 0;
  while (n-- > 0) {
    const int index = static_cast<int>(bits.Get(3));
    const int gain = bits.Get1() ? static_cast<int>(bits.Get(4)) - 7 : -1;
    while (i <= index) gainInfo[i++] = gain;
  }
  while (i <= 8) gainInfo[i++] = 0;
}

void CookFixedDecoder::DecodeBytesAndGain(const uint8_t* in, Gains& gains) {
  const int bytes = bits_per_subpacket / 8;
  uint8_t* out = decodedBytes.data();
  // Each subpacket byte is XORed with the four-byte key, repeating. The reader then reads
  // decodedBytes, whose zeroed tail gives it the padding it needs.
  for (int j = 0; j < bytes; ++j) out[j] = in[j] ^ kKey[j & 3];
  bits.Reset(out, bits_per_subpacket);
  DecodeGainInfo(gains.now);
  std::swap(gains.now, gains.previous);
}

void CookFixedDecoder::DecodeEnvelope(int* quantIndex) {
  // The first subband's index is a raw 6-bit value minus 6. Each later index adds the table's
  // symbol minus 12 to the one before it.
  quantIndex[0] = static_cast<int>(bits.Get(6)) - 6;
  for (int i = 1; i < total_subbands; ++i) {
    int vlcIndex = i;
    // Interleaved subbands below twice the joint start share a table (i / 2, at least 1); above
    // that the table is i - js_subband_start. With js_subband_start 0, subband 5 uses the fifth
    // table, envelopeTables[4].
    if (i >= js_subband_start * 2) {
      vlcIndex -= js_subband_start;
    } else {
      vlcIndex /= 2;
      if (vlcIndex < 1) vlcIndex = 1;
    }
    if (vlcIndex > 13) vlcIndex = 13;  // the tables beyond the 13th are the 13th
    const int j = envelopeTables[vlcIndex - 1].Decode(bits);
    quantIndex[i] = quantIndex[i - 1] + j - 12;
  }
}

// Picks a category (0 finest to 7) for each subband so that the estimated cost fits the bits left.
// It also lists, from tmp2 on, the subbands to step: first the refinements in reverse order, then
// the coarsenings. MonoDecode raises the first num_vectors of them by one, which undoes
// refinements before it coarsens.
void CookFixedDecoder::Categorize(const int* quantIndex, int* category, int* categoryIndex) {
  const int32_t* expBits = CookTables::category_bit_cost;
  int expIndex1[102] = {};
  int expIndex2[102] = {};
  int tmp[128 * 2] = {};
  int tmp1 = numvector_size;
  int tmp2 = numvector_size;

  int bitsLeft = bits_per_subpacket - bits.Position();
  // Past samples_per_channel only 5/8 of the excess counts. For example, 1200 bits left with 1024
  // samples gives 1024 + 176 * 5 / 8 = 1134.
  if (bitsLeft > samples_per_channel)
    bitsLeft = samples_per_channel + ((bitsLeft - samples_per_channel) * 5) / 8;

  // Bisection of the bias: the largest offset whose estimated cost still
  // fits the bits left.
  int bias = -32;
  // i runs 32, 16, 8, 4, 2, 1, so bias, starting at -32, ends in -32..31. Bias is raised by i
  // whenever the cost at bias + i still reaches bitsLeft - 32.
  for (int i = 32; i > 0; i /= 2) {
    int numBits = 0;
    for (int b = 0; b < total_subbands; ++b)
      numBits += expBits[Clip((i - quantIndex[b] + bias) / 2, 0, 7)];
    if (numBits >= bitsLeft - 32) bias += i;
  }
  int numBits = 0;
  for (int b = 0; b < total_subbands; ++b) {
    const int idx = Clip((bias - quantIndex[b]) / 2, 0, 7);
    numBits += expBits[idx];
    expIndex1[b] = idx;
    expIndex2[b] = idx;
  }
  int cost1 = numBits;
  int cost2 = numBits;
  // Each of at most numvector_size - 1 steps moves one subband by one category. The expIndex1 set
  // becomes coarser while the two costs together exceed twice the budget; otherwise the expIndex2
  // set becomes finer.
  for (int j = 1; j < numvector_size; ++j) {
    if (cost1 + cost2 > 2 * bitsLeft) {
      int max = -999999;
      int index = -1;
      for (int b = 0; b < total_subbands; ++b) {
        if (expIndex1[b] < 7) {
          const int v = -2 * expIndex1[b] - quantIndex[b] + bias;
          // With >=, ties go to the highest subband when coarsening; with < below, ties go to the
          // lowest when refining.
          if (v >= max) {
            max = v;
            index = b;
          }
        }
      }
      // No subband can move further. The steps stop, and any categoryIndex entries left unfilled
      // read the zeros tmp started with.
      if (index == -1) break;
      tmp[tmp1++] = index;
      cost1 -= expBits[expIndex1[index]] - expBits[expIndex1[index] + 1];
      ++expIndex1[index];
    } else {
      int min = 999999;
      int index = -1;
      for (int b = 0; b < total_subbands; ++b) {
        if (expIndex2[b] > 0) {
          const int v = -2 * expIndex2[b] - quantIndex[b] + bias;
          if (v < min) {
            min = v;
            index = b;
          }
        }
      }
      if (index == -1) break;
      tmp[--tmp2] = index;
      cost2 -= expBits[expIndex2[index]] - expBits[expIndex2[index] - 1];
      --expIndex2[index];
    }
  }
  // The final category is the finest choice; the coarser steps live on only in categoryIndex.
  for (int b = 0; b < total_subbands; ++b) category[b] = expIndex2[b];
  for (int i = 0; i < numvector_size - 1; ++i) categoryIndex[i] = tmp[tmp2++];
}

void CookFixedDecoder::BuildVectorEntries(int category) {
  // For each symbol of a category, precomputes its vd quantization indices, where each index's
  // sign bit sits, and how many sign bits follow the code. The indices are the symbol's digits in
  // base max_quant_magnitude + 1, most significant first: radix 3, vd 2 and symbol 5 give indices
  // 1, 2.
  const int vd = CookTables::vector_dimension[category];
  const int radix = CookTables::max_quant_magnitude[category] + 1;
  const int invRadix = CookTables::inverse_radix_q20[category];
  const int symbols = CookTables::vector_huffman_table_size[category];
  std::vector<VectorEntry>& entries = vectorEntries[category];
  entries.assign(static_cast<size_t>(symbols), VectorEntry{});
  for (int s = 0; s < symbols; ++s) {
    VectorEntry& e = entries[static_cast<size_t>(s)];
    int symbol = s;
    for (int j = vd - 1; j >= 0; --j) {
      // Divides by the radix as a multiply by the table's Q20 inverse and a shift by 20.
      const int q = (symbol * invRadix) >> 20;
      e.index[j] = static_cast<uint8_t>(symbol - q * radix);
      symbol = q;
    }
    int rank = 0;
    for (int j = 0; j < vd; ++j) {
      // Sign bits are read from the top of a 32-bit word, one per nonzero index in order: the k-th
      // nonzero index reads bit 31 - k. A zero index also gets a position, but Dequantize ignores
      // its sign.
      e.signShift[j] = static_cast<uint8_t>(31 - rank);
      rank += e.index[j] != 0;
    }
    e.nonZero = static_cast<uint8_t>(rank);
  }
}

// Reads 20 / kDimension vectors of one subband into indices and signs. It returns true when the
// subpacket's bits run out.
template <int kDimension>
bool CookFixedDecoder::UnpackVectors(int category, int* coefIndex, int* coefSign) {
  // A code is at most 16 bits and its sign bits at most 5: with 25 bits
  // left (all a window of the reader holds) both come from one window, and
  // neither can run out.
  constexpr int kWindowBits = 25;
  const VectorEntry* entries = vectorEntries[category].data();
  const HuffmanTable& table = vectorTables[category];
  const int size = bits_per_subpacket;
  for (int i = 0; i < kSubbandSize / kDimension; ++i) {
    const VectorEntry* e;
    uint32_t signs;  // the vector's sign bits from the top
    // Fast path: a 25-bit peek is left-aligned in 32 bits. After the code's length is shifted out,
    // the sign bits sit at the top, where signShift expects them.
    if (bits.Position() + kWindowBits <= size) {
      const uint32_t window = bits.Peek(kWindowBits) << (32 - kWindowBits);
      int length;
      const int symbol = table.DecodeWindow(window, length);
      e = entries + (symbol < 0 ? 0 : symbol);  // no code: complete tables never get here
      signs = window << length;
      // Consumes the code and exactly its nonZero sign bits.
      bits.Skip(length + e->nonZero);
    } else {
      // Near the end: where the code or its sign bits run past it, the
      // subband is noise only (what is written then does not matter).
      const int symbol = table.Decode(bits);
      // A position past the size means the code itself overran the subpacket.
      if (size < bits.Position()) return true;
      e = entries + (symbol < 0 ? 0 : symbol);
      const int nonZero = e->nonZero;
      if (bits.Position() + nonZero > size) return true;
      // The sign bits are left-aligned to match the fast path's layout.
      signs = nonZero == 0 ? 0 : bits.Get(nonZero) << (32 - nonZero);
    }
    for (int j = 0; j < kDimension; ++j) {
      coefIndex[j] = e->index[j];
      coefSign[j] = static_cast<int>((signs >> e->signShift[j]) & 1u);
    }
    coefIndex += kDimension;
    coefSign += kDimension;
  }
  return false;
}

void CookFixedDecoder::Dequantize(int category, int quantIndex, const int* coefIndex,
                                  const int* coefSign, int32_t* coefficients) {
  // The coefficient is value x 2^(qi/2) x sqrt(2/n) x 2^11 with the
  // tables' values scaled by 2^28: a right shift by L/2, the odd half
  // step taken by the sqrt(1/2) entry of each pair.
  int l = log2_samples_per_channel + 33 - quantIndex;
  if (l > 63) {
    for (int j = 0; j < kSubbandSize; ++j) coefficients[j] = 0;
    return;
  }
  if (l < 0) l = 0;  // a gain no valid stream has: held at the largest step
  const int p = l & 1;
  const int shift = l >> 1;
  // (v + 2^(shift-1)) >> shift as v >> shift plus bit shift - 1 of v: no
  // overflow in 32 bits.
  const auto scale = [shift](int32_t v) {
    return shift == 0 ? v : (v >> shift) + ((v >> (shift - 1)) & 1);
  };
  // The shift rounds half up, so a negative value is scaled as it is, not
  // negated after scaling.
  // (Category 7 has no centroids: every index there is 0.)
  const int32_t* centroids =
      CookFixedTables::centroid_pairs + (category < kCategories ? category : 0) * 28 + p;
  // dither_pairs has entries for category 7 as well, the level of a noise-only subband.
  const int32_t dither = CookFixedTables::dither_pairs[category * 2 + p];
  const int32_t ditherPositive = scale(dither);
  const int32_t ditherNegative = scale(-dither);
  for (int j = 0; j < kSubbandSize; ++j) {
    const int q = coefIndex[j];
    if (q != 0) {
      const int32_t v = centroids[2 * q];
      coefficients[j] = scale(coefSign[j] ? -v : v);
    } else {
      // A zero index gets the dither level with a random sign; a top bit of 0 makes it negative.
      coefficients[j] = Random() < 0x80000000u ? ditherNegative : ditherPositive;
    }
  }
}

void CookFixedDecoder::DecodeVectors(int* category, const int* quantIndex, int32_t* coefficients) {
  int coefIndex[kSubbandSize];
  int coefSign[kSubbandSize];
  // Subbands are handled in bitstream order. Each unpacks the vectors of its category, or, for
  // category 7 or once the bits have run out, takes all-zero indices that Dequantize fills with
  // dither.
  for (int band = 0; band < total_subbands; ++band) {
    int index = category[band];
    if (index < kMaxCategory) {
      const int vd = CookTables::vector_dimension[index];
      const bool ranOut = vd == 2   ? UnpackVectors<2>(index, coefIndex, coefSign)
                          : vd == 4 ? UnpackVectors<4>(index, coefIndex, coefSign)
                                    : UnpackVectors<5>(index, coefIndex, coefSign);
      if (ranOut) {
        // Out of bits: this subband and the rest are noise only.
        index = kMaxCategory;
        // The later subbands are marked too, so they skip unpacking altogether.
        for (int j = band; j < total_subbands; ++j) category[j] = kMaxCategory;
      }
    }
    if (index >= kMaxCategory) {
      index = kMaxCategory;
      std::memset(coefIndex, 0, sizeof coefIndex);
      std::memset(coefSign, 0, sizeof coefSign);
    }
    Dequantize(index, quantIndex[band], coefIndex, coefSign, coefficients + band * kSubbandSize);
  }
}

void CookFixedDecoder::MonoDecode(int32_t* coefficients) {
  int categoryIndex[128] = {};
  int category[128] = {};
  int quantIndex[102] = {};
  // The order follows the bitstream: envelope, vector count, then Categorize, which measures the
  // bits left from the reader's position, then the vectors.
  DecodeEnvelope(quantIndex);
  num_vectors = static_cast<int>(bits.Get(log2_numvector_size));
  Categorize(quantIndex, category, categoryIndex);
  for (int i = 0; i < num_vectors; ++i) {
    const int idx = categoryIndex[i];
    // Raises each of the first num_vectors listed subbands by one category, held at 7.
    if (++category[idx] > kMaxCategory) --category[idx];
  }
  DecodeVectors(category, quantIndex, coefficients);
}

void CookFixedDecoder::DecoupleInfo(int* decouple) {
  // One bit chooses between Huffman-coded indices and plain js_vlc_bits-wide ones. There is one
  // index per coupling band, from the joint start's band to the last subband's.
  const bool coded = bits.Get1() != 0;
  const int start = CookTables::coupling_band_of_subband[js_subband_start];
  const int end = CookTables::coupling_band_of_subband[subbands - 1];
  for (int i = start; i <= end; ++i) {
    if (coded) {
      const int v = couplingTable.Decode(bits);
      // A failed Huffman decode counts as index 0.
      decouple[i] = v < 0 ? 0 : v;
    } else {
      decouple[i] = static_cast<int>(bits.Get(js_vlc_bits));
    }
  }
}

void CookFixedDecoder::JointDecode(int32_t* c1, int32_t* c2) {
  int decouple[kSubbandSize] = {};
  std::memset(jointCoefficients, 0, sizeof jointCoefficients);
  std::memset(c1, 0, sizeof coefficients1);
  std::memset(c2, 0, sizeof coefficients2);
  // The coupling indices come before the mono signal's gains-free envelope in the bitstream. The
  // whole total_subbands signal is then decoded once and split.
  DecoupleInfo(decouple);
  MonoDecode(jointCoefficients);

  // Below the joint start the two channels are coded in turn per subband.
  for (int i = 0; i < js_subband_start; ++i) {
    for (int j = 0; j < kSubbandSize; ++j) {
      // Each i covers two 20-coefficient subbands: the first channel's at i * 40, the second's at
      // i * 40 + 20.
      c1[i * 20 + j] = jointCoefficients[i * 40 + j];
      c2[i * 20 + j] = jointCoefficients[i * 40 + 20 + j];
    }
  }
  // Above it one signal is split by a pair of gains. A plainly coded
  // index can reach 2^bits - 1, one past the table: the pair is then
  // (0, 1), the gains the format's reference reads there.
  const int m = (1 << js_vlc_bits) - 1;
  for (int i = js_subband_start; i < subbands; ++i) {
    const int x = decouple[CookTables::coupling_band_of_subband[i]];
    // Joint subbands follow the 2 * js_subband_start interleaved ones, so subband i sits at
    // js_subband_start + i. With js_subband_start 4, subband 4 is at 8.
    const int32_t* v = jointCoefficients + (js_subband_start + i) * kSubbandSize;
#ifdef BRISVAL_HAVE_SSE41_PATH
    if (x < m && FixedSimd::Available()) {
      // The second gain is the mirrored entry m - x - 1. With 3 bits, m is 7, and x = 2 uses
      // entries 2 and 4.
      DecoupleSse41(v, c1 + i * kSubbandSize, c2 + i * kSubbandSize, couplingScale[x],
                    couplingScale[m - x - 1]);
      continue;
    }
#endif
    int32_t* o1 = c1 + i * kSubbandSize;
    int32_t* o2 = c2 + i * kSubbandSize;
    if (x >= m) {
      for (int j = 0; j < kSubbandSize; ++j) {
        o1[j] = 0;
        o2[j] = v[j];
      }
      continue;
    }
    // (Locals: the stores could otherwise be taken to change them.)
    const uint32_t scale1 = couplingScale[x];
    const uint32_t scale2 = couplingScale[m - x - 1];
    for (int j = 0; j < kSubbandSize; ++j) {
      const int32_t value = v[j];
      o1[j] = FixedPoint::MulU16Round(value, scale1);
      o2[j] = FixedPoint::MulU16Round(value, scale2);
    }
  }
}

void CookFixedDecoder::Output(int16_t* out, int channel) {
  // Takes samples_per_channel values from offset samples_per_channel of transformOutput. They go
  // to every channels-th slot starting at `channel`.
  const int32_t* samples = transformOutput + samples_per_channel;
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available()) {
    OutputSse41(samples, samples_per_channel, out, channels, channel);
    return;
  }
#endif
  const int count = samples_per_channel;
  const int step = channels;
  int16_t* o = out + channel;
  for (int j = 0; j < count; ++j, o += step) *o = CookFixedTransform::ToPcm(samples[j]);
}

int CookFixedDecoder::Decode(const uint8_t* packet, int size, int16_t* out, int* outBytes) {
  *outBytes = 0;
  // Decodes at most one block_align frame. Without an open decoder, with a null packet or with
  // fewer bytes than a frame, it writes nothing and returns the size (0 if negative), so the
  // caller treats the tail as used.
  if (!open || packet == nullptr || size < blockAlign) return size < 0 ? 0 : size;

  std::memset(coefficients1, 0, sizeof coefficients1);
  DecodeBytesAndGain(packet, gains1);
  if (joint_stereo) {
    JointDecode(coefficients1, coefficients2);
  } else {
    MonoDecode(coefficients1);
    // In plain stereo the block's second half is the second channel's subpacket, with its own
    // gains.
    if (channels == 2) {
      std::memset(coefficients2, 0, sizeof coefficients2);
      DecodeBytesAndGain(packet + blockAlign / 2, gains2);
      MonoDecode(coefficients2);
    }
  }

  // The first two frames after Init still run the synthesis, which updates previous1, previous2
  // and the gains, but they write no PCM.
  const bool emit = framesDecoded >= 2;
  transform.Synthesize(coefficients1, transformOutput, previous1, gains1.now, gains1.previous[0]);
  if (emit) Output(out, 0);
  if (channels == 2) {
    // Joint stereo has one subpacket, so both channels share one gain set.
    Gains& g = joint_stereo ? gains1 : gains2;
    transform.Synthesize(coefficients2, transformOutput, previous2, g.now, g.previous[0]);
    if (emit) Output(out, 1);
  }
  // What was written: samples_per_frame may not divide evenly.
  if (emit)
    *outBytes = 2 * samples_per_channel * channels;
  else
    ++framesDecoded;
  // A frame's bytes are always block_align, whatever its bits held.
  return blockAlign;
}
