#pragma once

#include <cstddef>
#include <string>

// TBrisvalAudioRtspMessage: collects one RTSP message (a reply, or a request
// of the server) from bytes in pieces of any size: the header up to its
// empty line, then as many body bytes as its Content-Length says (the name
// in any case). Bytes after the message are left to the caller.
//
// Bounded: a header above kMaxHeader or a body above kMaxBody makes the
// message TooLong, and nothing more is collected until Reset.
//
// Threading: one owner thread.
class TBrisvalAudioRtspMessage {
 public:
  static constexpr size_t kMaxHeader = 16384;
  static constexpr size_t kMaxBody = 65536;

  enum class Progress { More, Complete, TooLong };

  void Reset();
  // Takes bytes until the message is complete; consumed tells how many.
  Progress Append(const char* data, size_t length, size_t& consumed);
  Progress State() const { return progress; }
  bool Started() const { return !text.empty(); }

  // Of a complete message.
  const std::string& Header() const { return headerText; }
  const std::string& Body() const { return body; }
  // The status of an "RTSP/1.0 " reply, or -1.
  int Status() const;
  // The value after "name:" (name without regard to case) of the first
  // header line that has it, without leading blanks; false when absent.
  bool Field(const char* name, std::string& value) const;
  // The header cut into lines (without their line ends), the first line
  // included.
  static void Lines(const std::string& header, void (*each)(const std::string& line, void* context),
                    void* context);

 private:
  std::string text;        // the header while it is collected
  std::string headerText;  // up to and including the empty line
  std::string body;
  size_t bodyWanted = 0;
  bool inBody = false;
  Progress progress = Progress::More;
};
