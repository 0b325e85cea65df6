#pragma once
// CookFixedDecoder: decodes RealAudio cook (mono, dual mono "stereo" and
// joint stereo; 256, 512 or 1024 samples per channel) on a processor
// without a floating-point unit. The bitstream is read as the format
// defines it; every step after the bit reading (dequantisation, joint-stereo
// decoupling, inverse transform, windowing, gain compensation, PCM output)
// is 32-bit integer arithmetic on tables that are data (generated from the
// format's tables at build time) or built by integer recurrences.
//
// The decoding session opens it for the cook codec id (through
// CookAudioDecoder) and gives it one demuxed block of `block_align` bytes
// per Decode call. Init checks the whole stream description before any
// table is built or indexed; messages go to FFmpeg's log (errors at its
// error level, the rest at debug level).
//
// Threading: Init, then Decode from one thread; Close or the destructor
// frees what Init allocated.

#include <cstdint>
#include <vector>

#include "audio/codecs/BitReader.h"
#include "audio/codecs/CookFixedTransform.h"
#include "audio/codecs/HuffmanTable.h"
#include "audio/codecs/MT19937.h"

class CookFixedDecoder {
 public:
  // What the container says of the stream.
  struct StreamInfo {
    const uint8_t* extradata = nullptr;
    int extradataSize = 0;
    int blockAlign = 0;  // bytes of one frame
    int channels = 0;
    int sampleRate = 0;
    int64_t bitRate = 0;
  };

  // The noise filler's random source: a function returning the next
  // 32-bit number. The default is MT19937 seeded with 1; tests inject
  // other generators (a reference decoder's) to compare dithered frames.
  using RandomFunction = uint32_t (*)(void* opaque);

  static constexpr int kMono = 0x01000001;
  static constexpr int kStereo = 0x01000002;
  static constexpr int kJointStereo = 0x01000003;
  static constexpr int kMultiChannel = 0x02000000;
  // Frames larger than this are refused, so that 8 x block_align and the
  // descrambling buffer's size stay far inside an int.
  static constexpr int kMaxBlockAlign = 1 << 20;
  static constexpr int kMaxOutputBytes = 2 * 1024 * 2 * 2;

  CookFixedDecoder() = default;
  ~CookFixedDecoder() { Close(); }
  CookFixedDecoder(const CookFixedDecoder&) = delete;
  CookFixedDecoder& operator=(const CookFixedDecoder&) = delete;

  // 0, or -1 with a message when the stream cannot be decoded.
  [[nodiscard]] int Init(const StreamInfo& info);

  // Decodes one frame from the start of packet into out (interleaved
  // signed 16-bit, room for kMaxOutputBytes) and sets *outBytes (0 for
  // the first two frames and for a packet shorter than a frame). Returns
  // the bytes consumed: block_align, or the whole packet when shorter.
  int Decode(const uint8_t* packet, int size, int16_t* out, int* outBytes);

  int Close();

  void SetRandomSource(RandomFunction function, void* opaque);

  int Channels() const { return channels; }
  int SampleRate() const { return sample_rate; }
  int64_t BitRate() const { return bit_rate; }
  int BlockAlign() const { return blockAlign; }
  int SamplesPerChannel() const { return samples_per_channel; }
  int SamplesPerFrame() const { return samples_per_frame; }
  bool JointStereo() const { return joint_stereo != 0; }

 private:
  struct Gains {
    int* now;
    int* previous;
  };

  // Inline: the noise filler calls it for most coefficients.
  uint32_t Random() {
    return randomFunction != nullptr ? randomFunction(randomOpaque) : random.Next();
  }
  void DecodeBytesAndGain(const uint8_t* in, Gains& gains);
  void DecodeGainInfo(int* gainInfo);
  void DecodeEnvelope(int* quantIndex);
  void Categorize(const int* quantIndex, int* category, int* categoryIndex);
  void BuildVectorEntries(int category);
  // True when the bits ran out within the subband (its values are then
  // not all written).
  template <int kDimension>
  bool UnpackVectors(int category, int* coefIndex, int* coefSign);
  void DecodeVectors(int* category, const int* quantIndex, int32_t* coefficients);
  void Dequantize(int category, int quantIndex, const int* coefIndex, const int* coefSign,
                  int32_t* coefficients);
  void MonoDecode(int32_t* coefficients);
  void DecoupleInfo(int* decouple);
  void JointDecode(int32_t* coefficients1, int32_t* coefficients2);
  void Output(int16_t* out, int channel);

  BitReader bits;
  int channels = 0;
  int joint_stereo = 0;
  int64_t bit_rate = 0;
  int sample_rate = 0;
  int samples_per_channel = 0;
  int samples_per_frame = 0;
  int subbands = 0;
  int log2_numvector_size = 0;
  int numvector_size = 0;
  int js_subband_start = 0;
  int total_subbands = 0;
  int num_vectors = 0;
  int bits_per_subpacket = 0;
  int cookversion = 0;
  int js_vlc_bits = 0;
  int blockAlign = 0;
  int log2_samples_per_channel = 0;
  int framesDecoded = 0;
  bool open = false;

  MT19937 random{1};
  RandomFunction randomFunction = nullptr;
  void* randomOpaque = nullptr;

  Gains gains1{};
  Gains gains2{};
  int gain1[9] = {};
  int gain2[9] = {};
  int gain3[9] = {};
  int gain4[9] = {};

  HuffmanTable envelopeTables[13];
  HuffmanTable vectorTables[7];
  // Per category and symbol, what UnpackVectors takes from the symbol:
  // the vector's indices, the count of non-zero ones, and for each
  // coefficient the right shift that brings its sign bit to bit 0 from the
  // word whose top bits are the vector's sign bits (first coefficient
  // first; a zero index's sign is never used).
  struct VectorEntry {
    uint8_t index[5];
    uint8_t nonZero;
    uint8_t signShift[5];
  };
  std::vector<VectorEntry> vectorEntries[7];
  HuffmanTable couplingTable;
  const uint16_t* couplingScale = nullptr;  // 2^js_vlc_bits - 1 Q16 entries

  CookFixedTransform transform;
  std::vector<uint8_t> decodedBytes;
  int32_t transformOutput[2 * CookFixedTransform::kMaxCoefficients] = {};
  int32_t previous1[CookFixedTransform::kMaxCoefficients] = {};
  int32_t previous2[CookFixedTransform::kMaxCoefficients] = {};
  int32_t coefficients1[CookFixedTransform::kMaxCoefficients] = {};
  int32_t coefficients2[CookFixedTransform::kMaxCoefficients] = {};
  int32_t jointCoefficients[1060] = {};
};
