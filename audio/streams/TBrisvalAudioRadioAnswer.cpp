#include "audio/streams/TBrisvalAudioRadioAnswer.h"

#include <cctype>
#include <initializer_list>

#include "audio/streams/TBrisvalAudioHttpHeader.h"
#include "framework/text/TextAffixes.h"
#include "framework/text/TextNumber.h"

namespace {

// The media type alone: lower case, parameters and blanks removed.
std::string MediaType(const std::string& contentType) {
  std::string type;
  for (char c : contentType) {
    if (c == ';') {
      break;
    }
    if (c != ' ' && c != '\t') {
      type += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return type;
}

std::string FirstField(const TBrisvalAudioHttpHeader& header,
                       std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = header.Field(name);
    if (!value.empty()) {
      return value;
    }
  }
  return std::string();
}

// What a number at text[pos] is: none (no digit there), too long for
// ReadDecimal, or read (pos moved past it).
enum class Number : uint8_t { None, TooLong, Read };

Number ReadNumber(std::string_view text, size_t& pos, int64_t& value) {
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return Number::None;
  return ReadDecimal(text, pos, value) ? Number::Read : Number::TooLong;
}

// The Content-Length: the number that begins the value; 0 when there is
// none (a sign, a text) or when it is too long to be true.
int64_t ContentLength(const TBrisvalAudioHttpHeader& header) {
  const std::string value = header.Field("Content-Length");
  size_t pos = 0;
  int64_t length = 0;
  return ReadNumber(value, pos, length) == Number::Read ? length : 0;
}

// Moves pos past the unit that opens a Content-Range value ("bytes", in
// any letter case, and the spaces around it); false when the value has
// no such unit.
bool SkipBytesUnit(const std::string& value, size_t& pos) {
  pos = 0;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  static constexpr std::string_view kUnit = "bytes";
  if (!StartsWithNoCase(std::string_view(value).substr(pos), kUnit)) return false;
  pos += kUnit.size();
  while (pos < value.size() && value[pos] == ' ') ++pos;
  return true;
}

}  // namespace

bool TBrisvalAudioRadioAnswer::ReadContentRange(const std::string& value) {
  rangeStart = -1;
  rangeLast = -1;
  rangeTotal = 0;
  size_t pos = 0;
  if (!SkipBytesUnit(value, pos)) return true;
  // Numbers that cannot be true refuse the answer, but only once the
  // value has the form of a range: other text is no range at all.
  bool possible = true;
  const auto number = [&value, &pos, &possible](int64_t& out) {
    const Number read = ReadNumber(value, pos, out);
    if (read == Number::TooLong) {
      possible = false;
      while (pos < value.size() && value[pos] >= '0' && value[pos] <= '9') ++pos;
    }
    return read != Number::None;
  };
  int64_t first = 0;
  int64_t last = 0;
  int64_t total = 0;
  if (!number(first) || pos >= value.size() || value[pos++] != '-') return true;
  if (!number(last) || pos >= value.size() || value[pos++] != '/') return true;
  const bool totalKnown = pos >= value.size() || value[pos] != '*';
  if (!totalKnown) {
    ++pos;
  } else if (!number(total)) {
    return true;
  }
  if (pos != value.size()) return true;
  if (!possible || last < first || (totalKnown && total <= last)) return false;
  rangeStart = first;
  rangeLast = last;
  rangeTotal = total;
  return true;
}

void TBrisvalAudioRadioAnswer::ReadUnsatisfiedRange(const std::string& value) {
  rangeTotal = 0;
  size_t pos = 0;
  if (!SkipBytesUnit(value, pos)) return;
  if (pos >= value.size() || value[pos++] != '*') return;
  if (pos >= value.size() || value[pos++] != '/') return;
  int64_t total = 0;
  if (ReadNumber(value, pos, total) == Number::Read && pos == value.size()) rangeTotal = total;
}

bool TBrisvalAudioRadioAnswer::IsRefusedContentType(const std::string& contentType) {
  const std::string type = MediaType(contentType);
  for (const char* refused : {"audio/x-mpegurl", "audio/x-scpls", "/application/winamp"}) {
    if (type == refused) {
      return true;
    }
  }
  return StartsWith(type, "text/plain") || StartsWith(type, "text/html");
}

TBrisvalAudioRadioAnswer TBrisvalAudioRadioAnswer::Read(const TBrisvalAudioHttpHeader& header,
                                                        bool authenticated) {
  TBrisvalAudioRadioAnswer answer;
  answer.status = header.Status(0);
  if (authenticated) {
    // The service spells its fields with dashes or in the CGI form.
    answer.proof = FirstField(
        header, {"sonaret-default-sonaret-password", "HTTP_SONARET_DEFAULT_SONARET_PASSWORD"});
    if (!answer.proof.empty()) {
      answer.newToken = FirstField(
          header, {"sonaret-set-new-sonaret-token", "HTTP_SONARET_SET_NEW_SONARET_TOKEN"});
    }
  }
  answer.location = header.Field("Location");
  if (!answer.location.empty()) {
    answer.verdict = Verdict::Redirect;
    return answer;
  }
  answer.contentType = header.Field("Content-Type");
  answer.contentLength = ContentLength(header);
  // Chunked framing: the last transfer coding is "chunked"; the
  // Content-Length (if any) then says nothing about the body.
  const std::string coding = MediaType(header.Field("Transfer-Encoding"));
  answer.chunked = EndsWith(coding, "chunked");
  if (answer.chunked) {
    answer.contentLength = 0;
  }
  // A partial answer's numbers must agree: a range that cannot be, or a
  // length other than the range's, and nothing in it can be trusted.
  bool numbersAgree = true;
  if (answer.status == 206) {
    numbersAgree = answer.ReadContentRange(header.Field("Content-Range"));
    if (answer.rangeStart >= 0 && answer.contentLength > 0 &&
        answer.contentLength != answer.rangeLast - answer.rangeStart + 1) {
      numbersAgree = false;
    }
  }
  if (answer.status == 416) answer.ReadUnsatisfiedRange(header.Field("Content-Range"));
  answer.acceptsRanges =
      answer.status == 206 ||
      MediaType(header.Field("Accept-Ranges")).find("bytes") != std::string::npos;
  answer.station = !FirstField(header, {"icy-name", "icy-br", "icy-genre", "icy-url",
                                        "icy-description", "ice-audio-info"})
                         .empty();
  answer.metaInt = header.FieldInt("icy-metaint", -1);
  if (answer.metaInt < 1) {
    answer.metaInt = -1;
  }
  if (answer.metaInt >= 1) {
    answer.streamKind = kKindIcy;
  } else if (MediaType(answer.contentType) == "application/x-mms-framed") {
    answer.streamKind = kKindMmsOverHttp;
  } else {
    answer.streamKind = kKindPlain;
  }
  const bool statusOk = answer.status == 200 || answer.status == 206;
  answer.verdict = statusOk && numbersAgree && !IsRefusedContentType(answer.contentType)
                       ? Verdict::Accept
                       : Verdict::Refuse;
  return answer;
}
