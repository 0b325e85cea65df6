/*
 * Assembles a big-endian RealMedia file header for one stream described by an SDP reading: the
 * .RMF, PROP, CONT, MDPR and DATA chunks. It also writes the 12-byte header of each media packet.
 * Build checks the description's sizes and picks the codec data out of the opaque bytes through
 * SelectCodecData. It then fills a Header with one MDPR, lets rmff_fix_header derive the counts,
 * offsets and sizes, logs the result with rmff_print_header and hands it to Serialise. Every
 * failure leaves the output empty and returns false.
 */
#include "audio/streams/TBrisvalAudioRmffHeader.h"

#include <cstdio>
#include <cstring>

#include "framework/text/CharsetConversion.h"

namespace {

// Big-endian: 0x1234 is pushed as 0x12, then 0x34.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

void PutBytes(std::vector<uint8_t>& out, const std::string& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Byte by byte: GCC 12 warns about a range insert into a just-cleared vector
// (a false -Wstringop-overflow on the move of the vector's zero old bytes).
void PutTag(std::vector<uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

// A bounded big-endian reader over the opaque data.
class Reader {
 public:
  // Holds a reference, so a Reader must not outlive the string it reads.
  explicit Reader(const std::string& bytes) : data(bytes) {}
  bool U16(uint32_t& v) { return Number(2, v); }
  bool U32(uint32_t& v) { return Number(4, v); }
  bool Skip(uint64_t n) {
    // Compared with the bytes left rather than summed, so a huge n cannot overflow position;
    // position never passes data.size().
    if (n > data.size() - position) return false;
    position += static_cast<size_t>(n);
    return true;
  }
  size_t Position() const { return position; }

 private:
  bool Number(int bytes, uint32_t& v) {
    // A short read returns false and leaves both v and the position unchanged.
    if (data.size() - position < static_cast<size_t>(bytes)) return false;
    v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = (v << 8) | static_cast<uint8_t>(data[position++]);
    }
    return true;
  }
  const std::string& data;
  size_t position = 0;
};

// Saturates instead of wrapping: 2^32 + 5 becomes 4294967295, not 5.
uint32_t Clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

}  // namespace

bool TBrisvalAudioRmffHeader::SelectCodecData(const std::string& opaque, uint16_t& selectedRule,
                                              std::string& codecData) {
  // Cleared first, so every false return leaves codecData empty.
  codecData.clear();
  if (opaque.empty()) {
    return true;
  }
  // Opaque data without the "MLTI" tag is one codec's data and is used as it is.
  if (opaque.size() < 4 || opaque.compare(0, 4, "MLTI") != 0) {
    codecData = opaque;
    return true;
  }
  // Layout read below: the tag, a 16-bit rule count, one 16-bit codec index per rule, a 16-bit
  // codec count, then for each codec a 32-bit length and that many bytes.
  Reader r(opaque);
  r.Skip(4);
  uint32_t rules = 0;
  if (!r.U16(rules) || rules == 0) {
    return false;  // no rule to map: no codec can be chosen
  }
  // The caller's rule is clamped to the last rule and written back, so selectedRule reports the
  // rule actually used.
  if (selectedRule >= rules) {
    selectedRule = static_cast<uint16_t>(rules - 1);
  }
  uint32_t codec = 0;
  // Every entry is read, even after the selected one, so the reader ends up at the codec count.
  for (uint32_t i = 0; i < rules; ++i) {
    uint32_t entry = 0;
    if (!r.U16(entry)) {
      return false;
    }
    if (i == selectedRule) {
      codec = entry;
    }
  }
  uint32_t codecs = 0;
  if (!r.U16(codecs) || codecs == 0) {
    return false;
  }
  // Example: with 3 rules, selectedRule 5 becomes 2, and entry 2 names codec 4. With 2 codecs it
  // becomes 1, so codec 0 is skipped by its length and codec 1's bytes are returned.
  if (codec >= codecs) {
    codec = codecs - 1;
  }
  for (uint32_t i = 0; i < codecs; ++i) {
    uint32_t length = 0;
    if (!r.U32(length)) {
      return false;
    }
    const size_t start = r.Position();
    if (!r.Skip(length)) {
      return false;
    }
    if (i == codec) {
      codecData = opaque.substr(start, length);
      return true;
    }
  }
  return false;
}

bool TBrisvalAudioRmffHeader::Build(const TBrisvalAudioRealDescription& d, uint16_t& selectedRule,
                                    std::vector<uint8_t>& out) {
  out.clear();
  // avgPacketSize is the divisor of the packet estimate in rmff_fix_header. Names and MIME types
  // carry a one-byte length, and the four texts a two-byte length.
  if (d.avgPacketSize == 0 || d.streamName.size() > 255 || d.mimeType.size() > 255) {
    return false;
  }
  for (const std::string* text : {&d.title, &d.author, &d.rightsNotice, &d.abstract}) {
    if (text->size() > 65535) {
      return false;
    }
  }
  Header h;
  Mdpr m;
  if (!SelectCodecData(d.opaqueData, selectedRule, m.typeSpecific)) {
    return false;
  }
  // rmff_fix_header resets this to one stream plus four other chunks, since only one MDPR is
  // built.
  h.file.numHeaders = static_cast<uint32_t>(d.streamCount) + 4;
  h.cont.title = d.title;
  h.cont.author = d.author;
  h.cont.copyright = d.rightsNotice;
  h.cont.comment = d.abstract;
  // 18 is the tag 4 + size 4 + version 2 + four 2-byte lengths.
  h.cont.size = static_cast<uint32_t>(18 + d.title.size() + d.author.size() +
                                      d.rightsNotice.size() + d.abstract.size());
  m.streamNumber = d.streamId;
  m.maxBitRate = d.maxBitRate;
  m.avgBitRate = d.avgBitRate;
  m.maxPacketSize = d.maxPacketSize;
  m.avgPacketSize = d.avgPacketSize;
  m.startTime = d.startTime;
  m.preroll = d.preroll;
  m.duration = d.duration;
  m.streamName = d.streamName;
  m.mimeType = d.mimeType;
  if (m.typeSpecific.size() > kMaxHeader) {
    return false;
  }
  // 46 is tag 4 + size 4 + version 2 + stream number 2 + seven 4-byte numbers (28) + two one-byte
  // lengths + the 4-byte codec-data length.
  m.size =
      static_cast<uint32_t>(46 + m.streamName.size() + m.mimeType.size() + m.typeSpecific.size());
  h.streams.push_back(m);
  h.prop.maxBitRate = d.maxBitRate;
  h.prop.avgBitRate = d.avgBitRate;
  h.prop.maxPacketSize = d.maxPacketSize;
  h.prop.avgPacketSize = d.avgPacketSize;
  h.prop.duration = d.duration;
  h.prop.numStreams = d.streamCount;
  // Only the low 16 bits of the SDP flags are kept; bits 0 to 2 print as save, perfect play and
  // live broadcast.
  h.prop.flags = static_cast<uint16_t>(d.flags);
  // Fixing comes before printing and serialising, so both the log and the bytes carry the derived
  // values.
  rmff_fix_header(h);
  rmff_print_header(h);
  return Serialise(h, out);
}

void TBrisvalAudioRmffHeader::rmff_fix_header(Header& h) {
  uint32_t count = 0;
  uint64_t sizes = 0;
  for (const Mdpr& m : h.streams) {
    ++count;
    sizes += m.size;
  }
  if (h.prop.numStreams != count) {
    std::printf("rmff_fix_header: correcting prop.num_streams from %i to %i\n", h.prop.numStreams,
                static_cast<int>(count));
    h.prop.numStreams = static_cast<uint16_t>(count);
  }
  if (h.file.numHeaders != count + 4) {
    std::printf("rmff_fix_header: setting num_headers from %i to %i\n",
                static_cast<int>(h.file.numHeaders), static_cast<int>(count + 4));
    h.file.numHeaders = count + 4;
  }
  // The DATA chunk starts after the 18-byte file header, the 50-byte PROP, CONT and every MDPR. A
  // CONT of 48 and one MDPR of 100 give 18 + 50 + 48 + 100 = 216.
  const uint32_t offset = Clamp32(18 + 50 + static_cast<uint64_t>(h.cont.size) + sizes);
  if (h.prop.dataOffset != offset) {
    std::printf("rmff_fix_header: setting prop.data_offset from %i to %i\n",
                static_cast<int>(h.prop.dataOffset), static_cast<int>(offset));
    h.prop.dataOffset = offset;
  }
  // Used only when no count is known: bytes per second times seconds over bytes per packet. 64000
  // bit/s for 180000 ms in 1000-byte packets gives 8000 × 180 / 1000 = 1440.
  if (h.prop.numPackets == 0 && h.prop.avgPacketSize != 0) {
    const double estimate =
        (h.prop.avgBitRate / 8.0) * (h.prop.duration / 1000.0) / h.prop.avgPacketSize;
    // Out-of-range doubles must not reach the integer conversion.
    h.prop.numPackets = estimate >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(estimate);
    std::printf("rmff_fix_header: assuming prop.num_packets=%i\n",
                static_cast<int>(h.prop.numPackets));
  }
  if (h.data.numPackets == 0) {
    h.data.numPackets = h.prop.numPackets;
    std::printf("rmff_fix_header: assuming data.num_packets=%i\n",
                static_cast<int>(h.data.numPackets));
  }
  // In the example above, 1440 × 1000 = 1440000; the 64-bit product is clamped to 32 bits.
  h.data.size = Clamp32(static_cast<uint64_t>(h.data.numPackets) * h.prop.avgPacketSize);
  std::printf("rmff_fix_header: assuming data.size=%i\n", static_cast<int>(h.data.size));
}

// Writes a readable dump to standard output and changes nothing. The codec data is shown as ASCII
// with bytes outside 0x20–0x7E as '.', then as hex, 16 bytes per line.
void TBrisvalAudioRmffHeader::rmff_print_header(const Header& h) {
  std::printf("rmff_print_header\n");
  std::printf("\nFILE:\n");
  std::printf("file version      : %u\n", h.file.fileVersion);
  std::printf("number of headers : %u\n", h.file.numHeaders);
  std::printf("\nCONTENT:\n");
  // The header's texts are the server's: logged through the one door.
  std::printf("title     : %s\n", Utf8OrLatin1ToLatin1(h.cont.title).c_str());
  std::printf("author    : %s\n", Utf8OrLatin1ToLatin1(h.cont.author).c_str());
  std::printf("copyright : %s\n", Utf8OrLatin1ToLatin1(h.cont.copyright).c_str());
  std::printf("comment   : %s\n", Utf8OrLatin1ToLatin1(h.cont.comment).c_str());
  std::printf("\nSTREAM PROPERTIES:\n");
  std::printf("bit rate (max/avg)    : %u/%u\n", h.prop.maxBitRate, h.prop.avgBitRate);
  std::printf("packet size (max/avg) : %u/%u bytes\n", h.prop.maxPacketSize, h.prop.avgPacketSize);
  std::printf("packets       : %u\n", h.prop.numPackets);
  std::printf("duration      : %u ms\n", h.prop.duration);
  std::printf("pre-buffer    : %u ms\n", h.prop.preroll);
  std::printf("index offset  : %u bytes\n", h.prop.indexOffset);
  std::printf("data offset   : %u bytes\n", h.prop.dataOffset);
  std::printf("media streams : %u\n", h.prop.numStreams);
  std::printf("flags         : ");
  if (h.prop.flags & 1) std::printf("save_enabled ");
  if (h.prop.flags & 2) std::printf("perfect_play_enabled ");
  if (h.prop.flags & 4) std::printf("live_broadcast ");
  std::printf("\n");
  for (const Mdpr& m : h.streams) {
    std::printf("\nMEDIA STREAM PROPERTIES:\n");
    std::printf("stream number         : %u\n", m.streamNumber);
    std::printf("bit rate (max/avg)    : %u/%u\n", m.maxBitRate, m.avgBitRate);
    std::printf("packet size (max/avg) : %u/%u bytes\n", m.maxPacketSize, m.avgPacketSize);
    std::printf("start time : %u\n", m.startTime);
    std::printf("pre-buffer : %u ms\n", m.preroll);
    std::printf("duration   : %u ms\n", m.duration);
    std::printf("stream name: %s\n", Utf8OrLatin1ToLatin1(m.streamName).c_str());
    std::printf("mime type  : %s\n", Utf8OrLatin1ToLatin1(m.mimeType).c_str());
    std::printf("type specific data:\n");
    std::printf("rmff: ascii>");
    for (unsigned char c : m.typeSpecific) {
      std::printf("%c", (c < 0x20 || c >= 0x7F) ? '.' : c);
    }
    std::printf("\n");
    for (size_t i = 0; i < m.typeSpecific.size(); i += 16) {
      std::printf("rmff: hexdump> ");
      for (size_t k = i; k < i + 16 && k < m.typeSpecific.size(); ++k) {
        std::printf("%02x ", static_cast<uint8_t>(m.typeSpecific[k]));
      }
      std::printf("\n");
    }
  }
  std::printf("\nDATA:\n");
  std::printf("size      : %u\n", h.data.size);
  std::printf("packets   : %u\n", h.data.numPackets);
  std::printf("next DATA : 0x%08x\n", h.data.nextDataHeader);
}

// Chunks go out in the order .RMF, PROP, CONT, each MDPR, DATA; the 16-bit zero after each chunk's
// size fills the object version.
bool TBrisvalAudioRmffHeader::Serialise(const Header& h, std::vector<uint8_t>& out) {
  out.clear();
  PutTag(out, ".RMF");
  PutU32(out, h.file.size);
  PutU16(out, h.file.objectVersion);
  PutU32(out, h.file.fileVersion);
  PutU32(out, h.file.numHeaders);

  PutTag(out, "PROP");
  PutU32(out, h.prop.size);
  PutU16(out, 0);
  for (uint32_t v : {h.prop.maxBitRate, h.prop.avgBitRate, h.prop.maxPacketSize,
                     h.prop.avgPacketSize, h.prop.numPackets, h.prop.duration, h.prop.preroll,
                     h.prop.indexOffset, h.prop.dataOffset}) {
    PutU32(out, v);
  }
  PutU16(out, h.prop.numStreams);
  PutU16(out, h.prop.flags);

  PutTag(out, "CONT");
  PutU32(out, h.cont.size);
  PutU16(out, 0);
  for (const std::string* text :
       {&h.cont.title, &h.cont.author, &h.cont.copyright, &h.cont.comment}) {
    // Checked again because Serialise accepts any Header, not only one made by Build.
    if (text->size() > 65535) {
      out.clear();
      return false;
    }
    PutU16(out, static_cast<uint16_t>(text->size()));
    PutBytes(out, *text);
  }

  for (const Mdpr& m : h.streams) {
    // The running size is checked before each MDPR, so an oversized header stops early instead of
    // growing further.
    if (m.streamName.size() > 255 || m.mimeType.size() > 255 || out.size() > kMaxHeader) {
      out.clear();
      return false;
    }
    PutTag(out, "MDPR");
    PutU32(out, m.size);
    PutU16(out, 0);
    PutU16(out, m.streamNumber);
    for (uint32_t v : {m.maxBitRate, m.avgBitRate, m.maxPacketSize, m.avgPacketSize, m.startTime,
                       m.preroll, m.duration}) {
      PutU32(out, v);
    }
    out.push_back(static_cast<uint8_t>(m.streamName.size()));
    PutBytes(out, m.streamName);
    out.push_back(static_cast<uint8_t>(m.mimeType.size()));
    PutBytes(out, m.mimeType);
    PutU32(out, static_cast<uint32_t>(m.typeSpecific.size()));
    PutBytes(out, m.typeSpecific);
  }

  PutTag(out, "DATA");
  PutU32(out, h.data.size);
  PutU16(out, 0);
  PutU32(out, h.data.numPackets);
  PutU32(out, h.data.nextDataHeader);
  // The complete header, DATA chunk included, must fit within kMaxHeader.
  if (out.size() > kMaxHeader) {
    out.clear();
    return false;
  }
  return true;
}

// Twelve bytes: a zero 16-bit version, the packet length including these 12 bytes, the stream
// number, the time stamp, a zero byte, then the flags (kKeyFrame or 0 from the converter).
void TBrisvalAudioRmffHeader::WritePacketHeader(uint8_t* out, uint16_t length,
                                                uint16_t streamNumber, uint32_t timeStamp,
                                                uint8_t flags) {
  out[0] = 0;
  out[1] = 0;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  out[4] = static_cast<uint8_t>(streamNumber >> 8);
  out[5] = static_cast<uint8_t>(streamNumber);
  out[6] = static_cast<uint8_t>(timeStamp >> 24);
  out[7] = static_cast<uint8_t>(timeStamp >> 16);
  out[8] = static_cast<uint8_t>(timeStamp >> 8);
  out[9] = static_cast<uint8_t>(timeStamp);
  out[10] = 0;
  out[11] = flags;
}
