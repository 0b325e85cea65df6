/*
 * Turns interleaved RTSP bytes into RealMedia packets in two layers. ConvertOne looks at one '$'
 * packet at the start of a buffer and does one of three things: appends its converted packet, asks
 * for more bytes, or reports that no packet starts there. Feed stages input in inBuffer and calls
 * ConvertOne repeatedly. When ConvertOne returns -1, Feed tries to recognise a server request
 * instead, and it moves any unread tail to the buffer's front. skipRemaining, lastStamp and
 * lastStream carry over between Feed calls until Reset.
 */
#include "audio/streams/TBrisvalAudioRdtConverter.h"

#include <algorithm>
#include <cstring>

#include "audio/streams/TBrisvalAudioRmffHeader.h"
#include "audio/streams/TBrisvalAudioRtspMessage.h"

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The server requests that may arrive in the middle of the media.
constexpr const char* kRequests[] = {"OPTIONS", "SET_PARAMETER"};

}  // namespace

TBrisvalAudioRdtConverter::TBrisvalAudioRdtConverter() : inBuffer(kInCapacity) {}

void TBrisvalAudioRdtConverter::Reset() {
  inLength = 0;
  skipRemaining = 0;
  lastStamp = -1;
  lastStream = -1;
}

long TBrisvalAudioRdtConverter::ConvertOne(const uint8_t* b, size_t length,
                                           std::vector<uint8_t>& out, int64_t& lastStamp,
                                           int& lastStream, size_t& skip) {
  // skip is zeroed on every path except the oversized one, so Feed can copy it into skipRemaining
  // after any positive result.
  skip = 0;
  // Four bytes are only '$' and the length, so nothing about the body can be decided yet.
  if (length <= 4) {
    return 0;
  }
  if (b[0] != '$') {
    return -1;
  }
  const size_t d = (static_cast<size_t>(b[1]) << 16) | (static_cast<size_t>(b[2]) << 8) | b[3];
  const size_t total = d + 4;
  // length is at most kInCapacity here, so skip is positive; Feed throws away that many following
  // bytes before reading again.
  if (total > kInCapacity) {
    // Can never be held whole: thrown away as it arrives.
    skip = total - length;
    return static_cast<long>(length);
  }
  if (length < total) {
    return 0;
  }
  uint8_t flags = b[4];
  size_t headerSize;
  uint8_t marker;
  uint32_t stamp;
  // Short RDT header, 14 bytes with the prefix: marker at byte 7, time stamp at bytes 8 to 11, and
  // its own flags byte gives the stream.
  if (flags == 0x40 || flags == 0x42) {
    headerSize = 14;
    if (total < headerSize) {
      return static_cast<long>(total);  // too short for its header: refused
    }
    marker = b[7];
    stamp = BigEndian32(b + 8);
  } else {
    if (total < 7) {
      return static_cast<long>(total);
    }
    // Long header: the end-of-stream byte is checked first, then the flags come from byte 13, the
    // marker from 16 and the stamp from 17 to 20.
    if (b[6] == 6) {
      return -1;  // the server's end of stream
    }
    headerSize = 23;
    if (total < headerSize) {
      return static_cast<long>(total);
    }
    flags = b[13];
    marker = b[16];
    stamp = BigEndian32(b + 17);
  }
  const size_t payload = total - headerSize;
  // Example: a payload of 65524 bytes plus 12 gives 65536, too long for the 16-bit length, so the
  // packet is consumed with no output.
  const size_t packetLength = payload + TBrisvalAudioRmffHeader::kPacketHeaderSize;
  if (packetLength > 65535) {
    return static_cast<long>(total);  // its length field could not say it
  }
  // Bit 1 of the flags picks the stream: 0x40 gives stream 0 and 0x42 gives stream 1.
  const int stream = (flags >> 1) & 1;
  uint8_t key;
  // A packet is a key only when its marker bit 0 is clear and it starts a new stamp or stream. Two
  // packets stamped 1000 on stream 0 with clear markers give key, then 0. Only key packets update
  // lastStamp and lastStream.
  if (marker & 1) {
    key = 0;
  } else if (static_cast<int64_t>(stamp) == lastStamp && stream == lastStream) {
    key = 0;
  } else {
    key = TBrisvalAudioRmffHeader::kKeyFrame;
    lastStamp = stamp;
    lastStream = stream;
  }
  const size_t at = out.size();
  out.resize(at + packetLength);
  TBrisvalAudioRmffHeader::WritePacketHeader(out.data() + at, static_cast<uint16_t>(packetLength),
                                             static_cast<uint16_t>(stream), stamp, key);
  std::memcpy(out.data() + at + TBrisvalAudioRmffHeader::kPacketHeaderSize, b + headerSize,
              payload);
  return static_cast<long>(total);
}

