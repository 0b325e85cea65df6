#include "audio/codecs/WmaFixedDecoder.h"

#include <algorithm>
#include <cstring>

#include "audio/dsp/FixedSimd.h"
#include "audio/codecs/WmaFixedTables.h"
#include "audio/codecs/WmaTables.h"
#include "audio/dsp/FixedPoint.h"

namespace {

constexpr int kBlockMinBits = 7;
constexpr int kRootBits = 9;
constexpr int64_t kDiv64Max = 0x07FFFFFFFFFFFFFF;

// (a * b) >> 16, low 32 bits kept.
inline int32_t Mulq(int32_t a, int32_t b) { return FixedFft::Mulq(a, b); }

inline int32_t Sat32(int64_t v) { return FixedPoint::Saturate32(v); }

// a * b for values whose product may not fit: saturated.
int64_t SatMul64(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  const int64_t limit = INT64_MAX / (b < 0 ? -b : b);
  if ((a < 0 ? -a : a) > limit) return ((a < 0) != (b < 0)) ? -INT64_MAX : INT64_MAX;
  return a * b;
}

// (a << 16) / b for 16.16 values: 0 for a zero dividend, 0x7FFFFFFF for a
// zero divisor (and for a quotient that does not fit).
int32_t FixedDiv(int64_t a, int64_t b) {
  if (a == 0) return 0;
  if (b == 0) return 0x7FFFFFFF;
  if (a < 0 || b < 0) return 0;  // powers and gains are never negative
  const int64_t q = a / b;
  if (q >= 32768) return 0x7FFFFFFF;
  return Sat32(q * 65536 + ((a % b) * 65536) / b);
}

// The same quotient in 48.16 for 48.16 operands, computed without
// overflowing 64 bits.
int64_t Div64(int64_t a, int64_t b) {
  if (a == 0) return 0;
  if (b == 0) return kDiv64Max;
  if (a < 0 || b < 0) return 0;
  const int64_t q = a / b;
  if (q >= (int64_t{1} << 43)) return kDiv64Max;
  const int64_t r = a % b;
  if (b >= (int64_t{1} << 46)) return q * 65536 + r / (b >> 16);
  return q * 65536 + (r * 65536) / b;
}

// The square root of a 16.16 value in 16.16, to the last bit (the root of
// x << 16; the form floor(sqrt(x)) << 8 keeps only 8 fraction bits, 4 %
// off for the small power ratios of noise-coded bands).
int32_t Sqrt16(int64_t x) {
  if (x <= 0) return 0;
  const uint64_t v = static_cast<uint64_t>(std::min<int64_t>(x, INT32_MAX)) << 16;
  uint64_t lo = 0, hi = uint64_t{1} << 24;
  while (lo < hi) {
    const uint64_t mid = (lo + hi + 1) / 2;
    if (mid * mid <= v)
      lo = mid;
    else
      hi = mid - 1;
  }
  return Sat32(static_cast<int64_t>(lo));
}

int Log2(uint32_t v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

int TotalGainToBits(int totalGain) {
  if (totalGain < 15) return 13;
  if (totalGain < 32) return 12;
  if (totalGain < 40) return 11;
  if (totalGain < 45) return 10;
  return 9;
}

// Rounds a positive value to 24 significant bits, ties to even, as the
// conversion of an integer to single precision does. `bit` gets the
// position of the leading 1 of the result.
uint64_t RoundTo24Bits(uint64_t v, int* bit) {
  int p = v == 0 ? 0 : 63 - __builtin_clzll(v);
  if (p > 23) {
    const int s = p - 23;
    uint64_t q = v >> s;
    const uint64_t r = v & ((uint64_t{1} << s) - 1);
    const uint64_t half = uint64_t{1} << (s - 1);
    if (r > half || (r == half && (q & 1))) ++q;
    if (q >> 24) {
      q >>= 1;
      ++p;
    }
    v = q << (p - 23);
  }
  *bit = p;
  return v;
}

}  // namespace

bool WmaFixedDecoder::Init(const WmaStreamInfo& info) {
  if (info.version != 1 && info.version != 2) return false;
  if (info.sampleRate < 1 || info.sampleRate > 50000) return false;
  if (info.channels < 1 || info.channels > kMaxChannels) return false;
  if (info.bitRate <= 0 || info.bitRate > INT32_MAX) return false;
  if (info.blockAlign < 1 || info.blockAlign > 65535) return false;
  version = info.version;
  sampleRate = info.sampleRate;
  channels = info.channels;
  bitRate = info.bitRate;
  blockAlign = info.blockAlign;

  int flags2 = 0;
  if (version == 1 && info.extradata != nullptr && info.extradataSize >= 4)
    flags2 = info.extradata[2] | (info.extradata[3] << 8);
  else if (version == 2 && info.extradata != nullptr && info.extradataSize >= 6)
    flags2 = info.extradata[4] | (info.extradata[5] << 8);
  useExpVlc = (flags2 & 1) != 0;
  useBitReservoir = (flags2 & 2) != 0;
  useVariableBlockLen = (flags2 & 4) != 0;

  if (sampleRate <= 16000)
    frameLenBits = 9;
  else if (sampleRate <= 22050 || (sampleRate <= 32000 && version == 1))
    frameLenBits = 10;
  else
    frameLenBits = 11;
  frameLen = 1 << frameLenBits;
  if (useVariableBlockLen) {
    int nb = ((flags2 >> 3) & 3) + 1;
    if (bitRate / channels >= 32000) nb += 2;
    nb = std::min(nb, frameLenBits - kBlockMinBits);
    nbBlockSizes = nb + 1;
  } else {
    nbBlockSizes = 1;
  }
  blockLenBits = prevBlockLenBits = nextBlockLenBits = frameLenBits;

  int rate1 = sampleRate;
  if (version == 2) {
    for (int r : {44100, 22050, 16000, 11025, 8000}) {
      if (rate1 >= r) {
        rate1 = r;
        break;
      }
    }
  }
  // Bits per sample and channel, 48.16.
  const int64_t bps = (bitRate * 65536) / (int64_t{channels} * sampleRate);
  const int64_t bytesPerFrame = ((bps * frameLen) / 8 + 0x8000) >> 16;
  byteOffsetBits = Log2(static_cast<uint32_t>(std::min<int64_t>(bytesPerFrame, INT32_MAX))) + 2;
  // The bit offset is read in byteOffsetBits + 3 bits: a stream header
  // that asks for more than the reader takes at once is refused.
  if (byteOffsetBits + 3 > 25) return false;
  const int64_t bps1 = channels == 2 ? (bps * 104858) >> 16 : bps;

  useNoiseCoding = true;
  int64_t hf = int64_t{sampleRate} * 32768;  // half the rate, 16.16
  switch (rate1) {
    case 44100:
      if (bps1 > 39976)
        useNoiseCoding = false;
      else
        hf = (hf * 26214) >> 16;
      break;
    case 22050:
      if (bps1 > 76021)
        useNoiseCoding = false;
      else if (bps1 < 47186)
        hf = (hf * 39322) >> 16;
      else
        hf = (hf * 45875) >> 16;
      break;
    case 16000: hf = bps > 32768 ? hf / 2 : (hf * 19661) >> 16; break;
    case 11025: hf = (hf * 45875) >> 16; break;
    case 8000:
      if (bps <= 40960)
        hf = hf / 2;
      else if (bps <= 49152)
        hf = (hf * 42598) >> 16;
      else
        useNoiseCoding = false;
      break;
    default:
      if (bps > 52428)
        hf = (hf * 49152) >> 16;
      else if (bps > 39321)
        hf = (hf * 39322) >> 16;
      else
        hf = hf / 2;
      break;
  }

  // Exponent bands, coefficient range and high bands per block size.
  coefsStart = version == 1 ? 3 : 0;
  exponentBands.fill(0);
  exponentSizes.fill(0);
  const int64_t ratio = (hf * 4) / sampleRate;  // 2hf / (rate / 2), 16.16
  for (int k = 0; k < nbBlockSizes; ++k) {
    const int blockLength = frameLen >> k;
    if (version == 1) {
      // Version 1 keeps one band table, rewritten for each size (the
      // format's decoder reads the smallest size's bands for every
      // block and runs on past a row's end).
      int lpos = 0;
      int i = 0;
      for (; i < kMaxBands; ++i) {
        const int a = WmaTables::critical_band_edges_hz[i];
        int pos = (blockLength * 2 * a + (sampleRate >> 1)) / sampleRate;
        pos = std::min(pos, blockLength);
        exponentBands[static_cast<size_t>(i)] = static_cast<int16_t>(pos - lpos);
        if (pos >= blockLength) {
          ++i;
          break;
        }
        lpos = pos;
      }
      exponentSizes[0] = i;
    } else {
      const uint8_t* table = nullptr;
      const int a = frameLenBits - kBlockMinBits - k;
      if (a < 3) {
        if (sampleRate >= 44100)
          table = WmaTables::exponent_bands_44100 + a * 25;
        else if (sampleRate >= 32000)
          table = WmaTables::exponent_bands_32000 + a * 25;
        else if (sampleRate >= 22050)
          table = WmaTables::exponent_bands_22050 + a * 25;
      }
      int16_t* row = exponentBands.data() + k * kMaxBands;
      if (table != nullptr) {
        const int n = std::min<int>(table[0], kMaxBands - 1);
        for (int i = 0; i < n; ++i) row[i] = table[1 + i];
        exponentSizes[static_cast<size_t>(k)] = n;
      } else {
        int j = 0;
        int lpos = 0;
        for (int i = 0; i < kMaxBands; ++i) {
          const int a2 = WmaTables::critical_band_edges_hz[i];
          int pos = (blockLength * 2 * a2 + (sampleRate << 1)) / (4 * sampleRate);
          pos <<= 2;
          pos = std::min(pos, blockLength);
          if (pos > lpos) row[j++] = static_cast<int16_t>(pos - lpos);
          if (pos >= blockLength) break;
          lpos = pos;
        }
        exponentSizes[static_cast<size_t>(k)] = j;
      }
    }
    coefsEnd[static_cast<size_t>(k)] = (frameLen - (frameLen * 9) / 100) >> k;
    highBandStart[static_cast<size_t>(k)] =
        static_cast<int>((ratio * (blockLength / 2) + 0x8000) >> 16);
    const int16_t* row = exponentBands.data() + k * kMaxBands;
    int j = 0;
    int pos = 0;
    for (int i = 0; i < exponentSizes[static_cast<size_t>(k)] && j < kMaxHighBands; ++i) {
      int start = pos;
      pos += row[i];
      int end = pos;
      start = std::max(start, highBandStart[static_cast<size_t>(k)]);
      end = std::min(end, coefsEnd[static_cast<size_t>(k)]);
      if (end > start)
        exponentHighBands[static_cast<size_t>(k)][static_cast<size_t>(j++)] = end - start;
    }
    exponentHighSizes[static_cast<size_t>(k)] = j;
  }

  // Computed tables.
  expValues.resize(WmaFixedTables::kExponentCount);
  WmaFixedTables::ExponentTable(expValues.data());
  gainValues.resize(WmaFixedTables::kGainCount);
  WmaFixedTables::GainTable(gainValues.data());
  for (int i = 0; i < nbBlockSizes; ++i) {
    windows[static_cast<size_t>(i)].resize(static_cast<size_t>(frameLen >> i));
    WmaFixedTables::Window(frameLen >> i, windows[static_cast<size_t>(i)].data());
    windowWords[static_cast<size_t>(i)].Clear();
    windowWords[static_cast<size_t>(i)].Append(windows[static_cast<size_t>(i)].data(),
                                               frameLen >> i);
    if (!mdct[static_cast<size_t>(i)].Init(frameLenBits - i + 1, true)) return false;
  }
  resetBlockLengths = true;
  if (useNoiseCoding) {
    noiseMult = useExpVlc ? 1311 : 2621;
    noiseTable.resize(WmaFixedTables::kNoiseSize);
    WmaFixedTables::NoiseTable(!useExpVlc, noiseTable.data());
    std::vector<uint32_t> codes(WmaTables::noise_gain_huffman_codes,
                                WmaTables::noise_gain_huffman_codes + 37);
    if (!gainTable.Build(codes.data(), WmaTables::noise_gain_huffman_lengths, 37, kRootBits))
      return false;
  }
  if (useExpVlc) {
    if (!expTable.Build(WmaTables::exponent_huffman_codes, WmaTables::exponent_huffman_lengths, 121,
                        kRootBits))
      return false;
  } else {
    lspCos.resize(static_cast<size_t>(frameLen));
    WmaFixedTables::LspCosTable(frameLen, lspCos.data());
    lspCodebook.resize(160);
    WmaFixedTables::LspCodebook(lspCodebook.data());
    lspM1.resize(128);
    lspM2.resize(128);
    WmaFixedTables::LspInterpolation(lspM1.data(), lspM2.data());
    lspPow.resize(256);
    WmaFixedTables::LspPowerTable(lspPow.data());
  }

  // Coefficient code tables: a pair per stream, by bits per sample.
  coefTable = 2;
  if (sampleRate >= 32000) {
    if (bps1 <= 47185)
      coefTable = 0;
    else if (bps1 <= 76021)
      coefTable = 1;
  }
  struct CoefSource {
    const uint32_t* codes;
    const uint8_t* lengths;
    int count;
    const uint16_t* runCounts;
    int runCountSize;
  };
  const CoefSource sources[6] = {
      {WmaTables::coef_huffman_codes_0, WmaTables::coef_huffman_lengths_0, 666,
       WmaTables::coef_run_counts_0, 60},
      {WmaTables::coef_huffman_codes_1, WmaTables::coef_huffman_lengths_1, 555,
       WmaTables::coef_run_counts_1, 40},
      {WmaTables::coef_huffman_codes_2, WmaTables::coef_huffman_lengths_2, 1336,
       WmaTables::coef_run_counts_2, 340},
      {WmaTables::coef_huffman_codes_3, WmaTables::coef_huffman_lengths_3, 1072,
       WmaTables::coef_run_counts_3, 180},
      {WmaTables::coef_huffman_codes_4, WmaTables::coef_huffman_lengths_4, 476,
       WmaTables::coef_run_counts_4, 70},
      {WmaTables::coef_huffman_codes_5, WmaTables::coef_huffman_lengths_5, 435,
       WmaTables::coef_run_counts_5, 40},
  };
  for (int t = 0; t < 2; ++t) {
    const CoefSource& src = sources[coefTable * 2 + t];
    if (!coefTables[static_cast<size_t>(t)].Build(src.codes, src.lengths, src.count, kRootBits))
      return false;
    auto& run = runTable[static_cast<size_t>(t)];
    auto& level = levelTable[static_cast<size_t>(t)];
    run.assign(static_cast<size_t>(src.count), 0);
    level.assign(static_cast<size_t>(src.count), 0);
    // From symbol 2 on: level 1 with runs 0..c0-1, level 2 with runs
    // 0..c1-1, and so on.
    int i = 2;
    for (int k = 0; i < src.count && k < src.runCountSize; ++k) {
      for (int j = 0; j < src.runCounts[k] && i < src.count; ++j, ++i) {
        run[static_cast<size_t>(i)] = static_cast<uint16_t>(j);
        level[static_cast<size_t>(i)] = static_cast<uint16_t>(k + 1);
      }
    }
  }

  packet.assign(static_cast<size_t>(blockAlign) + BitReader::kPadding, 0);
  Flush();
  return true;
}

void WmaFixedDecoder::Flush() {
  reservoirLen = 0;
  lastBitOffset = 0;
  resetBlockLengths = true;
  for (auto& f : frameOut) f.fill(0);
}

int WmaFixedDecoder::DecodePacket(const uint8_t* data, int size, int16_t* out, int* frames) {
  *frames = 0;
  if (data == nullptr || size <= 0) {
    reservoirLen = 0;
    return 0;
  }
  if (size < blockAlign) return 0;
  const int bufSize = blockAlign;
  std::memcpy(packet.data(), data, static_cast<size_t>(bufSize));
  std::memset(packet.data() + bufSize, 0, BitReader::kPadding);
  BitReader gb(packet.data(), bufSize * 8);
  int produced = 0;
  const int frameSamples = frameLen * channels;

  if (!useBitReservoir) {
    if (!DecodeFrame(gb, out)) {
      FailReset();
      return -1;
    }
    *frames = frameLen;
    return bufSize;
  }

  gb.Skip(4);  // superframe index
  const int nbFrames = static_cast<int>(gb.Get(4)) - 1;
  const int headerBits = 4 + 4 + byteOffsetBits + 3;
  const int bitOffset = static_cast<int>(gb.Get(byteOffsetBits + 3));
  if (bitOffset > gb.Left()) {
    FailReset();
    return -1;
  }
  if (reservoirLen > 0) {
    // The frame begun in the previous packet ends in this one's first
    // bitOffset bits.
    if (reservoirLen + ((bitOffset + 7) >> 3) > kReservoirBytes) {
      FailReset();
      return -1;
    }
    uint8_t* q = reservoir.data() + reservoirLen;
    int len = bitOffset;
    while (len > 7) {
      *q++ = static_cast<uint8_t>(gb.Get(8));
      len -= 8;
    }
    if (len > 0) *q++ = static_cast<uint8_t>(gb.Get(len) << (8 - len));
    std::memset(q, 0, BitReader::kPadding);
    BitReader rb(reservoir.data(), reservoirLen * 8 + bitOffset);
    rb.Skip(lastBitOffset);
    if (!DecodeFrame(rb, out)) {
      FailReset();
      return -1;
    }
    ++produced;
  }

  const int pos0 = bitOffset + headerBits;
  if (pos0 > bufSize * 8) {
    FailReset();
    return -1;
  }
  BitReader fb(packet.data() + (pos0 >> 3), (bufSize - (pos0 >> 3)) * 8);
  fb.Skip(pos0 & 7);
  resetBlockLengths = true;
  for (int i = 0; i < nbFrames; ++i) {
    if (produced >= kMaxFramesPerPacket || !DecodeFrame(fb, out + produced * frameSamples)) {
      FailReset();
      return -1;
    }
    ++produced;
  }

  // The rest of the packet begins the next frame.
  int pos = fb.Position() + (pos0 & ~7);
  lastBitOffset = pos & 7;
  pos >>= 3;
  const int len = bufSize - pos;
  if (len > kReservoirBytes || len < 0) {
    FailReset();
    return -1;
  }
  reservoirLen = len;
  std::memcpy(reservoir.data(), packet.data() + pos, static_cast<size_t>(len));
  *frames = produced * frameLen;
  return bufSize;
}

namespace {

#ifdef BRISVAL_HAVE_SSE41_PATH
// WmaFixedDecoder::ToPcm on eight values, as 32-bit lanes before the
// saturation (which the caller's pack does).
BRISVAL_AVX2 inline __m256i PcmLanes(const int32_t* p) {
  const __m256i v = FixedSimd::Load8(p);
  const __m256i a = _mm256_abs_epi32(v);  // 2^31 stays 0x80000000, its magnitude
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  // s: the bits above 24 significant ones (0..8), the bit length of a >> 24
  // (at most 128) from two nibble tables.
  const __m256i top = _mm256_srli_epi32(a, 24);
  const __m256i lowNibble = _mm256_setr_epi8(0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0, 1,
                                             2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4);
  const __m256i highNibble = _mm256_setr_epi8(0, 5, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 0, 5,
                                              6, 6, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8);
  const __m256i s =
      _mm256_max_epu8(_mm256_shuffle_epi8(lowNibble, _mm256_and_si256(top, _mm256_set1_epi32(15))),
                      _mm256_shuffle_epi8(highNibble, _mm256_srli_epi32(top, 4)));
  const __m256i half = _mm256_srli_epi32(_mm256_sllv_epi32(one, s), 1);
  const __m256i odd = _mm256_and_si256(_mm256_srlv_epi32(a, s), one);
  const __m256i bias = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, zero),
                                           _mm256_add_epi32(_mm256_sub_epi32(half, one), odd));
  const __m256i single = _mm256_sllv_epi32(_mm256_srlv_epi32(_mm256_add_epi32(a, bias), s), s);
  const __m256i q =
      _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(single, _mm256_set1_epi32(0x7FFF)),
                                         _mm256_and_si256(_mm256_srli_epi32(single, 16), one)),
                        16);
  return _mm256_sign_epi32(q, v);
}

