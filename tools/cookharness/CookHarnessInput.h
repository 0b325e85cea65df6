#pragma once
// cookharness's input: one cook stream's parameters and its packets, and the
// FFmpeg-backed readers (a build without FFmpeg links stand-ins that fail).
//
// Threading: single-threaded tool.

#include <cstdint>
#include <vector>

struct CookHarnessStream {
  std::vector<uint8_t> extradata;
  int channels = 0;
  int rate = 0;
  int blockAlign = 0;
  std::vector<std::vector<uint8_t>> packets;
};

// The first cook stream of a RealMedia file; false when there is none.
bool CookHarnessReadRealMedia(const char* path, CookHarnessStream& s);
// FFmpeg's float cook decoder on the packets, as interleaved 16-bit PCM.
bool CookHarnessDecodeReference(const CookHarnessStream& s, std::vector<int16_t>& pcm,
                                long& frames);
