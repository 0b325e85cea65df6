#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// TBrisvalAudioMmsParser: cuts an MMS-over-TCP server's byte stream into
// packets. Every packet starts with an 8-byte pre-header (sequence number,
// kind, flags, u16 length including the pre-header). Kind 2 carries ASF
// header bytes and kind 4 one ASF data packet; any other kind starts a
// command, whose u32 length field follows the pre-header and counts the
// bytes after it less 4.
//
// Pure and incremental: Feed takes any number of bytes, consumes at most up
// to the end of one packet and says when one is complete, so a stream can be
// given in pieces of any size. Every size is checked before use: a length
// below the pre-header, a media payload above the stream's packet size, or
// a packet above kMaxPacket is an error, after which the parser stays failed
// until Reset.
//
// Threading: one owner thread.
class TBrisvalAudioMmsParser {
 public:
  static constexpr size_t kMaxPacket = 102400;
  static constexpr size_t kPreHeaderSize = 8;
  static constexpr uint8_t kKindHeader = 2;
  static constexpr uint8_t kKindMedia = 4;
  static constexpr uint16_t kCommandPing = 0x1B;
  static constexpr uint16_t kCommandEndOfStream = 0x1E;

  enum class Result { More, HeaderData, Media, Command, Error };

  TBrisvalAudioMmsParser();

  void Reset();
  // Largest media payload accepted (the stream's packet size).
  void SetMaxMedia(size_t bytes) { maxMedia = bytes < kMaxPacket ? bytes : kMaxPacket; }

  // Consumes from data[0..length) and reports the packet completed by
  // them, if any; consumed tells how many bytes were taken.
  Result Feed(const uint8_t* data, size_t length, size_t& consumed);

  // Of the packet last completed: the payload (header or media bytes, or
  // a command's bytes after its length field), its length, and for a
  // command its number and whether its pre-header held the signature.
  const uint8_t* Payload() const { return packet.data(); }
  uint8_t* MutablePayload() { return packet.data(); }
  size_t PayloadLength() const { return completedLength; }
  uint16_t CommandNumber() const;
  bool Signed() const;
  const uint8_t* PreHeader() const { return preHeader; }
  // Why the parser failed, for the log.
  const char* ErrorText() const { return error; }

 private:
  enum class State { PreHeader, Payload, CommandLength, CommandBody, Failed };

  Result Fail(const char* why);

  State state = State::PreHeader;
  uint8_t preHeader[kPreHeaderSize] = {};
  uint8_t lengthField[4] = {};
  size_t have = 0;
  size_t wanted = 0;
  size_t completedLength = 0;
  Result pendingKind = Result::More;
  size_t maxMedia = kMaxPacket;
  std::vector<uint8_t> packet;
  const char* error = "";
};
