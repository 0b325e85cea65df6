/*
 * Decodes AAC packets with faad2 into 16-bit PCM for an AudioDecoderSink. Open configures the
 * handle and initialises it from the AudioSpecificConfig when the stream has one; otherwise Decode
 * initialises from the first packet faad2 accepts. Decode then walks each packet frame by frame,
 * taking the sample rate and channels from every decoded frame.
 */
#include "audio/FaadAudioDecoder.h"

FaadAudioDecoder::~FaadAudioDecoder() {
  if (handle != nullptr) NeAACDecClose(handle);
}

bool FaadAudioDecoder::Open(const AVCodecParameters* parameters) {
  if (parameters == nullptr || parameters->codec_id != AV_CODEC_ID_AAC) return false;
  handle = NeAACDecOpen();
  if (handle == nullptr) return false;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle);
  config->outputFormat = FAAD_FMT_16BIT;
  config->downMatrix = 1;
  if (!NeAACDecSetConfiguration(handle, config)) return false;
  sampleRate = parameters->sample_rate;
  // Clamped to 2 because downMatrix has faad2 deliver stereo for more channels, so the count
  // matches the PCM handed on.
  channels = parameters->ch_layout.nb_channels > 2 ? 2 : parameters->ch_layout.nb_channels;
  bitRate = parameters->bit_rate;
  if (parameters->extradata != nullptr && parameters->extradata_size > 0) {
    unsigned long rate = 0;
    unsigned char count = 0;
    if (NeAACDecInit2(handle, parameters->extradata,
                      static_cast<unsigned long>(parameters->extradata_size), &rate, &count) < 0)
      return false;
    initialised = true;
    sampleRate = static_cast<int>(rate);
    channels = count > 2 ? 2 : count;
  }
  // Without extradata the rate is the container's; a rate of 0 makes Open fail.
  return sampleRate > 0;
}

bool FaadAudioDecoder::Decode(const AVPacket* packet, AudioDecoderSink& sink) {
  if (handle == nullptr) return false;
  if (packet == nullptr || packet->data == nullptr || packet->size <= 0)
    return true;  // faad2 keeps no frames back to drain
  unsigned char* data = packet->data;
  unsigned long left = static_cast<unsigned long>(packet->size);
  if (!initialised) {
    unsigned long rate = 0;
    unsigned char count = 0;
    // NeAACDecInit returns the bytes before the first frame: a 500-byte packet with skip 20 leaves
    // 480 bytes to decode.
    const long skip = NeAACDecInit(handle, data, left, &rate, &count);
    if (skip < 0) return true;  // not a frame faad2 can start from: try the next
    initialised = true;
    sampleRate = static_cast<int>(rate);
    channels = count > 2 ? 2 : count;
    // A skip reaching the packet's end leaves nothing of it to decode.
    if (static_cast<unsigned long>(skip) >= left) return true;
    data += skip;
    left -= static_cast<unsigned long>(skip);
  }
  while (left > 0) {
    NeAACDecFrameInfo info{};
    void* samples = NeAACDecDecode(handle, &info, data, left);
    if (info.error != 0 || info.bytesconsumed == 0) {
      return true;  // a damaged frame is skipped with the rest of the packet
    }
    if (samples != nullptr && info.samples > 0 && info.channels > 0) {
      channels = info.channels;
      sampleRate = static_cast<int>(info.samplerate);
      // info.samples counts samples over all channels: 2048 in stereo are 1024 frames.
      const int frames = static_cast<int>(info.samples / info.channels);
      sink.OnPcm(static_cast<const int16_t*>(samples), frames, info.channels, sampleRate, 0);
    }
    // Stops once a frame has taken all that is left, before the unsigned subtraction could wrap.
    if (info.bytesconsumed >= left) break;
    data += info.bytesconsumed;
    left -= info.bytesconsumed;
  }
  return true;
}

void FaadAudioDecoder::Flush() {
  // Only an initialised handle is reset; before that there is no decoding state to clear.
  if (handle != nullptr && initialised) NeAACDecPostSeekReset(handle, 0);
}
