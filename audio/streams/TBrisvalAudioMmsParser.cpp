/*
 * Splits an MMS server stream into packets with a state machine that keeps its partial bytes
 * between Feed calls. The pre-header decides between the data path (header or media payload) and
 * the command path (length field, then body). Both paths collect into one reusable buffer. Feed
 * returns as soon as one packet is complete, so the caller reads Payload before calling Feed
 * again.
 */
#include "audio/streams/TBrisvalAudioMmsParser.h"

#include <algorithm>
#include <cstring>

// The buffer is sized once to kMaxPacket; every wanted length is checked against that bound, or
// against maxMedia which is at most kMaxPacket, before any copy into it.
TBrisvalAudioMmsParser::TBrisvalAudioMmsParser() : packet(kMaxPacket, 0) {}

// maxMedia is kept, so a packet size set earlier stays in force.
void TBrisvalAudioMmsParser::Reset() {
  state = State::PreHeader;
  have = 0;
  wanted = 0;
  completedLength = 0;
  pendingKind = Result::More;
  error = "";
}

TBrisvalAudioMmsParser::Result TBrisvalAudioMmsParser::Fail(const char* why) {
  state = State::Failed;
  error = why;
  return Result::Error;
}

// Only meaningful after Feed returned Result::Command.
uint16_t TBrisvalAudioMmsParser::CommandNumber() const {
  // The command number sits 24 bytes after the length field; the parser
  // only completes commands that long.
  return static_cast<uint16_t>(packet[24] | (packet[25] << 8));
}

// Bytes 4-7 in little-endian order equal kSignature. Since byte 4 is then 0xCE, neither 2 nor 4, a
// signed pre-header always takes the command path.
bool TBrisvalAudioMmsParser::Signed() const {
  return preHeader[4] == 0xCE && preHeader[5] == 0xFA && preHeader[6] == 0x0B &&
         preHeader[7] == 0xB0;
}

TBrisvalAudioMmsParser::Result TBrisvalAudioMmsParser::Feed(const uint8_t* data, size_t length,
                                                            size_t& consumed) {
  consumed = 0;
  for (;;) {
    switch (state) {
      case State::Failed: return Result::Error;
      case State::PreHeader: {
        // With no input left, take is 0 and the call returns More without changing state.
        const size_t take = std::min(kPreHeaderSize - have, length - consumed);
        std::memcpy(preHeader + have, data + consumed, take);
        have += take;
        consumed += take;
        if (have < kPreHeaderSize) {
          return Result::More;
        }
        have = 0;
        const uint8_t kind = preHeader[4];
        if (kind == kKindHeader || kind == kKindMedia) {
          // For example, a u16 length of 1032 leaves wanted = 1024 payload bytes. A length of
          // exactly 8 gives an empty payload that completes on the next pass.
          const size_t total = static_cast<size_t>(preHeader[6] | (preHeader[7] << 8));
          if (total < kPreHeaderSize) {
            return Fail("packet length below its pre-header");
          }
          wanted = total - kPreHeaderSize;
          if (kind == kKindMedia && wanted > maxMedia) {
            return Fail("media packet longer than the packet size");
          }
          pendingKind = kind == kKindMedia ? Result::Media : Result::HeaderData;
          state = State::Payload;
        } else {
          wanted = 4;
          state = State::CommandLength;
        }
        break;
      }
      case State::CommandLength: {
        const size_t take = std::min(wanted - have, length - consumed);
        std::memcpy(lengthField + have, data + consumed, take);
        have += take;
        consumed += take;
        if (have < wanted) {
          return Result::More;
        }
        have = 0;
        const uint64_t body = static_cast<uint64_t>(lengthField[0]) |
                              (static_cast<uint64_t>(lengthField[1]) << 8) |
                              (static_cast<uint64_t>(lengthField[2]) << 16) |
                              (static_cast<uint64_t>(lengthField[3]) << 24);
        // The 64-bit sum cannot overflow, even for a length field of 0xFFFFFFFF.
        if (body + 4 > kMaxPacket) {
          return Fail("command longer than the packet buffer");
        }
        // At least 26 bytes keep packet[24] and packet[25], read by CommandNumber, inside the
        // completed command.
        if (body + 4 < 26) {
          return Fail("command too short for its number");
        }
        wanted = static_cast<size_t>(body + 4);
        pendingKind = Result::Command;
        state = State::CommandBody;
        break;
      }
      case State::Payload:
      case State::CommandBody: {
        const size_t take = std::min(wanted - have, length - consumed);
        // Each packet overwrites the previous one from offset 0.
        std::memcpy(packet.data() + have, data + consumed, take);
        have += take;
        consumed += take;
        if (have < wanted) {
          return Result::More;
        }
        completedLength = have;
        have = 0;
        // The state is reset before returning, so the next Feed starts on the following packet's
        // pre-header.
        state = State::PreHeader;
        return pendingKind;
      }
    }
  }
}