// A frame's samples (n a multiple of 8), channels interleaved.
BRISVAL_AVX2 void FramePcmAvx2(const int32_t* left, const int32_t* right, int n, int16_t* out) {
  for (int i = 0; i < n; i += 8) {
    const __m256i l = PcmLanes(left + i);
    if (right == nullptr) {
      const __m256i p = _mm256_packs_epi32(l, l);  // (l0..l3, l0..l3 | l4..l7, l4..l7)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm256_castsi256_si128(_mm256_permute4x64_epi64(p, 0x08)));
      continue;
    }
    const __m256i r = PcmLanes(right + i);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + 2 * i),
        _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r)));
  }
}

// The window steps of WmaFixedDecoder::Window, eight values at a time.
BRISVAL_AVX2 void AddWindowedAvx2(int32_t* o, const int32_t* x, const int32_t* fallingWindow,
                                  int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i reverse = _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < n; i += 8) {
    const __m256i w =
        _mm256_permutevar8x32_epi32(FixedSimd::Load8(fallingWindow + n - 8 - i), reverse);
    FixedSimd::Store8(o + i, _mm256_add_epi32(FixedSimd::Load8(o + i),
                                              FixedSimd::Mul8(FixedSimd::Load8(x + i), w, zero)));
  }
}
BRISVAL_AVX2 void SetWindowedAvx2(int32_t* o, const int32_t* x, const int32_t* fallingWindow,
                                  int n) {
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 8)
    FixedSimd::Store8(
        o + i, FixedSimd::Mul8(FixedSimd::Load8(x + i), FixedSimd::Load8(fallingWindow + i), zero));
}
#endif

