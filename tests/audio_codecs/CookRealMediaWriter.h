#pragma once
// CookRealMediaWriter: wraps cook frames in a minimal RealMedia file (file
// header, properties, one audio stream with a version-4 RealAudio header
// naming "cook" and carrying the extradata, and one data packet per frame,
// without interleaving), as FFmpeg's RealMedia demuxer reads it. Test-only:
// the ffmpeg tool cannot encode cook, so the test streams are made here.
//
// Threading: pure functions.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/audio_codecs/CookFrameWriter.h"

namespace CookRealMediaWriter {

inline void Be16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(static_cast<uint8_t>(v >> 8));
  o.push_back(static_cast<uint8_t>(v));
}
inline void Be32(std::vector<uint8_t>& o, uint32_t v) {
  Be16(o, v >> 16);
  Be16(o, v & 0xFFFF);
}
inline void Tag(std::vector<uint8_t>& o, const char* t) { o.insert(o.end(), t, t + 4); }
inline void Str8(std::vector<uint8_t>& o, const std::string& s) {
  o.push_back(static_cast<uint8_t>(s.size()));
  o.insert(o.end(), s.begin(), s.end());
}

// The file's bytes: frames of config.blockAlign bytes, each 1024-sample
// frame lasting samplesPerChannel / sampleRate seconds.
inline std::vector<uint8_t> Build(const CookStreamConfig& c, int sampleRate,
                                  const std::vector<std::vector<uint8_t>>& frames) {
  const uint32_t frameMs = static_cast<uint32_t>(1000 * c.samplesPerChannel / sampleRate);
  const uint32_t durationMs = frameMs * static_cast<uint32_t>(frames.size());
  const uint32_t bitRate =
      static_cast<uint32_t>(8 * c.blockAlign * sampleRate / c.samplesPerChannel);
  const std::vector<uint8_t> extradata = c.Extradata();

  // Type-specific data of the stream: the RealAudio header.
  std::vector<uint8_t> ra;
  Tag(ra, ".ra\xfd");
  Be16(ra, 4);  // version
  Be16(ra, 0);  // unused
  Tag(ra, ".ra4");
  Be32(ra, 0);                                    // data size
  Be16(ra, 4);                                    // version again
  Be32(ra, 0);                                    // header size
  Be16(ra, 0);                                    // flavour
  Be32(ra, static_cast<uint32_t>(c.blockAlign));  // coded frame size
  Be32(ra, 0);
  Be32(ra, bitRate / 8 * 60);  // bytes per minute
  Be32(ra, 0);
  Be16(ra, 1);                                    // sub-packets per interleave block
  Be16(ra, static_cast<uint32_t>(c.blockAlign));  // frame size
  Be16(ra, static_cast<uint32_t>(c.blockAlign));  // sub-packet size
  Be16(ra, 0);
  Be16(ra, static_cast<uint32_t>(sampleRate));
  Be32(ra, 16);  // sample size
  Be16(ra, static_cast<uint32_t>(c.channels));
  Str8(ra, "Int0");  // no interleaving
  Str8(ra, "cook");
  Be16(ra, 0);
  ra.push_back(0);
  Be32(ra, static_cast<uint32_t>(extradata.size()));
  ra.insert(ra.end(), extradata.begin(), extradata.end());

  std::vector<uint8_t> mdpr;
  Tag(mdpr, "MDPR");
  const std::string desc = "Audio Stream";
  const std::string mime = "audio/x-pn-realaudio";
  Be32(mdpr,
       static_cast<uint32_t>(10 + 2 + 28 + 1 + desc.size() + 1 + mime.size() + 4 + ra.size()));
  Be16(mdpr, 0);        // version
  Be16(mdpr, 0);        // stream number
  Be32(mdpr, bitRate);  // max bit rate
  Be32(mdpr, bitRate);  // bit rate
  Be32(mdpr, static_cast<uint32_t>(c.blockAlign + 12));
  Be32(mdpr, static_cast<uint32_t>(c.blockAlign + 12));
  Be32(mdpr, 0);  // start time
  Be32(mdpr, 0);  // preroll
  Be32(mdpr, durationMs);
  Str8(mdpr, desc);
  Str8(mdpr, mime);
  Be32(mdpr, static_cast<uint32_t>(ra.size()));
  mdpr.insert(mdpr.end(), ra.begin(), ra.end());

  std::vector<uint8_t> out;
  Tag(out, ".RMF");
  Be32(out, 18);
  Be16(out, 0);
  Be32(out, 0);  // file version
  Be32(out, 4);  // headers
  const size_t dataOffset = out.size() + 50 + mdpr.size();
  Tag(out, "PROP");
  Be32(out, 50);
  Be16(out, 0);
  Be32(out, bitRate);
  Be32(out, bitRate);
  Be32(out, static_cast<uint32_t>(c.blockAlign + 12));
  Be32(out, static_cast<uint32_t>(c.blockAlign + 12));
  Be32(out, static_cast<uint32_t>(frames.size()));
  Be32(out, durationMs);
  Be32(out, 0);  // preroll
  Be32(out, 0);  // index offset: none
  Be32(out, static_cast<uint32_t>(dataOffset));
  Be16(out, 1);  // streams
  Be16(out, 0);  // flags
  out.insert(out.end(), mdpr.begin(), mdpr.end());

  Tag(out, "DATA");
  Be32(out, static_cast<uint32_t>(18 + frames.size() * (12 + c.blockAlign)));
  Be16(out, 0);
  Be32(out, static_cast<uint32_t>(frames.size()));
  Be32(out, 0);  // next data header
  uint32_t ms = 0;
  for (const auto& f : frames) {
    Be16(out, 0);  // packet version
    Be16(out, static_cast<uint32_t>(12 + f.size()));
    Be16(out, 0);  // stream
    Be32(out, ms);
    out.push_back(0);  // reserved
    out.push_back(2);  // key frame
    out.insert(out.end(), f.begin(), f.end());
    ms += frameMs;
  }
  return out;
}

inline bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace CookRealMediaWriter
