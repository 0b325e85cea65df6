#include "audio/codecs/OwnDecoders.h"

#include "audio/codecs/CookAudioDecoder.h"
#include "audio/codecs/WmaDualDecoder.h"

namespace OwnDecoders {

std::unique_ptr<AudioDecoder> Create(const AVCodecParameters* parameters) {
  if (parameters == nullptr) return nullptr;
  // The own cook decoder and the fixed-point WMA path plug in here.
  switch (parameters->codec_id) {
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
      // Both of its paths sit behind the one decoder: it picks by bit rate.
      return std::make_unique<WmaDualDecoder>();
    case AV_CODEC_ID_COOK: return std::make_unique<CookAudioDecoder>();
    default: return nullptr;
  }
}

}  // namespace OwnDecoders