void TBrisvalAudioRdtConverter::Feed(const uint8_t* data, size_t length, std::vector<uint8_t>& out,
                                     std::vector<std::string>& requests) {
  size_t taken = 0;
  while (taken < length) {
    // Bytes of an oversized packet are thrown away before anything is buffered, possibly over
    // several Feed calls.
    if (skipRemaining > 0) {
      const size_t drop = std::min(skipRemaining, length - taken);
      skipRemaining -= drop;
      taken += drop;
      continue;
    }
    // The input may exceed the free room; the outer loop copies the rest after draining or
    // compacting. A kept packet is at most kInCapacity and a kept request at most kMaxRequest, so
    // each pass leaves room.
    const size_t copy = std::min(kInCapacity - inLength, length - taken);
    std::memcpy(inBuffer.data() + inLength, data + taken, copy);
    inLength += copy;
    taken += copy;

    size_t p = 0;
    while (p < inLength) {
      size_t skip = 0;
      const long r =
          ConvertOne(inBuffer.data() + p, inLength - p, out, lastStamp, lastStream, skip);
      if (r > 0) {
        p += static_cast<size_t>(r);
        skipRemaining = skip;
        continue;
      }
      if (r == 0) {
        break;
      }
      const char* at = reinterpret_cast<const char*>(inBuffer.data() + p);
      const size_t available = inLength - p;
      bool request = false;
      bool partial = false;
      for (const char* method : kRequests) {
        const size_t n = std::char_traits<char>::length(method);
        // A buffer shorter than a method name matches when it is a prefix of it, such as "SET_" of
        // SET_PARAMETER, and then waits for more bytes.
        if (available >= n ? std::memcmp(at, method, n) == 0
                           : std::memcmp(at, method, available) == 0) {
          request = available >= n;
          partial = available < n;
          break;
        }
      }
      if (partial) {
        break;  // the method name itself is still arriving
      }
      if (request) {
        TBrisvalAudioRtspMessage message;
        size_t consumed = 0;
        // The request is parsed afresh from the buffered bytes on each pass; only a complete one
        // is consumed and handed out.
        const TBrisvalAudioRtspMessage::Progress progress = message.Append(at, available, consumed);
        if (progress == TBrisvalAudioRtspMessage::Progress::Complete) {
          requests.push_back(message.Header() + message.Body());
          p += consumed;
          continue;
        }
        if (progress == TBrisvalAudioRtspMessage::Progress::More && available <= kMaxRequest) {
          break;  // kept until it is whole
        }
      }
      // Neither a packet nor a request (or the server's end of stream):
      // what is buffered cannot be placed and is dropped.
      p = inLength;
      break;
    }
    // Compaction keeps an incomplete packet or request at the buffer's front, so the next piece
    // continues it.
    if (p >= inLength) {
      inLength = 0;
    } else if (p > 0) {
      std::memmove(inBuffer.data(), inBuffer.data() + p, inLength - p);
      inLength -= p;
    }
  }
}