bool AddWindowedLanes(int32_t* o, const int32_t* x, const int32_t* fallingWindow, int n) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available8() && n % 8 == 0) {
    AddWindowedAvx2(o, x, fallingWindow, n);
    return true;
  }
#endif
  (void)o, (void)x, (void)fallingWindow, (void)n;
  return false;
}

bool SetWindowedLanes(int32_t* o, const int32_t* x, const int32_t* fallingWindow, int n) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available8() && n % 8 == 0) {
    SetWindowedAvx2(o, x, fallingWindow, n);
    return true;
  }
#endif
  (void)o, (void)x, (void)fallingWindow, (void)n;
  return false;
}

bool FramePcm(const int32_t* left, const int32_t* right, int n, int16_t* out) {
#ifdef BRISVAL_HAVE_SSE41_PATH
  if (FixedSimd::Available8() && n % 8 == 0) {
    FramePcmAvx2(left, right, n, out);
    return true;
  }
#endif
  (void)left, (void)right, (void)n, (void)out;
  return false;
}

}  // namespace

int16_t WmaFixedDecoder::ToPcmNearHalf(int32_t v) {
  // Without branches: the magnitude a (up to 2^31) is rounded to 24
  // significant bits, ties to even, as single precision keeps them (s = 0:
  // unchanged below 2^24), then to a multiple of 2^16, ties to even.
  const uint32_t a = v < 0 ? 0u - FixedPoint::Bits32(v) : FixedPoint::Bits32(v);
  const int top = 31 - __builtin_clz(a | 1u);
  const int s = top > 23 ? top - 23 : 0;
  const uint32_t bias = s == 0 ? 0u : ((1u << s) >> 1) - 1u + ((a >> s) & 1u);
  const uint32_t single = ((a + bias) >> s) << s;
  const uint32_t q = (single + 0x7FFFu + ((single >> 16) & 1u)) >> 16;
  if (v < 0) return q >= 32768u ? int16_t{-32768} : static_cast<int16_t>(-static_cast<int32_t>(q));
  return q >= 32767u ? int16_t{32767} : static_cast<int16_t>(q);
}

