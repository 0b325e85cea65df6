// Chunked transfer framing taken out of a stream's body, wherever the
// network splits it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio/streams/TBrisvalAudioChunkedBody.h"

namespace {

using Progress = TBrisvalAudioChunkedBody::Progress;

struct Outcome {
  std::string out;
  Progress progress = Progress::More;
  size_t doneAt = std::string::npos;  // bytes fed when Done or Malformed came
};

Outcome FeedInPieces(const std::string& body, size_t cut, size_t step) {
  TBrisvalAudioChunkedBody chunks;
  Outcome o;
  size_t fed = 0;
  auto feed = [&](const std::string& piece) {
    const Progress p = chunks.Feed(piece.data(), piece.size(), o.out);
    fed += piece.size();
    if (p != Progress::More && o.progress == Progress::More) o.doneAt = fed;
    o.progress = p;
  };
  feed(body.substr(0, cut));
  for (size_t i = cut; i < body.size(); i += step) feed(body.substr(i, step));
  return o;
}

TEST(ChunkedBody, FramingRemovedAtEverySplit) {
  const struct {
    std::string body;
    std::string stream;
    Progress end;
  } cases[] = {
      {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", Progress::Done},
      // Bare LF line ends, upper-case hex, extensions, blanks, a trailer.
      {"A;name=v\nabcdefghij\n1 \n\n\n0\nX-Trailer: 1\n\n", "abcdefghij\n", Progress::Done},
      // Bytes after the last chunk are not part of the stream.
      {"3\r\n\r\n\r\r\n0\r\n\r\nGARBAGE", "\r\n\r", Progress::Done},
      // An unfinished body: what came so far, and more is awaited.
      {"4\r\nab", "ab", Progress::More},
      {"zz\r\nab\r\n", "", Progress::Malformed},
      {"\r\n", "", Progress::Malformed},
      {"2\r\nabX\r\n", "ab", Progress::Malformed},
      {"80000000\r\n", "", Progress::Malformed},
      {std::string(2000, '1'), "", Progress::Malformed},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.body.size(); ++cut) {
      for (size_t step : {size_t{1}, c.body.size() + 1}) {
        const Outcome o = FeedInPieces(c.body, cut, step);
        EXPECT_EQ(o.out, c.stream) << c.body << " cut " << cut << " step " << step;
        EXPECT_EQ(o.progress, c.end) << c.body << " cut " << cut << " step " << step;
      }
    }
  }
}

TEST(ChunkedBody, IcyMetadataSpansChunks) {
  // The ICY metadata interval counts stream bytes: a metadata block split
  // over two chunks comes out whole and in place.
  const std::string stream = "AAAA\x01StreamTitle='x';BBBB";
  std::string body;
  for (size_t at = 0, n = 6; at < stream.size(); at += n, n += 5) {
    const std::string piece = stream.substr(at, n);
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    body += size + piece + "\r\n";
  }
  body += "0\r\n\r\n";
  const Outcome o = FeedInPieces(body, 0, 3);
  EXPECT_EQ(o.out, stream);
  EXPECT_EQ(o.progress, Progress::Done);
}

}  // namespace
