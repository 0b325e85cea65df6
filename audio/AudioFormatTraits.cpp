#include "audio/AudioFormatTraits.h"

#include <cstring>

namespace {

constexpr AudioFormatTraits kFormats[] = {
    {"aac", "AAC", FormatSeek::kByteOffset, false, FormatHeader::kNone, false},
    {"asf", "WMA", FormatSeek::kInDemuxer, true, FormatHeader::kAsf, false},
    {"mov,mp4,m4a,3gp,3g2,mj2", "MP4", FormatSeek::kInDemuxer, false, FormatHeader::kMp4, false},
    {"mp3", "MP3", FormatSeek::kByteOffset, false, FormatHeader::kNone, true},
    {"rm", "RM", FormatSeek::kNone, true, FormatHeader::kNone, false},
    {"wav", "WAV", FormatSeek::kInDemuxer, true, FormatHeader::kNone, false},
};

}  // namespace

const AudioFormatTraits* AudioFormatTraits::Of(const char* name) {
  if (name == nullptr) return nullptr;
  for (const AudioFormatTraits& f : kFormats) {
    if (std::strcmp(name, f.demuxer) == 0) return &f;
  }
  return nullptr;
}

FormatSeek AudioFormatTraits::SeekOf(const char* name) {
  const AudioFormatTraits* f = Of(name);
  return f != nullptr ? f->seek : FormatSeek::kNone;
}