bool WmaFixedDecoder::DecodeFrame(BitReader& gb, int16_t* out) {
  blockPos = 0;
  for (;;) {
    const int r = DecodeBlock(gb);
    if (r < 0) return false;
    if (r > 0) break;
  }
  const bool converted =
      FramePcm(frameOut[0].data(), channels == 2 ? frameOut[1].data() : nullptr, frameLen, out);
  for (int ch = 0; ch < channels; ++ch) {
    auto& f = frameOut[static_cast<size_t>(ch)];
    for (int i = 0; i < frameLen && !converted; ++i)
      out[i * channels + ch] = ToPcm(f[static_cast<size_t>(i)]);
    // The overlap moves down. The upper half keeps its values, as in
    // the format's decoder: a stream whose block lengths agree writes it
    // again before reading it, and one whose lengths do not (a length
    // reset that names another previous block) then decodes the same.
    std::memmove(f.data(), f.data() + frameLen, sizeof(int32_t) * static_cast<size_t>(frameLen));
  }
  return true;
}

int WmaFixedDecoder::DecodeBlock(BitReader& gb) {
  if (useVariableBlockLen) {
    const int n = Log2(static_cast<uint32_t>(nbBlockSizes - 1)) + 1;
    if (resetBlockLengths) {
      resetBlockLengths = false;
      const int v1 = static_cast<int>(gb.Get(n));
      if (v1 >= nbBlockSizes) return -1;
      prevBlockLenBits = frameLenBits - v1;
      const int v2 = static_cast<int>(gb.Get(n));
      if (v2 >= nbBlockSizes) return -1;
      blockLenBits = frameLenBits - v2;
    } else {
      prevBlockLenBits = blockLenBits;
      blockLenBits = nextBlockLenBits;
    }
    const int v = static_cast<int>(gb.Get(n));
    if (v >= nbBlockSizes) return -1;
    nextBlockLenBits = frameLenBits - v;
  } else {
    nextBlockLenBits = prevBlockLenBits = blockLenBits = frameLenBits;
  }
  if (frameLenBits - blockLenBits >= nbBlockSizes || blockLenBits > frameLenBits) return -1;
  blockLen = 1 << blockLenBits;
  if (blockPos + blockLen > frameLen) return -1;

  if (channels == 2) msStereo = gb.Get1() != 0;
  bool anyCoded = false;
  for (int ch = 0; ch < channels; ++ch) {
    channelCoded[static_cast<size_t>(ch)] = gb.Get1() != 0;
    anyCoded = anyCoded || channelCoded[static_cast<size_t>(ch)];
  }
  const int bsize = frameLenBits - blockLenBits;

  if (anyCoded) {
    int totalGain = 1;
    for (;;) {
      if (gb.Left() < 7) return -1;
      const int a = static_cast<int>(gb.Get(7));
      totalGain += a;
      if (a != 127) break;
    }
    const int coefBits = TotalGainToBits(totalGain);
    const int n = coefsEnd[static_cast<size_t>(bsize)] - coefsStart;
    for (int ch = 0; ch < channels; ++ch) nbCoefs[static_cast<size_t>(ch)] = n;

    if (useNoiseCoding) {
      const int nh = exponentHighSizes[static_cast<size_t>(bsize)];
      for (int ch = 0; ch < channels; ++ch) {
        if (!channelCoded[static_cast<size_t>(ch)]) continue;
        for (int i = 0; i < nh; ++i) {
          const bool coded = gb.Get1() != 0;
          highBandCoded[static_cast<size_t>(ch)][static_cast<size_t>(i)] = coded;
          if (coded)
            nbCoefs[static_cast<size_t>(ch)] -=
                exponentHighBands[static_cast<size_t>(bsize)][static_cast<size_t>(i)];
        }
      }
      for (int ch = 0; ch < channels; ++ch) {
        if (!channelCoded[static_cast<size_t>(ch)]) continue;
        bool first = true;
        int val = 0;
        for (int i = 0; i < nh; ++i) {
          if (!highBandCoded[static_cast<size_t>(ch)][static_cast<size_t>(i)]) continue;
          if (first) {
            val = static_cast<int>(gb.Get(7)) - 19;
            first = false;
          } else {
            const int code = gainTable.Decode(gb);
            if (code < 0) return -1;
            val += code - 18;
          }
          highBandValues[static_cast<size_t>(ch)][static_cast<size_t>(i)] = val;
        }
      }
    }

    // Short blocks may keep the previous exponents.
    if (blockLenBits == frameLenBits || gb.Get1()) {
      for (int ch = 0; ch < channels; ++ch) {
        if (!channelCoded[static_cast<size_t>(ch)]) continue;
        if (useExpVlc) {
          if (!DecodeExpVlc(gb, ch)) return -1;
        } else {
          DecodeExpLsp(gb, ch);
        }
        exponentsBsize[static_cast<size_t>(ch)] = bsize;
        exponentsInitialized[static_cast<size_t>(ch)] = true;
      }
    }
    for (int ch = 0; ch < channels; ++ch) {
      if (channelCoded[static_cast<size_t>(ch)] && !exponentsInitialized[static_cast<size_t>(ch)])
        return -1;
    }

    for (int ch = 0; ch < channels; ++ch) {
      if (channelCoded[static_cast<size_t>(ch)]) {
        // Mid/side streams code the side channel with its own table.
        const int table = (ch == 1 && msStereo) ? 1 : 0;
        if (!DecodeRunLevel(gb, ch, table, nbCoefs[static_cast<size_t>(ch)], coefBits)) return -1;
      }
      if (version == 1 && channels >= 2) gb.Align();
    }

    // 1 / (n/2) in Q16; version 1 scales by sqrt(n/2) too.
    int32_t norm = 65536 >> (blockLenBits - 1);
    if (version == 1)
      norm = static_cast<int32_t>((int64_t{norm} * Sqrt16(int64_t{blockLen / 2} << 16)) >> 16);

    // Damaged streams only: a gain beyond the gain table is refused.
    if (totalGain + 20 >= WmaFixedTables::kGainCount) return -1;
    for (int ch = 0; ch < channels; ++ch) {
      if (!channelCoded[static_cast<size_t>(ch)]) continue;
      if (useNoiseCoding) {
        for (int i = 0; i < exponentHighSizes[static_cast<size_t>(bsize)]; ++i) {
          const int g = highBandValues[static_cast<size_t>(ch)][static_cast<size_t>(i)];
          if (highBandCoded[static_cast<size_t>(ch)][static_cast<size_t>(i)] &&
              (g < -20 || g + 20 >= WmaFixedTables::kGainCount))
            return -1;
        }
      }
      ComputeCoefficients(ch, bsize, totalGain, norm);
    }

    if (msStereo && channelCoded[1]) {
      if (!channelCoded[0]) {
        std::fill(coefs[0].begin(), coefs[0].begin() + blockLen, 0);
        channelCoded[0] = true;
      }
      for (int i = 0; i < blockLen; ++i) {
        const int32_t a = coefs[0][static_cast<size_t>(i)];
        const int32_t b = coefs[1][static_cast<size_t>(i)];
        coefs[0][static_cast<size_t>(i)] = FixedPoint::AddWrap32(a, b);
        coefs[1][static_cast<size_t>(i)] =
            FixedPoint::FromBits32(FixedPoint::Bits32(a) - FixedPoint::Bits32(b));
      }
    }
  }

  for (int ch = 0; ch < channels; ++ch) {
    if (channelCoded[static_cast<size_t>(ch)])
      mdct[static_cast<size_t>(bsize)].ImdctCalc(output.data(),
                                                 coefs[static_cast<size_t>(ch)].data());
    else if (!(msStereo && ch == 1))
      std::fill(output.begin(), output.begin() + 2 * blockLen, 0);
    // Without a coded side channel, channel 2 takes channel 1's output.
    Window(ch);
  }

  blockPos += blockLen;
  return blockPos >= frameLen ? 1 : 0;
}

