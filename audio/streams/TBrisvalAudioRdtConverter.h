#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TBrisvalAudioRdtConverter: turns the bytes that a RealMedia RTSP server
// interleaves on its connection once streaming has begun into RealMedia
// file packets (12-byte packet header and payload), and picks out the
// server's own OPTIONS and SET_PARAMETER requests for the client to answer.
//
// An interleaved packet is '$', a 24-bit big-endian length d, then d bytes:
// an RDT header of 10 bytes (flags 0x40 or 0x42) or 19 bytes (any other
// flags; a byte 6 of 6 marks the server's end of stream) and the payload.
//
// Pure and incremental: bytes come in pieces of any size; an incomplete
// packet or request is kept for the next piece. Sizes are checked before
// use: a packet too short for its header, or whose RealMedia length would
// not fit its 16-bit field, is skipped whole, never cut or turned negative;
// a packet larger than the input buffer is skipped as its bytes arrive. A
// request is kept until its header and Content-Length body are whole (at
// most kMaxRequest bytes). Bytes that are neither drop what is buffered.
//
// Threading: one owner thread.
class TBrisvalAudioRdtConverter {
 public:
  static constexpr size_t kInCapacity = 102400;
  static constexpr size_t kMaxRequest = 16384;

  TBrisvalAudioRdtConverter();

  // A new connection: nothing buffered, no key frame seen.
  void Reset();

  // Converts what data completes; packets are appended to out, whole
  // server requests (header and body) to requests.
  void Feed(const uint8_t* data, size_t length, std::vector<uint8_t>& out,
            std::vector<std::string>& requests);

  // Result of one conversion at the start of bytes: bytes used (> 0), 0
  // when more bytes are needed, -1 when no packet starts here. skip
  // receives the bytes of a refused packet still to come (beyond length).
  static long ConvertOne(const uint8_t* bytes, size_t length, std::vector<uint8_t>& out,
                         int64_t& lastStamp, int& lastStream, size_t& skip);

 private:
  std::vector<uint8_t> inBuffer;
  size_t inLength = 0;
  // Bytes of a refused oversized packet still to be thrown away.
  size_t skipRemaining = 0;
  int64_t lastStamp = -1;
  int lastStream = -1;
};
