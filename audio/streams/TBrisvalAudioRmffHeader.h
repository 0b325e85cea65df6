#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioRealDescription.h"

// TBrisvalAudioRmffHeader: the RealMedia file header (.RMF, PROP, CONT,
// MDPR, DATA) that makes an RTSP stream read like a RealMedia file, built
// from a stream description, with its fix-up, print and serialisation, and
// the 12-byte header of each media packet. All numbers are big-endian.
//
// Build refuses (false) what cannot be written truthfully: an average
// packet size of 0 (the packet estimate divides by it), a stream name or
// MIME type longer than its one-byte length, a text longer than its
// two-byte length, MLTI codec data without rules or codecs or cut short,
// and a header above kMaxHeader bytes.
//
// Threading: plain values and functions.
class TBrisvalAudioRmffHeader {
 public:
  static constexpr size_t kMaxHeader = 1024;
  static constexpr size_t kPacketHeaderSize = 12;
  static constexpr uint8_t kKeyFrame = 2;

  struct FileHeader {
    uint32_t size = 18;
    uint16_t objectVersion = 0;
    uint32_t fileVersion = 0;
    uint32_t numHeaders = 0;
  };
  struct Prop {
    uint32_t size = 50;
    uint32_t maxBitRate = 0, avgBitRate = 0, maxPacketSize = 0, avgPacketSize = 0;
    uint32_t numPackets = 0, duration = 0, preroll = 0, indexOffset = 0, dataOffset = 0;
    uint16_t numStreams = 0;
    uint16_t flags = 0;
  };
  struct Cont {
    uint32_t size = 18;
    std::string title, author, copyright, comment;
  };
  struct Mdpr {
    uint32_t size = 46;
    uint16_t streamNumber = 0;
    uint32_t maxBitRate = 0, avgBitRate = 0, maxPacketSize = 0, avgPacketSize = 0;
    uint32_t startTime = 0, preroll = 0, duration = 0;
    std::string streamName, mimeType, typeSpecific;
  };
  struct Data {
    uint32_t size = 18;
    uint32_t numPackets = 0;
    uint32_t nextDataHeader = 0;
  };
  struct Header {
    FileHeader file;
    Prop prop;
    Cont cont;
    std::vector<Mdpr> streams;
    Data data;
  };

  // The type-specific data of the stream: all the opaque data, or for an
  // MLTI block the codec that selectedRule maps to (selectedRule is
  // clamped to the last rule). False when an MLTI block is unusable.
  static bool SelectCodecData(const std::string& opaqueData, uint16_t& selectedRule,
                              std::string& codecData);

  // Builds, fixes, prints and serialises the header of the description.
  static bool Build(const TBrisvalAudioRealDescription& description, uint16_t& selectedRule,
                    std::vector<uint8_t>& out);

  static void rmff_fix_header(Header& header);
  static void rmff_print_header(const Header& header);
  static bool Serialise(const Header& header, std::vector<uint8_t>& out);

  // The 12-byte media packet header at out[0..11].
  static void WritePacketHeader(uint8_t* out, uint16_t length, uint16_t streamNumber,
                                uint32_t timeStamp, uint8_t flags);
};