bool WmaFixedDecoder::DecodeExpVlc(BitReader& gb, int ch) {
  const int bsize = frameLenBits - blockLenBits;
  int32_t* q = exponents[static_cast<size_t>(ch)].data();
  const int qEnd = blockLen;
  int qi = 0;
  // The band table is read on from the row of this block size.
  size_t band = static_cast<size_t>(bsize) * kMaxBands;
  int32_t maxScale = 0;
  int lastExp;
  auto fill = [&](int32_t value) {
    if (band >= exponentBands.size()) return false;
    const int n = exponentBands[band++];
    int count = n > 0 ? n : 4;  // an empty band still takes 4 values
    count = std::min(count, qEnd - qi);
    for (int i = 0; i < count; ++i) q[qi++] = value;
    return true;
  };
  if (version == 1) {
    lastExp = static_cast<int>(gb.Get(5)) + 10;
    const int32_t v = expValues[static_cast<size_t>(lastExp - WmaFixedTables::kExponentMin)];
    maxScale = v;
    if (!fill(v)) return false;
  } else {
    lastExp = 36;
  }
  while (qi < qEnd) {
    const int code = expTable.Decode(gb);
    if (code < 0) return false;
    lastExp += code - 60;
    // Beyond the table only on a damaged stream.
    if (lastExp < WmaFixedTables::kExponentMin || lastExp > WmaFixedTables::kExponentMax)
      return false;
    const int32_t v = expValues[static_cast<size_t>(lastExp - WmaFixedTables::kExponentMin)];
    maxScale = std::max(maxScale, v);
    if (!fill(v)) return false;
  }
  maxExponent[static_cast<size_t>(ch)] = maxScale;
  return true;
}

