// Fuzzes what the HTTP radio client and the player read from a stream
// server: the answer header (fields, status, the decision and a redirect's
// Location), the ICY metadata framing, the MMS-over-HTTP chunks and the
// chunked transfer framing. The
// first bytes choose the ICY interval, the ASF packet size and how the rest
// is cut into reads, so every parser also sees its input split anywhere.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <string>

#include "audio/streams/TBrisvalAudioChunkedBody.h"
#include "audio/streams/TBrisvalAudioHttpHeader.h"
#include "audio/streams/TBrisvalAudioIcyParser.h"
#include "audio/streams/TBrisvalAudioMmshParser.h"
#include "audio/streams/TBrisvalAudioRadioAnswer.h"
#include "audio/streams/TBrisvalAudioRedirect.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Cuts data into reads whose sizes come from the seed, like a socket might.
template <typename Fn>
void ForEachRead(const uint8_t* data, size_t size, uint8_t seed, Fn fn) {
  size_t pos = 0;
  uint32_t state = seed | 1u;
  while (pos < size) {
    state = state * 1103515245u + 12345u;
    size_t n = 1 + (state >> 16) % 97;
    if ((state & 0x300) == 0x300) {
      n = size - pos;
    }
    n = n < size - pos ? n : size - pos;
    fn(data + pos, n);
    pos += n;
  }
}

void FuzzHeader(const uint8_t* data, size_t size, uint8_t seed) {
  TBrisvalAudioHttpHeader header;
  bool done = false;
  ForEachRead(data, size, seed, [&](const uint8_t* p, size_t n) {
    if (done) {
      return;
    }
    size_t bodyStart = 0;
    const auto progress = header.Append(p, n, bodyStart);
    Check(bodyStart <= n);
    Check(header.Text().size() <= TBrisvalAudioHttpHeader::kMaxHeader + 4);
    done = progress != TBrisvalAudioHttpHeader::Progress::More;
  });
  const TBrisvalAudioRadioAnswer answer = TBrisvalAudioRadioAnswer::Read(header, (seed & 1) != 0);
  Check(answer.metaInt == -1 || answer.metaInt >= 1);
  Check(answer.contentLength >= 0);
  if (answer.verdict == TBrisvalAudioRadioAnswer::Verdict::Redirect) {
    TBrisvalAudioRedirect target;
    if (TBrisvalAudioRedirect::Parse(answer.location, "radio.example", 8000, "/a/b?c", target)) {
      Check(!target.host.empty());
      Check(target.port != 0);
      Check(!target.path.empty() && target.path[0] == '/');
      for (char c : target.path + target.host) {
        Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
      }
    }
  }
}

void FuzzIcy(const uint8_t* data, size_t size, int metaInt, uint8_t seed) {
  TBrisvalAudioIcyParser parser;
  parser.Start(metaInt);
  ForEachRead(data, size, seed, [&](const uint8_t* p, size_t n) {
    while (n > 0) {
      const auto r = parser.Parse(p, n);
      Check(r.consumed > 0 && r.consumed <= n);
      if (r.event == TBrisvalAudioIcyParser::Event::Title) {
        Check(parser.TitleLength() <= TBrisvalAudioIcyParser::kMaxTitle);
        Check(std::strlen(parser.Title()) == parser.TitleLength());
      }
      p += r.consumed;
      n -= r.consumed;
    }
  });
}

void FuzzMmsh(const uint8_t* data, size_t size, uint32_t packetSize, uint8_t seed) {
  TBrisvalAudioMmshParser parser;
  parser.SetPacketSize(packetSize);
  ForEachRead(data, size, seed, [&](const uint8_t* p, size_t n) {
    int idle = 0;
    while (n > 0) {
      const auto r = parser.Parse(p, n);
      Check(r.consumed <= n);
      // Without input used, only a chunk made of given-back bytes
      // may complete, and there are at most 8 of them.
      idle = r.consumed == 0 ? idle + 1 : 0;
      Check(idle < 8);
      Check(r.consumed > 0 || r.event != TBrisvalAudioMmshParser::Event::None);
      if (r.event == TBrisvalAudioMmshParser::Event::Chunk) {
        Check(parser.BodyLength() <= TBrisvalAudioMmshParser::kMaxBody);
        Check(parser.Padding() <= TBrisvalAudioMmshParser::kMaxBody);
        if (parser.BodyLength() > 0) {
          volatile uint8_t last = parser.Body()[parser.BodyLength() - 1];
          (void)last;
        }
      }
      p += r.consumed;
      n -= r.consumed;
    }
  });
}

// The chunked body: what comes out is never more than went in, and the
// same bytes give the same stream however they are cut.
void FuzzChunked(const uint8_t* data, size_t size, uint8_t seed) {
  TBrisvalAudioChunkedBody whole;
  std::string once;
  const auto end = whole.Feed(reinterpret_cast<const char*>(data), size, once);
  Check(once.size() <= size);
  TBrisvalAudioChunkedBody pieces;
  std::string cut;
  auto last = TBrisvalAudioChunkedBody::Progress::More;
  ForEachRead(data, size, seed, [&](const uint8_t* p, size_t n) {
    last = pieces.Feed(reinterpret_cast<const char*>(p), n, cut);
  });
  Check(cut == once);
  Check(size == 0 || last == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) {
    return 0;
  }
  const uint8_t seed = data[0];
  const int metaInt = static_cast<int>(data[1]) - 8;  // some intervals of 0 or less too
  const uint32_t packetSize = static_cast<uint32_t>(data[2]) << (data[3] & 15);
  data += 4;
  size -= 4;
  FuzzHeader(data, size, seed);
  FuzzIcy(data, size, metaInt, seed);
  FuzzMmsh(data, size, packetSize, seed);
  FuzzChunked(data, size, seed);
  return 0;
}
