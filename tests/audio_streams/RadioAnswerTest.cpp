/*
 * Checks TBrisvalAudioHttpHeader and TBrisvalAudioRadioAnswer. The header object takes an answer's
 * bytes through Append, in however many pieces they arrive, until the blank line that ends the
 * header. It then gives the body's offset in the last piece and answers Status, Field and
 * FieldInt. TBrisvalAudioRadioAnswer::Read turns a complete header into a verdict of Accept,
 * Refuse or Redirect. With it come the stream kind, metadata interval, content length, byte range
 * and, for an authenticated request only, a proof and new token. ReadContentRange is also tested
 * alone on single Content-Range values.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "audio/streams/TBrisvalAudioHttpHeader.h"
#include "audio/streams/TBrisvalAudioRadioAnswer.h"

namespace {

using Verdict = TBrisvalAudioRadioAnswer::Verdict;

// Builds a header from text given in a single Append. The text must end with its blank line or the
// EXPECT fails, and the body offset is dropped.
TBrisvalAudioHttpHeader HeaderOf(const std::string& text) {
  TBrisvalAudioHttpHeader header;
  size_t bodyStart = 0;
  const auto progress =
      header.Append(reinterpret_cast<const uint8_t*>(text.data()), text.size(), bodyStart);
  EXPECT_EQ(progress, TBrisvalAudioHttpHeader::Progress::Complete) << text;
  return header;
}

TEST(HttpHeader, SplitAtEveryOffsetFindsTheEndAndTheBody) {
  // CR LF, bare LF (some ICY servers) and the two mixed: the same header,
  // kept with CR LF line ends, and the same body, wherever the chunk splits.
  const char* const answers[] = {
      "ICY 200 OK\r\nicy-metaint: 8192\r\n\r\nBODY\n\r\n",
      "ICY 200 OK\nicy-metaint: 8192\n\nBODY\n\r\n",
      "ICY 200 OK\r\nicy-metaint: 8192\n\r\nBODY\n\r\n",
      "ICY 200 OK\nicy-metaint: 8192\r\n\nBODY\n\r\n",
  };
  for (const std::string answer : answers) {
    for (size_t cut = 0; cut <= answer.size(); ++cut) {
      TBrisvalAudioHttpHeader header;
      size_t bodyStart = 0;
      std::string body;
      const std::string parts[2] = {answer.substr(0, cut), answer.substr(cut)};
      for (const std::string& part : parts) {
        // Once the header is complete, every later part belongs to the body and is not passed to
        // Append.
        if (header.IsComplete()) {
          body += part;
          continue;
        }
        const auto p =
            header.Append(reinterpret_cast<const uint8_t*>(part.data()), part.size(), bodyStart);
        if (p == TBrisvalAudioHttpHeader::Progress::Complete) {
          // bodyStart is where the body begins within the part that completed the header. When the
          // cut falls right after the blank line, it equals that part's size and adds nothing.
          body += part.substr(bodyStart);
        }
      }
      ASSERT_TRUE(header.IsComplete()) << answer << cut;
      // Bare LF line ends are stored as CR LF, and the LF CR LF inside the body is not taken for a
      // second end of the header.
      EXPECT_EQ(header.Text(), "ICY 200 OK\r\nicy-metaint: 8192\r\n\r\n") << answer << cut;
      EXPECT_EQ(body, "BODY\n\r\n") << answer << cut;
      EXPECT_EQ(header.Status(0), 200);
      EXPECT_EQ(header.FieldInt("icy-metaint", -1), 8192);
    }
  }
}

TEST(HttpHeader, HeaderThatNeverEndsIsCutOff) {
  TBrisvalAudioHttpHeader header;
  // Each filler line is 10 + 90 + 2 = 102 bytes, and Append answers More until the header passes
  // its bound.
  const std::string line = "X-Filler: " + std::string(90, 'f') + "\r\n";
  size_t bodyStart = 0;
  auto progress =
      header.Append(reinterpret_cast<const uint8_t*>("HTTP/1.0 200 OK\r\n"), 17, bodyStart);
  size_t sent = 17;
  while (progress == TBrisvalAudioHttpHeader::Progress::More) {
    progress = header.Append(reinterpret_cast<const uint8_t*>(line.data()), line.size(), bodyStart);
    sent += line.size();
    // Stops the loop if TooLong never comes.
    ASSERT_LT(sent, 4 * TBrisvalAudioHttpHeader::kMaxHeader);
  }
  EXPECT_EQ(progress, TBrisvalAudioHttpHeader::Progress::TooLong);
  // The stored text stays within kMaxHeader plus four bytes, though far more was sent.
  EXPECT_LE(header.Text().size(), TBrisvalAudioHttpHeader::kMaxHeader + 4);
}

TEST(HttpHeader, FieldsMatchAtLineStartWithoutRegardToCase) {
  const TBrisvalAudioHttpHeader header = HeaderOf(
      "HTTP/1.0 200 OK\r\n"
      "X-Note: Location: http://evil/\r\n"
      "x-content-type: text/html\r\n"
      "CONTENT-TYPE:   audio/mpeg  \r\n"
      "Content-Length: 99999999999\r\n"
      "icy-br: x12\r\n"
      "\r\n");
  // Location appears only inside another field's value, so it is not found, just as x-content-type
  // is not taken for content-type.
  EXPECT_EQ(header.Field("Location"), "");
  // Names match in any case, and the value loses its surrounding spaces.
  EXPECT_EQ(header.Field("content-type"), "audio/mpeg");
  // A number beyond int gives 2147483647, the largest int.
  EXPECT_EQ(header.FieldInt("Content-Length", 0), 2147483647);
  // A present field that is not a number gives 0; only a missing field gives the default.
  EXPECT_EQ(header.FieldInt("icy-br", 5), 0);
  EXPECT_EQ(header.FieldInt("missing", 5), 5);
  EXPECT_EQ(header.Status(0), 200);
}

TEST(HttpHeader, StatusOfShortOrEmptyStatusLine) {
  EXPECT_EQ(HeaderOf("HTTP/1.0 404 Not Found\r\n\r\n").Status(0), 404);
  // A code of fewer than three digits, a line with no code, and a header never given bytes all
  // return the default passed in.
  EXPECT_EQ(HeaderOf("HTTP/1.0 20\r\n\r\n").Status(7), 7);
  EXPECT_EQ(HeaderOf("garbage\r\n\r\n").Status(7), 7);
  TBrisvalAudioHttpHeader empty;
  EXPECT_EQ(empty.Status(3), 3);
}

struct AnswerCase {
  const char* header;
  Verdict verdict;
  uint8_t kind;
  int metaInt;
  int contentLength;
};

TEST(RadioAnswer, VerdictKindAndFields) {
  // In these cases an ICY status line gives kind 1 and keeps its icy-metaint. A framed MMS type on
  // an HTTP answer gives kind 2, an HTTP icy-metaint of 0 leaves -1, and a negative Content-Length
  // reads as 0. Text, HTML, audio/x-mpegurl and audio/x-scpls are refused, in any case and with
  // parameters.
  const AnswerCase cases[] = {
      {"ICY 200 OK\r\nicy-metaint:8192\r\ncontent-type: text/html\r\n", Verdict::Refuse, 1, 8192,
       0},
      {"ICY 200 OK\r\nicy-metaint:8192\r\ncontent-type: application/x-mms-framed\r\n",
       Verdict::Accept, 1, 8192, 0},
      {"HTTP/1.0 200 OK\r\nicy-metaint: 0\r\nContent-Type: application/x-mms-framed\r\n",
       Verdict::Accept, 2, -1, 0},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 1234\r\n", Verdict::Accept,
       0, -1, 1234},
      {"HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\ncontent-length: 10\r\n",
       Verdict::Accept, 0, -1, 10},
      {"HTTP/1.0 404 Not Found\r\nContent-Type: audio/mpeg\r\n", Verdict::Refuse, 0, -1, 0},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=UTF-8\r\n", Verdict::Refuse, 0, -1, 0},
      {"HTTP/1.0 200 OK\r\nContent-Type: TEXT/PLAIN\r\n", Verdict::Refuse, 0, -1, 0},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n", Verdict::Refuse, 0, -1, 0},
      {"HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls;charset=x\r\n", Verdict::Refuse, 0, -1, 0},
      {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n", Verdict::Accept, 0, -1, 0},
      {"HTTP/1.0 302 Found\r\nLocation: http://b/x\r\n", Verdict::Redirect, 0, -1, 0},
      {"HTTP/1.0 301 Moved\r\nlocation: /y\r\nContent-Type: text/html\r\n", Verdict::Redirect, 0,
       -1, 0},
  };
  for (const AnswerCase& c : cases) {
    const TBrisvalAudioRadioAnswer a =
        TBrisvalAudioRadioAnswer::Read(HeaderOf(std::string(c.header) + "\r\n"), false);
    EXPECT_EQ(a.verdict, c.verdict) << c.header;
    // A redirect's other fields are not checked.
    if (c.verdict != Verdict::Redirect) {
      EXPECT_EQ(a.streamKind, c.kind) << c.header;
      EXPECT_EQ(a.metaInt, c.metaInt) << c.header;
      EXPECT_EQ(a.contentLength, c.contentLength) << c.header;
    }
  }
}

TEST(RadioAnswer, ProofAndTokenOnlyForAnAuthenticatedRequest) {
  const std::string dashed =
      "HTTP/1.0 200 OK\r\nSonaret-Default-Sonaret-Password: "
      "PROOF\r\nsonaret-set-new-sonaret-token: tok\r\n\r\n";
  const std::string cgi =
      "HTTP/1.0 200 OK\r\nHTTP_SONARET_DEFAULT_SONARET_PASSWORD: "
      "P2\r\nHTTP_SONARET_SET_NEW_SONARET_TOKEN: t2\r\n\r\n";
  const std::string tokenOnly = "HTTP/1.0 200 OK\r\nsonaret-set-new-sonaret-token: tok\r\n\r\n";

  // The proof and new token are read under either the dashed names or the upper-case underscore
  // names, but only when Read's second argument is true.
  TBrisvalAudioRadioAnswer a = TBrisvalAudioRadioAnswer::Read(HeaderOf(dashed), true);
  EXPECT_EQ(a.proof, "PROOF");
  EXPECT_EQ(a.newToken, "tok");
  a = TBrisvalAudioRadioAnswer::Read(HeaderOf(cgi), true);
  EXPECT_EQ(a.proof, "P2");
  EXPECT_EQ(a.newToken, "t2");
  // A new token that comes without a proof is not kept.
  a = TBrisvalAudioRadioAnswer::Read(HeaderOf(tokenOnly), true);
  EXPECT_EQ(a.proof, "");
  EXPECT_EQ(a.newToken, "");
  a = TBrisvalAudioRadioAnswer::Read(HeaderOf(dashed), false);
  EXPECT_EQ(a.proof, "");
  EXPECT_EQ(a.newToken, "");
}

}  // namespace

TEST(RadioAnswer, ContentRangeGivesWhereTheBodyLiesAndTheFileSize) {
  const struct {
    const char* value;
    int64_t start;
    int64_t total;
  } cases[] = {
      {"bytes 100-199/1000", 100, 1000},
      {"bytes 0-999/1000", 0, 1000},
      {"  Bytes 5-9/*", 5, 0},
      {"bytes 100-199/150", -1, 0},   // ends beyond the file
      {"bytes 200-100/1000", -1, 0},  // last before first
      {"bytes -100/1000", -1, 0},
      {"bytes 100-199/1000x", -1, 0},
      {"items 1-2/3", -1, 0},
      {"bytes 1234567890-1234567899/1234567900", 1234567890, 1234567900},  // beyond an int
      {"bytes 0-10/4294967296", 0, 4294967296},
      {"", -1, 0},
  };
  // rangeStart -1 means no range was taken, and rangeTotal 0 means the total is '*' or was not
  // taken. A range is rejected when its end passes the total, its last byte comes before its
  // first, or text trails it. Values beyond an int are kept in 64 bits.
  for (const auto& c : cases) {
    TBrisvalAudioRadioAnswer a;
    a.ReadContentRange(c.value);
    EXPECT_EQ(a.rangeStart, c.start) << c.value;
    EXPECT_EQ(a.rangeTotal, c.total) << c.value;
  }
  // A 206 answer's Content-Range fills the same fields through Read.
  const TBrisvalAudioRadioAnswer partial = TBrisvalAudioRadioAnswer::Read(
      HeaderOf("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-19/20\r\n\r\n"), false);
  EXPECT_EQ(partial.rangeStart, 10);
  EXPECT_EQ(partial.rangeTotal, 20);
  // Only a partial answer's range counts.
  const TBrisvalAudioRadioAnswer whole = TBrisvalAudioRadioAnswer::Read(
      HeaderOf("HTTP/1.0 200 OK\r\nContent-Range: bytes 10-19/20\r\n\r\n"), false);
  EXPECT_EQ(whole.rangeStart, -1);
  // A range asked from the end or past it: the 416 tells the file's size
  // alone, and is no stream.
  for (const auto& [value, total] : std::vector<std::pair<std::string, int64_t>>{
           {"bytes */245007", 245007}, {" Bytes */20", 20}, {"bytes */*", 0},
           {"bytes 0-9/20", 0}, {"bytes */20x", 0}, {"bytes */1234567890123456789", 0}}) {
    const TBrisvalAudioRadioAnswer unsatisfied = TBrisvalAudioRadioAnswer::Read(
        HeaderOf("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: " + value + "\r\n\r\n"),
        false);
    EXPECT_EQ(unsatisfied.rangeTotal, total) << value;
    EXPECT_EQ(unsatisfied.rangeStart, -1) << value;
    EXPECT_EQ(unsatisfied.verdict, Verdict::Refuse) << value;
  }
}

