/*
 * Holds the one table of format rows and the lookups over it: by demuxer name, by a path's ending,
 * by a decoder name's prefix, and a seek kind that accepts a null row. Each lookup walks the rows
 * in table order and takes the first match.
 */
#include "audio/AudioFormatTraits.h"

#include <cstring>
#include <strings.h>

#include "framework/text/TextAffixes.h"

namespace {

// demuxer, family, seek, unpaced, header, reservoir, extension, adts,
// codecPrefix, fallback
constexpr AudioFormatTraits kFormats[] = {
    {"aac", "AAC", FormatSeek::kByteOffset, false, FormatHeader::kNone, false, nullptr, true,
     nullptr, false},
    {"asf", "WMA", FormatSeek::kInDemuxer, true, FormatHeader::kAsf, false, "wma", false, "wma",
     false},
    {"mov,mp4,m4a,3gp,3g2,mj2", "MP4", FormatSeek::kInDemuxer, false, FormatHeader::kMp4, false,
     nullptr, false, nullptr, false},
    {"mp3", "MP3", FormatSeek::kByteOffset, false, FormatHeader::kNone, true, "mp3", false, "mp3",
     true},
    {"rm", "RM", FormatSeek::kNone, true, FormatHeader::kNone, false, nullptr, false, nullptr,
     false},
    {"wav", "WAV", FormatSeek::kInDemuxer, true, FormatHeader::kNone, false, "wav", false, nullptr,
     false},
};

}  // namespace

const AudioFormatTraits* AudioFormatTraits::Of(const char* name) {
  if (name == nullptr) return nullptr;
  for (const AudioFormatTraits& f : kFormats) {
    // The whole name must match, so the MP4 row's list of names matches only as one string.
    if (std::strcmp(name, f.demuxer) == 0) return &f;
  }
  return nullptr;
}

const AudioFormatTraits& AudioFormatTraits::Hinted(const char* path) {
  // A null path counts as empty and gets the fallback row.
  const size_t n = path != nullptr ? std::strlen(path) : 0;
  for (const AudioFormatTraits& f : kFormats) {
    if (f.extension == nullptr) continue;
    const size_t e = std::strlen(f.extension);
    // The name must be longer than the ending plus one: "song.MP3" (n 8, e 3) matches the mp3 row
    // case-insensitively, while ".mp3" does not.
    if (n > e + 1 && strcasecmp(path + n - e, f.extension) == 0) return f;
  }
  for (const AudioFormatTraits& f : kFormats) {
    if (f.fallback) return f;
  }
  return kFormats[0];
}

const char* AudioFormatTraits::FamilyOf(const char* codec, const AudioFormatTraits* container) {
  for (const AudioFormatTraits& f : kFormats) {
    // A decoder prefix beats the container, so an MP3 decoder inside a WAV gives "MP3".
    if (f.codecPrefix != nullptr && StartsWith(codec, f.codecPrefix)) return f.family;
  }
  return container != nullptr ? container->family : codec;
}

FormatSeek AudioFormatTraits::SeekOf(const AudioFormatTraits* format) {
  return format != nullptr ? format->seek : FormatSeek::kNone;
}