// A value m * 2^-s with |m| in [2^30, 2^31) (or 0): the LSP curve spans
// many orders of magnitude between its zeros and its peaks, which a single
// fixed-point format cannot hold with the precision the exponents need.
struct WmaFixedDecoder::ScaledValue {
  int64_t m = 0;
  int s = 0;
};

namespace {

int HighestBit(uint64_t v) { return v == 0 ? 0 : 63 - __builtin_clzll(v); }

}  // namespace

WmaFixedDecoder::ScaledValue WmaFixedDecoder::Normalise(int64_t m, int s) {
  if (m == 0) return {0, 0};
  const uint64_t mag = m < 0 ? static_cast<uint64_t>(-m) : static_cast<uint64_t>(m);
  const int k = HighestBit(mag) - 30;
  if (k > 0) return {m >> k, s - k};
  return {m * (int64_t{1} << -k), s - k};
}

// x * f, f in Q29 (|f| < 2^32).
WmaFixedDecoder::ScaledValue WmaFixedDecoder::Scale(ScaledValue x, int64_t f) {
  return Normalise(x.m * f, x.s + 29);
}

void WmaFixedDecoder::DecodeExpLsp(BitReader& gb, int ch) {
  int64_t lsp[10];  // Q29
  for (int i = 0; i < 10; ++i) {
    const int bits = (i == 0 || i >= 8) ? 3 : 4;
    const int val = static_cast<int>(gb.Get(bits));
    lsp[i] = lspCodebook[static_cast<size_t>(i * 16 + val)];
  }
  constexpr int64_t kTwo = int64_t{1} << 30;  // 2.0 in Q29
  int32_t* out = exponents[static_cast<size_t>(ch)].data();
  uint64_t rMax = 0;
  for (int i = 0; i < blockLen; ++i) {
    const int64_t w = lspCos[static_cast<size_t>(i)];  // 2cos, Q29
    // q = 0.5 * prod (w - lsp[even]), p = 0.5 * prod (w - lsp[odd]).
    ScaledValue q{int64_t{1} << 30, 31};
    ScaledValue p{int64_t{1} << 30, 31};
    for (int j = 1; j < 10; j += 2) {
      q = Scale(q, w - lsp[j - 1]);
      p = Scale(p, w - lsp[j]);
    }
    // v = q^2 (2 + w) + p^2 (2 - w), each term >= 0.
    const ScaledValue q2 = Scale(Normalise(q.m * q.m, 2 * q.s), kTwo + w);
    const ScaledValue p2 = Scale(Normalise(p.m * p.m, 2 * p.s), kTwo - w);
    ScaledValue v;
    if (q2.m == 0) {
      v = p2;
    } else if (p2.m == 0) {
      v = q2;
    } else {
      const int s = std::min(q2.s, p2.s);
      const int dq = std::min(q2.s - s, 62);
      const int dp = std::min(p2.s - s, 62);
      v = Normalise((q2.m >> dq) + (p2.m >> dp), s);
    }
    // v^(-1/4) from the single-precision form of v: its exponent field,
    // the 7 mantissa bits that pick the interpolation segment and the 16
    // below them, then the segment's line and the power of the exponent.
    int e;
    uint32_t mantissa = 0;
    if (v.m <= 0) {
      e = 1;  // an exact zero of the curve: the smallest normal value
    } else {
      int bit = 0;
      const uint64_t rounded = RoundTo24Bits(static_cast<uint64_t>(v.m), &bit);
      const uint64_t aligned = bit >= 23 ? rounded >> (bit - 23) : rounded << (23 - bit);
      mantissa = static_cast<uint32_t>(aligned) & 0x7FFFFF;
      e = std::clamp(127 + bit - v.s, 1, 254);
    }
    const int m = static_cast<int>(mantissa >> 16);
    const int32_t t16 = 65536 + static_cast<int32_t>(mantissa & 0xFFFF);
    const int32_t g = lspM1[static_cast<size_t>(m)] + Mulq(lspM2[static_cast<size_t>(m)], t16);
    const uint64_t pw = lspPow[static_cast<size_t>(e)];
    // g < 2^17: split the product so it cannot overflow 64 bits.
    const uint64_t r = static_cast<uint64_t>(g) * (pw >> 32) +
                       ((static_cast<uint64_t>(g) * (pw & 0xFFFFFFFFu)) >> 32);
    lspScratch[static_cast<size_t>(i)] = r;
    rMax = std::max(rMax, r);
  }
  // Near a zero of the curve v^(-1/4) outgrows 16.16 in 32 bits. Only the
  // exponents' ratios to their largest count (the gain divides by it), so
  // the block's exponents are scaled down together until the largest fits.
  int shift = 0;
  while ((rMax >> shift) > static_cast<uint64_t>(INT32_MAX)) ++shift;
  int32_t valMax = 0;
  for (int i = 0; i < blockLen; ++i) {
    const int32_t value = static_cast<int32_t>(lspScratch[static_cast<size_t>(i)] >> shift);
    out[i] = value;
    valMax = std::max(valMax, value);
  }
  maxExponent[static_cast<size_t>(ch)] = valMax;
}

