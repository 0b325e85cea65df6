#pragma once

#include <cstddef>
#include <string>

#include "audio/streams/TBrisvalAudioRealDescription.h"

// TBrisvalAudioSdpReader: reads the attribute lines of a RealMedia SDP body
// into a TBrisvalAudioRealDescription. It takes the body in chunks of any
// size, cuts lines at CR or LF, and reads each whole line; Finish reads a
// last line that has no line end. Every rule book line is evaluated at once
// with the client's bandwidth and extends the subscription.
//
// Bounds: a line longer than kMaxLine is dropped whole; a base64 value that
// is malformed or decodes to more than kMaxDecoded bytes leaves its
// attribute empty.
//
// Threading: one object per body, used by one thread.
class TBrisvalAudioSdpReader {
 public:
  static constexpr size_t kMaxLine = 65536;
  static constexpr size_t kMaxDecoded = 1024;

  TBrisvalAudioSdpReader(TBrisvalAudioRealDescription& description, int bandwidth);

  void Feed(const char* data, size_t length);
  void Finish();

  // One line without its line end.
  static void ReadLine(TBrisvalAudioRealDescription& description, const std::string& line,
                       int bandwidth);

  // Standard alphabet with '=' padding; false (out empty) on a character
  // outside it, a cut group, or more than kMaxDecoded bytes.
  static bool DecodeBase64(const std::string& text, std::string& out);

 private:
  TBrisvalAudioRealDescription& description;
  int bandwidth;
  std::string line;
  bool dropping = false;
};
