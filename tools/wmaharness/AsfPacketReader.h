#pragma once
// AsfPacketReader: the least of ASF that the WMA harness needs, with no
// library behind it (so the harness also builds for the appliance's
// processor): the header's packet size and the first audio stream's
// WAVEFORMATEX, then the data packets' payloads reassembled into media
// objects and cut into block_align units, the packets the decoder takes.
//
// Threading: a plain object, one thread.

#include <cstdint>
#include <string>
#include <vector>

class AsfPacketReader {
 public:
  // Reads the whole file and its header; false with `error` set when it
  // is not an ASF file with a WMA version 1 or 2 stream.
  [[nodiscard]] bool Open(const std::string& path, std::string& error);

  // The next unit of block_align bytes; false at the end of the data.
  bool Next(std::vector<uint8_t>& unit);

  int formatTag = 0;  // 0x160 version 1, 0x161 version 2
  int channels = 0;
  int sampleRate = 0;
  int64_t bitRate = 0;
  int blockAlign = 0;
  std::vector<uint8_t> extradata;

 private:
  bool ReadPacket();

  std::vector<uint8_t> file;
  size_t dataPos = 0;  // next data packet
  size_t dataEnd = 0;
  uint32_t packetSize = 0;
  int streamNumber = -1;
  std::vector<uint8_t> object;  // the media object being reassembled
  uint32_t objectSize = 0;
  int objectNumber = -1;
  std::vector<std::vector<uint8_t>> ready;  // units not handed out yet
  size_t readyPos = 0;
};
