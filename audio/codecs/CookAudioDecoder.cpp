/*
 * Adapts the fixed-point cook decoder to the AudioDecoder interface. Open copies the demuxer's
 * stream parameters into a StreamInfo and sizes one frame's PCM buffer. Decode then feeds each
 * packet through the decoder one block_align frame at a time and passes every block it yields to
 * the sink.
 */
#include "audio/codecs/CookAudioDecoder.h"

bool CookAudioDecoder::Open(const AVCodecParameters* parameters) {
  if (parameters == nullptr || parameters->codec_id != AV_CODEC_ID_COOK) return false;
  CookFixedDecoder::StreamInfo info;
  info.extradata = parameters->extradata;
  info.extradataSize = parameters->extradata_size;
  info.blockAlign = parameters->block_align;
  info.channels = parameters->ch_layout.nb_channels;
  info.sampleRate = parameters->sample_rate;
  info.bitRate = parameters->bit_rate;
  if (decoder.Init(info) != 0) return false;
  // kMaxOutputBytes / 2 holds the decoder's largest output in 16-bit samples.
  pcm.assign(CookFixedDecoder::kMaxOutputBytes / 2, 0);
  return true;
}

bool CookAudioDecoder::Decode(const AVPacket* packet, AudioDecoderSink& sink) {
  if (packet == nullptr || packet->data == nullptr)
    return true;  // nothing is held back between frames
  const uint8_t* data = packet->data;
  int left = packet->size;
  while (left > 0) {
    int bytes = 0;
    // A tail shorter than block_align is reported as used whole and yields no PCM, which ends the
    // loop.
    const int used = decoder.Decode(data, left, pcm.data(), &bytes);
    if (bytes > 0 && decoder.Channels() > 0)
      sink.OnPcm(pcm.data(), bytes / 2 / decoder.Channels(), decoder.Channels(),
                 decoder.SampleRate(), 0);
    if (used <= 0) break;
    data += used;
    left -= used;
  }
  return true;
}
