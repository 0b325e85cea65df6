// Fuzzes the service document reader: the whole document goes through
// TBVXMLParser and every typed parser is walked through the dump that the
// BrisvalXMLDump tool prints, so each value reader, cursor and base64
// payload sees the input. The raw bytes also go straight to the value
// decoding and to the base64 decoder with a capacity of their choosing.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/service/TBVXMLBase64Data.h"
#include "framework/service/TBVXMLObjectParser.h"
#include "framework/service/TBVXMLParser.h"
#include "framework/text/TMAString.h"
#include "tools/BrisvalXMLDump/ServiceDocumentDump.h"

namespace {

// Service documents are a few kilobytes; larger inputs only slow the search.
constexpr size_t kMaxInput = 256 * 1024;

void FuzzValueDecoding(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TMAString value = TBVXMLObjectParser::Unescape(text.c_str());
  TBVXMLObjectParser::Trim(value);
  (void)TBVXMLObjectParser::DecimalValue(text.c_str());

  // The first byte chooses the output capacity; the buffer is exactly that
  // large, so AddressSanitizer sees any write past it.
  if (size == 0) return;
  int capacity = data[0];
  char* out = new char[capacity > 0 ? capacity : 1];
  int inLength = static_cast<int>(size - 1);
  TBVXMLBase64Data::DecodeBase64(reinterpret_cast<const char*>(data + 1), &inLength, out,
                                 &capacity);
  delete[] out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  TMAString text;
  text.SetData(data, static_cast<int>(size));
  TBVXMLParser parser;
  parser.Parse(text);
  (void)DumpServiceDocument(parser);
  // A second walk starts from the cursors the first one left behind.
  (void)DumpServiceDocument(parser);
  FuzzValueDecoding(data, size);
  return 0;
}
