#pragma once
// WmaFixedDecoder: the engine's own fixed-point decoding of Windows Media
// Audio versions 1 and 2: superframes with the bit reservoir, frames of
// frame_len samples made of blocks of variable length, mid/side stereo,
// exponents from Huffman deltas or from line spectral pairs, run/level
// coefficients, noise substitution of high bands, and the inverse MDCT with
// sine-window overlap (FixedMdct).
//
// Number formats: coefficients, transform output and frame output carry
// 2^15 x the floating-point decoder's values; the output conversion reads
// them as 2^16, so the PCM is half the level (6 dB below) of FFmpeg's
// floating-point WMA decoding of the same stream.
//
// Sizes read from the stream header are bounded before they drive any
// allocation or shift: 1 to 2 channels (the per-channel state holds two),
// 1 to 50,000 Hz, a positive bit rate, a packet size of at most the
// reservoir. Per block, no floating point is used: the two places that go
// through single precision (the LSP power step and the output conversion)
// are exact integer emulations of that conversion.
//
// Threading: one decoder per stream, used from one thread.

#include <array>
#include <cstdint>
#include <vector>

#include "audio/codecs/BitReader.h"
#include "audio/codecs/FixedMdct.h"
#include "audio/codecs/HuffmanTable.h"
#include "audio/codecs/SplitTwiddles.h"
#include "audio/dsp/FixedPoint.h"

struct WmaStreamInfo {
  int version = 2;  // 1 or 2
  int sampleRate = 0;
  int channels = 0;
  int64_t bitRate = 0;
  int blockAlign = 0;
  const uint8_t* extradata = nullptr;
  int extradataSize = 0;
};

class WmaFixedDecoder {
 public:
  static constexpr int kMaxChannels = 2;
  static constexpr int kMaxBlockSizes = 5;
  static constexpr int kMaxFrameLen = 2048;
  static constexpr int kMaxBands = 25;
  static constexpr int kMaxHighBands = 16;
  static constexpr int kReservoirBytes = 16384;
  static constexpr int kMaxFramesPerPacket = 16;  // the reservoir's + 15

  WmaFixedDecoder() = default;
  WmaFixedDecoder(const WmaFixedDecoder&) = delete;
  WmaFixedDecoder& operator=(const WmaFixedDecoder&) = delete;

  // false for parameters the decoder cannot take (see above).
  [[nodiscard]] bool Init(const WmaStreamInfo& info);

  // Decodes one packet into `out` (interleaved 16-bit, room for
  // MaxSamplesPerPacket() values). Returns the bytes used (block_align),
  // 0 for an empty packet (which also forgets the reservoir) or one
  // shorter than block_align, -1 when the packet does not decode (the
  // reservoir is then emptied). `frames` gets the frames written
  // (samples per channel).
  int DecodePacket(const uint8_t* data, int size, int16_t* out, int* frames);

  // Forgets the reservoir, the overlap and the block-length state (seek).
  void Flush();

  // Where the decoder's error messages go (none by default); the engine
  // passes them to FFmpeg's log, the harness to standard error.
  using LogFunction = void (*)(const char* message);
  void SetErrorLog(LogFunction log) { errorLog = log; }

  // A frame output sample (2^16 per PCM step) as 16-bit PCM, as the
  // single-precision conversion, the scaling by 2^-16, rounding to nearest
  // even and saturation give it, in integers.
  static int16_t ToPcm(int32_t v) {
    // The magnitude is rounded to 24 significant bits (single precision),
    // then to a multiple of 2^16. The first rounding moves it by at most
    // 2^7: where the low 16 bits are farther than that from the half (the
    // same for v and -v), it stays on its side of the half and the two
    // roundings are the one to the nearest multiple of 2^16, half away
    // from zero: (v + 0x8000) >> 16, (v + 0x7FFF) >> 16 below zero. The
    // sum saturates where it would leave 32 bits; shifted, it is then
    // always a 16-bit value.
    if (((FixedPoint::Bits32(v) - 0x7F80u) << 16) > 0x1000000u)
      return static_cast<int16_t>(
          FixedPoint::AddSaturate32(
              v, static_cast<int32_t>(0x8000u - (FixedPoint::Bits32(v) >> 31))) >>
          16);
    return ToPcmNearHalf(v);
  }

  int MaxSamplesPerPacket() const { return kMaxFramesPerPacket * frameLen * channels; }
  int FrameLen() const { return frameLen; }
  int Channels() const { return channels; }

  // What the stream header set up (for tests).
  bool UsesNoiseCoding() const { return useNoiseCoding; }
  bool UsesExpVlc() const { return useExpVlc; }
  bool UsesBitReservoir() const { return useBitReservoir; }
  bool UsesVariableBlockLen() const { return useVariableBlockLen; }
  int ByteOffsetBits() const { return byteOffsetBits; }
  int BlockSizes() const { return nbBlockSizes; }
  int HighBandStart(int k) const { return highBandStart[k]; }
  int CoefsEnd(int k) const { return coefsEnd[k]; }
  int CoefTable() const { return coefTable; }
  // The exponent band widths, rows of kMaxBands per block size (version 1
  // keeps one row; its decoder reads on past a row's end).
  const int16_t* ExponentBandTable() const { return exponentBands.data(); }
  int ExponentBandTableSize() const { return static_cast<int>(exponentBands.size()); }
  const int32_t* Exponents(int ch) const { return exponents[static_cast<size_t>(ch)].data(); }
  int32_t MaxExponent(int ch) const { return maxExponent[static_cast<size_t>(ch)]; }
  int HighBandCount(int k) const { return exponentHighSizes[static_cast<size_t>(k)]; }
  int HighBandWidth(int k, int j) const {
    return exponentHighBands[static_cast<size_t>(k)][static_cast<size_t>(j)];
  }

