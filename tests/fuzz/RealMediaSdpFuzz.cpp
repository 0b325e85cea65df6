// Fuzzes the RealMedia RTSP client's reading of a DESCRIBE reply's SDP body
// (cut into reads anywhere) and the RealMedia file header built from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/streams/TBrisvalAudioRealDescription.h"
#include "audio/streams/TBrisvalAudioRmffHeader.h"
#include "audio/streams/TBrisvalAudioSdpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  const size_t piece = static_cast<size_t>(data[0] % 64) + 1;
  TBrisvalAudioRealDescription description;
  TBrisvalAudioSdpReader reader(description, 10485800);
  for (size_t at = 1; at < size; at += piece) {
    reader.Feed(reinterpret_cast<const char*>(data) + at, at + piece < size ? piece : size - at);
  }
  reader.Finish();
  uint16_t rule = description.selectedRule;
  std::vector<uint8_t> header;
  if (TBrisvalAudioRmffHeader::Build(description, rule, header) &&
      header.size() > TBrisvalAudioRmffHeader::kMaxHeader) {
    std::abort();
  }
  return 0;
}
