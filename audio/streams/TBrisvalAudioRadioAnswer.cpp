#include "audio/streams/TBrisvalAudioRadioAnswer.h"

#include <cctype>
#include <initializer_list>

#include "audio/streams/TBrisvalAudioHttpHeader.h"
#include "framework/text/TextAffixes.h"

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

// A decimal number of at most 9 digits at text[pos] (so it fits an int);
// pos moves past it. -1 when there is none.
int ReadNumber(const std::string& text, size_t& pos) {
  int value = 0;
  size_t digits = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) && digits < 10) {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  return digits == 0 || digits > 9 ? -1 : value;
}

}  // namespace

void TBrisvalAudioRadioAnswer::ReadContentRange(const std::string& value) {
  rangeStart = -1;
  rangeTotal = 0;
  size_t pos = 0;
  while (pos < value.size() && value[pos] == ' ') ++pos;
  static constexpr std::string_view kUnit = "bytes";
  if (!StartsWithNoCase(std::string_view(value).substr(pos), kUnit)) return;
  pos += kUnit.size();
  while (pos < value.size() && value[pos] == ' ') ++pos;
  const int first = ReadNumber(value, pos);
  if (first < 0 || pos >= value.size() || value[pos++] != '-') return;
  const int last = ReadNumber(value, pos);
  if (last < first || pos >= value.size() || value[pos++] != '/') return;
  int total = 0;
  if (pos < value.size() && value[pos] == '*') {
    ++pos;
  } else {
    total = ReadNumber(value, pos);
    if (total <= last) return;
  }
  if (pos != value.size()) return;
  rangeStart = first;
  rangeTotal = total;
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
  answer.contentLength = header.FieldInt("Content-Length", 0);
  if (answer.contentLength < 0) {
    answer.contentLength = 0;
  }
  // Chunked framing: the last transfer coding is "chunked"; the
  // Content-Length (if any) then says nothing about the body.
  const std::string coding = MediaType(header.Field("Transfer-Encoding"));
  answer.chunked = EndsWith(coding, "chunked");
  if (answer.chunked) {
    answer.contentLength = 0;
  }
  if (answer.status == 206) answer.ReadContentRange(header.Field("Content-Range"));
  answer.acceptsRanges =
      answer.status == 206 ||
      MediaType(header.Field("Accept-Ranges")).find("bytes") != std::string::npos;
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
  answer.verdict =
      statusOk && !IsRefusedContentType(answer.contentType) ? Verdict::Accept : Verdict::Refuse;
  return answer;
}
