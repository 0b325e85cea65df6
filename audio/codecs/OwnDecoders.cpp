#include "audio/codecs/OwnDecoders.h"

namespace OwnDecoders {

std::unique_ptr<AudioDecoder> Create(const AVCodecParameters* parameters)
{
    if (parameters == nullptr)
        return nullptr;
    // The own cook decoder and the fixed-point WMA path plug in here; until
    // they exist, FFmpeg's decoders for these codecs play the streams.
    switch (parameters->codec_id) {
    case AV_CODEC_ID_COOK:
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    default:
        return nullptr;
    }
}

}  // namespace OwnDecoders
