// wmaharness: decodes the WMA stream of an ASF file with the engine's own
// fixed-point path and writes 16-bit PCM (WAV, or raw with -r). The tool of
// the bit-exactness checks (host against the appliance's processor) and of
// the benchmarks.
//
// usage: wmaharness [-r] [-F] [-q] [-t] <in.wma> <out.wav|out.raw>
//   -r  raw interleaved 16-bit little-endian PCM instead of WAV
//   -F  FFmpeg's floating-point decoder instead (builds with FFmpeg only),
//       for comparisons
//   -q  no summary line
//   -t  print the processor time spent decoding (not reading or writing)
//
// Without FFmpeg (the cross build) only the own path is there; the ASF
// reader is the harness's own in both builds.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "audio/codecs/WmaFixedDecoder.h"
#include "tools/wmaharness/AsfPacketReader.h"

#ifdef WMAHARNESS_WITH_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
}
#endif

namespace {

// Writes the low n bytes of v, least significant first.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds the whole file in memory: a 44-byte WAV header unless raw, then the samples as 16-bit
// little-endian.
bool WriteOutput(const std::string& path, const std::vector<int16_t>& pcm, int channels, int rate,
                 bool raw) {
  std::vector<uint8_t> bytes;
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
  if (!raw) {
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the sample
    // data.
    PutLe(bytes, 36 + dataBytes, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(bytes, 16, 4);
    // Format 1 is integer PCM, following a 16-byte fmt chunk length.
    PutLe(bytes, 1, 2);
    PutLe(bytes, static_cast<uint32_t>(channels), 2);
    PutLe(bytes, static_cast<uint32_t>(rate), 4);
    // Bytes per second is rate times channels times 2, e.g. 44100 Hz stereo gives 176400; the
    // block align below is channels times 2.
    PutLe(bytes, static_cast<uint32_t>(rate * channels * 2), 4);
    PutLe(bytes, static_cast<uint32_t>(channels * 2), 2);
    PutLe(bytes, 16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    PutLe(bytes, dataBytes, 4);
  }
  for (int16_t s : pcm) PutLe(bytes, static_cast<uint16_t>(s), 2);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The fclose result is checked too, so a failed final flush counts as a write failure.
  return std::fclose(f) == 0 && ok;
}

void LogToStderr(const char* message) { std::fputs(message, stderr); }

// Returns false only when Init refuses the parameters; a packet the decoder refuses is counted in
// refused, and decoding goes on.
bool DecodeOwn(AsfPacketReader& asf, std::vector<int16_t>& pcm, int& refused) {
  WmaStreamInfo info;
  info.version = asf.formatTag == 0x160 ? 1 : 2;
  info.sampleRate = asf.sampleRate;
  info.channels = asf.channels;
  info.bitRate = asf.bitRate;
  info.blockAlign = asf.blockAlign;
  info.extradata = asf.extradata.data();
  info.extradataSize = static_cast<int>(asf.extradata.size());
  WmaFixedDecoder decoder;
  decoder.SetErrorLog(LogToStderr);
  if (!decoder.Init(info)) {
    std::fprintf(stderr, "wmaharness: the stream's parameters are refused\n");
    return false;
  }
  // One output buffer, sized once for the largest packet the decoder can produce, is reused for
  // every unit.
  std::vector<int16_t> out(static_cast<size_t>(decoder.MaxSamplesPerPacket()));
  std::vector<uint8_t> unit;
  while (asf.Next(unit)) {
    // frames is reset for each unit, so a refused packet appends nothing unless the decoder set a
    // count.
    int frames = 0;
    if (decoder.DecodePacket(unit.data(), static_cast<int>(unit.size()), out.data(), &frames) < 0)
      ++refused;
    // frames counts samples per channel, so the interleaved slice is frames times channels.
    pcm.insert(pcm.end(), out.begin(), out.begin() + frames * asf.channels);
  }
  return true;
}

#ifdef WMAHARNESS_WITH_FFMPEG
// Has the same contract as DecodeOwn, but converts the decoder's float output to 16-bit samples.
bool DecodeFfmpeg(AsfPacketReader& asf, std::vector<int16_t>& pcm, int& refused) {
  const AVCodec* codec =
      avcodec_find_decoder(asf.formatTag == 0x160 ? AV_CODEC_ID_WMAV1 : AV_CODEC_ID_WMAV2);
  AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx == nullptr) return false;
  ctx->sample_rate = asf.sampleRate;
  av_channel_layout_default(&ctx->ch_layout, asf.channels);
  ctx->bit_rate = asf.bitRate;
  ctx->block_align = asf.blockAlign;
  ctx->extradata =
      static_cast<uint8_t*>(av_mallocz(asf.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(ctx->extradata, asf.extradata.data(), asf.extradata.size());
  ctx->extradata_size = static_cast<int>(asf.extradata.size());
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> unit;
  while (asf.Next(unit)) {
    // Each unit is copied into a fresh packet buffer; after sending it, every frame ready so far
    // is drained.
    av_new_packet(packet, static_cast<int>(unit.size()));
    std::memcpy(packet->data, unit.data(), unit.size());
    if (avcodec_send_packet(ctx, packet) < 0) ++refused;
    av_packet_unref(packet);
    while (avcodec_receive_frame(ctx, frame) >= 0) {
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < asf.channels; ++c) {
          // Each channel's samples are read from its own plane as floats and interleaved into pcm.
          const float v = reinterpret_cast<const float*>(frame->extended_data[c])[i];
          // Scales by 32768 and clamps, so 1.0 gives 32768, which is stored as 32767.
          const long s = std::lrintf(v * 32768.0f);
          pcm.push_back(static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s)));
        }
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  bool raw = false, useFfmpeg = false, quiet = false, timed = false;
  int arg = 1;
  // Options may be grouped, as in -rq; a lone "-" is taken as a file name.
  for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
    for (const char* o = argv[arg] + 1; *o != '\0'; ++o) {
      if (*o == 'r')
        raw = true;
      else if (*o == 'F')
        useFfmpeg = true;
      else if (*o == 'q')
        quiet = true;
      else if (*o == 't')
        timed = true;
      else
        arg = argc;  // unknown option: usage
    }
  }
  // Exactly two operands must remain; an unknown option letter set arg to argc, so it lands here
  // with exit code 2.
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: wmaharness [-r] [-F] [-q] [-t] <in.wma> <out.wav|out.raw>\n");
    return 2;
  }
  AsfPacketReader asf;
  std::string error;
  if (!asf.Open(argv[arg], error)) {
    std::fprintf(stderr, "wmaharness: %s\n", error.c_str());
    return 1;
  }
  std::vector<int16_t> pcm;
  int refused = 0;
  bool ok;
  timespec start{}, end{};
  // Process CPU time brackets only the decoding, not Open or the output write.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  if (useFfmpeg) {
#ifdef WMAHARNESS_WITH_FFMPEG
    ok = DecodeFfmpeg(asf, pcm, refused);
#else
    // Exits with 2, the same code as a usage error.
    std::fprintf(stderr, "wmaharness: built without FFmpeg\n");
    return 2;
#endif
  } else {
    ok = DecodeOwn(asf, pcm, refused);
  }
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  // A decoder that refuses the stream exits with 1 before any output is written.
  if (!ok) return 1;
  if (timed)
    std::printf("decoding: %.6f s\n", static_cast<double>(end.tv_sec - start.tv_sec) +
                                          static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9);
  if (!WriteOutput(argv[arg + 1], pcm, asf.channels, asf.sampleRate, raw)) {
    std::fprintf(stderr, "wmaharness: cannot write %s\n", argv[arg + 1]);
    return 1;
  }
  if (!quiet)
    std::printf("wmav%d %d ch %d Hz %lld bit/s: %zu frames, %d packets refused\n",
                asf.formatTag == 0x160 ? 1 : 2, asf.channels, asf.sampleRate,
                static_cast<long long>(asf.bitRate), pcm.size() / static_cast<size_t>(asf.channels),
                refused);
  return 0;
}
