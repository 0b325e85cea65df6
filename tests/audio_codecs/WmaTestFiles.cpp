/*
 * Makes test WMA streams by running the ffmpeg tool on a generated two-channel source in a scratch
 * folder, then reads the first stream's parameters and every packet back with libavformat.
 * DecodeWithFfmpeg feeds those packets to libavcodec's decoder and collects the decoded float
 * samples per channel. WmaTestStream owns its parameters; moving hands them over.
 */
#include "tests/audio_codecs/WmaTestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestSandbox.h"

extern "C" {
#include <libavformat/avformat.h>
}

WmaTestStream::WmaTestStream(WmaTestStream&& other) noexcept
    : parameters(other.parameters), packets(std::move(other.packets)) {
  // Nulling the source leaves one owner to free the parameters.
  other.parameters = nullptr;
}

WmaTestStream::~WmaTestStream() { avcodec_parameters_free(&parameters); }

WmaTestStream MakeWmaStream(const std::string& codec, int channels, int sampleRate, int bitRate,
                            double seconds) {
  WmaTestStream stream;
  const TestSandbox scratch("wmatest", TestSandbox::RootVariable::kKeep);
  // Codec, channels, rate and bit rate name the file, so each setting gets its own.
  const std::string path =
      scratch.Path(codec + "_" + std::to_string(channels) + "_" + std::to_string(sampleRate) + "_" +
                   std::to_string(bitRate) + ".wma");
  // Tones that move through the spectrum plus a little noise, different on
  // each channel, so every band and the noise coding have work.
  char source[512];
  std::snprintf(source, sizeof source,
                "aevalsrc=0.3*sin(2*PI*(220+400*t)*t)+0.15*sin(2*PI*3100*t)+0.05*(random(0)-0.5)"
                "|0.25*sin(2*PI*(330+900*t)*t)+0.1*sin(2*PI*6500*t)+0.08*(random(1)-0.5)"
                ":s=%d:d=%.2f",
                sampleRate, seconds);
  const std::string rate = std::to_string(bitRate);
  const std::string ch = std::to_string(channels);
  const pid_t pid = fork();
  // In the child; _exit(127) keeps a failed exec from returning into the test process.
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
           "lavfi", "-i", source, "-ac", ch.c_str(), "-c:a", codec.c_str(), "-b:a", rate.c_str(),
           path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Abnormal or nonzero exits give a stream with null parameters and no packets.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return stream;

  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return stream;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams > 0) {
    stream.parameters = avcodec_parameters_alloc();
    avcodec_parameters_copy(stream.parameters, format->streams[0]->codecpar);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      // Bytes are copied because the packet is unreferenced right after.
      stream.packets.emplace_back(packet->data, packet->data + packet->size);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return stream;
}

std::vector<std::vector<double>> DecodeWithFfmpeg(const WmaTestStream& stream, double scale) {
  // Needs non-null parameters, which a failed MakeWmaStream does not provide.
  const int channels = stream.parameters->ch_layout.nb_channels;
  std::vector<std::vector<double>> out(static_cast<size_t>(channels));
  const AVCodec* codec = avcodec_find_decoder(stream.parameters->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, stream.parameters);
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(context, frame) >= 0) {
      for (int c = 0; c < channels; ++c) {
        // Each channel's plane is read as float samples.
        const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
        for (int i = 0; i < frame->nb_samples; ++i)
          out[static_cast<size_t>(c)].push_back(src[i] * scale);
      }
      av_frame_unref(frame);
    }
  };
  for (const auto& bytes : stream.packets) {
    av_new_packet(packet, static_cast<int>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), packet->data);
    avcodec_send_packet(context, packet);
    av_packet_unref(packet);
    // Frames ready after each packet are collected before the next one is sent.
    drain();
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return out;
}
