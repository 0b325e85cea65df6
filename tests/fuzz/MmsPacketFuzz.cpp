// Fuzzes the MMS-over-TCP packet parser, and the interleaved RDT converter
// and RTSP message collector of the RealMedia client, with their input cut
// into reads anywhere. The first byte chooses the read size and the media
// packet limit; the second which parser runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/streams/TBrisvalAudioMmsParser.h"
#include "audio/streams/TBrisvalAudioRdtConverter.h"
#include "audio/streams/TBrisvalAudioRtspMessage.h"

namespace {

// Aborts, so that libFuzzer records any broken expectation below as a crash, not only sanitizer
// faults.
void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  // Each read is 1 to 97 bytes long; a first byte of 200 gives 200 % 97 + 1 = 7-byte reads.
  const size_t piece = static_cast<size_t>(data[0] % 97) + 1;
  const uint8_t which = data[1] % 3;
  data += 2;
  size -= 2;
  if (which == 0) {
    TBrisvalAudioMmsParser parser;
    // data[-2] is the input's first byte again, so 200 also sets the media limit to 200 * 64 =
    // 12800 bytes.
    const size_t maxMedia = static_cast<size_t>(data[-2]) * 64;
    parser.SetMaxMedia(maxMedia);
    for (size_t at = 0; at < size; at += piece) {
      const size_t n = at + piece < size ? piece : size - at;
      size_t offset = 0;
      // One read may hold several packets, so the parser is fed the rest of the read until it
      // reports More or Error.
      while (offset < n) {
        size_t consumed = 0;
        const TBrisvalAudioMmsParser::Result r =
            parser.Feed(data + at + offset, n - offset, consumed);
        Check(consumed <= n - offset);
        offset += consumed;
        if (r == TBrisvalAudioMmsParser::Result::Error) {
          return 0;
        }
        // More must mean the parser took all that was left of this read; otherwise bytes would be
        // dropped between reads.
        if (r == TBrisvalAudioMmsParser::Result::More) {
          Check(offset == n);
          break;
        }
        Check(parser.PayloadLength() <= TBrisvalAudioMmsParser::kMaxPacket);
        if (r == TBrisvalAudioMmsParser::Result::Media) {
          // A media packet is held to the limit chosen above as well as to kMaxPacket.
          Check(parser.PayloadLength() <= maxMedia);
        }
        if (r == TBrisvalAudioMmsParser::Result::Command) {
          (void)parser.CommandNumber();
        }
      }
    }
  } else if (which == 1) {
    TBrisvalAudioRdtConverter converter;
    std::vector<uint8_t> out;
    std::vector<std::string> requests;
    for (size_t at = 0; at < size; at += piece) {
      // The last read is cut to the bytes left.
      converter.Feed(data + at, at + piece < size ? piece : size - at, out, requests);
    }
    // Every packet's 16-bit length walks the output exactly.
    size_t at = 0;
    while (at < out.size()) {
      // Bytes 2 and 3 of a packet are its big-endian length (0x00 0x20 gives 32). It must be at
      // least 12 and fit in what remains, so the walk ends exactly at out.size().
      Check(out.size() - at >= 12);
      const size_t length = (static_cast<size_t>(out[at + 2]) << 8) | out[at + 3];
      Check(length >= 12 && length <= out.size() - at);
      at += length;
    }
  } else {
    TBrisvalAudioRtspMessage message;
    for (size_t at = 0; at < size; at += piece) {
      const size_t n = at + piece < size ? piece : size - at;
      size_t consumed = 0;
      const TBrisvalAudioRtspMessage::Progress p =
          message.Append(reinterpret_cast<const char*>(data) + at, n, consumed);
      Check(consumed <= n);
      // Feeding stops at the first read after which the message no longer asks for more.
      if (p != TBrisvalAudioRtspMessage::Progress::More) {
        break;
      }
    }
    Check(message.Header().size() <= TBrisvalAudioRtspMessage::kMaxHeader);
    Check(message.Body().size() <= TBrisvalAudioRtspMessage::kMaxBody);
    std::string value;
    // The field lookup and Status also run on a message that never completed.
    message.Field("Content-Length", value);
    (void)message.Status();
  }
  return 0;
}
