#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// TBrisvalAudioMmsCommand: the bytes of the commands that an MMS-over-TCP
// client sends: a 48-byte header of twelve little-endian words (version,
// signature, lengths in bytes and in 8-byte units, "MMS ", sequence number,
// time stamp, the command with the client's direction mark, two
// arguments), the payload, and zero bytes up to a multiple of 8.
//
// Threading: plain functions.
class TBrisvalAudioMmsCommand {
 public:
  static constexpr uint32_t kSignature = 0xB00BFACE;
  static constexpr size_t kHeaderSize = 48;
  static constexpr int kMaxStringChars = 499;

  static std::vector<uint8_t> Encode(uint32_t sequence, uint16_t command, uint32_t argument1,
                                     uint32_t argument2, const std::vector<uint8_t>& payload);

  // Appends text widened to UTF-16LE (at most 499 characters) and, when
  // terminate is set, a 16-bit zero.
  static void PutString(std::vector<uint8_t>& out, const std::string& text, bool terminate);
  static void PutU16(std::vector<uint8_t>& out, uint16_t v);
  static void PutU32(std::vector<uint8_t>& out, uint32_t v);

  // Payloads of the handshake commands.
  static std::vector<uint8_t> HelloPayload(const std::string& guid, const std::string& host);
  static std::vector<uint8_t> TransportPayload();
  // False when the file name is too long to be sent whole.
  static bool OpenFilePayload(const std::string& path, std::vector<uint8_t>& out);
  static std::vector<uint8_t> HeaderRequestPayload();
  static std::vector<uint8_t> StreamSelectionPayload(const int* streamIds, int streamCount);
  static std::vector<uint8_t> StartPlayingPayload(double startPosition);
};