 private:
  static int16_t ToPcmNearHalf(int32_t v);
  bool DecodeFrame(BitReader& gb, int16_t* out);
  int DecodeBlock(BitReader& gb);
  bool DecodeExpVlc(BitReader& gb, int ch);
  void DecodeExpLsp(BitReader& gb, int ch);
  struct ScaledValue;
  static ScaledValue Normalise(int64_t m, int s);
  static ScaledValue Scale(ScaledValue x, int64_t f);
  bool DecodeRunLevel(BitReader& gb, int ch, int table, int count, int coefBits);
  void ComputeCoefficients(int ch, int bsize, int totalGain, int32_t norm);
  void Window(int ch);
  void FailReset() { reservoirLen = 0; }

  // Stream parameters.
  int version = 2;
  int sampleRate = 0;
  int channels = 0;
  int64_t bitRate = 0;
  int blockAlign = 0;
  bool useExpVlc = false;
  bool useBitReservoir = false;
  bool useVariableBlockLen = false;
  bool useNoiseCoding = false;
  int byteOffsetBits = 0;
  int frameLenBits = 0;
  int frameLen = 0;
  int nbBlockSizes = 1;
  int coefsStart = 0;
  int coefTable = 2;

  // Per block size: exponent bands (one flat table, rows of kMaxBands,
  // read on past a row's end as the format's decoder reads it), high bands.
  std::array<int16_t, kMaxBlockSizes * kMaxBands + 8> exponentBands{};
  std::array<int, kMaxBlockSizes> exponentSizes{};
  std::array<int, kMaxBlockSizes> highBandStart{};
  std::array<int, kMaxBlockSizes> coefsEnd{};
  std::array<std::array<int, kMaxHighBands>, kMaxBlockSizes> exponentHighBands{};
  std::array<int, kMaxBlockSizes> exponentHighSizes{};

  // Code tables.
  HuffmanTable expTable;
  HuffmanTable gainTable;
  std::array<HuffmanTable, 2> coefTables;
  std::array<std::vector<uint16_t>, 2> runTable;
  std::array<std::vector<uint16_t>, 2> levelTable;

  // Computed tables (WmaFixedTables).
  std::vector<int32_t> expValues;   // E, 16.16
  std::vector<int64_t> gainValues;  // G, 48.16
  std::array<std::vector<int32_t>, kMaxBlockSizes> windows;
  std::array<SplitTwiddles, kMaxBlockSizes> windowWords;  // the same, for the scalar path
  std::vector<int32_t> noiseTable;                        // Q20
  int32_t noiseMult = 0;                                  // Q16
  int noiseIndex = 0;
  std::vector<int32_t> lspCos;       // 2cos, Q29
  std::vector<int32_t> lspCodebook;  // Q29
  std::vector<int32_t> lspM1, lspM2;
  std::vector<uint64_t> lspPow;
  std::array<uint64_t, kMaxFrameLen> lspScratch{};

  std::array<FixedMdct, kMaxBlockSizes> mdct;

  // Block state.
  bool resetBlockLengths = true;
  int blockLenBits = 0;
  int nextBlockLenBits = 0;
  int prevBlockLenBits = 0;
  int blockLen = 0;
  int blockPos = 0;
  bool msStereo = false;
  std::array<bool, kMaxChannels> channelCoded{};
  std::array<bool, kMaxChannels> exponentsInitialized{};
  std::array<int, kMaxChannels> exponentsBsize{};
  std::array<int32_t, kMaxChannels> maxExponent{};
  std::array<std::array<bool, kMaxHighBands>, kMaxChannels> highBandCoded{};
  std::array<std::array<int, kMaxHighBands>, kMaxChannels> highBandValues{};
  std::array<std::array<int32_t, kMaxFrameLen>, kMaxChannels> exponents{};
  std::array<std::array<int32_t, kMaxFrameLen>, kMaxChannels> quantized{};
  std::array<std::array<int32_t, kMaxFrameLen>, kMaxChannels> coefs{};
  std::array<int32_t, 2 * kMaxFrameLen> output{};
  std::array<std::array<int32_t, 2 * kMaxFrameLen>, kMaxChannels> frameOut{};
  std::array<int, kMaxChannels> nbCoefs{};

  // Superframe reservoir (with zero padding for the bit reader).
  std::array<uint8_t, kReservoirBytes + 4 + BitReader::kPadding> reservoir{};
  int reservoirLen = 0;  // bytes
  int lastBitOffset = 0;
  std::vector<uint8_t> packet;  // block_align bytes + padding
  LogFunction errorLog = nullptr;
};
