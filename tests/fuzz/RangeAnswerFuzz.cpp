// The numbers a file server writes in an answer: the Content-Range and the
// Content-Length of a partial answer, and a field read as an int by the
// HTTP client. The input's first line is the range, the second the length
// (each also fed alone). Whatever is accepted must describe a body that
// can be: its first byte not past its last, its last before the total, its
// length the range's, and every number far from overflowing a sum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/streams/TBrisvalAudioHttpHeader.h"
#include "audio/streams/TBrisvalAudioRadioAnswer.h"
#include "framework/net/TMAEntClientHttp.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr int64_t kMaxNumber = 999999999999999999;  // 18 digits

void CheckRange(const TBrisvalAudioRadioAnswer& a) {
  if (a.rangeStart < 0) {
    Check(a.rangeLast == -1 && a.rangeTotal == 0);
    return;
  }
  Check(a.rangeStart <= a.rangeLast && a.rangeLast <= kMaxNumber);
  Check(a.rangeTotal == 0 || (a.rangeLast < a.rangeTotal && a.rangeTotal <= kMaxNumber));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lineEnd = input.find('\n');
  const std::string range = input.substr(0, lineEnd);
  const std::string length = lineEnd == std::string::npos ? "" : input.substr(lineEnd + 1);

  TBrisvalAudioRadioAnswer direct;
  if (direct.ReadContentRange(input)) CheckRange(direct);

  std::string text = "HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mp4\r\n";
  text += "Content-Range: " + range + "\r\n";
  text += "Content-Length: " + length + "\r\n\r\n";
  TBrisvalAudioHttpHeader header;
  size_t bodyStart = 0;
  if (header.Append(reinterpret_cast<const uint8_t*>(text.data()), text.size(), bodyStart) ==
      TBrisvalAudioHttpHeader::Progress::Complete) {
    const TBrisvalAudioRadioAnswer a = TBrisvalAudioRadioAnswer::Read(header, false);
    Check(a.contentLength >= 0 && a.contentLength <= kMaxNumber);
    CheckRange(a);
    if (a.verdict == TBrisvalAudioRadioAnswer::Verdict::Accept && a.rangeStart >= 0 &&
        a.contentLength > 0)
      Check(a.contentLength == a.rangeLast - a.rangeStart + 1);
  }

  TMAEntClientHttp http;
  http.header = text.c_str();
  (void)http.GetHeaderInt("Content-Length", -1);
  (void)http.GetHeaderInt("Content-Range", -1);
  return 0;
}