// Numbers a server writes are read into 64 bits without overflow, and a
// partial answer whose numbers cannot all be true is refused: a range that
// cannot be, a total not past its last byte, a length other than the
// range's, a number too long to be true.
TEST(RadioAnswer, PartialAnswersWhoseNumbersDisagreeAreRefused) {
  // Each row's fields follow a 206 status and an audio/mp4 type. Length, start and total are what
  // Read stores, even when it refuses.
  const struct {
    const char* fields;
    Verdict verdict;
    int64_t length;
    int64_t start;
    int64_t total;
  } cases[] = {
      {"Content-Length: 10\r\nContent-Range: bytes 10-19/20", Verdict::Accept, 10, 10, 20},
      {"Content-Length: 11\r\nContent-Range: bytes 0-10/4294967296", Verdict::Accept, 11, 0,
       4294967296},
      {"Content-Length: 4294967296\r\nContent-Range: bytes 4294967296-8589934591/8589934592",
       Verdict::Accept, 4294967296, 4294967296, 8589934592},
      {"Content-Length: 1000\r\nContent-Range: bytes 500-1499/*", Verdict::Accept, 1000, 500, 0},
      {"Content-Range: bytes 500-1499/*", Verdict::Accept, 0, 500, 0},
      {"Content-Length: 9223372036854775807", Verdict::Accept, 0, -1, 0},
      {"Content-Length: 999999999999999999", Verdict::Accept, 999999999999999999, -1, 0},
      {"Content-Length: 2000000000\r\nContent-Range: bytes 500-1499/*", Verdict::Refuse, 2000000000,
       500, 0},
      {"Content-Length: 2000000000\r\nContent-Range: bytes 500-1499/1500", Verdict::Refuse,
       2000000000, 500, 1500},
      {"Content-Length: 10\r\nContent-Range: bytes 20-10/100", Verdict::Refuse, 10, -1, 0},
      {"Content-Range: bytes 20-10/*", Verdict::Refuse, 0, -1, 0},
      {"Content-Range: bytes 10-19/15", Verdict::Refuse, 0, -1, 0},
      {"Content-Range: bytes 10-19/5", Verdict::Refuse, 0, -1, 0},
      {"Content-Range: bytes 10-19/19", Verdict::Refuse, 0, -1, 0},
      {"Content-Range: bytes 0-9223372036854775807/*", Verdict::Refuse, 0, -1, 0},
      {"Content-Range: bytes 0-10/9223372036854775808", Verdict::Refuse, 0, -1, 0},
      {"Content-Range: bytes 18446744073709551616-1/2", Verdict::Refuse, 0, -1, 0},
      {"Content-Length: -5\r\nContent-Range: bytes -5-10/100", Verdict::Accept, 0, -1, 0},
      {"Content-Length: 10\r\nContent-Range: bytes 0-9/x", Verdict::Accept, 10, -1, 0},
  };
  // Numbers that cannot all be true refuse the answer. A range that does not parse, with a letter
  // for the total or a minus before the first number, is ignored and the answer accepted. A
  // 19-digit Content-Length reads as 0 while an 18-digit one is kept, and a length of
  // 2,000,000,000 beside a 1,000-byte range is kept but refuses the answer.
  for (const auto& c : cases) {
    const TBrisvalAudioRadioAnswer a = TBrisvalAudioRadioAnswer::Read(
        HeaderOf(std::string("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mp4\r\n") +
                 c.fields + "\r\n\r\n"),
        false);
    EXPECT_EQ(a.verdict, c.verdict) << c.fields;
    EXPECT_EQ(a.contentLength, c.length) << c.fields;
    EXPECT_EQ(a.rangeStart, c.start) << c.fields;
    EXPECT_EQ(a.rangeTotal, c.total) << c.fields;
  }
}
