/*
 * Builds the byte images of MMS-over-TCP client commands. Encode wraps any payload in the fixed
 * header and zero-pads it to whole 8-byte units, and the Put helpers append little-endian integers
 * and widened strings. The payload builders call these helpers to fill each handshake command's
 * body, which the caller then passes to Encode.
 */
#include "audio/streams/TBrisvalAudioMmsCommand.h"

#include <cstring>

// Low byte first, then high byte.
void TBrisvalAudioMmsCommand::PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void TBrisvalAudioMmsCommand::PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

void TBrisvalAudioMmsCommand::PutString(std::vector<uint8_t>& out, const std::string& text,
                                        bool terminate) {
  // Text longer than kMaxStringChars is cut silently here; OpenFilePayload checks the length first
  // so that a file name is refused rather than cut.
  const size_t n =
      text.size() < static_cast<size_t>(kMaxStringChars) ? text.size() : kMaxStringChars;
  for (size_t i = 0; i < n; ++i) {
    // Each char becomes one UTF-16 unit with a zero high byte.
    out.push_back(static_cast<uint8_t>(text[i]));
    out.push_back(0);
  }
  if (terminate) {
    PutU16(out, 0);
  }
}

std::vector<uint8_t> TBrisvalAudioMmsCommand::Encode(uint32_t sequence, uint16_t command,
                                                     uint32_t argument1, uint32_t argument2,
                                                     const std::vector<uint8_t>& payload) {
  // Rounds up: a 13-byte payload gives units 2, and a total of 48 + 16 = 64 bytes.
  const uint32_t units = static_cast<uint32_t>((payload.size() + 7) / 8);
  std::vector<uint8_t> out;
  out.reserve(kHeaderSize + units * 8);
  PutU32(out, 1);
  PutU32(out, kSignature);
  // Counts the bytes after the first 16: with units 2 this is 48, which is 64 - 16.
  PutU32(out, units * 8 + 32);
  out.insert(out.end(), {'M', 'M', 'S', ' '});
  // The same length in 8-byte units: 6 for the 64-byte example.
  PutU32(out, units + 4);
  PutU32(out, sequence);
  PutU32(out, 0);
  PutU32(out, 0);
  // The units after the first 32 bytes: 4 for the 64-byte example.
  PutU32(out, units + 2);
  PutU32(out, 0x00030000u | command);
  PutU32(out, argument1);
  PutU32(out, argument2);
  out.insert(out.end(), payload.begin(), payload.end());
  // Pads the payload with zeros up to the unit boundary counted above.
  out.resize(kHeaderSize + units * 8, 0);
  return out;
}

std::vector<uint8_t> TBrisvalAudioMmsCommand::HelloPayload(const std::string& guid,
                                                           const std::string& host) {
  std::string text = "\x1c\x03NSPlayer/7.0.0.1956; {" + guid + "}; Host: " + host;
  std::vector<uint8_t> out;
  PutString(out, text, true);
  return out;
}

std::vector<uint8_t> TBrisvalAudioMmsCommand::TransportPayload() {
  std::vector<uint8_t> out(8, 0);
  static const char kTransport[] = "\\\\192.168.0.129\\TCP\\1037";
  std::string text("\x02\x00", 2);
  text += kTransport;
  text.push_back('\0');
  text.push_back('0');
  PutString(out, text, false);
  return out;
}

bool TBrisvalAudioMmsCommand::OpenFilePayload(const std::string& path, std::vector<uint8_t>& out) {
  // A single leading '/' is dropped, so "/radio" and "radio" send the same name.
  const std::string name = !path.empty() && path[0] == '/' ? path.substr(1) : path;
  if (name.size() > static_cast<size_t>(kMaxStringChars)) {
    return false;
  }
  // Assign discards anything the caller left in out.
  out.assign(8, 0);
  PutString(out, name, true);
  PutU16(out, 0);
  return true;
}

std::vector<uint8_t> TBrisvalAudioMmsCommand::HeaderRequestPayload() {
  std::vector<uint8_t> out(40, 0);
  out[32] = 2;
  return out;
}

std::vector<uint8_t> TBrisvalAudioMmsCommand::StreamSelectionPayload(const int* streamIds,
                                                                     int streamCount) {
  std::vector<uint8_t> out;
  PutU16(out, 0);
  // The loop starts at index 1, so streamIds[0] is never written; a streamCount of 1 or less
  // yields only the leading two zero bytes.
  for (int i = 1; i < streamCount; ++i) {
    PutU16(out, 0xFFFF);
    PutU16(out, static_cast<uint16_t>(streamIds[i]));
    PutU16(out, 0);
  }
  return out;
}

std::vector<uint8_t> TBrisvalAudioMmsCommand::StartPlayingPayload(double startPosition) {
  std::vector<uint8_t> out(24, 0);
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof startPosition, "IEEE 754 double");
  // The double's bit pattern is stored little-endian in bytes 0-7.
  std::memcpy(&bits, &startPosition, sizeof bits);
  for (int i = 0; i < 8; ++i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (8 * i));
  }
  for (int i = 8; i < 16; ++i) {
    out[static_cast<size_t>(i)] = 0xFF;
  }
  out[20] = 4;
  return out;
}