bool WmaFixedDecoder::DecodeRunLevel(BitReader& gb, int ch, int table, int count, int coefBits) {
  int32_t* q = quantized[static_cast<size_t>(ch)].data();
  std::fill(q, q + blockLen, 0);
  const HuffmanTable& vlc = coefTables[static_cast<size_t>(table)];
  const uint16_t* run = runTable[static_cast<size_t>(table)].data();
  const uint16_t* level = levelTable[static_cast<size_t>(table)].data();
  const unsigned mask = static_cast<unsigned>(blockLen - 1);
  int offset = 0;
  for (; offset < count; ++offset) {
    const int code = vlc.Decode(gb);
    if (code < 0) return false;
    if (code > 1) {
      offset += run[code];
      const bool positive = gb.Get1() != 0;
      q[static_cast<unsigned>(offset) & mask] = positive ? level[code] : -level[code];
    } else if (code == 1) {
      break;  // end of block
    } else {
      const int lv = static_cast<int>(gb.Get(coefBits));
      offset += static_cast<int>(gb.Get(frameLenBits));
      const bool positive = gb.Get1() != 0;
      q[static_cast<unsigned>(offset) & mask] = positive ? lv : -lv;
    }
  }
  if (offset > count && errorLog != nullptr) errorLog("overflow in spectral RLE, ignoring\n");
  return true;
}

