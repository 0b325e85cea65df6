#pragma once

#include <cstdint>

class TMAString;

// TBVXMLBase64Data: one decoded base64 payload of a service document (an
// icon, a picture, rendering data). It owns its bytes and frees them when
// cleared or destroyed; the programs read data and size directly.
//
// Threading: none; used by one thread.
class TBVXMLBase64Data {
 public:
  // DecodeBase64 results.
  static constexpr int kPaddingReached = 0;
  static constexpr int kInputEnded = 1;
  static constexpr int kOutputFull = 2;
  static constexpr int kBadArguments = -1;

  TBVXMLBase64Data();
  virtual ~TBVXMLBase64Data();
  TBVXMLBase64Data(const TBVXMLBase64Data&) = delete;
  TBVXMLBase64Data& operator=(const TBVXMLBase64Data&) = delete;

  void Clear();
  // A copy of n bytes; empty when n is 0 or the allocation fails.
  void SetData(const void* bytes, unsigned n);
  // Decodes the text into a buffer as long as the text; empty when
  // nothing decodes or the allocation fails.
  void SetBase64(const TMAString& text);

  // Decodes up to *inLength characters of in into at most *outCapacity
  // bytes of out. On return *outCapacity holds the bytes written and
  // *inLength the characters consumed. Characters outside the alphabet are
  // skipped and '.' reads as 'A'. A group is written only while the bytes
  // already written plus 3 stay below the capacity, so out is never
  // overrun.
  static int DecodeBase64(const char* in, int* inLength, char* out, int* outCapacity);

  unsigned char* data;
  uint32_t size;
};