void WmaFixedDecoder::ComputeCoefficients(int ch, int bsize, int totalGain, int32_t norm) {
  const int32_t* e = exponents[static_cast<size_t>(ch)].data();
  const int esize = exponentsBsize[static_cast<size_t>(ch)];
  const int32_t maxE = std::max<int32_t>(maxExponent[static_cast<size_t>(ch)], 1);
  const int64_t m = Div64(gainValues[static_cast<size_t>(totalGain + 20)], maxE);  // 48.16
  const int64_t mn = SatMul64(m, norm);                                            // Q32
  int32_t* c = coefs[static_cast<size_t>(ch)].data();
  const int32_t* q = quantized[static_cast<size_t>(ch)].data();
  int ci = 0;
  int qi = 0;
  auto room = [&](int n) { return std::max(0, std::min(n, blockLen - ci)); };
  auto expAt = [&](int index) { return e[std::clamp(index, 0, kMaxFrameLen - 1)]; };
  auto noise = [&]() {
    const int32_t v = noiseTable[static_cast<size_t>(noiseIndex)];
    noiseIndex = (noiseIndex + 1) & (WmaFixedTables::kNoiseSize - 1);
    return v;
  };

  if (!useNoiseCoding) {
    const int32_t d = Sat32(mn >> 16);
    for (int i = 0; i < coefsStart; ++i) c[ci++] = 0;
    const int n = room(nbCoefs[static_cast<size_t>(ch)]);
    // Most quantised values are 0, and so is their coefficient.
    for (int i = 0; i < n; ++i)
      c[ci++] = q[i] == 0 ? 0 : Mulq(Sat32((int64_t{d} * q[i]) >> 1), e[(i << bsize) >> esize]);
    const int rest = room(blockLen - coefsEnd[static_cast<size_t>(bsize)]);
    for (int i = 0; i < rest; ++i) c[ci++] = 0;
    return;
  }

  const int32_t mn16 = Sat32(mn >> 16);
  const int32_t mn17 = Sat32(mn >> 17);
  // The lowest coefficients: noise only.
  for (int i = 0; i < coefsStart; ++i)
    c[ci++] = Mulq(Mulq(expAt((i << bsize) >> esize), noise()) >> 4, mn16) >> 1;

  const int n1 = exponentHighSizes[static_cast<size_t>(bsize)];
  const auto& highBands = exponentHighBands[static_cast<size_t>(bsize)];
  const auto& bandCoded = highBandCoded[static_cast<size_t>(ch)];

  // Mean power of the exponents of each noise-coded high band. Only the
  // ratio of two bands' powers is used, so the exponents are scaled to 26
  // bits (by the channel's largest) to keep every square and every sum in
  // 64 bits at full precision.
  int64_t power[kMaxHighBands] = {};
  int lastHighBand = 0;
  int powerShift = 0;
  while ((maxE >> powerShift) >= (1 << 26)) ++powerShift;
  int ep = (highBandStart[static_cast<size_t>(bsize)] << bsize) >> esize;
  for (int j = 0; j < n1; ++j) {
    const int n = highBands[static_cast<size_t>(j)];
    if (bandCoded[static_cast<size_t>(j)]) {
      int64_t sum = 0;
      for (int i = 0; i < n; ++i) {
        const int64_t v = std::min(expAt(ep + ((i << bsize) >> esize)), maxE) >> powerShift;
        sum += v * v;
      }
      power[j] = sum / std::max(n, 1);
      lastHighBand = j;
    }
    ep += (n << bsize) >> esize;
  }

  // The main band and the high bands.
  ep = (coefsStart << bsize) >> esize;
  for (int j = -1; j < n1; ++j) {
    const int n = j < 0 ? highBandStart[static_cast<size_t>(bsize)] - coefsStart
                        : highBands[static_cast<size_t>(j)];
    const int count = room(n);
    if (j >= 0 && bandCoded[static_cast<size_t>(j)]) {
      // Noise at the band's coded level.
      int64_t num = power[j], den = power[lastHighBand];
      while (num >= (int64_t{1} << 46) || den >= (int64_t{1} << 46)) {
        num >>= 1;
        den >>= 1;
      }
      const int32_t root = Sqrt16(FixedDiv(num, den));
      const int g = highBandValues[static_cast<size_t>(ch)][static_cast<size_t>(j)];
      const int64_t level = SatMul64(root, gainValues[static_cast<size_t>(g + 20)]) >> 16;
      const int64_t base = (int64_t{maxE} * noiseMult) >> 16;
      const int32_t mult1 = Sat32(SatMul64(Div64(level, base), norm) >> 16);
      for (int i = 0; i < count; ++i)
        c[ci++] = Mulq(Mulq(expAt(ep + ((i << bsize) >> esize)), noise()) >> 4, mult1) >> 1;
    } else {
      // Coded values plus a little noise.
      for (int i = 0; i < count; ++i) {
        const int32_t qv = qi < blockLen ? q[qi++] : 0;
        const int32_t x = Sat32(int64_t{qv} * 65536 + (noise() >> 4));
        c[ci++] = Mulq(x, Mulq(expAt(ep + ((i << bsize) >> esize)), mn17));
      }
    }
    ep += (n << bsize) >> esize;
  }

  // Above the coded range: noise at the level of the last exponent.
  const int n = room(blockLen - coefsEnd[static_cast<size_t>(bsize)]);
  const int32_t f = Mulq(expAt(ep + ((-(1 << bsize)) >> esize)), mn16);
  for (int i = 0; i < n; ++i) c[ci++] = Mulq(f, noise()) >> 5;
}

void WmaFixedDecoder::Window(int ch) {
  int32_t* out = frameOut[static_cast<size_t>(ch)].data() + frameLen / 2 + blockPos - blockLen / 2;
  const int32_t* in = output.data();
  // The falling window's products, run by run of its split form.
  auto addWindowed = [this](int32_t* o, const int32_t* x, int bsize, int n) {
    if (AddWindowedLanes(o, x, windows[static_cast<size_t>(bsize)].data(), n)) return;
    // Rising half: the falling window read backwards.
    const SplitTwiddles& fallingWindow = windowWords[static_cast<size_t>(bsize)];
    const int32_t* w = fallingWindow.Words();
    fallingWindow.ForEachRun(0, n, [o, x, n, w](auto k, auto, int from, int to) {
      int32_t* p = o + n - 1 - from;
      const int32_t* v = x + n - 1 - from;
      for (const int32_t *f = w + from, *end = w + to; f != end; ++f, --p, --v)
        *p = FixedPoint::AddWrap32(*p, SplitTwiddles::Scale<k()>(*v, *f));
    });
  };
  auto setWindowed = [this](int32_t* o, const int32_t* x, int bsize, int n) {
    if (SetWindowedLanes(o, x, windows[static_cast<size_t>(bsize)].data(), n)) return;
    const SplitTwiddles& fallingWindow = windowWords[static_cast<size_t>(bsize)];
    const int32_t* w = fallingWindow.Words();
    fallingWindow.ForEachRun(0, n, [o, x, w](auto k, auto, int from, int to) {
      for (int j = from; j < to; ++j) o[j] = SplitTwiddles::Scale<k()>(x[j], w[j]);
    });
  };

  // Left half: rises over the shorter of this block and the previous one.
  if (blockLenBits <= prevBlockLenBits) {
    const int bsize = frameLenBits - blockLenBits;
    addWindowed(out, in, bsize, blockLen);
  } else {
    const int len = 1 << prevBlockLenBits;
    const int pad = (blockLen - len) / 2;
    const int bsize = frameLenBits - prevBlockLenBits;
    addWindowed(out + pad, in + pad, bsize, len);
    std::memcpy(out + pad + len, in + pad + len, sizeof(int32_t) * static_cast<size_t>(pad));
  }

  out += blockLen;
  in += blockLen;

  // Right half: falls over the shorter of this block and the next one.
  if (blockLenBits <= nextBlockLenBits) {
    const int bsize = frameLenBits - blockLenBits;
    setWindowed(out, in, bsize, blockLen);
  } else {
    const int len = 1 << nextBlockLenBits;
    const int pad = (blockLen - len) / 2;
    const int bsize = frameLenBits - nextBlockLenBits;
    std::memcpy(out, in, sizeof(int32_t) * static_cast<size_t>(pad));
    setWindowed(out + pad, in + pad, bsize, len);
    std::fill(out + pad + len, out + pad + len + pad, 0);
  }
}
